#include "loans/loan_book.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <random>
#include <set>
#include <sqlite3.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace scaffaro;

namespace {

// On tmpfs when there is one: a kill ends the process, not the machine, so
// the disk's own flushing takes no part and the rounds stay quick.
QString scratchBase()
{
    return QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                              : QDir::tempPath();
}

struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child startLender(const QStringList& arguments)
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    std::vector<std::string> args{SCAFFARO_LOAN_LENDER};
    for (const QString& a : arguments)
        args.push_back(a.toStdString());
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(SCAFFARO_LOAN_LENDER, argv.data());
        _exit(127);
    }
    close(out[1]);
    return {pid, out[0]};
}

// Reads what is left and waits for the child's end.
std::string finish(Child child, std::string text = {})
{
    char buffer[4096];
    for (ssize_t n; (n = read(child.out, buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    close(child.out);
    int status = 0;
    waitpid(child.pid, &status, 0);
    return text;
}

// The text of the first column of every row.
std::vector<std::string> column(sqlite3* db, const char* sql)
{
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return {"(failed)"};
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    sqlite3_finalize(statement);
    return rows;
}

} // namespace

// A copy of the program killed at random points while it lends and returns:
// the file always passes SQLite's integrity check, every loan and return it
// reported is there, and one it had not reported is there whole or not at all.
TEST(LoanCrashSafety, KilledLenderLosesNoReportedLoan)
{
    QTemporaryDir dir(scratchBase() + QStringLiteral("/scaffaro-loans-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(kLoansFileName);
    std::mt19937 rng(20261216);
    std::set<int> lent, returned;
    int nextCard = 1, kills = 0;
    int cutShort = 0; // kills that landed inside a change: "B" told, no "L" or "R" after it

    for (int round = 0; round < 250; ++round) {
        Child child = startLender({dir.path(), QStringLiteral("crash"), QString::number(nextCard)});
        ASSERT_GT(child.pid, 0);
        // Start-up takes far longer than a loan: one kill in eight lands
        // while it opens the file, the others once it has told one to six
        // lines, so that the rounds lend whatever the speed of the build.
        std::string text;
        const bool early = rng() % 8 == 0;
        const auto told = std::ptrdiff_t(1 + rng() % 6);
        char buffer[4096];
        while (!early && std::count(text.begin(), text.end(), '\n') < told) {
            const ssize_t n = read(child.out, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, size_t(n));
        }
        usleep(useconds_t(rng() % (early ? 20000 : 4000)));
        kill(child.pid, SIGKILL);
        ++kills;
        text = finish(child, text);

        std::istringstream lines(text);
        std::string word, last;
        int card = 0;
        while (lines >> word >> card) {
            last = word;
            if (word == "L")
                lent.insert(card);
            else if (word == "R")
                returned.insert(card);
            nextCard = std::max(nextCard, card + 1);
        }
        if (last == "B")
            ++cutShort;

        if (!QFileInfo::exists(path))
            continue;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        // Opening rolls a change cut short back, as the program's next open does.
        ASSERT_EQ(column(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"})
            << "round " << round;
        ASSERT_EQ(column(db, "PRAGMA foreign_key_check"), std::vector<std::string>{});
        std::set<int> onDisk, backOnDisk;
        for (const std::string& c : column(db, "SELECT card FROM loans"))
            onDisk.insert(std::stoi(c));
        for (const std::string& c : column(db, "SELECT card FROM loans WHERE returned IS NOT NULL"))
            backOnDisk.insert(std::stoi(c));
        sqlite3_close(db);
        for (int c : lent)
            ASSERT_TRUE(onDisk.count(c))
                << "reported loan of card " << c << " lost, round " << round;
        for (int c : returned)
            ASSERT_TRUE(backOnDisk.count(c)) << "reported return of " << c << " lost";
        // What was found done counts as done for the next rounds.
        lent.insert(onDisk.begin(), onDisk.end());
        returned.insert(backOnDisk.begin(), backOnDisk.end());
        if (!onDisk.empty())
            nextCard = std::max(nextCard, *onDisk.rbegin() + 1);
    }
    EXPECT_EQ(kills, 250);
    // Most kills must cut a change short, whatever the speed of the build
    // (a sanitizer's copy lends fewer books before each kill), and the
    // lender must have got on with its work.
    EXPECT_GE(cutShort, 125);
    EXPECT_GE(lent.size(), 50u);
    std::cout << "kills " << kills << ", inside a change " << cutShort << ", loans on disk "
              << lent.size() << ", returns " << returned.size() << "\n";
}

// Two copies of the program lending and returning in a tight loop, each its
// own cards: every loan and return lands, none is refused.
TEST(LoanConcurrency, TwoCopiesLoseNothing)
{
    QTemporaryDir dir(scratchBase() + QStringLiteral("/scaffaro-loanpair-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    {
        LoanBook book(dir.path() + QLatin1Char('/'));
        ASSERT_TRUE(book.addReader({0, QStringLiteral("Maria Rossi"), {}, {}, {}}));
    }
    constexpr int kCount = 300;
    Child a = startLender(
        {dir.path(), QStringLiteral("pair"), QStringLiteral("1"), QString::number(kCount)});
    Child b = startLender(
        {dir.path(), QStringLiteral("pair"), QString::number(kCount + 1), QString::number(kCount)});
    ASSERT_GT(a.pid, 0);
    ASSERT_GT(b.pid, 0);
    const std::string text = finish(a) + finish(b);
    EXPECT_EQ(text.find('F'), std::string::npos) << text.substr(0, 400);
    std::istringstream lines(text);
    std::string word;
    int card = 0, lends = 0, returns = 0;
    while (lines >> word >> card)
        (word == "L" ? lends : returns) += 1;
    EXPECT_EQ(lends, 2 * kCount);
    EXPECT_EQ(returns, 2 * kCount);

    LoanBook book(dir.path() + QLatin1Char('/'));
    EXPECT_TRUE(book.openLoans().isEmpty());
    std::set<int> cards;
    for (int c = 1; c <= 2 * kCount; ++c)
        if (book.cardHistory(c).size() == 1 && !book.cardHistory(c).first().isOpen())
            cards.insert(c);
    EXPECT_EQ(cards.size(), size_t(2 * kCount));
}
