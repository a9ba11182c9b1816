#include "archive/book_archive.h"
#include "tools/crash_record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace scaffaro;

namespace {

struct Save {
    int position;
    long long version;
};

// Starts the saver, lets it run for `micros` (counted from its first line
// unless `early`), kills it with SIGKILL and returns what it printed.
std::string runAndKill(const QString& folder, long long firstVersion, unsigned randomStart,
                       int micros, bool early)
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const std::string dir = folder.toStdString();
        const std::string first = std::to_string(firstVersion);
        const std::string s = std::to_string(randomStart);
        execl(SCAFFARO_CRASH_SAVER, "crash_saver", dir.c_str(), first.c_str(), s.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    if (!early) {
        // Process start-up takes far longer than a save: wait until it saves.
        while (text.find('\n') == std::string::npos) {
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, size_t(n));
        }
    }
    usleep(useconds_t(micros));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    close(out[0]);
    return text;
}

} // namespace

// A saver killed at random moments never leaves more than one trailing
// fragment, never loses a save it reported, and never changes another record.
TEST(CrashSafety, KilledSaverLosesNoReportedCard)
{
    // On tmpfs when there is one: a kill ends the process, not the machine, so
    // the disk's own flushing takes no part and the thousand rounds stay quick.
    const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                             ? QStringLiteral("/dev/shm")
                             : QDir::tempPath();
    QTemporaryDir dir(base + QStringLiteral("/scaffaro-crash-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(kArchiveFileName);
    std::map<int, BookRecord> onDisk; // what each record must hold
    std::mt19937 rng(20261216);
    long long nextVersion = 1;
    int kills = 0, completedSaves = 0, inFlightLanded = 0;

    for (int round = 0; round < 1000; ++round) {
        // One kill in ten lands while the saver starts; the others mid-loop.
        const bool early = rng() % 10 == 0;
        const int micros = int(rng() % (early ? 80000 : 15000));
        const std::string out = runAndKill(dir.path(), nextVersion, rng(), micros, early);
        ++kills;
        std::istringstream lines(out);
        std::string word;
        Save inFlight{0, 0}; // position 0: no save in flight
        while (lines >> word) {
            if (word == "B") {
                lines >> inFlight.position >> inFlight.version;
                nextVersion = std::max(nextVersion, inFlight.version + 1);
            } else if (word == "E" && inFlight.position > 0) {
                onDisk[inFlight.position] = test::CrashRecord(inFlight.position, inFlight.version);
                inFlight = Save{0, 0};
                ++completedSaves;
            }
        }

        const qint64 size = QFileInfo(path).size();
        const int count = int(size / kRecordSize);
        BookArchive archive(path);
        archive.OpenArchive();
        ASSERT_EQ(archive.RecordCount(), count);
        for (const auto& [position, record] : onDisk)
            ASSERT_LE(position, count) << "a reported append is missing, round " << round;
        for (int p = 1; p <= count; ++p) {
            const BookRecord record = archive.ReadRecord(p);
            const auto known = onDisk.find(p);
            const bool isOld = known != onDisk.end() && record == known->second;
            const bool isNew =
                inFlight.position == p && record == test::CrashRecord(p, inFlight.version);
            ASSERT_TRUE(isOld || isNew) << "record " << p << " changed, round " << round;
            if (isNew && !isOld) {
                onDisk[p] = record;
                ++inFlightLanded;
            }
        }
        archive.CloseArchive();
    }
    EXPECT_EQ(kills, 1000);
    EXPECT_GT(completedSaves, 300);
    std::cout << "kills " << kills << ", reported saves " << completedSaves
              << ", unreported saves found on disk " << inFlightLanded << ", records "
              << QFileInfo(path).size() / kRecordSize << "\n";
}
