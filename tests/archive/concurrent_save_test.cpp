#include "archive/book_archive.h"
#include "tools/crash_record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

using namespace scaffaro;

// Two copies of the program save different cards of one archive in a tight
// loop: every save reported done reads back, at the end each card holds its
// last reported version, every reported append is where it was reported,
// and nothing reported failed left a trace (no extra record, no torn one).
TEST(ConcurrentSaves, TwoCopiesLoseNothing)
{
    // On tmpfs when there is one: without the disk's flushing the two
    // copies meet far more often.
    const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                             ? QStringLiteral("/dev/shm")
                             : QDir::tempPath();
    QTemporaryDir dir(base + QStringLiteral("/scaffaro-pair-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(kArchiveFileName);
    {
        BookArchive archive(path);
        archive.OpenArchive();
        archive.AppendRecord(test::CrashRecord(1, 0));
        archive.AppendRecord(test::CrashRecord(2, 0));
        archive.CloseArchive();
    }

    pid_t pids[2];
    for (int id = 1; id <= 2; ++id) {
        const std::string folder = dir.path().toStdString();
        const std::string log = dir.filePath(QStringLiteral("log%1").arg(id)).toStdString();
        const std::string which = std::to_string(id);
        pids[id - 1] = fork();
        if (pids[id - 1] == 0) {
            execl(SCAFFARO_PAIR_SAVER, "pair_saver", folder.c_str(), which.c_str(), "2000",
                  log.c_str(), nullptr);
            _exit(127);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a reported save did not read back";
    }

    std::map<int, BookRecord> expected{{1, test::CrashRecord(1, 0)}, {2, test::CrashRecord(2, 0)}};
    int saves[2] = {0, 0}, failures = 0, appends = 0;
    for (int id = 1; id <= 2; ++id) {
        std::ifstream log(dir.filePath(QStringLiteral("log%1").arg(id)).toStdString());
        char kind = 0;
        long long version = 0;
        int result = 0;
        while (log >> kind >> version >> result) {
            if (result == 0) {
                ++failures;
                continue;
            }
            ++saves[id - 1];
            if (kind == 'W') {
                expected[id] = test::CrashRecord(id, version);
            } else {
                ++appends;
                ASSERT_FALSE(expected.count(result)) << "two appends reported at " << result;
                expected[result] = test::CrashRecord(100 + id, version);
            }
        }
    }
    // Neither copy was shut out for the whole run. How many saves each made
    // depends on the machine, not on the archive: no figure is asked of it.
    EXPECT_GT(saves[0], 0) << "the first copy never saved";
    EXPECT_GT(saves[1], 0) << "the second copy never saved";

    ASSERT_EQ(QFileInfo(path).size(), qint64(expected.size()) * kRecordSize)
        << "a failed append left a trace, or a reported one is missing";
    BookArchive archive(path);
    archive.OpenArchive();
    for (const auto& [position, record] : expected)
        EXPECT_EQ(archive.ReadRecord(position), record) << "record " << position;
    archive.CloseArchive();
    EXPECT_FALSE(QFile::exists(path + ".journal"));
    std::cout << "saves " << saves[0] << " + " << saves[1] << " (appends " << appends
              << "), failed " << failures << "\n";
}
