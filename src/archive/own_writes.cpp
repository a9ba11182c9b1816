/*
 * Keeps a process-wide log of this program's own archive writes, guarded by one mutex, and turns
 * stat results into FileIdentity values. NoteOwnWrite appends to the log and drops the oldest
 * entries past 64. OwnWritesBetween walks the log in order from a starting identity, following
 * each write's before to its after, and gives the chain only if it reaches the target.
 * IdentitySettled needs both the modification time and the change time to lie more than 50 ms
 * behind the moment given.
 */
#include "archive/own_writes.h"

#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <time.h>

namespace scaffaro {

namespace {

// Past the coarsest tick a file system's clock keeps (10 ms at 100 Hz) with room.
constexpr qint64 kTickNs = 50'000'000;
// Only the last 64 writes are kept; a chain reaching further back yields no result.
constexpr size_t kRemembered = 64;

std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}

std::deque<OwnWrite>& log()
{
    static std::deque<OwnWrite> writes;
    return writes;
}

qint64 nanoseconds(const struct timespec& t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + qint64(t.tv_nsec);
}

} // namespace

FileIdentity IdentityOf(const struct stat& st)
{
    FileIdentity id;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    id.modifiedNs = nanoseconds(st.st_mtim);
    id.changedNs = nanoseconds(st.st_ctim);
    return id;
}

qint64 WallClockNs()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

bool IdentitySettled(const FileIdentity& identity, qint64 takenAtNs)
{
    // Both margins are strict: an identity with mtime t taken at exactly t + 50 ms is not yet
    // settled.
    return takenAtNs - identity.modifiedNs > kTickNs && takenAtNs - identity.changedNs > kTickNs;
}

void NoteOwnWrite(const OwnWrite& write)
{
    const std::lock_guard guard(logMutex());
    auto& writes = log();
    writes.push_back(write);
    while (writes.size() > kRemembered)
        writes.pop_front();
}

std::optional<std::vector<OwnWrite>> OwnWritesBetween(const FileIdentity& from,
                                                      const FileIdentity& to)
{
    const std::lock_guard guard(logMutex());
    std::vector<OwnWrite> chain;
    // With `from` equal to `to`, the result is an empty chain, even when the log is empty.
    FileIdentity at = from;
    for (const OwnWrite& write : log()) {
        if (at == to)
            break;
        // A single pass in log order: writes to other archives, and writes whose before does not
        // match the current state, are skipped.
        if (write.before == at) {
            chain.push_back(write);
            at = write.after;
        }
    }
    if (at != to)
        return std::nullopt;
    return chain;
}

} // namespace scaffaro
