// Quick cataloguing against Zebra on 127.0.0.1: ISBNs read one after
// another, looked up while the next is read, appended in one action.
#include "support/recording_services.h"
#include "support/zebra_fixture.h"

#include "archive/book_archive.h"
#include "lookup/library_catalogues.h"
#include "lookup/quick_catalogue_window.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace scaffaro {
namespace {

using test::RawField;

// Wraps a tag and its subfields as a RawField, with an empty second member and two blanks as the
// third, so the records below spell out only the tag and the subfields.
RawField data(const char* tag, QList<std::pair<char, QByteArray>> subfields)
{
    return {tag, {}, "  ", std::move(subfields)};
}

// Twenty books 9788810000007 … 9788810000199 (the check digit varies).
const char* const kIsbns[] = {"9788810000007", "9788810000014", "9788810000021", "9788810000038",
                              "9788810000045", "9788810000052", "9788810000069", "9788810000076",
                              "9788810000083", "9788810000090", "9788810000106", "9788810000113",
                              "9788810000120", "9788810000137", "9788810000144", "9788810000151",
                              "9788810000168", "9788810000175", "9788810000182", "9788810000199"};

// One Zebra server serves every test in the suite and is started once, while each test gets its
// own RecordingServices and its own catalogue list pointing at that server.
class QuickCatalogueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Builds twenty-one records. Record i holds kIsbns[i], the title "Libro i+1" and an author
        // split over $a and $b. For example, i = 4 gives "Libro 5" with $b "5", which the first
        // test reads back as the row title and as "Autore, 5" in the stored card.
        QList<QByteArray> records;
        for (int i = 0; i < 20; ++i)
            records << test::Iso2709(
                {data("010", {{'a', kIsbns[i]}}),
                 data("200", {{'a', "Libro " + QByteArray::number(i + 1)}}),
                 data("700", {{'a', "Autore"}, {'b', QByteArray::number(i + 1)}})});
        // Found, but with no author: to be finished by hand.
        records << test::Iso2709(
            {data("010", {{'a', "8806158872"}}), data("200", {{'a', "Anonimo"}})});
        // The server lives for the whole suite and TearDownTestSuite deletes it, so no test may
        // keep the pointer beyond its own run.
        s_zebra = new test::ZebraServer;
        s_zebra->AddDatabase(QStringLiteral("nopac"), true, records);
        s_zebra->Start();
    }
    static void TearDownTestSuite()
    {
        delete s_zebra;
        s_zebra = nullptr;
    }

    void SetUp() override
    {
        // A server that failed to start leaves a non-empty error, so every test stops here with
        // that text instead of waiting out lookups.
        ASSERT_TRUE(s_zebra->error().isEmpty()) << s_zebra->error().toStdString();
        ASSERT_TRUE(test::WriteLoopbackCatalogues(
            services.programFolder(),
            {QStringLiteral("Nazionale di prova | 127.0.0.1:%1/nopac | unimarc | utf-8")
                 .arg(s_zebra->port())}));
        for (const LibraryCatalogue& c : ReadCatalogueList(services.programFolder()).catalogues)
            ASSERT_EQ(c.host, QStringLiteral("127.0.0.1"));
    }

    void read(TfrmCatalogazione_Rapida& window, const QString& isbn)
    {
        auto* edit = window.findChild<QLineEdit*>(QStringLiteral("txtIsbn"));
        // A barcode reader types the digits and Enter.
        QTest::keyClicks(edit, isbn);
        // Return ends the code as it would from a reader; the rejection test checks the list and
        // the messages right after this, without waiting.
        QTest::keyClick(edit, Qt::Key_Return);
    }

    static bool settled(const TfrmCatalogazione_Rapida& window)
    {
        // Processes events until pending() reaches zero, or returns false after 30 seconds, which
        // the tests assert on.
        return QTest::qWaitFor([&window] { return window.pending() == 0; }, 30000);
    }

    QByteArray archive() const
    {
        // A missing file gives an empty array, so archive().isEmpty() means nothing has been
        // appended yet.
        QFile f(services.path(QLatin1String(kArchiveFileName)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    test::RecordingServices services;
    static test::ZebraServer* s_zebra;
};

test::ZebraServer* QuickCatalogueTest::s_zebra = nullptr;

TEST_F(QuickCatalogueTest, TwentyIsbnsBecomeTwentyCardsInOneAction)
{
    TfrmCatalogazione_Rapida window(services);
    window.show();
    // The twenty codes are read back to back with no waiting, so lookups run while later codes are
    // still being typed.
    for (const char* isbn : kIsbns)
        read(window, QString::fromLatin1(isbn));
    ASSERT_TRUE(settled(window));
    auto* list = window.findChild<QTableWidget*>(QStringLiteral("lstIsbn"));
    ASSERT_EQ(list->rowCount(), 20);
    EXPECT_EQ(list->item(4, 1)->text(), QStringLiteral("Libro 5"));
    EXPECT_EQ(list->item(4, 2)->text(), QStringLiteral("Nazionale di prova"));
    // Rows show the title and the catalogue that answered, but nothing reaches the archive before
    // the button is pressed.
    EXPECT_TRUE(archive().isEmpty());

    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnInserisci")),
                      Qt::LeftButton);
    ASSERT_EQ(services.messages.size(), 1);
    EXPECT_EQ(services.lastMessage(),
              QStringLiteral("Sono state inserite in archivio 20 schede (numeri da 1 a 20)."));
    const QByteArray bytes = archive();
    // The archive is fixed-size records appended in reading order, so record i must hold the book
    // read i-th.
    ASSERT_EQ(bytes.size(), 20 * kRecordSize);
    for (int i = 0; i < 20; ++i) {
        BookRecord r;
        std::copy_n(bytes.constData() + i * kRecordSize, kRecordSize, r.data());
        EXPECT_EQ(r.field(Titolo), QStringLiteral("Libro %1").arg(i + 1));
        EXPECT_EQ(r.field(Autore), QStringLiteral("Autore, %1").arg(i + 1));
        EXPECT_EQ(r.field(ISBN), QString::fromLatin1(kIsbns[i]));
    }
    // Column 3 reports the outcome, with the card number given to each row.
    EXPECT_EQ(list->item(19, 3)->text(), QStringLiteral("Inserito in archivio (scheda n. 20)"));

    // A second press adds nothing more; the same book read again is flagged.
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnInserisci")),
                      Qt::LeftButton);
    EXPECT_EQ(archive().size(), 20 * kRecordSize);
    // The same first book, read in its hyphenated ten-digit form, is matched to card 1 and flagged
    // rather than queued for a second insertion.
    read(window, QStringLiteral("88-10-00000-5"));
    ASSERT_EQ(list->rowCount(), 21);
    EXPECT_EQ(list->item(20, 3)->text(), QStringLiteral("Già in archivio (scheda n. 1)"));
}

TEST_F(QuickCatalogueTest, WrongCheckDigitIsRefusedAtOnce)
{
    TfrmCatalogazione_Rapida window(services);
    window.show();
    // Differs from the first ISBN only in its last digit.
    read(window, QStringLiteral("9788810000008"));
    auto* list = window.findChild<QTableWidget*>(QStringLiteral("lstIsbn"));
    EXPECT_EQ(list->rowCount(), 0);
    ASSERT_EQ(services.messages.size(), 1);
    EXPECT_EQ(services.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(services.messages[0].text,
              QStringLiteral("ISBN 9788810000008 rifiutato: la cifra di controllo è sbagliata. "
                             "Rileggere il codice."));
    // The field is cleared so the next code can be read straight away.
    EXPECT_TRUE(window.findChild<QLineEdit*>(QStringLiteral("txtIsbn"))->text().isEmpty());
}

TEST_F(QuickCatalogueTest, NotFoundStayOrBecomeCardsWithTheIsbnAlone)
{
    // Runs once without and once with chkSoloIsbn. The archive and the messages are reset first,
    // because services outlives each window.
    for (const bool keep : {false, true}) {
        QFile::remove(services.path(QLatin1String(kArchiveFileName)));
        services.messages.clear();
        TfrmCatalogazione_Rapida window(services);
        window.show();
        read(window, QString::fromLatin1(kIsbns[0]));
        read(window, QStringLiteral("9791234567896")); // in no catalogue
        read(window, QStringLiteral("8806158872"));    // found without an author
        ASSERT_TRUE(settled(window));
        const QList<QuickEntry>& e = window.entries();
        EXPECT_EQ(e[1].state, QuickEntry::State::NotFound);
        EXPECT_EQ(e[2].state, QuickEntry::State::Incomplete);
        window.findChild<QCheckBox*>(QStringLiteral("chkSoloIsbn"))->setChecked(keep);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnInserisci")),
                          Qt::LeftButton);
        const QByteArray bytes = archive();
        // Checked, three cards go in: the found book, the not-found one with its ISBN alone, and
        // the incomplete one. Unchecked, only the found book goes in, so both the NotFound and the
        // Incomplete entries are held back.
        ASSERT_EQ(bytes.size(), (keep ? 3 : 1) * kRecordSize) << keep;
        if (keep) {
            BookRecord r;
            std::copy_n(bytes.constData() + kRecordSize, kRecordSize, r.data());
            EXPECT_EQ(r.field(ISBN), QStringLiteral("9791234567896"));
            EXPECT_EQ(r.field(Titolo), QString());
            std::copy_n(bytes.constData() + 2 * kRecordSize, kRecordSize, r.data());
            EXPECT_EQ(r.field(Titolo), QStringLiteral("Anonimo"));
        } else {
            // The held-back entry stays in the list with its NotFound state.
            EXPECT_EQ(window.entries()[1].state, QuickEntry::State::NotFound);
        }
    }
}

} // namespace
} // namespace scaffaro
