/*
 * Provides Linux-specific timing and memory helpers for the benchmarks. Now gives the steady-clock
 * reading that both timers subtract. The memory functions parse /proc/self/status, and ResetPeak
 * prepares a fresh peak before a measured section.
 */
#include "support/measure.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace scaffaro::bench {
namespace {

long statusKb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Lines look like "VmRSS:     1234 kB": the key is cut off, the spaces are trimmed and the
    // first word, 1234, is parsed. The result is -1 when the file can't be read or the key is
    // absent.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

} // namespace

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double TimeRawRead(const QString& path)
{
    // The buffer is static so it is allocated once, outside the timed span. The clock starts
    // before open, so opening counts too.
    static QByteArray block(64 * 1024, '\0');
    const double start = Now();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = 0;
    for (qint64 n; (n = file.read(block.data(), block.size())) > 0;)
        total += n;
    // Keeps the compiler from dropping the read loop as dead code.
    benchmark::DoNotOptimize(total);
    return Now() - start;
}

double TimePlainWrite(const QString& path, qint64 bytes)
{
    static const QByteArray chunk(64 * 1024, 'x');
    const QByteArray name = QFile::encodeName(path);
    const double start = Now();
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return -1;
    bool ok = true;
    for (qint64 left = bytes; left > 0;) {
        const qint64 n = std::min<qint64>(left, chunk.size());
        ok = ok && ::write(fd, chunk.constData(), size_t(n)) == n;
        left -= n;
    }
    // fdatasync falls inside the timed span, so the figure includes reaching the disk. Any short
    // write or sync failure gives -1.
    ok = ::fdatasync(fd) == 0 && ok;
    ::close(fd);
    return ok ? Now() - start : -1;
}

long ResidentKb()
{
    return statusKb("VmRSS:");
}

long PeakKb()
{
    return statusKb("VmHWM:");
}

void ResetPeak()
{
    ::malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void AddMin(benchmark::internal::Benchmark* b)
{
    // The lambda receives one benchmark's repetition values and reports their smallest.
    b->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

} // namespace scaffaro::bench
