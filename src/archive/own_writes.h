#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

struct stat;

namespace scaffaro {

// What tells one state of a file from another without reading it: which file
// it is and when and how it last changed.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0; // nanoseconds since the epoch
    qint64 changedNs = 0;  // the inode's change time, which no program can set
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const struct stat& st);

// The wall clock in nanoseconds, as file times count.
qint64 WallClockNs();

// A file's identity says whether it changed only once the clock has moved past
// its modification time by more than the file system's tick: a write within the
// same tick as the last one leaves size and times as they were. An identity
// taken sooner must not be trusted to stand for the bytes read with it.
bool IdentitySettled(const FileIdentity& identity, qint64 takenAtNs);

// A write of this program's own to an archive, made durable and closed: the
// archive's identity before (after opening it and any recovery) and after it,
// the records it changed or appended, and how many records it held after.
struct OwnWrite {
    FileIdentity before;
    FileIdentity after;
    int first = 0; // records first … last (1-based) hold new bytes
    int last = -1;
    int count = 0;
};

// The last few own writes of this process, to any archive. BookArchive notes
// each; whoever keeps something read from an archive (the search's copy) asks
// for the writes that lead from the state it read to the state it finds, so
// it can read again just those records.
void NoteOwnWrite(const OwnWrite& write);
// The writes from `from` to `to`, in order, when this process's own writes
// alone lead from one to the other; nothing when another program changed the
// archive meanwhile, or the chain is no longer remembered.
std::optional<std::vector<OwnWrite>> OwnWritesBetween(const FileIdentity& from,
                                                      const FileIdentity& to);

} // namespace scaffaro
