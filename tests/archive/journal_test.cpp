// The journal an archive write leaves beside the archive, met as a crash, a
// second running copy and a hostile folder would leave it: applied only to
// the archive it was written for, never owned by two actions, never written
// through a link, never a reason to block or to refuse reading.
#include "archive/archive_journal.h"
#include "archive/book_archive.h"
#include "support/recording_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace scaffaro;

namespace {

using namespace std::chrono_literals;

BookRecord card(const QString& title)
{
    BookRecord r;
    r.setField(Titolo, title);
    r.setField(Autore, QStringLiteral("Autore di ") + title);
    r.setField(Note, QString(200, QChar(char16_t(u'a' + title.size() % 26))));
    return r;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray catalogue(const QStringList& titles)
{
    QByteArray bytes;
    for (const QString& t : titles)
        bytes.append(card(t).data(), kRecordSize);
    return bytes;
}

std::vector<BookRecord> readCards(const QString& path)
{
    BookArchive archive(path);
    archive.OpenArchive();
    std::vector<BookRecord> cards;
    while (!archive.AtEnd()) {
        int position = 0;
        cards.push_back(archive.ReadNext(position));
    }
    archive.CloseArchive();
    return cards;
}

bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Runs `body` in a child that dies without closing its archive, as a crash
// would leave it; returns the child's exit code.
int crashAfter(const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// An overwrite of record `n` killed before its action ended: the journal stays.
void crashDuringOverwrite(const QString& path, int n, const BookRecord& record)
{
    EXPECT_EQ(crashAfter([&]() -> int {
                  BookArchive archive(path);
                  archive.OpenArchive();
                  archive.WriteRecord(n, record);
                  _exit(0); // before the destructor could end the action
              }),
              0);
    ASSERT_TRUE(QFile::exists(path + ".journal"));
}

// A child holding an archive action open until told to go on.
class OtherCopy {
public:
    explicit OtherCopy(const std::function<int(const std::function<void()>& pause)>& body)
    {
        if (pipe(m_ready) != 0 || pipe(m_go) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            const auto pause = [this] {
                char c = 'r';
                (void)!write(m_ready[1], &c, 1);
                (void)!read(m_go[0], &c, 1);
            };
            _exit(body(pause));
        }
        char c = 0;
        (void)!read(m_ready[0], &c, 1); // the child is inside its action
    }
    ~OtherCopy() { finish(); }
    // Lets the child end its action; its exit code.
    int finish()
    {
        if (m_pid <= 0)
            return m_code;
        char c = 'g';
        (void)!write(m_go[1], &c, 1);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = 0;
        for (int fd : {m_ready[0], m_ready[1], m_go[0], m_go[1]})
            close(fd);
        m_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_code;
    }

private:
    int m_ready[2] = {-1, -1};
    int m_go[2] = {-1, -1};
    pid_t m_pid = -1;
    int m_code = -1;
};

const QStringList kFive = {"uno", "due", "tre", "quattro", "cinque"};
const QStringList kOther = {"alfa", "beta", "gamma", "delta", "epsilon"};

} // namespace

// A journal left by a crash and then met beside an archive it was not
// written for is removed unapplied, whatever that archive is; the archive
// keeps every byte and its count is the one it has after the recovery.
TEST(LeftoverJournal, IsNeverAppliedToAnotherArchive)
{
    struct Case {
        const char* name;
        QByteArray archive; // what is put in place of the crashed one; empty: nothing
        int count;
    } cases[] = {
        {"archive moved away", QByteArray(), 0},
        {"one-card backup put back", catalogue({"uno"}), 1},
        {"another five-card catalogue", catalogue(kOther), 5},
        {"the same catalogue with card 2 changed",
         catalogue({"uno", "altro", "tre", "quattro", "cinque"}), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(kArchiveFileName);
        writeAll(path, catalogue(kFive));
        crashDuringOverwrite(path, 2, card("mai salvato"));
        QFile::remove(path);
        if (!c.archive.isEmpty())
            writeAll(path, c.archive);

        BookArchive archive(path);
        archive.OpenArchive();
        EXPECT_EQ(archive.RecordCount(), c.count);
        archive.CloseArchive();
        EXPECT_EQ(readAll(path), c.archive);
        EXPECT_FALSE(exists(path + ".journal"));
    }

    // The journal copied into another folder with another catalogue.
    QTemporaryDir first, second;
    const QString path = first.filePath(kArchiveFileName);
    writeAll(path, catalogue(kFive));
    crashDuringOverwrite(path, 2, card("mai salvato"));
    const QString other = second.filePath(kArchiveFileName);
    writeAll(other, catalogue(kOther));
    ASSERT_TRUE(QFile::copy(path + ".journal", other + ".journal"));
    EXPECT_EQ(readCards(other).size(), 5u);
    EXPECT_EQ(readAll(other), catalogue(kOther));
}

// Crafted journals with a right checksum: one that fits undoes the torn
// record it describes; change any one thing (a position outside the archive,
// another size, records the archive does not hold, a damaged byte) and it is
// removed unapplied. Nothing ever grows, and the next append numbers its
// record after the real last one.
TEST(LeftoverJournal, OnlyAJournalThatFitsIsApplied)
{
    // Record 2 torn: the first 1000 bytes of the new card, the rest of the old.
    const BookRecord torn = [] {
        BookRecord r = card("due");
        std::memcpy(r.data(), card("nuovo").data(), 1000);
        return r;
    }();
    const QByteArray archiveBytes =
        catalogue({"uno"}) + QByteArray(torn.data(), kRecordSize) + catalogue({"tre"});
    ASSERT_EQ(archiveBytes.size(), 3 * kRecordSize);
    const QByteArray undone = catalogue({"uno", "due", "tre"});
    const QByteArray cutBack = catalogue({"uno"});

    ArchiveJournal overwrite;
    overwrite.kind = ArchiveJournal::Kind::Overwrite;
    overwrite.position = 2;
    overwrite.records = 1;
    overwrite.size = archiveBytes.size();
    overwrite.before = card("due");
    overwrite.after = card("nuovo");
    ArchiveJournal append;
    append.kind = ArchiveJournal::Kind::Append;
    append.position = 2;
    append.records = 3;
    append.size = kRecordSize;
    append.before = card("uno");
    append.after = torn;

    struct Case {
        const char* name;
        const ArchiveJournal& base;
        std::function<void(ArchiveJournal&)> change;
        std::function<void(QByteArray&)> damage;
        const QByteArray& expected;
    } cases[] = {
        {"overwrite that fits", overwrite, {}, {}, undone},
        {"position 0x7FFFFFFF",
         overwrite,
         [](ArchiveJournal& j) { j.position = 0x7FFFFFFF; },
         {},
         archiveBytes},
        {"position 0xFFFFFFFF",
         overwrite,
         [](ArchiveJournal& j) { j.position = 0xFFFFFFFF; },
         {},
         archiveBytes},
        {"position 0", overwrite, [](ArchiveJournal& j) { j.position = 0; }, {}, archiveBytes},
        {"position 4 of 3", overwrite, [](ArchiveJournal& j) { j.position = 4; }, {}, archiveBytes},
        {"another size",
         overwrite,
         [](ArchiveJournal& j) { j.size += kRecordSize; },
         {},
         archiveBytes},
        {"record neither old nor new",
         overwrite,
         [](ArchiveJournal& j) { j.before = card("vecchio"); },
         {},
         archiveBytes},
        {"cut short", overwrite, {}, [](QByteArray& b) { b.chop(1); }, archiveBytes},
        {"checksum damaged",
         overwrite,
         {},
         [](QByteArray& b) { b[100] = char(b[100] ^ 1); },
         archiveBytes},
        {"append that fits", append, {}, {}, cutBack},
        {"append of another last record",
         append,
         [](ArchiveJournal& j) { j.before = card("zero"); },
         {},
         archiveBytes},
        {"append of records the archive does not hold",
         append,
         [](ArchiveJournal& j) { j.after = card("altro"); },
         {},
         archiveBytes},
        {"append of fewer records than there are",
         append,
         [](ArchiveJournal& j) { j.records = 1; },
         {},
         archiveBytes},
        {"append from beyond the end",
         append,
         [](ArchiveJournal& j) {
             j.position = 0x7FFFFFFF;
             j.records = 0xFFFFFFFF;
             j.size = qint64(0x7FFFFFFE) * kRecordSize;
         },
         {},
         archiveBytes},
        {"append of a huge size",
         append,
         [](ArchiveJournal& j) {
             j.size = LLONG_MAX - 7;
             j.records = 0xFFFFFFFF;
         },
         {},
         archiveBytes},
        {"append of a negative size",
         append,
         [](ArchiveJournal& j) { j.size = -kRecordSize; },
         {},
         archiveBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(kArchiveFileName);
        writeAll(path, archiveBytes);
        ArchiveJournal journal = c.base;
        if (c.change)
            c.change(journal);
        QByteArray bytes = EncodeJournal(journal);
        if (c.damage)
            c.damage(bytes);
        writeAll(path + ".journal", bytes);

        BookArchive archive(path);
        archive.OpenArchive();
        const int count = int(c.expected.size() / kRecordSize);
        EXPECT_EQ(archive.RecordCount(), count);
        EXPECT_EQ(readAll(path), c.expected);
        EXPECT_FALSE(exists(path + ".journal"));
        EXPECT_EQ(archive.AppendRecord(card("nuova")), count + 1);
        archive.CloseArchive();
        EXPECT_EQ(QFileInfo(path).size(), (count + 1) * kRecordSize);
    }
}

// After a crash part-way through an append of many records, the next action
// cuts the archive back to its old size and counts what is left; a cancelled
// append and a failed one do the same at once.
// The sum of the bytes an append wrote is taken whole when it is written and
// block by block when a leftover journal is checked: the two must agree, and
// any change to the bytes must show.
TEST(JournalSum, SameHoweverCutAndChangedByAnyByte)
{
    QByteArray bytes(3 * 3150 + 13, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 131 + i / 7);
    const quint64 whole = JournalChecksum(bytes.constData(), bytes.size());
    for (const qint64 piece : {1, 7, 8, 31, 32, 33, 3150, 9000}) {
        JournalSum sum;
        for (qint64 at = 0; at < bytes.size(); at += piece)
            sum.Add(bytes.constData() + at, std::min<qint64>(piece, bytes.size() - at));
        EXPECT_EQ(sum.Value(), whole) << "pieces of " << piece;
    }
    for (const qint64 at : {qint64(0), qint64(9), qint64(31), qint64(4000), bytes.size() - 1}) {
        QByteArray changed = bytes;
        changed[at] = char(changed[at] ^ 1);
        EXPECT_NE(JournalChecksum(changed.constData(), changed.size()), whole) << "byte " << at;
    }
    // Lanes swapped, and the same bytes with zeros after them.
    QByteArray swapped = bytes;
    std::swap_ranges(swapped.begin(), swapped.begin() + 8, swapped.begin() + 8);
    EXPECT_NE(JournalChecksum(swapped.constData(), swapped.size()), whole);
    const QByteArray longer = bytes + QByteArray(32, '\0');
    EXPECT_NE(JournalChecksum(longer.constData(), longer.size()), whole);
}

TEST(LeftoverJournal, AppendCutShortIsCutBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kArchiveFileName);
    // A trailing fragment, dropped by the cut back.
    writeAll(path, catalogue({"uno", "due"}) + QByteArray(100, 'x'));
    const std::vector<BookRecord> many(150, card("importato"));
    EXPECT_EQ(crashAfter([&] {
                  BookArchive archive(path);
                  archive.OpenArchive();
                  archive.AppendRecords(many, [](int written) {
                      if (written >= 64)
                          _exit(0); // killed part-way
                      return true;
                  });
                  return 1;
              }),
              0);
    ASSERT_GE(QFileInfo(path).size(), 66 * kRecordSize);
    BookArchive archive(path);
    archive.OpenArchive();
    EXPECT_EQ(archive.RecordCount(), 2);
    EXPECT_EQ(QFileInfo(path).size(), 2 * kRecordSize);
    EXPECT_FALSE(exists(path + ".journal"));

    // Cancelled by the user after the second block.
    int calls = 0;
    EXPECT_EQ(archive.AppendRecords(many, [&](int) { return ++calls < 2; }), 0);
    EXPECT_EQ(archive.RecordCount(), 2);
    EXPECT_EQ(QFileInfo(path).size(), 2 * kRecordSize);
    // Done: all of them, numbered after the old records.
    EXPECT_EQ(archive.AppendRecords(many, [](int) { return true; }), 3);
    EXPECT_EQ(archive.RecordCount(), 152);
    archive.CloseArchive();
    EXPECT_EQ(QFileInfo(path).size(), 152 * kRecordSize);
    EXPECT_EQ(readCards(path)[151], card("importato"));
    EXPECT_FALSE(exists(path + ".journal"));

    // An append killed after all its bytes were written is kept.
    EXPECT_EQ(crashAfter([&]() -> int {
                  BookArchive archive(path);
                  archive.OpenArchive();
                  _exit(archive.AppendRecords(many) == 153 ? 0 : 1);
              }),
              0);
    EXPECT_EQ(readCards(path).size(), 302u);
}

// A save whose journal removal was lost (a power cut right after it) is not
// undone by the journal coming back.
TEST(LeftoverJournal, LostRemovalDoesNotUndoAReportedSave)
{
    for (bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "overwrite");
        QTemporaryDir dir;
        const QString path = dir.filePath(kArchiveFileName);
        const QString journal = path + ".journal";
        writeAll(path, catalogue(kFive));
        EXPECT_EQ(crashAfter([&] {
                      BookArchive archive(path);
                      archive.OpenArchive();
                      if (append)
                          archive.AppendRecord(card("salvato"));
                      else
                          archive.WriteRecord(2, card("salvato"));
                      // Keeps the journal under another name, as if its removal were lost.
                      if (::link(QFile::encodeName(journal).constData(),
                                 QFile::encodeName(journal + ".kept").constData()) != 0)
                          return 2;
                      archive.CloseArchive();
                      return 0;
                  }),
                  0);
        ASSERT_TRUE(QFile::rename(journal + ".kept", journal));
        const std::vector<BookRecord> cards = readCards(path);
        ASSERT_EQ(cards.size(), append ? 6u : 5u);
        EXPECT_EQ(cards[append ? 5 : 1], card("salvato"));
    }
}

// Two running copies: an action waits for the other's to end, and gives up
// after its wait; the other's journal is left alone meanwhile.
TEST(ArchiveLock, ActionOfAnotherCopyIsWaitedForAndItsJournalLeftAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kArchiveFileName);
    writeAll(path, catalogue(kFive));
    {
        OtherCopy reader([&](const std::function<void()>& pause) {
            BookArchive archive(path);
            archive.OpenArchive();
            pause();
            archive.CloseArchive();
            return 0;
        });
        BookArchive archive(path, 50ms);
        EXPECT_THROW(archive.OpenArchive(), ArchiveError);
        EXPECT_FALSE(archive.isOpen());
        EXPECT_EQ(reader.finish(), 0);
        archive.OpenArchive();
        archive.CloseArchive();
    }
    {
        // In the middle of an overwrite: its journal is on disk.
        OtherCopy writer([&](const std::function<void()>& pause) {
            try {
                BookArchive archive(path);
                archive.OpenArchive();
                archive.WriteRecord(2, card("salvato altrove"));
                pause();
                archive.CloseArchive();
                return 0;
            } catch (const ArchiveError&) {
                return 1;
            }
        });
        ASSERT_TRUE(QFile::exists(path + ".journal"));
        BookArchive archive(path, 50ms);
        EXPECT_THROW(archive.OpenArchive(), ArchiveError);
        EXPECT_TRUE(QFile::exists(path + ".journal"));
        EXPECT_EQ(writer.finish(), 0); // its save is reported
        EXPECT_EQ(readCards(path)[1], card("salvato altrove"));
    }
    {
        // A reader that starts while a writer holds the archive waits and
        // then sees the writer's whole card.
        OtherCopy writer([&](const std::function<void()>& pause) {
            BookArchive archive(path);
            archive.OpenArchive();
            archive.WriteRecord(3, card("scritto prima"));
            pause();
            archive.CloseArchive();
            return 0;
        });
        std::thread finisher([&] {
            std::this_thread::sleep_for(20ms);
            writer.finish();
        });
        EXPECT_EQ(readCards(path)[2], card("scritto prima"));
        finisher.join();
    }
}

// What takes the journal's name is no journal: a folder, a FIFO, a dangling
// link, a link to a file elsewhere. Reading goes on; a write is refused
// before the archive is touched (the archive's Unusable message), leaving
// the thing there and never writing through it.
TEST(LeftoverJournal, NonFileAtTheJournalNameNeverBlocksNorLeadsOutside)
{
    QTemporaryDir dir, outside;
    const QString path = dir.filePath(kArchiveFileName);
    const QString journal = path + ".journal";
    const QString target = outside.filePath("fuori.txt");
    enum Kind { Folder, Fifo, DanglingLink, LinkToFile };
    for (Kind kind : {Folder, Fifo, DanglingLink, LinkToFile}) {
        SCOPED_TRACE(int(kind));
        writeAll(path, catalogue(kFive));
        QFile::remove(target);
        if (kind == LinkToFile)
            writeAll(target, "fuori");
        const QByteArray name = QFile::encodeName(journal);
        if (kind == Folder)
            ASSERT_TRUE(QDir().mkdir(journal));
        else if (kind == Fifo)
            ASSERT_EQ(::mkfifo(name.constData(), 0666), 0);
        else
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), name.constData()), 0);

        // In a child that the alarm ends should an open block.
        const int code = crashAfter([&] {
            alarm(20);
            BookArchive archive(path);
            archive.OpenArchive();
            if (archive.RecordCount() != 5 || archive.ReadRecord(2) != card("due"))
                return 1;
            try {
                archive.WriteRecord(2, card("nuovo"));
                archive.CloseArchive();
            } catch (const ArchiveError& e) {
                return e.kind() == ArchiveFailure::Unusable ? 0 : 2;
            }
            return 3;
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(readCards(path)[1], card("due"));
        EXPECT_EQ(QFileInfo(journal).isDir(), kind == Folder);
        EXPECT_EQ(QFileInfo(journal).isSymLink(), kind == DanglingLink || kind == LinkToFile);
        if (kind == Folder)
            QDir(journal).removeRecursively();
        else
            QFile::remove(journal);
        EXPECT_EQ(readAll(target), kind == LinkToFile ? QByteArray("fuori") : QByteArray());
        EXPECT_EQ(QFile::exists(target), kind == LinkToFile);
    }
}

// A leftover journal in a folder where it cannot be removed (read-only)
// still lets every card be read.
TEST(LeftoverJournal, JournalThatCannotBeRemovedDoesNotStopReading)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kArchiveFileName);
    writeAll(path, catalogue(kFive));
    crashDuringOverwrite(path, 2, card("mai salvato"));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0555);
    ::chmod(QFile::encodeName(path).constData(), 0666);
    ::chmod(QFile::encodeName(path + ".journal").constData(), 0644);
    const int code = test::RunUnprivileged([&] {
        try {
            const std::vector<BookRecord> cards = readCards(path);
            return cards.size() == 5 && cards[1] == card("mai salvato") ? 0 : 1;
        } catch (const ArchiveError&) {
            return 2;
        }
    });
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    EXPECT_EQ(code, 0);
}
