#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QFile;
class QFileDevice;

namespace scaffaro {

// The Program folder is a place others can write into (a catalogue copied
// from a stick, unpacked from an archive): any name in it may be a link to
// a file elsewhere, a FIFO or a device. These two are how the program reads
// and writes whole files there.

// Writes a whole file at `path`. `write` fills a new file beside it, which
// then reaches the disk and takes the name, so an earlier file is replaced
// only by a complete new one and a link of that name is replaced itself,
// never written through. An existing file the user may not write, or a
// folder of that name, makes it fail as a plain write would. The new file
// gets the permissions of the file it replaces (the usual ones for a new
// file otherwise), unless `write` sets its own. On failure nothing of it is
// left behind, and `error`, when given, receives the reason.
bool WriteWholeFile(const QString& path, const std::function<bool(QFileDevice&)>& write,
                    QString* error = nullptr);

enum class OpenOutcome {
    Opened,    // a regular file, open for reading
    Missing,   // nothing of that name (a dangling link counts as nothing)
    Unreadable // something is there, but not a regular file that can be read
};
// Opens `path` for reading only when it is a regular file (a link is
// followed). A FIFO, a device or a folder is never read and never blocks.
OpenOutcome OpenRegularFile(QFile& file, const QString& path);
// The same for a path in the system's own bytes, which need not be UTF-8
// (a file name given on the command line).
OpenOutcome OpenRegularFile(QFile& file, const QByteArray& nativePath);

} // namespace scaffaro
