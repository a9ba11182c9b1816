// Saves cards in an endless loop (appends and overwrites), the way the editor
// saves them, until it is killed. Before each save it prints "B <position>
// <version>" and after the save has been reported successful "E", both
// unbuffered, so the killer knows which saves completed.
//   crash_saver <program folder> <first version> <start of its random sequence>
#include "archive/book_archive.h"
#include "crash_record.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

namespace {
void say(const std::string& line)
{
    const std::string text = line + "\n";
    if (::write(STDOUT_FILENO, text.data(), text.size()) != ssize_t(text.size()))
        std::_Exit(3);
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]) + "/" + scaffaro::kArchiveFileName;
    long long version = std::atoll(argv[2]);
    std::mt19937 rng(static_cast<unsigned>(std::atoll(argv[3])));
    for (;;) {
        scaffaro::BookArchive archive(path);
        try {
            archive.OpenArchive();
            const int count = archive.RecordCount();
            // Past 200 records only overwrites: they are the saves that could tear.
            const bool append = count == 0 || (count < 200 && rng() % 2 == 0);
            const int position = append ? count + 1 : int(rng() % count) + 1;
            say("B " + std::to_string(position) + " " + std::to_string(version));
            const scaffaro::BookRecord record = scaffaro::test::CrashRecord(position, version);
            if (append)
                archive.AppendRecord(record);
            else
                archive.WriteRecord(position, record);
            archive.CloseArchive();
            say("E");
            ++version;
        } catch (const scaffaro::ArchiveError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
}
