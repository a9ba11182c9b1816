#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <sys/types.h>

class QFile;
class QFileDevice;

// The developer's account of a failed file action (the system's reason in
// English): off by default, on with QT_LOGGING_RULES="scaffaro.*=true". The
// user only ever reads the program's own Italian messages.
Q_DECLARE_LOGGING_CATEGORY(lcFiles)

namespace scaffaro {

// The Program folder is a place others can write into (a catalogue copied
// from a stick, unpacked from a zip): any name in it may be a link to a file
// or folder elsewhere, a FIFO, a device or a second name of a file outside.
// Every file the program creates, opens, renames or removes there is reached
// from a descriptor of the Program folder itself, and no component below it
// may be a link; the Program folder may be reached through links (a user's
// ~/Catalogo -> /media/chiavetta/Catalogo). This module is the one way there.

// Why a file or folder could not be used.
enum class FileFailure {
    None,
    Unusable, // a link, a folder, a FIFO or a device where the program's file
              // or sub-folder should be, on the way to it or at its name
    Missing,  // the folder it should be in is not there
    Failed    // refused by the system: rights, full disk, input or output
};
// The kind of an errno left by the functions below.
FileFailure FailureOfError(int error);

// A descriptor of a folder, closed with the object.
class FolderHandle {
public:
    FolderHandle() = default;
    explicit FolderHandle(int fd) : m_fd(fd) {}
    ~FolderHandle();
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Makes the names made, replaced or removed in it survive a power cut.
    bool sync() const;

private:
    int m_fd = -1;
};

// The folder at `path`, links on the way to it followed. Not open, with
// errno, when it cannot be opened.
FolderHandle OpenFolder(const QString& path);
// Opens `relative` (components separated by '/') below the folder `folder`
// with `flags` (O_NOFOLLOW and O_CLOEXEC are added), resolving no link and
// never leaving the folder. -1 with errno otherwise: ELOOP for a link on the
// way or at the name, EXDEV or ENOENT for a name that would lead out.
int OpenBeneath(int folder, const QByteArray& relative, int flags, mode_t mode = 0);
// The sub-folder `relative` of `folder`, made with its parents when missing.
// A link or a file at any of its names makes it fail.
FolderHandle MakeFolderBeneath(int folder, const QByteArray& relative);
// As MakeFolderBeneath, from the Program folder's path.
FileFailure MakeProgramFolder(const QString& programFolder, const QString& relative);

// How the new file of a whole-file write gets its permissions.
enum class NewFileMode {
    KeepReplaced, // those of the file it replaces; the usual ones when new
    Fresh         // always the usual ones of a new file: 0666 less the umask
};

// Writes a whole file at `relative` below the Program folder. `write` fills
// a new temporary file in the same folder, which then reaches the disk and
// takes the name (renameat in that folder), and the folder is flushed: an
// earlier file is replaced only by a complete new one, and a second name of
// a file outside (a hard link) is replaced, never written through. A link, a
// folder, a FIFO or a device at the name or on the way to it is Unusable and
// stays untouched; so is an existing file the user may not write (Failed).
// The sub-folders on the way are made when missing. Leftover temporary files
// of an earlier write into the same folder, cut short by a crash, are
// removed first. On failure nothing of the write is left behind and `error`,
// when given, receives the system's reason (for the log, not the user).
FileFailure WriteProgramFile(const QString& programFolder, const QString& relative,
                             const std::function<bool(QFileDevice&)>& write,
                             NewFileMode mode = NewFileMode::KeepReplaced,
                             QString* error = nullptr);

// Writes a whole file at a path the user chose, as WriteProgramFile below
// the chosen file's folder; a link or a FIFO of that name is replaced itself,
// never written through (the user chose that name); a folder makes it fail.
bool WriteWholeFile(const QString& path, const std::function<bool(QFileDevice&)>& write,
                    QString* error = nullptr);

enum class OpenOutcome {
    Opened,    // a regular file, open for reading
    Missing,   // nothing of that name (a dangling link counts as nothing)
    Unreadable // something is there, but not a regular file that can be read
};
// Opens a file the user chose for reading only when it is a regular file (a
// link is followed). A FIFO, a device or a folder is never read and never
// blocks.
OpenOutcome OpenRegularFile(QFile& file, const QString& path);
// The same for a path in the system's own bytes, which need not be UTF-8
// (a file name given on the command line).
OpenOutcome OpenRegularFile(QFile& file, const QByteArray& nativePath);
// Opens `relative` below the Program folder for reading when it is a regular
// file reached through no link (a link there is Unreadable, as is a FIFO, a
// device or a folder; none of them is ever opened or waited on).
OpenOutcome OpenProgramFile(QFile& file, const QString& programFolder, const QString& relative);

// Whether the system's refusal to set a file's permissions only means that
// the file system keeps none (FAT on a USB stick, through FUSE or not).
bool KeepsNoPermissions(int error);

} // namespace scaffaro
