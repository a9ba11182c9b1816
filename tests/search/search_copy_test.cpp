// The search answers from its copy of the archive only while that copy is
// the archive's: every way the archive can change under it gives the answer
// a freshly started program gives.
#include "archive/archive_journal.h"
#include "archive_fixture.h"
#include "search/archive_search.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace scaffaro;
using test::MakeRecord;

namespace {

struct Answer {
    std::vector<QString> lines;
    std::vector<int> positions;
    bool operator==(const Answer&) const = default;
};

Answer answerOf(const ResultList& list)
{
    Answer a;
    for (int row = 0; row < list.count(); ++row) {
        a.lines.push_back(list.line(row));
        a.positions.push_back(list.position(row));
    }
    return a;
}

// What a program just started answers.
Answer freshAnswer(const QString& path, const SearchFilters& filters)
{
    ForgetSearchCopy();
    return answerOf(SearchResults(path, filters));
}

// Dates the archive's last modification back and waits past the file
// system's tick (the change time, which this moves to now, cannot be set): as
// for an archive not written in the last moments, of which alone the search
// keeps a copy.
void ageFile(const QString& path, int secondsAgo)
{
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= secondsAgo;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
}

void writeAt(const QString& path, qint64 offset, const char* data, qint64 size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, data, size_t(size), offset), size);
    ::close(fd);
}

BookRecord card(const QString& title, const QString& author, const QString& notes = {})
{
    return MakeRecord({{Titolo, title}, {Autore, author}, {Note, notes}});
}

struct Change {
    const char* name;
    std::function<void(const QString& path)> make;
    bool ownWrite; // the copy is brought up to date without reading it all again
};

} // namespace

TEST(SearchCopy, EveryChangeOfTheArchiveIsSeen)
{
    const Change changes[] = {
        {"another program rewrote a card (same size, new time)",
         [](const QString& path) {
             const BookRecord r = card("Mare d'inverno", "Nuova Autrice", "mare");
             writeAt(path, 2 * kRecordSize, r.data(), kRecordSize);
             ageFile(path, 60);
         },
         false},
        {"another program appended a card",
         [](const QString& path) {
             const BookRecord r = card("Il mare non bagna Napoli", "Anna Maria Ortese");
             writeAt(path, 4 * kRecordSize, r.data(), kRecordSize);
             ageFile(path, 60);
         },
         false},
        {"the archive was replaced by a copy",
         [](const QString& path) {
             const QString other = path + ".copia";
             QFile::remove(other);
             ASSERT_TRUE(QFile::copy(path, other));
             const BookRecord r = card("Mare", "Sostituito");
             writeAt(other, 0, r.data(), kRecordSize);
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(),
                                QFile::encodeName(path).constData()),
                       0);
             ageFile(path, 120); // older than the copy's: only the inode tells
         },
         false},
        {"a crashed write's journal undone at the next opening",
         [](const QString& path) {
             BookArchive archive(path);
             archive.OpenArchive();
             ArchiveJournal journal;
             journal.kind = ArchiveJournal::Kind::Overwrite;
             journal.position = 1;
             journal.records = 1;
             journal.size = archive.ByteSize();
             journal.before = archive.ReadRecord(1);
             journal.after = card("Mare torbido", "Mezzo scritto");
             journal.newSum = JournalChecksum(journal.after.data(), kRecordSize);
             archive.CloseArchive();
             QFile out(path + ".journal");
             ASSERT_TRUE(out.open(QIODevice::WriteOnly));
             out.write(EncodeJournal(journal));
             out.close();
             // Half of the new card reached the archive.
             writeAt(path, 0, journal.after.data(), kRecordSize / 2);
         },
         false},
        {"this program saved a card",
         [](const QString& path) {
             BookArchive archive(path);
             archive.OpenArchive();
             archive.WriteRecord(2, card("Aria di mare", "Salvata Qui", "mare"));
             archive.CloseArchive();
         },
         true},
        {"this program appended cards",
         [](const QString& path) {
             BookArchive archive(path);
             archive.OpenArchive();
             archive.AppendRecords({card("Mare aperto", "Zeta"), card("Alto mare", "Beta")});
             archive.CloseArchive();
         },
         true},
        {"this program took an import back",
         [](const QString& path) {
             BookArchive archive(path);
             archive.OpenArchive();
             archive.CutBack(2);
             archive.CloseArchive();
         },
         true},
    };
    const SearchFilters none{};
    SearchFilters sea{};
    sea[0] = QStringLiteral("mare");
    SearchFilters notes{};
    notes[9] = QStringLiteral("MARE");
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(kArchiveFileName);
        test::AppendRecords(
            path, {card("Il mare", "Alessandro Baricco"), card("Maremma amara", "Carlo Cassola"),
                   card("Il vento", "Anna Neri", "mare"), card("Mare nostro", "Bruno Bianchi")});
        ageFile(path, 90);
        ForgetSearchCopy();
        const Answer before = answerOf(SearchResults(path, sea));
        const int reads = SearchCopyReads();
        // Unchanged: answered from the copy.
        EXPECT_EQ(answerOf(SearchResults(path, sea)), before);
        EXPECT_EQ(SearchCopyReads(), reads);

        change.make(path);
        const Answer all = answerOf(SearchResults(path, none));
        const Answer titles = answerOf(SearchResults(path, sea));
        const Answer inNotes = answerOf(SearchResults(path, notes));
        if (change.ownWrite)
            EXPECT_EQ(SearchCopyReads(), reads) << "read again after this program's own write";
        else
            EXPECT_GT(SearchCopyReads(), reads) << "answered from a stale copy";
        EXPECT_EQ(all, freshAnswer(path, none));
        EXPECT_EQ(titles, freshAnswer(path, sea));
        EXPECT_EQ(inNotes, freshAnswer(path, notes));
    }
}

// An archive written in the last moments is read whole at every search: a
// write within the same tick of the file system's clock could leave its
// identity as it was.
TEST(SearchCopy, AnArchiveJustWrittenByAnotherProgramIsNotKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kArchiveFileName);
    test::AppendRecords(path, {card("Il mare", "Alessandro Baricco")});
    ForgetSearchCopy();
    const int reads = SearchCopyReads();
    SearchResults(path, {});
    SearchResults(path, {});
    EXPECT_EQ(SearchCopyReads(), reads + 2);
}

namespace {

// Fields from a small alphabet rich in what the fold and the key's forms
// treat apart: capitals, accents, apostrophes, blanks, control codes.
QString randomText(std::mt19937& rng, int most)
{
    static const QString alphabet = QStringLiteral("aAeEoOiIuUrsm \u00e0\u00e8\u00e9\u00ec\u00f2"
                                                   "\u00f9\u00c8\u00c0'\u2019\u0152\u0153\u0160"
                                                   "\u0161\u00df\u00c6\u00e6-.1\t");
    QString text;
    const int length = int(rng() % unsigned(most + 1));
    for (int i = 0; i < length; ++i)
        text += alphabet[int(rng() % unsigned(alphabet.size()))];
    return text;
}

BookRecord randomCard(std::mt19937& rng)
{
    BookRecord r;
    for (Field f : kFilterFields)
        if (rng() % 4 != 0)
            test::SetRawField(r, f, randomText(rng, f == Note ? 40 : 12));
    return r;
}

SearchFilters randomFilters(std::mt19937& rng)
{
    SearchFilters filters;
    const int filled = int(rng() % 3);
    for (int k = 0; k < filled; ++k)
        filters[size_t(rng() % kFilterCount)] = randomText(rng, 3);
    return filters;
}

std::vector<int> sortedPositions(const ResultList& list)
{
    std::vector<int> p;
    for (int row = 0; row < list.count(); ++row)
        p.push_back(list.position(row));
    std::sort(p.begin(), p.end());
    return p;
}

} // namespace

// Over random archives, random filters and random writes of this program's
// own, the copy lists exactly the cards a pass over the whole archive finds,
// in the order a freshly started program lists them.
TEST(SearchCopy, AnswersAsAPassOverTheWholeArchive)
{
    std::mt19937 rng(20261217);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir dir;
        const QString path = dir.filePath(kArchiveFileName);
        {
            BookArchive archive(path);
            archive.OpenArchive();
            std::vector<BookRecord> cards;
            const int count = int(rng() % 150);
            for (int i = 0; i < count; ++i)
                cards.push_back(randomCard(rng));
            archive.AppendRecords(cards);
            archive.CloseArchive();
        }
        ageFile(path, 90);
        ForgetSearchCopy();
        for (int step = 0; step < 25; ++step) {
            const SearchFilters filters = randomFilters(rng);
            const ResultList list = SearchResults(path, filters);
            std::vector<int> expected;
            for (const ResultEntry& e : SearchArchive(path, filters))
                expected.push_back(e.position);
            ASSERT_EQ(sortedPositions(list), expected);
            if (step % 5 == 4) {
                ASSERT_EQ(answerOf(list), freshAnswer(path, filters));
            }
            // A write of this program's own now and then.
            BookArchive archive(path);
            archive.OpenArchive();
            const int count = archive.RecordCount();
            switch (rng() % 4) {
            case 0:
                if (count > 0)
                    archive.WriteRecord(int(rng() % unsigned(count)) + 1, randomCard(rng));
                break;
            case 1:
                archive.AppendRecord(randomCard(rng));
                break;
            case 2:
                if (count > 0)
                    archive.CutBack(int(rng() % unsigned(count)));
                break;
            default:
                break;
            }
            archive.CloseArchive();
        }
    }
}

// An archive large enough to be read by two threads, each half into a copy
// of its own joined at the end, and sorted by two: every line, position and
// hit is the one a single pass finds, the order is the list's own rule (code
// by code after a–z became A–Z, a line that begins another first, equal
// lines in archive order), and this program's writes into either half are
// seen as a freshly started program sees them.
TEST(SearchCopy, ALargeArchiveReadInTwoHalvesAnswersAsOnePass)
{
    std::mt19937 rng(20261218);
    QTemporaryDir dir;
    const QString path = dir.filePath(kArchiveFileName);
    std::vector<BookRecord> cards;
    for (int i = 0; i < 40000; ++i) {
        BookRecord r = randomCard(rng);
        // Few titles, so that many lines are alike far into their keys.
        test::SetRawField(r, Titolo, QStringLiteral("Il nome della rosa ") + randomText(rng, 2));
        cards.push_back(r);
    }
    {
        BookArchive archive(path);
        archive.OpenArchive();
        archive.AppendRecords(cards);
        archive.CloseArchive();
    }
    ageFile(path, 90);
    ForgetSearchCopy();

    const auto expectedAnswer = [&] {
        std::vector<std::pair<QString, int>> keyed;
        for (size_t i = 0; i < cards.size(); ++i) {
            QString key = FormatResultLine(cards[i]);
            for (QChar& c : key)
                if (c >= u'a' && c <= u'z')
                    c = QChar(c.unicode() - 32);
            keyed.push_back({key, int(i) + 1});
        }
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        Answer a;
        for (const auto& [key, position] : keyed) {
            a.lines.push_back(FormatResultLine(cards[size_t(position - 1)]));
            a.positions.push_back(position);
        }
        return a;
    };
    ASSERT_EQ(answerOf(SearchResults(path, {})), expectedAnswer());
    for (int step = 0; step < 8; ++step) {
        const SearchFilters filters = randomFilters(rng);
        std::vector<int> expected;
        for (const ResultEntry& e : SearchArchive(path, filters))
            expected.push_back(e.position);
        ASSERT_EQ(sortedPositions(SearchResults(path, filters)), expected) << step;
    }

    // Own writes, each saved as the card window saves: a card of each half
    // rewritten, one added.
    for (int n : {7, 31000, 40001}) {
        BookArchive archive(path);
        archive.OpenArchive();
        if (n > int(cards.size())) {
            cards.push_back(randomCard(rng));
            archive.AppendRecord(cards.back());
        } else {
            cards[size_t(n - 1)] = randomCard(rng);
            archive.WriteRecord(n, cards[size_t(n - 1)]);
        }
        archive.CloseArchive();
    }
    const int reads = SearchCopyReads();
    EXPECT_EQ(answerOf(SearchResults(path, {})), expectedAnswer());
    EXPECT_EQ(SearchCopyReads(), reads);
    EXPECT_EQ(freshAnswer(path, {}), expectedAnswer());
}
