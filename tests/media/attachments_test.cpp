/*
 * Drives the attachments dialog and the copy helpers it uses. The fixture owns a RecordingServices
 * and a Card; run() installs an onModal callback and then opens the window as the editor does, so
 * each test's lambda acts while the dialog is modal and the card changes only through Apply. Small
 * helpers find widgets by object name and read a slot's name or Open state. Other tests call
 * CopyIntoAttachments and AttachmentPath directly to check copies into Documenti_Allegati:
 * overwrite questions, names that would leave the folder, links, permissions, and names reduced to
 * what the record stores.
 */
#include "archive/book_archive.h"
#include "card/card.h"
#include "media/attachments.h"
#include "media/attachments_window.h"
#include "support/recording_services.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace scaffaro;

namespace {

// Compared verbatim, including the \r\n line breaks.
const QString kOverwriteQuestion = QStringLiteral(
    "Attenzione: nella cartella dei documenti allegati è presente un file con lo stesso "
    "nome.\r\n\r\nSi vuole sovrascrivere il file esistente?");

// The "<missing>" marker keeps an absent file from matching expected contents that might be empty.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Parent folders are made first. An ASSERT failure here returns only from this helper, not from
// the test calling it.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

struct AttachmentsFixture : ::testing::Test {
    test::RecordingServices services;
    Card card;

    // copy() is the full path a name takes inside the attachments folder.
    QString folder() const { return services.path(QStringLiteral("Documenti_Allegati")); }
    QString copy(const QString& name) const { return folder() + u'/' + name; }

    // A file outside the program's folders, as the user would pick it.
    QString outside(const QString& name, const QByteArray& bytes)
    {
        // Placed under "altrove/", away from the attachments folder, as a file the user picks from
        // elsewhere.
        const QString path = services.path(QStringLiteral("altrove/") + name);
        WriteAll(path, bytes);
        return path;
    }

    // Opens the window as the editor's cmdFile does and drives it.
    void run(const std::function<void(TfrmAllegaCartella&)>& drive)
    {
        // drive is captured by reference, so the callback is valid only while run is executing;
        // the card is inspected after run returns.
        services.onModal = [&](QDialog& dialog) {
            // The dialog passed to onModal is taken to be the attachments window.
            drive(static_cast<TfrmAllegaCartella&>(dialog));
        };
        OpenAttachmentsWindow(services, card, nullptr);
    }

    // A missing name is recorded as a failure naming the widget, and nullptr is still returned.
    template <typename T> static T* child(QWidget& w, const QString& name)
    {
        T* found = w.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    static void click(QWidget& w, const QString& button)
    {
        QTest::mouseClick(child<QPushButton>(w, button), Qt::LeftButton);
    }
    static QString name(QWidget& w, int slot)
    {
        // The slot number follows a literal "0", so slot 1 gives "txtFile01".
        return child<QLineEdit>(w, QStringLiteral("txtFile0%1").arg(slot))->text();
    }
    static bool canOpen(QWidget& w, int slot)
    {
        return child<QPushButton>(w, QStringLiteral("btnApri0%1").arg(slot))->isEnabled();
    }
};

} // namespace

TEST_F(AttachmentsFixture, OpensWithTheCardsTrimmedLabelsAndOpenOnlyForNamedSlots)
{
    // Leading and trailing blanks and tabs must be gone when the window shows the texts.
    card.setText(File01, QStringLiteral("  libro.pdf\t"));
    card.setText(Desc01, QStringLiteral(" copia digitale "));
    card.setText(Desc02, QStringLiteral("descrizione senza file"));
    // A name made only of blanks counts as no file, so its Open stays disabled.
    card.setText(File03, QStringLiteral("   "));
    run([&](TfrmAllegaCartella& w) {
        EXPECT_EQ(name(w, 1), QStringLiteral("libro.pdf"));
        EXPECT_EQ(child<QLineEdit>(w, "txtDesc01")->text(), QStringLiteral("copia digitale"));
        EXPECT_EQ(child<QLineEdit>(w, "txtDesc02")->text(),
                  QStringLiteral("descrizione senza file"));
        EXPECT_TRUE(canOpen(w, 1));
        EXPECT_FALSE(canOpen(w, 2));
        EXPECT_FALSE(canOpen(w, 3));
        EXPECT_TRUE(child<QLineEdit>(w, "txtFile01")->isReadOnly());

        click(w, "btnApri01");
        // The opener receives the copy's path wrapped in double quotes.
        EXPECT_EQ(services.opened, QStringList({u'"' + copy("libro.pdf") + u'"'}));
    });
}

TEST_F(AttachmentsFixture, LongNamesAndDescriptionsShowTheirStart)
{
    const QString longName =
        QStringLiteral("chi resta - Elena Ferrante - edizione e-o 2013 - copia digitale.pdf");
    const QString longDescription = QStringLiteral(
        "Scansione completa del volume, con la prefazione e le note della curatrice, "
        "fatta dalla biblioteca nel 2021");
    card.setText(File01, longName);
    card.setText(Desc01, longDescription);
    // This name shares its first 40 characters with the long one, so only its end tells them
    // apart.
    services.fileNames.push_back(outside(longName.left(40) + QStringLiteral(" altra.pdf"), "x"));
    run([&](TfrmAllegaCartella& w) {
        w.show();
        w.activateWindow();
        // Waits for activation so that setFocus and Tab below actually move the focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        auto* name1 = child<QLineEdit>(w, "txtFile01");
        auto* desc1 = child<QLineEdit>(w, "txtDesc01");
        auto* name2 = child<QLineEdit>(w, "txtFile02");
        // Filled when the window opens.
        EXPECT_EQ(name1->text(), longName);
        // The cursor sits at 0 so the start of a long text is what shows.
        EXPECT_EQ(name1->cursorPosition(), 0);
        EXPECT_EQ(desc1->cursorPosition(), 0);
        // Filled by "Sfoglia...".
        click(w, "btnSfoglia02");
        ASSERT_TRUE(name2->text().endsWith(QStringLiteral("altra.pdf")));
        EXPECT_EQ(name2->cursorPosition(), 0);

        // A description typed at its end keeps its cursor while it has the
        // focus and shows its start once the focus has moved on.
        desc1->setFocus();
        // Moves the cursor to the end without selecting.
        desc1->end(false);
        QTest::keyClicks(desc1, QStringLiteral(" e 2022"));
        EXPECT_EQ(desc1->cursorPosition(), int(desc1->text().size()));
        QTest::keyClick(desc1, Qt::Key_Tab);
        EXPECT_FALSE(desc1->hasFocus());
        EXPECT_EQ(desc1->cursorPosition(), 0);
        EXPECT_EQ(desc1->text(), longDescription + QStringLiteral(" e 2022"));
    });
}

TEST_F(AttachmentsFixture, BrowseCopiesAtOnceIntoAFolderMadeWithItsParents)
{
    // The program folder does not exist yet, so the attachments folder must be made along with its
    // parents.
    services.setProgramFolder(services.path(QStringLiteral("chiavetta/Scaffaro/")));
    // The explicit length of 20 keeps the bytes after the embedded NUL, so the copy is checked
    // byte for byte.
    const QByteArray bytes("%PDF-1.4\n\0\x01\xff binary", 20);
    services.fileNames.push_back(outside(QStringLiteral("copia del libro.pdf"), bytes));
    run([&](TfrmAllegaCartella& w) {
        click(w, "btnSfoglia02");
        EXPECT_EQ(name(w, 2), QStringLiteral("copia del libro.pdf"));
        EXPECT_TRUE(canOpen(w, 2));
        // Copied before the window is applied or closed.
        EXPECT_EQ(ReadAll(copy("copia del libro.pdf")), bytes);

        click(w, "btnApri02");
        click(w, "btnApplica");
    });
    // A single file dialog, with this exact title and filter.
    ASSERT_EQ(services.fileDialogs.size(), 1);
    EXPECT_EQ(services.fileDialogs[0].title, QStringLiteral("Selezionare il file da allegare:"));
    EXPECT_EQ(services.fileDialogs[0].filters, QStringList({"Tutti i file (*.*)"}));
    EXPECT_TRUE(services.messages.isEmpty());
    // The whole name, blanks and all, reaches the opener as one quoted path.
    EXPECT_EQ(services.opened, QStringList({u'"' + copy("copia del libro.pdf") + u'"'}));
    EXPECT_EQ(card.text(File02), QStringLiteral("copia del libro.pdf"));
}

TEST_F(AttachmentsFixture, ANameAlreadyInTheFolderIsReplacedOnlyOnYes)
{
    for (const Answer answer : {Answer::Yes, Answer::No}) {
        SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
        WriteAll(copy("indice.txt"), "copia di un'altra scheda");
        services.messages.clear();
        // One queued reply answers the overwrite question.
        services.answers = {answer};
        services.fileNames.push_back(outside(QStringLiteral("indice.txt"), "nuovo indice"));
        card.setText(File01, QStringLiteral("vecchio.txt"));
        run([&](TfrmAllegaCartella& w) {
            click(w, "btnSfoglia01");
            // Either way the slot names the file now in the folder.
            EXPECT_EQ(name(w, 1), QStringLiteral("indice.txt"));
        });
        ASSERT_EQ(services.messages.size(), 1);
        EXPECT_EQ(services.messages[0].kind, MessageKind::Confirmation);
        EXPECT_EQ(services.messages[0].text, kOverwriteQuestion);
        EXPECT_EQ(ReadAll(copy("indice.txt")), answer == Answer::Yes
                                                   ? QByteArray("nuovo indice")
                                                   : QByteArray("copia di un'altra scheda"));
        // Hidden files are counted too, so no temporary or second copy may be left beside the
        // file, whatever the answer.
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

TEST_F(AttachmentsFixture, AFileChosenFromTheFolderItselfIsNeverChanged)
{
    // More than 300000 bytes plus a marker at the end, so any truncated or rewritten copy would
    // show.
    const QByteArray bytes = QByteArray(300000, 'x') + "fine";
    WriteAll(copy("mappa.png"), bytes);
    // The same file reached directly and through a link to the folder.
    ASSERT_TRUE(QFile::link(folder(), services.path(QStringLiteral("scorciatoia"))));
    const QString paths[] = {copy("mappa.png"),
                             services.path(QStringLiteral("scorciatoia/mappa.png"))};
    for (const QString& path : paths) {
        for (const Answer answer : {Answer::Yes, Answer::No}) {
            services.messages.clear();
            services.answers = {answer};
            services.fileNames.push_back(path);
            run([&](TfrmAllegaCartella& w) { click(w, "btnSfoglia03"); });
            // The question is still asked, but neither Yes nor No changes the file.
            EXPECT_EQ(services.lastMessage(), kOverwriteQuestion);
            EXPECT_EQ(ReadAll(copy("mappa.png")), bytes) << path.toStdString();
        }
    }
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList({"mappa.png"}));
}

TEST_F(AttachmentsFixture, CancellingTheDialogChangesNothing)
{
    card.setText(File01, QStringLiteral("tesi.doc"));
    // An empty name stands for a cancelled dialog.
    services.fileNames.push_back(QString());
    run([&](TfrmAllegaCartella& w) {
        click(w, "btnSfoglia01");
        EXPECT_EQ(name(w, 1), QStringLiteral("tesi.doc"));
        EXPECT_TRUE(canOpen(w, 1));
        click(w, "btnApplica");
    });
    EXPECT_EQ(card.text(File01), QStringLiteral("tesi.doc"));
    // Cancelling does not even create the attachments folder.
    EXPECT_FALSE(QFileInfo::exists(folder()));
    EXPECT_TRUE(services.messages.isEmpty());
}

TEST_F(AttachmentsFixture, EraserThenApplyAndSaveEmptiesTheStoredNameAndKeepsTheCopy)
{
    WriteAll(copy("autore.jpg"), "foto");
    card.setText(File02, QStringLiteral("autore.jpg"));
    card.setText(Desc02, QStringLiteral("Ritratto"));
    run([&](TfrmAllegaCartella& w) {
        // The eraser clears only the name; the description is kept.
        QTest::mouseClick(w.findChild<QWidget*>("imgCancella02"), Qt::LeftButton);
        EXPECT_TRUE(name(w, 2).isEmpty());
        EXPECT_FALSE(canOpen(w, 2));
        click(w, "btnApplica");
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_TRUE(card.text(File02).isEmpty());
    EXPECT_EQ(card.text(Desc02), QStringLiteral("Ritratto"));

    // The editor's save writes the card into the archive.
    BookArchive archive(services.path(kArchiveFileName));
    archive.OpenArchive();
    BookRecord stored;
    stored.setField(File02, QStringLiteral("autore.jpg"));
    archive.AppendRecord(stored);
    // Overwrites record 1, which held the old name, with the edited card, so the stored name
    // becomes empty.
    archive.WriteRecord(1, CardToRecord(card));
    EXPECT_TRUE(archive.ReadRecord(1).field(File02).isEmpty());
    archive.CloseArchive();
    // Clearing the name never deletes the copied file.
    EXPECT_EQ(ReadAll(copy("autore.jpg")), QByteArray("foto"));
}

TEST_F(AttachmentsFixture, CancelKeepsTheLabelsButNotTheCopy)
{
    card.setText(File01, QStringLiteral("prima.pdf"));
    services.fileNames.push_back(outside(QStringLiteral("dopo.pdf"), "dopo"));
    run([&](TfrmAllegaCartella& w) {
        click(w, "btnSfoglia01");
        child<QLineEdit>(w, "txtDesc01")->setText(QStringLiteral("scritta e poi annullata"));
        // Cancel discards the typed description and keeps the old name, yet the copy made by
        // Sfoglia stays in the folder.
        click(w, "btnAnnulla");
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(card.text(File01), QStringLiteral("prima.pdf"));
    EXPECT_TRUE(card.text(Desc01).isEmpty());
    EXPECT_EQ(ReadAll(copy("dopo.pdf")), QByteArray("dopo"));
}

TEST_F(AttachmentsFixture, ApplyWritesTrimmedTextsAndTheCardStoresAtMost250)
{
    // 300 characters plus ".pdf" makes 304. The card keeps all of them, and CardToRecord keeps the
    // first 250.
    const QString longName = QString(300, u'n') + QStringLiteral(".pdf");
    const QString longText = QString(260, u'd');
    card.setText(File01, longName);
    card.setText(Desc03, QStringLiteral("vecchia"));
    run([&](TfrmAllegaCartella& w) {
        child<QLineEdit>(w, "txtDesc01")->setText(longText);
        // A description of blanks and a tab is trimmed to empty.
        child<QLineEdit>(w, "txtDesc02")->setText(QStringLiteral("  \t "));
        child<QLineEdit>(w, "txtDesc03")->setText(QStringLiteral("  nuova  "));
        click(w, "btnApplica");
    });
    EXPECT_EQ(card.text(File01), longName);
    EXPECT_EQ(card.text(Desc01), longText);
    EXPECT_TRUE(card.text(Desc02).isEmpty());
    EXPECT_EQ(card.text(Desc03), QStringLiteral("nuova"));

    const BookRecord record = CardToRecord(card);
    EXPECT_EQ(record.field(File01), longName.left(250));
    EXPECT_EQ(record.field(Desc01), longText.left(250));
    EXPECT_TRUE(record.field(Desc02).isEmpty());
}

TEST_F(AttachmentsFixture, ApplyWritesBackOnlyForTheEditorsKey)
{
    // Only "libri " starts with 'l'. The empty key compares '\0' and "trova" compares 't', so for
    // both of them Apply leaves the window open and the card untouched.
    for (const char* key : {"", "trova", "libri "}) {
        SCOPED_TRACE(key);
        card.setText(Desc01, QString());
        // Built directly rather than through OpenAttachmentsWindow, so the opener key can be set
        // before runModal.
        TfrmAllegaCartella window(services, card);
        window.setOpenerKey(QString::fromLatin1(key));
        services.onModal = [&](QDialog& w) {
            child<QLineEdit>(w, "txtDesc01")->setText(QStringLiteral("nota"));
            click(w, "btnApplica");
            EXPECT_EQ(w.isVisible(), *key != 'l');
        };
        services.runModal(window);
        EXPECT_EQ(card.text(Desc01), *key == 'l' ? QStringLiteral("nota") : QString());
    }
}

TEST_F(AttachmentsFixture, CraftedNamesNeverReachTheOpenerOrTheCopy)
{
    // A file beside the Program folder that a crafted name would reach.
    WriteAll(services.path(QStringLiteral("x")), "fuori");
    // The padded " ../x " checks that trimming a name does not make it acceptable.
    const char* crafted[] = {"../x",  "/etc/passwd",        "a/b",   "..", ".",
                             "..\\x", "C:\\Windows\\x.ini", " ../x "};
    for (const char* name : crafted) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(AttachmentPath(services.programFolder(), QString::fromLatin1(name)));
        card.setText(File01, QString::fromLatin1(name));
        // Open on each rejected name must hand nothing to the opener.
        run([&](TfrmAllegaCartella& w) { click(w, "btnApri01"); });
    }
    EXPECT_TRUE(services.opened.isEmpty());

    // On this system a backslash is an ordinary character of a file name.
    const QString chosen = outside(QStringLiteral("..\\x"), "nuovo");
    // Even with an approving callback, the copy is refused as Failed, the file beside the program
    // folder keeps its bytes, and nothing is left in the attachments folder.
    EXPECT_EQ(CopyIntoAttachments(services.programFolder(), chosen, [] { return true; }),
              AttachOutcome::Failed);
    EXPECT_EQ(ReadAll(services.path(QStringLiteral("x"))), QByteArray("fuori"));
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(AttachmentsFixture, ALinkInTheFolderIsRefusedNotWrittenThrough)
{
    const QString victim = services.path(QStringLiteral("importante.txt"));
    WriteAll(victim, "da non toccare");
    QDir().mkpath(folder());
    // A link planted in the folder under the same name as the chosen file.
    ASSERT_TRUE(QFile::link(victim, copy("nota.txt")));
    const QString chosen = outside(QStringLiteral("nota.txt"), "allegato");
    // The copy is refused as Unusable and the link stays in place, so nothing is written through
    // it.
    EXPECT_EQ(CopyIntoAttachments(services.programFolder(), chosen, [] { return true; }),
              AttachOutcome::Unusable);
    EXPECT_EQ(ReadAll(victim), QByteArray("da non toccare"));
    EXPECT_TRUE(QFileInfo(copy("nota.txt")).isSymLink());

    // The window says so with the archive's message.
    services.fileNames.push_back(chosen);
    run([&](TfrmAllegaCartella& w) { click(w, "btnSfoglia01"); });
    ASSERT_EQ(services.messages.size(), 2); // the question, then the refusal
    EXPECT_EQ(services.messages[1].kind, MessageKind::Error);
    EXPECT_EQ(services.messages[1].text, ArchiveFailureMessage(ArchiveFailure::Unusable));
    EXPECT_EQ(ReadAll(victim), QByteArray("da non toccare"));
}

// A copy never carries an execute bit: "Apri" hands it to the desktop,
// which may run an executable file. New or replacing, it gets the usual
// permissions of a new file.
TEST_F(AttachmentsFixture, CopiesHaveNoExecuteBits)
{
    // A fixed umask makes 0644 the expected mode on any machine; the old mask is restored at the
    // end.
    const mode_t mask = ::umask(022);
    const QString script = outside(QStringLiteral("x.sh"), "#!/bin/sh\necho ciao\n");
    // The source is executable, so an execute bit copied from it would show.
    ASSERT_EQ(::chmod(QFile::encodeName(script).constData(), 0755), 0);
    // The second pass finds a copy left at 0775 and must replace it with 0644 as well.
    for (int time = 0; time < 2; ++time) {
        SCOPED_TRACE(time == 0 ? "new copy" : "replacing an executable copy");
        EXPECT_EQ(CopyIntoAttachments(services.programFolder(), script, [] { return true; }),
                  AttachOutcome::Copied);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(copy("x.sh")).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u);
        ::chmod(QFile::encodeName(copy("x.sh")).constData(), 0775);
    }
    ::umask(mask);
}

// The record keeps a name in Windows-1252, cut at 250 characters: a
// character outside it becomes its look-alike or "?". The copy is made under
// that very name, so the name the archive gives back always finds it.
TEST_F(AttachmentsFixture, TheCopyTakesTheNameTheRecordStores)
{
    // Each case pairs the chosen name with the name the record keeps. 248 letters plus ".txt" is
    // 252 characters, so the cut at 250 leaves ".t".
    const struct {
        QString chosen;
        QString stored;
    } cases[] = {
        {QStringLiteral("appunti \u2603 \u65E5\u672C.txt"), QStringLiteral("appunti ? ??.txt")},
        {QStringLiteral("\u0141\u00F3d\u017A.txt"), QStringLiteral("L\u00F3dz.txt")},
        // What a name of bytes that are not UTF-8 becomes once read.
        {QStringLiteral("caf\uFFFD.txt"), QStringLiteral("caf?.txt")},
        {QString(248, u'a') + QStringLiteral(".txt"), QString(248, u'a') + QStringLiteral(".t")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        const QByteArray bytes = c.chosen.toUtf8();
        services.fileNames.push_back(outside(c.chosen, bytes));
        run([&](TfrmAllegaCartella& w) {
            click(w, "btnSfoglia01");
            EXPECT_EQ(name(w, 1), c.stored);
            click(w, "btnApplica");
        });
        // Saved and read back as the archive does.
        Card reread;
        // Simulates a save and a reload as card 1.
        RecordToCard(CardToRecord(card), 1, reread);
        ASSERT_EQ(reread.text(File01), c.stored);
        // The reloaded name must resolve to the copy holding the chosen file's bytes.
        const std::optional<QString> path =
            AttachmentPath(services.programFolder(), reread.text(File01));
        ASSERT_TRUE(path);
        EXPECT_EQ(ReadAll(*path), bytes);
    }
    EXPECT_TRUE(services.messages.isEmpty());

    // Two names that the record cannot tell apart are one file: the second
    // asks before it replaces the first.
    services.fileNames.push_back(
        outside(QStringLiteral("appunti \u2602 \u4E2D\u6587.txt"), "altro"));
    // Both new characters map to "?", so this name collides with the first case's copy, and the
    // final check shows that copy now holds the second file's bytes.
    run([&](TfrmAllegaCartella& w) { click(w, "btnSfoglia02"); });
    ASSERT_EQ(services.messages.size(), 1);
    EXPECT_EQ(services.messages[0].text, kOverwriteQuestion);
    EXPECT_EQ(ReadAll(copy(QStringLiteral("appunti ? ??.txt"))), QByteArray("altro"));
}

TEST_F(AttachmentsFixture, AFailedCopyKeepsTheOlderFileAndTheNewName)
{
    WriteAll(copy("dati.csv"), "vecchi dati");
    const QString gone = services.path(QStringLiteral("altrove/dati.csv"));
    // The path points at a file that was never written, so the copy fails after the name has been
    // taken.
    services.fileNames.push_back(gone); // chosen, then removed before the copy
    run([&](TfrmAllegaCartella& w) {
        click(w, "btnSfoglia01");
        // The slot takes the new name even though the copy failed.
        EXPECT_EQ(name(w, 1), QStringLiteral("dati.csv"));
    });
    // The older file keeps its bytes and no partial file is left beside it.
    EXPECT_EQ(ReadAll(copy("dati.csv")), QByteArray("vecchi dati"));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList({"dati.csv"}));

    // A folder that cannot be made: a file stands where it should be, which
    // is no folder of the program's.
    test::RecordingServices blocked;
    // A plain file named Documenti_Allegati makes the folder impossible to create, which is
    // reported as Unusable.
    WriteAll(blocked.path(QStringLiteral("Documenti_Allegati")), "un file");
    EXPECT_EQ(CopyIntoAttachments(blocked.programFolder(), outside(QStringLiteral("a.txt"), "a"),
                                  [] { return true; }),
              AttachOutcome::Unusable);
}

TEST_F(AttachmentsFixture, KeyboardGoesSlotBySlotThenApplyAndCancel)
{
    TfrmAllegaCartella window(services, card);
    QStringList order;
    QWidget* w = window.findChild<QWidget*>("txtFile01");
    // Walks at most 14 widgets of the focus chain from txtFile01. The do-while moves at least one
    // step each time and skips widgets that Tab cannot reach.
    for (int i = 0; i < 14 && w; ++i) {
        order << w->objectName();
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
    }
    // Each slot runs name, Sfoglia, Apri, description, then Apply and Cancel come last.
    EXPECT_EQ(order,
              QStringList({"txtFile01", "btnSfoglia01", "btnApri01", "txtDesc01", "txtFile02",
                           "btnSfoglia02", "btnApri02", "txtDesc02", "txtFile03", "btnSfoglia03",
                           "btnApri03", "txtDesc03", "btnApplica", "btnAnnulla"}));
}

TEST_F(AttachmentsFixture, TheFocusStartsOnTheFirstSfogliaNotOnAReadOnlyName)
{
    QString focused;
    run([&](TfrmAllegaCartella& window) {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Records the focused widget's name while the dialog is still open; the check runs after
        // run returns.
        focused = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "";
    });
    EXPECT_EQ(focused, "btnSfoglia01");
}
