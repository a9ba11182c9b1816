/*
 * Tests the cover slideshow by driving its window by hand. Each test writes an archive of numbered
 * records and JPEG covers into the services' program folder, then opens the window through
 * OpenSlideshowWindow. The services' onModal hook receives the dialog. The fixture's run calls its
 * timer handler directly a fixed number of times and records the picture size and counter text
 * after each tick, so no real timer is involved. ProbingServices lets a test look at the window
 * while a message box is up. AdvanceSlideshow, the step behind each tick, is also checked on its
 * own.
 */
#include "app/program_ui.h"
#include "archive/book_archive.h"
#include "card/card.h"
#include "common/widgets_ui.h"
#include "editor/editor_window.h"
#include "media/cover_store.h"
#include "media/slideshow.h"
#include "media/slideshow_window.h"
#include "support/recording_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

using namespace scaffaro;

namespace {

// Covers are told apart by their pixel size, which JPEG keeps exactly.
QSize CoverSize(int record)
{
    // Record 3 gives 103 × 153. For the record numbers used here (up to 12), no cover size equals
    // the start picture (689 × 529) or the placeholder (307 × 409), so every shown size names its
    // source.
    return QSize(100 + record, 150 + record);
}

// Runs a function when a message box is shown, to look at the window then.
struct ProbingServices : test::RecordingServices {
    std::function<void()> onMessage;
    // The message is recorded by the base class before the probe runs, so the probe sees a state
    // where the box already counts in messages; the base's answer is passed back unchanged.
    Answer showMessage(MessageKind kind, const QString& text) override
    {
        const Answer answer = RecordingServices::showMessage(kind, text);
        if (onMessage)
            onMessage();
        return answer;
    }
};

struct SlideshowFixture : ::testing::Test {
    ProbingServices services;
    // Size of the picture the window shows before any cover is loaded; an unreadable cover also
    // brings it back, as the tests below expect.
    const QSize start{689, 529};
    // Set by run's onModal hook so that onMessage probes can reach the open window; it stays null
    // until a slideshow window has been shown.
    TfrmSlideshow_Libri* current = nullptr; // the window being run

    QString archivePath() const { return services.path(kArchiveFileName); }

    // Records are appended in order, so record i sits at position i and its title is "Libro i".
    void writeArchive(int records)
    {
        BookArchive archive(archivePath());
        archive.OpenArchive();
        for (int i = 1; i <= records; ++i) {
            BookRecord record;
            record.setField(Titolo, QStringLiteral("Libro %1").arg(i));
            archive.AppendRecord(record);
        }
        archive.CloseArchive();
    }
    // The cover folder is created first because WriteJpeg writes into it; the file name comes from
    // the record number through CoverPhotoPath. An ASSERT failing here returns only from this
    // helper.
    void writeCover(int record, QSize size)
    {
        QDir().mkpath(CoverFolder(services.programFolder()));
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::darkRed);
        ASSERT_TRUE(
            WriteJpeg(picture, CoverPhotoPath(services.programFolder(), QString::number(record))));
    }

    // Opens the slideshow, fires `ticks` timer ticks by hand and returns the
    // size of the picture shown after each (the window's state first).
    struct Run {
        // Size of the picture on screen when the window opens, before any tick.
        QSize shownFirst;
        // One entry per tick actually fired, so fewer than asked when the window closes early.
        QList<QSize> shown;
        QStringList counters;
        // True when the window is hidden after the loop, whether a tick or the between callback
        // hid it.
        bool closedByItself = false;
    };
    // between receives the tick index and runs before that tick, so a change it makes is seen by
    // the same tick.
    Run run(int ticks, const std::function<void(TfrmSlideshow_Libri&, int)>& between = {})
    {
        Run result;
        // result is filled only inside this hook and read after OpenSlideshowWindow returns, so
        // the tests rely on the hook having run by then.
        services.onModal = [&](QDialog& window) {
            auto& show = static_cast<TfrmSlideshow_Libri&>(window);
            current = &show;
            auto* picture = window.findChild<PictureWidget*>("imgFoto");
            auto* counter = window.findChild<QLabel*>("lblPosizione");
            result.shownFirst = picture->image().size();
            for (int i = 0; i < ticks && window.isVisible(); ++i) {
                if (between)
                    between(show, i);
                // The between callback may itself close the window (a click, say); then the tick
                // is not fired and nothing more is recorded.
                if (!window.isVisible())
                    break;
                show.TimerTimer();
                result.shown << picture->image().size();
                result.counters << counter->text();
            }
            result.closedByItself = !window.isVisible();
        };
        OpenSlideshowWindow(services, nullptr);
        return result;
    }
};

} // namespace

// For each archive content the file is laid down afresh, exactly one tick runs, and the window
// closes itself with a single information box.
TEST_F(SlideshowFixture, AnEmptyOrMissingArchiveEndsAfterTheFirstTick)
{
    // No file, an empty file, and a file holding less than one record.
    const std::optional<QByteArray> archives[] = {std::nullopt, QByteArray(),
                                                  QByteArray(3149, 'x')};
    for (const auto& contents : archives) {
        SCOPED_TRACE(contents ? contents->size() : -1);
        // Clears the previous iteration's file so each case starts from its own contents.
        QFile::remove(archivePath());
        if (contents) {
            QFile file(archivePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*contents);
        }
        services.messages.clear();
        bool timerStoppedBeforeTheBox = false;
        // Checked while the box is up: the timer must already be stopped, or further ticks could
        // stack more boxes behind it.
        services.onMessage = [&] {
            timerStoppedBeforeTheBox = !current->findChild<QTimer*>("Timer")->isActive();
        };
        const Run r = run(3);
        EXPECT_EQ(r.shownFirst, start);
        EXPECT_TRUE(r.closedByItself);
        EXPECT_EQ(r.shown.size(), 1);
        ASSERT_EQ(services.messages.size(), 1);
        EXPECT_EQ(services.messages[0].kind, MessageKind::Information);
        EXPECT_EQ(services.messages[0].text,
                  QStringLiteral("L'archivio non contiene nessuna scheda."));
        EXPECT_TRUE(timerStoppedBeforeTheBox);
        // With no file at all, the archive is left as an empty file (size 0). A file that already
        // existed keeps its size, so it is not rewritten.
        EXPECT_TRUE(QFileInfo::exists(archivePath()));
        EXPECT_EQ(QFileInfo(archivePath()).size(), contents ? contents->size() : 0);
    }
}

// Counter trace over seven ticks: 1, 2, 3, then 0 for the wrap, whose tick leaves cover 3 on
// screen, then 1, 2, 3 again.
TEST_F(SlideshowFixture, ThreeRecordsGoOneTwoThreeThreeOneAndTheLastStaysForTheWrap)
{
    writeArchive(3);
    for (int i = 1; i <= 3; ++i)
        writeCover(i, CoverSize(i));
    // A 1920 × 1080 screen yields a picture area of 1860 × 990, as checked below.
    services.screen = QSize(1920, 1080);
    QSize area;
    int interval = 0;
    bool runningAtStart = false;
    // Only at tick 0, before any tick fires, the picture area, the timer interval (6000 ms) and
    // the timer state are read.
    const Run r = run(7, [&](TfrmSlideshow_Libri& w, int tick) {
        if (tick == 0) {
            area = w.findChild<PictureWidget*>("imgFoto")->size();
            interval = w.findChild<QTimer*>("Timer")->interval();
            runningAtStart = w.findChild<QTimer*>("Timer")->isActive();
        }
    });
    EXPECT_EQ(r.shownFirst, start);
    EXPECT_EQ(r.shown, QList<QSize>({CoverSize(1), CoverSize(2), CoverSize(3), CoverSize(3),
                                     CoverSize(1), CoverSize(2), CoverSize(3)}));
    EXPECT_EQ(r.counters, QStringList({"1", "2", "3", "0", "1", "2", "3"}));
    EXPECT_FALSE(r.closedByItself);
    EXPECT_TRUE(services.messages.isEmpty());
    EXPECT_EQ(area, QSize(1860, 990));
    EXPECT_EQ(interval, 6000);
    EXPECT_TRUE(runningAtStart);
}

// With one record the counter alternates 1, 0. The rewrite happens before the third tick (index
// 2), and that tick already shows 107 × 157: the cover is read from disk each time, not kept.
TEST_F(SlideshowFixture, OneRecordIsReadAgainAtEveryTurn)
{
    writeArchive(1);
    writeCover(1, CoverSize(1));
    const Run r = run(5, [&](TfrmSlideshow_Libri&, int tick) {
        // Changed on disk while its cover is on screen: shown at the next turn.
        if (tick == 2)
            writeCover(1, CoverSize(7));
    });
    EXPECT_EQ(r.shown,
              QList<QSize>({CoverSize(1), CoverSize(1), CoverSize(7), CoverSize(7), CoverSize(7)}));
    EXPECT_EQ(r.counters, QStringList({"1", "0", "1", "0", "1"}));
}

// Covers are chosen by file presence. Record 1 has no file and is skipped. Record 2's placeholder
// shows at 307 × 409. Record 3 has a file that cannot be read, so the start picture shows. The
// wrap tick keeps that picture, then the cycle begins at 2.
TEST_F(SlideshowFixture, CardsWithoutACoverFileArePassedOverABrokenOneShowsTheStartPicture)
{
    writeArchive(3);
    // Record 1 has no cover file; record 2 was saved without a photo; record 3 is no picture.
    QDir().mkpath(CoverFolder(services.programFolder()));
    ASSERT_TRUE(WriteJpeg(PlaceholderCover(), CoverPhotoPath(services.programFolder(), "2")));
    QFile broken(CoverPhotoPath(services.programFolder(), "3"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("non sono una foto");
    broken.close();
    const Run r = run(4);
    EXPECT_EQ(r.shown, QList<QSize>({QSize(307, 409), start, start, QSize(307, 409)}));
    EXPECT_EQ(r.counters, QStringList({"2", "3", "0", "2"}));
    EXPECT_TRUE(services.messages.isEmpty());
}

// CoveredPositions accepts only the exact cover name. The four near names, created here as empty
// files, are not taken. Cover 11 is listed but never visited, since the archive stops at 10, so
// the counters cycle 3, 5, 8, 0.
TEST_F(SlideshowFixture, ThreeCoversInTenCardsComeInRecordOrderAndNothingElse)
{
    writeArchive(10);
    for (const int k : {8, 3, 5})
        writeCover(k, CoverSize(k));
    // Names the slideshow must not take for covers of cards 1, 2 and 4.
    for (const char* name : {"Foto_01.jpg", "foto_2.jpg", "Foto_4.jpeg", "Foto_4.jpg.bak"}) {
        QFile other(CoverFolder(services.programFolder()) + u'/' + QLatin1String(name));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly)) << name;
    }
    writeCover(11, CoverSize(11)); // beyond the last card
    EXPECT_EQ(CoveredPositions(services.programFolder()), (std::set<int>{3, 5, 8, 11}));

    const Run r = run(9);
    EXPECT_EQ(r.counters, QStringList({"3", "5", "8", "0", "3", "5", "8", "0", "3"}));
    EXPECT_EQ(r.shown,
              QList<QSize>({CoverSize(3), CoverSize(5), CoverSize(8), CoverSize(8), CoverSize(3),
                            CoverSize(5), CoverSize(8), CoverSize(8), CoverSize(3)}));
    EXPECT_FALSE(r.closedByItself);
    EXPECT_TRUE(services.messages.isEmpty());
}

TEST_F(SlideshowFixture, ACatalogueWithoutCoversGivesOneMessageAndNoSlideshow)
{
    const QString message = QStringLiteral("Nessuna scheda del catalogo ha una foto di "
                                           "copertina: lo slide show non ha niente da mostrare.");
    // Just imported: cards, no cover folder at all; then a folder whose only
    // cover belongs to no card.
    writeArchive(10);
    bool opened = false;
    // This hook replaces any earlier one; opened stays false only if no window was shown at all.
    services.onModal = [&](QDialog&) { opened = true; };
    OpenSlideshowWindow(services, nullptr);
    EXPECT_FALSE(opened);
    ASSERT_EQ(services.messages.size(), 1);
    EXPECT_EQ(services.messages[0].kind, MessageKind::Information);
    EXPECT_EQ(services.messages[0].text, message);

    // A cover for card 12 in a ten-card archive still counts as no cover.
    writeCover(12, CoverSize(12));
    services.messages.clear();
    OpenSlideshowWindow(services, nullptr);
    EXPECT_FALSE(opened);
    EXPECT_EQ(services.messages.size(), 1);

    // The covers go while the slideshow runs: the same message ends it.
    writeCover(4, CoverSize(4));
    services.messages.clear();
    // Tick 0 shows 4, tick 1 wraps to 0. Cover 4 is removed before tick 2, which empties the
    // counter, closes the window and gives the no-cover message once more.
    const Run r = run(3, [&](TfrmSlideshow_Libri&, int tick) {
        if (tick == 2)
            QFile::remove(CoverPhotoPath(services.programFolder(), 4));
    });
    EXPECT_EQ(r.counters, QStringList({"4", "0", ""}));
    EXPECT_TRUE(r.closedByItself);
    ASSERT_EQ(services.messages.size(), 1);
    EXPECT_EQ(services.messages[0].text, message);
}

// The archive's place is taken by a folder. Ticks 0 and 1 each fail with one error box and keep
// the start picture with an empty counter. Before tick 2 the file is put back, and that tick shows
// cover 1.
TEST_F(SlideshowFixture, AnArchiveFailureShowsOneErrorBoxAndTheNextTickTriesAgain)
{
    writeArchive(2);
    writeCover(1, CoverSize(1));
    // A folder where the archive should be cannot be opened.
    const QString moved = services.path(QStringLiteral("archivio.bak"));
    ASSERT_TRUE(QFile::rename(archivePath(), moved));
    ASSERT_TRUE(QDir().mkpath(archivePath()));
    int boxes = 0;
    services.onMessage = [&] {
        // The timer keeps running while the box is open; its ticks add no box.
        if (boxes++ == 0) {
            EXPECT_TRUE(current->findChild<QTimer*>("Timer")->isActive());
            current->TimerTimer();
        }
    };
    const Run r = run(3, [&](TfrmSlideshow_Libri&, int tick) {
        if (tick == 2) {
            QDir().rmdir(archivePath());
            QFile::rename(moved, archivePath());
        }
    });
    EXPECT_EQ(r.shown, QList<QSize>({start, start, CoverSize(1)}));
    EXPECT_EQ(r.counters, QStringList({"", "", "1"}));
    EXPECT_FALSE(r.closedByItself);
    ASSERT_EQ(services.messages.size(), 2);
    for (const auto& m : services.messages) {
        EXPECT_EQ(m.kind, MessageKind::Error);
        // A folder in the archive's place is no archive: the message says so.
        EXPECT_EQ(m.text,
                  QStringLiteral("Attenzione: il sistema non permette di accedere all'archivio."
                                 "\n\r\n\rNella cartella del programma, al posto di un file o "
                                 "di una cartella dell'archivio, c'è un collegamento, una "
                                 "cartella o un file speciale: il programma non lo usa e non "
                                 "scrive nulla attraverso di esso."));
    }
}

// Counter rules as traced here: an empty counter starts at 1, and blanks around a number are
// ignored (" 1 " gives 2). After the last covered record comes a Wrap to "0". A number past the
// archive's end is left Unchanged. A negative or non-numeric counter Fails, and the counter is
// returned as it was.
TEST_F(SlideshowFixture, StepsOverTheArchive)
{
    writeArchive(2);
    const std::set<int> covered = {1, 2};
    struct Case {
        const char* counter;
        SlideshowStep::Kind kind;
        const char* next;
    } cases[] = {
        {"", SlideshowStep::Kind::ShowCover, "1"},
        {" 1 ", SlideshowStep::Kind::ShowCover, "2"},
        {"2", SlideshowStep::Kind::Wrap, "0"},
        {"5", SlideshowStep::Kind::Unchanged, "5"}, // the archive was replaced by a shorter one
        {"-1", SlideshowStep::Kind::Failed, "-1"},
        {"due", SlideshowStep::Kind::Failed, "due"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        const SlideshowStep step =
            AdvanceSlideshow(archivePath(), QString::fromLatin1(c.counter), covered);
        EXPECT_EQ(step.kind, c.kind);
        EXPECT_EQ(step.counter, QString::fromLatin1(c.next));
    }
    // Each step closes the archive behind it: the file can be replaced at once.
    EXPECT_TRUE(QFile::remove(archivePath()));
}

// The click comes before the second tick, so only cover 1 is recorded. The second iteration again
// starts at cover 1: a new window does not continue the previous counter.
TEST_F(SlideshowFixture, AClickOnThePictureOrThePanelClosesAndTheNextShowStartsAgain)
{
    writeArchive(2);
    writeCover(1, CoverSize(1));
    writeCover(2, CoverSize(2));
    for (const char* target : {"imgFoto", "panContainer"}) {
        SCOPED_TRACE(target);
        const Run r = run(2, [&](TfrmSlideshow_Libri& w, int tick) {
            if (tick == 1) {
                QWidget* clicked = w.findChild<QWidget*>(target);
                QTest::mouseClick(clicked, Qt::LeftButton, {}, QPoint(5, 5));
            }
        });
        EXPECT_EQ(r.shown, QList<QSize>({CoverSize(1)}));
        EXPECT_TRUE(r.closedByItself);
    }
}

// The editor's card is filled, set to position 2 and given a cover. The signal connections count
// any change it receives while the slideshow, parented to the editor, runs four ticks.
TEST_F(SlideshowFixture, TheEditorsCardIsUntouched)
{
    writeArchive(2);
    writeCover(1, CoverSize(1));
    Program program(services, [] {});
    Card& card = program.editor().card();
    for (int i = 0; i < kFieldCount; ++i)
        card.setText(i, QStringLiteral("campo %1").arg(i));
    card.setPosition(2);
    QImage cover(40, 60, QImage::Format_RGB32);
    cover.fill(Qt::green);
    card.setCover(cover);
    int changes = 0;
    QObject::connect(&card, &Card::textChanged, [&] { ++changes; });
    QObject::connect(&card, &Card::positionChanged, [&] { ++changes; });
    QObject::connect(&card, &Card::coverChanged, [&] { ++changes; });

    services.onModal = [&](QDialog& window) {
        EXPECT_EQ(window.parentWidget(), &program.editor());
        for (int i = 0; i < 4; ++i)
            static_cast<TfrmSlideshow_Libri&>(window).TimerTimer();
    };
    OpenSlideshowWindow(services, &program.editor());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(card.position(), 2);
    EXPECT_EQ(card.text(Note), QStringLiteral("campo %1").arg(int(Note)));
    EXPECT_EQ(card.cover(), cover);
}
