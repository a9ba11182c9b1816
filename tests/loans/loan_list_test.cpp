#include "archive/book_archive.h"
#include "loans/loan_list.h"
#include "support/recording_services.h"

#include <QFile>
#include <QMap>
#include <QSet>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

using namespace scaffaro;

namespace {

// An archive of cards with these titles, written by the program.
void writeArchive(const QString& path, const QStringList& titles)
{
    BookArchive archive(path);
    archive.OpenArchive();
    for (const QString& title : titles) {
        BookRecord record;
        record.setField(Titolo, title);
        record.setField(Autore, QStringLiteral("Autore"));
        archive.AppendRecord(record);
    }
    archive.CloseArchive();
}

// Another program's write: the record's bytes put in place with no lock and
// no journal, as an older copy or another tool would.
void overwriteRecord(const QString& path, int card, const std::function<void(BookRecord&)>& change)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    BookRecord record;
    ASSERT_TRUE(file.seek(qint64(card - 1) * kRecordSize));
    ASSERT_EQ(file.read(record.data(), kRecordSize), kRecordSize);
    change(record);
    ASSERT_TRUE(file.seek(qint64(card - 1) * kRecordSize));
    ASSERT_EQ(file.write(record.data(), kRecordSize), kRecordSize);
}

// Sets the archive's modification time a minute back, as if written long
// before the list reads it.
void age(const QString& path)
{
    timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

void overwriteTitle(const QString& path, int card, const QString& title)
{
    overwriteRecord(path, card, [&](BookRecord& r) { r.setField(Titolo, title); });
}

class LoanListTest : public ::testing::Test {
protected:
    QString archivePath() const { return services.path(kArchiveFileName); }
    // Lends each card to the reader named beside it, due `due` days from today.
    void lend(const QList<std::tuple<int, QString, int>>& loans)
    {
        LoanBook book(services.programFolder());
        for (const auto& [card, name, due] : loans) {
            qint64 reader = 0;
            for (const Reader& known : book.readers())
                if (known.name == name)
                    reader = known.id;
            if (!reader)
                reader = book.addReader({0, name, {}, {}, {}}).value_or(0);
            ASSERT_TRUE(book.lend(card, reader, services.today().addDays(-10),
                                  services.today().addDays(due)))
                << book.failureDetail().toStdString();
        }
    }
    // The list of the open loans, as the window opens it.
    void open(LoanListModel& list, const QString& words = {}, LoanOrder order = LoanOrder::Due)
    {
        LoanBook book(services.programFolder());
        ASSERT_TRUE(list.setOpenLoans(book, services.today()));
        list.arrange(words, order);
    }
    static QString cell(const LoanListModel& list, int row, int column)
    {
        return list.data(list.index(row, column)).toString();
    }
    static QStringList column(const LoanListModel& list, int column)
    {
        QStringList cells;
        for (int row = 0; row < list.rowCount(); ++row)
            cells << cell(list, row, column);
        return cells;
    }

    test::RecordingServices services;
};

} // namespace

// A title is never shown as it was once the archive holds another: whatever
// another program did to the archive since the title was read, the next
// paint shows what the card holds now (and no archive is made where there
// is none); while nothing changes, what was read is kept.
TEST_F(LoanListTest, TitlesFollowWhatAnotherProgramDidToTheArchive)
{
    const struct {
        const char* change;
        std::function<void(const QString& archive)> apply;
        int card;
        const char* before;
        const char* after;
    } cases[] = {
        {"overwritten in place, at once",
         [](const QString& a) {
             overwriteTitle(a, 2, QStringLiteral("Se questo è un uomo (1958)"));
         },
         2, "Se questo è un uomo", "Se questo è un uomo (1958)"},
        {"replaced by another file renamed over it",
         [](const QString& a) {
             const QString aside = a + QStringLiteral(".new");
             writeArchive(aside, {QStringLiteral("Uno"), QStringLiteral("Due")});
             ASSERT_EQ(std::rename(QFile::encodeName(aside), QFile::encodeName(a)), 0);
         },
         2, "Se questo è un uomo", "Due"},
        {"grown up to a card lent beyond its end",
         [](const QString& a) {
             QFile file(a);
             ASSERT_TRUE(file.open(QIODevice::Append));
             for (const char* title : {"Quarto", "Quinto"}) {
                 BookRecord r;
                 r.setField(Titolo, QString::fromUtf8(title));
                 ASSERT_EQ(file.write(r.data(), kRecordSize), kRecordSize);
             }
         },
         5, "", "Quinto"},
        {"cut short before a lent card",
         [](const QString& a) { ASSERT_TRUE(QFile::resize(a, 2 * kRecordSize)); }, 3,
         "Le città invisibili", ""},
        {"removed", [](const QString& a) { ASSERT_TRUE(QFile::remove(a)); }, 1,
         "Il nome della rosa", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        test::RecordingServices fresh;
        services.setProgramFolder(fresh.programFolder());
        writeArchive(archivePath(),
                     {QStringLiteral("Il nome della rosa"), QStringLiteral("Se questo è un uomo"),
                      QStringLiteral("Le città invisibili")});
        age(archivePath());
        lend({{c.card, QStringLiteral("Maria Rossi"), 10}});
        LoanListModel list(services.programFolder());
        open(list);
        ASSERT_EQ(list.rowCount(), 1);
        EXPECT_EQ(cell(list, 0, LoanListModel::ColumnTitle), QString::fromUtf8(c.before));
        // Nothing changed: the titles read are kept.
        EXPECT_FALSE(list.dropStaleTitles());

        c.apply(archivePath());
        // What a view does before it paints.
        EXPECT_TRUE(list.dropStaleTitles());
        EXPECT_EQ(cell(list, 0, LoanListModel::ColumnTitle), QString::fromUtf8(c.after));
        EXPECT_EQ(
            WithTitles(LoanBook(services.programFolder()).openLoans(), services.programFolder())
                .value(0)
                .title,
            QString::fromUtf8(c.after));
        EXPECT_EQ(QFile::exists(archivePath()), QString::fromUtf8(c.change) != "removed");
    }
}

// A loans list never makes the archive: with none there, the lines come
// without titles and the folder stays as it was.
TEST_F(LoanListTest, NoArchiveIsNoTitleAndStaysNone)
{
    lend({{4, QStringLiteral("Maria Rossi"), -3}});
    LoanListModel list(services.programFolder());
    open(list, QString(), LoanOrder::Title);
    ASSERT_EQ(list.rowCount(), 1);
    EXPECT_EQ(cell(list, 0, LoanListModel::ColumnTitle), QString());
    const QList<LoanLine> overdue =
        WithTitles(LoanBook(services.programFolder()).openLoans(), services.programFolder());
    EXPECT_TRUE(OverdueReportLines(overdue, services.today()).value(0).contains("(senza titolo)"));
    EXPECT_FALSE(QFile::exists(archivePath()));
}

// The title as the card holds it: the code page's letters and signs, blanks
// at its ends left out, a full field whole, and a damaged length byte read
// as the field's capacity, never into the author after it.
TEST_F(LoanListTest, TitlesReadAsTheCardHoldsThem)
{
    const QString full = QString(120, QLatin1Char('x'));
    const struct {
        const char* name;
        std::function<void(BookRecord&)> write;
        QString shown;
    } cases[] = {
        {"letters and signs of the code page",
         [](BookRecord& r) {
             r.setField(Titolo, QStringLiteral("Perché l’œuvre – «Ÿ» costa 5 €"));
         },
         QStringLiteral("Perché l’œuvre – «Ÿ» costa 5 €")},
        {"blanks at the ends",
         [](BookRecord& r) {
             const char bytes[] = "  Il nome della rosa\t ";
             r.data()[0] = char(sizeof bytes - 1);
             std::copy(bytes, bytes + sizeof bytes - 1, r.data() + 1);
         },
         QStringLiteral("Il nome della rosa")},
        {"a full field", [&](BookRecord& r) { r.setField(Titolo, full + QStringLiteral("yz")); },
         full},
        {"a damaged length byte",
         [&](BookRecord& r) {
             r.setField(Titolo, full);
             r.data()[0] = char(0xFF);
             r.setField(Autore, QStringLiteral("Umberto Eco"));
         },
         full},
    };
    writeArchive(archivePath(), QStringList(int(std::size(cases)), QStringLiteral("prima")));
    QList<std::tuple<int, QString, int>> loans;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        overwriteRecord(archivePath(), i + 1, cases[i].write);
        loans.append({i + 1, QStringLiteral("Maria Rossi"), i});
    }
    lend(loans);
    LoanListModel list(services.programFolder());
    open(list);
    ASSERT_EQ(list.rowCount(), int(std::size(cases)));
    // The printed list's titles, by card.
    QMap<int, QString> printed;
    for (const LoanLine& line :
         WithTitles(LoanBook(services.programFolder()).openLoans(), services.programFolder()))
        printed.insert(line.loan.card, line.title);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cell(list, i, LoanListModel::ColumnCard), QString::number(i + 1));
        EXPECT_EQ(cell(list, i, LoanListModel::ColumnTitle), cases[i].shown);
        EXPECT_EQ(printed.value(i + 1), cases[i].shown);
    }
}

// Every word typed must be in the reader's name or in the title, in any
// case; a letter typed without its accent finds it with one, an apostrophe
// after a vowel stands for its accent, and a name with letters the code page
// lacks is found too.
TEST_F(LoanListTest, FindsByEveryWordInReaderOrTitle)
{
    writeArchive(archivePath(), {QStringLiteral("Le città invisibili"),
                                 QStringLiteral("Perché leggere i classici"),
                                 QStringLiteral("Il nome della rosa")});
    lend({{1, QStringLiteral("Maria Rossi"), 5},
          {2, QStringLiteral("Łukasz Nowak"), 6},
          {3, QStringLiteral("Maria Rossi"), 7}});
    const struct {
        const char* words;
        QStringList cards;
    } cases[] = {
        {"citta", {"1"}},          {"CITTÀ", {"1"}},
        {"perche'", {"2"}},        {"rossi rosa", {"3"}},
        {"maria", {"1", "3"}},     {"łukasz", {"2"}},
        {"NOWAK classici", {"2"}}, {"rosa nowak", {}},
        {"  ", {"1", "2", "3"}},   {"ì", {}},
    };
    LoanListModel list(services.programFolder());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        open(list, QString::fromUtf8(c.words));
        EXPECT_EQ(column(list, LoanListModel::ColumnCard), c.cards);
    }
}

// Overdue loans come first, the oldest due date first, whatever the order;
// the others by reader or title as an Italian reader sorts them (no matter
// the case or the accents), equal ones by due date.
TEST_F(LoanListTest, OverdueFirstThenReaderOrTitleAsItalianSorts)
{
    writeArchive(archivePath(),
                 {QStringLiteral("zanzare"), QStringLiteral("Èlite"), QStringLiteral("Ape regina"),
                  QStringLiteral("anatre"), QStringLiteral("Zuppa")});
    lend({{1, QStringLiteral("Zeno Cosini"), 4},
          {2, QStringLiteral("bianchi luca"), 9},
          {3, QStringLiteral("Álvaro Neri"), 2},
          {4, QStringLiteral("Bianchi Luca"), 3},
          {5, QStringLiteral("Zeno Cosini"), -2}}); // overdue
    const struct {
        LoanOrder order;
        QStringList cards;
    } cases[] = {
        {LoanOrder::Due, {"5", "3", "4", "1", "2"}},
        {LoanOrder::Reader, {"5", "3", "4", "2", "1"}},
        {LoanOrder::Title, {"5", "4", "3", "2", "1"}},
    };
    LoanListModel list(services.programFolder());
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.order));
        open(list, QString(), c.order);
        EXPECT_EQ(column(list, LoanListModel::ColumnCard), c.cards);
    }
    EXPECT_EQ(cell(list, 0, LoanListModel::ColumnState), QStringLiteral("SCADUTO"));
    EXPECT_TRUE(list.data(list.index(0, LoanListModel::ColumnTitle), Qt::ForegroundRole).isValid());
    EXPECT_FALSE(
        list.data(list.index(1, LoanListModel::ColumnTitle), Qt::ForegroundRole).isValid());
}

// The list holds every open loan as the book gives it, field by field (its
// notes and dates too, a date the program would not write included); a
// loan whose reader is gone from the file, as another program may leave it,
// is in neither.
TEST_F(LoanListTest, ListsTheOpenLoansAsTheBookGivesThem)
{
    {
        LoanBook book(services.programFolder());
        const qint64 maria = book.addReader({0, QStringLiteral("Maria Rossi"), {}, {}, {}}).value();
        const qint64 luca = book.addReader({0, QStringLiteral("Łukasz Nowak"), {}, {}, {}}).value();
        ASSERT_TRUE(book.lend(1, maria, QDate(2026, 11, 2), QDate(2026, 12, 2),
                              QStringLiteral("copertina strappata")));
        ASSERT_TRUE(book.lend(2, luca, QDate(2026, 12, 1), QDate(2027, 2, 28)));
        ASSERT_TRUE(book.lend(3, luca, QDate(2026, 10, 1), QDate(2026, 10, 31)));
        ASSERT_TRUE(book.giveBack(3, QDate(2026, 10, 20)));
        ASSERT_TRUE(
            book.lend(4, maria, QDate(2024, 2, 29), QDate(2024, 3, 30), QStringLiteral("è")));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(services.path(kLoansFileName)).constData(), &db),
              SQLITE_OK);
    const char* sql = "INSERT INTO loans (card, reader, lent, due) VALUES (5, 1, '2026-1-5', "
                      "'2026-12-30');"
                      "INSERT INTO loans (card, reader, lent, due) VALUES (6, 99, '2026-12-01', "
                      "'2026-12-30');";
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    const QList<Loan> given = LoanBook(services.programFolder()).openLoans();
    LoanListModel list(services.programFolder());
    open(list);
    ASSERT_EQ(list.rowCount(), given.size());
    EXPECT_EQ(list.loanCount(), 4);
    EXPECT_EQ(list.overdueCount(), 2);
    QSet<int> cards;
    for (int row = 0; row < list.rowCount(); ++row) {
        const Loan shown = list.loanAt(row);
        const auto same = std::find_if(given.begin(), given.end(),
                                       [&](const Loan& l) { return l.id == shown.id; });
        ASSERT_NE(same, given.end()) << shown.id;
        SCOPED_TRACE(shown.card);
        cards << shown.card;
        EXPECT_EQ(shown.card, same->card);
        EXPECT_EQ(shown.reader, same->reader);
        EXPECT_EQ(shown.readerName, same->readerName);
        EXPECT_EQ(shown.lent, same->lent);
        EXPECT_EQ(shown.due, same->due);
        EXPECT_EQ(shown.returned, same->returned);
        EXPECT_EQ(shown.note, same->note);
        EXPECT_EQ(cell(list, row, LoanListModel::ColumnLent),
                  same->lent.isValid() ? same->lent.toString(QStringLiteral("dd/MM/yyyy"))
                                       : QString());
    }
    EXPECT_EQ(cards, QSet<int>({1, 2, 4, 5}));
}
