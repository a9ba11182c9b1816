// Writes a generated archive of N realistic cards:  make_archive <file> <N>
#include "support/bench_archive.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_archive <file> <count>\n");
        return 2;
    }
    return scaffaro::bench::WriteArchive(QString::fromLocal8Bit(argv[1]), std::atoi(argv[2])) ? 0
                                                                                              : 1;
}
