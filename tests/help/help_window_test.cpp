/*
 * Drives ShowHelpTopic through RecordingServices, whose onModal hook gets each help dialog while
 * it is shown modally, so the tests read and click its children by object name before the call
 * returns. Each call is expected to open its own window with the topic's caption, title, text,
 * size, link colour and parent. Typing into the text must leave it as it was, and the close button
 * must hide the window. Pressing the link or its icon turns the link orange until release, and the
 * release hands the quoted manual path to the opener, but only when a regular file stands at that
 * name.
 */
#include "support/recording_services.h"

#include "common/widgets_ui.h"
#include "help/help_topics.h"
#include "help/help_window.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace scaffaro;
using scaffaro::test::RecordingServices;

namespace {

const QColor kDarkBlue(0x00, 0x00, 0x8B);
const QColor kOrange(0xFF, 0xA5, 0x00);

// Finds a child by type and object name, and adds a failure that names the child when none
// matches.
template <typename T> T* Child(QDialog& window, const char* name)
{
    T* child = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

TEST(HelpWindowTest, EachRequestShowsItsTopicInANewWindow)
{
    RecordingServices services;
    QWidget owner;
    // One snapshot per window, taken inside the hook while the dialog is still shown.
    struct Seen {
        QString caption, title, text;
        QSize outer;
        QColor link;
        QWidget* parent;
    };
    QList<Seen> seen;
    services.onModal = [&](QDialog& window) {
        auto* link = Child<LinkLabel>(window, "lnkWeb");
        seen.append({window.windowTitle(), Child<QLabel>(window, "lblTitolo")->text(),
                     Child<QPlainTextEdit>(window, "txtGuida")->toPlainText(),
                     window.frameGeometry().size(), link->color(), window.parentWidget()});
        // Left pressed in this window: the next window must not inherit it.
        QTest::mousePress(Child<PictureWidget>(window, "imgPDF"), Qt::LeftButton);
    };
    // The press left in the first window is what lets the second window's dark-blue link prove
    // that the state does not carry over.
    ShowHelpTopic(services, &owner, HelpTopicId::Export);
    ShowHelpTopic(services, &owner, HelpTopicId::Editor);

    ASSERT_EQ(seen.size(), 2);
    // Both windows carry the same object name, so this tells two openings apart only by their
    // count.
    EXPECT_EQ(services.modalWindows, QStringList({"frmGuida", "frmGuida"}));
    const HelpTopicId ids[] = {HelpTopicId::Export, HelpTopicId::Editor};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const HelpTopic& topic = HelpTopicOf(ids[i]);
        // The caption's leading blank is part of the expected text.
        EXPECT_EQ(seen[i].caption, QStringLiteral(" Guida all'utilizzo del software"));
        EXPECT_EQ(seen[i].title, topic.title);
        // The text area breaks lines at LF: each CR LF of the text is one break.
        EXPECT_EQ(seen[i].text, topic.paragraphs.join(QStringLiteral("\n\n")));
        // frameGeometry includes the window frame, so this is the outer size and not the client
        // area.
        EXPECT_EQ(seen[i].outer, QSize(676, 598));
        EXPECT_EQ(seen[i].link, kDarkBlue);
        EXPECT_EQ(seen[i].parent, &owner);
    }
}

TEST(HelpWindowTest, TypingIntoTheTextChangesNothingAndChiudiCloses)
{
    RecordingServices services;
    bool stillOpen = true;
    services.onModal = [&](QDialog& window) {
        auto* text = Child<QPlainTextEdit>(window, "txtGuida");
        const QString before = text->toPlainText();
        // Typed letters, Backspace, Delete, Return and a Ctrl+V paste must each leave the text as
        // it was.
        text->setFocus();
        QTest::keyClicks(text, QStringLiteral("abc"));
        QTest::keyClick(text, Qt::Key_Backspace);
        QTest::keyClick(text, Qt::Key_Delete);
        QTest::keyClick(text, Qt::Key_Return);
        QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(text->toPlainText(), before);
        QTest::mouseClick(Child<QWidget>(window, "btnChiudi"), Qt::LeftButton);
        // Read inside the hook, because a click on the close button is expected to hide the window
        // before the modal call ends.
        stillOpen = window.isVisible();
    };
    // A null owner is accepted.
    ShowHelpTopic(services, nullptr, HelpTopicId::Start);
    EXPECT_FALSE(stillOpen);
}

TEST(HelpWindowTest, LinkTurnsOrangeWhileHeldAndOpensTheQuotedManual)
{
    RecordingServices services;
    services.onModal = [&](QDialog& window) {
        auto* link = Child<LinkLabel>(window, "lnkWeb");
        auto* icon = Child<PictureWidget>(window, "imgPDF");
        EXPECT_EQ(link->text(), QStringLiteral("Visualizza guida in formato PDF"));

        // The icon and the label both act as the link, and each must restore the colour on
        // release.
        QTest::mousePress(icon, Qt::LeftButton);
        EXPECT_EQ(link->color(), kOrange);
        QTest::mouseRelease(icon, Qt::LeftButton);
        EXPECT_EQ(link->color(), kDarkBlue);

        QTest::mousePress(link, Qt::LeftButton);
        EXPECT_EQ(link->color(), kOrange);
        QTest::mouseRelease(link, Qt::LeftButton);
        EXPECT_EQ(link->color(), kDarkBlue);
        // No manual in the folder: nothing is said and the window stays.
        EXPECT_TRUE(window.isVisible());
    };
    ShowHelpTopic(services, nullptr, HelpTopicId::Editor);

    // The opener gets the path wrapped in double quotes, once per release: two releases give two
    // identical entries.
    const QString manual = u'"' + services.programFolder() + QStringLiteral("Guida.pdf") + u'"';
    EXPECT_EQ(services.opened, QStringList({manual, manual}));
    // A missing manual produces no message.
    EXPECT_TRUE(services.messages.isEmpty());
}

// A manual that is a link (to a file elsewhere or dangling) or a FIFO is
// never handed to the desktop; a file is.
TEST(HelpWindowTest, OnlyAManualThatIsAFileIsOpened)
{
    // The link cases point here, at a real file outside the program folder.
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("altro.pdf"));
    QFile(outside).open(QIODevice::WriteOnly);
    const struct {
        const char* what;
        // make returns false when the entry cannot be created, and the ASSERT below then stops the
        // test.
        bool (*make)(const QByteArray& at, const QByteArray& outside);
        bool opened;
    } cases[] = {
        {"file",
         [](const QByteArray& at, const QByteArray&) {
             return QFile(QFile::decodeName(at)).open(QIODevice::WriteOnly);
         },
         true},
        {"link",
         [](const QByteArray& at, const QByteArray& to) {
             return ::symlink(to.constData(), at.constData()) == 0;
         },
         false},
        {"dangling link",
         [](const QByteArray& at, const QByteArray& to) {
             // Appending "x" names a target that does not exist, so the link dangles.
             return ::symlink((to + "x").constData(), at.constData()) == 0;
         },
         false},
        {"FIFO",
         [](const QByteArray& at, const QByteArray&) {
             return ::mkfifo(at.constData(), 0644) == 0;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new RecordingServices for each case, so each count below starts from an empty list.
        RecordingServices services;
        ASSERT_TRUE(c.make(QFile::encodeName(services.path(QStringLiteral("Guida.pdf"))),
                           QFile::encodeName(outside)));
        services.onModal = [&](QDialog& window) {
            auto* link = Child<LinkLabel>(window, "lnkWeb");
            QTest::mousePress(link, Qt::LeftButton);
            QTest::mouseRelease(link, Qt::LeftButton);
        };
        ShowHelpTopic(services, nullptr, HelpTopicId::Editor);
        // Only the regular file reaches the opener, once, for its single press and release.
        EXPECT_EQ(services.opened.size(), c.opened ? 1 : 0);
    }
}

} // namespace
