// One of two copies of the program saving into one archive at once, for
// `millis` milliseconds: it overwrites its own card (RecordPosition `id`)
// and now and then appends a new one, the way the editor saves, and reads
// each save back in a new action. Every save goes into the log:
//   W <version> <1 saved | 0 failed>           an overwrite of card `id`
//   A <version> <position | 0 failed>          an append
// Exits with 0, or 3 when a save reported done did not read back.
//   pair_saver <program folder> <id> <millis> <log file>
#include "archive/book_archive.h"
#include "crash_record.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace scaffaro;

namespace {

// The card `id` appends as its `version`.
BookRecord appended(int id, long long version)
{
    return test::CrashRecord(100 + id, version);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 5)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]) + "/" + kArchiveFileName;
    const int id = std::atoi(argv[2]);
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[3]));
    std::FILE* log = std::fopen(argv[4], "w");
    if (!log)
        return 2;
    std::mt19937 rng{unsigned(id)};
    int readBackFailures = 0;
    for (long long version = 1; std::chrono::steady_clock::now() < end; ++version) {
        const bool append = rng() % 4 == 0;
        const BookRecord record = append ? appended(id, version) : test::CrashRecord(id, version);
        int position = 0;
        try {
            BookArchive archive(path);
            archive.OpenArchive();
            position = append ? archive.AppendRecord(record) : archive.WriteRecord(id, record);
            archive.CloseArchive();
        } catch (const ArchiveError&) {
            position = 0;
        }
        std::fprintf(log, "%c %lld %d\n", append ? 'A' : 'W', version,
                     append ? position : int(position != 0));
        if (position == 0)
            continue;
        try {
            BookArchive archive(path);
            archive.OpenArchive();
            if (archive.ReadRecord(position) != record)
                ++readBackFailures;
            archive.CloseArchive();
        } catch (const ArchiveError&) {
            ++readBackFailures;
        }
    }
    std::fclose(log);
    return readBackFailures == 0 ? 0 : 3;
}
