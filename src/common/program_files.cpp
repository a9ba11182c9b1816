#include "common/program_files.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcFiles, "scaffaro.files", QtInfoMsg)

namespace scaffaro {
namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool isNamePart(const QByteArray& part)
{
    return !part.isEmpty() && part != "." && part != "..";
}

// The kernels before 5.6 lack openat2; the walk below does the same with one
// openat per component.
int openComponentwise(int folder, const QByteArray& relative, int flags, mode_t mode)
{
    const QList<QByteArray> parts = relative.split('/');
    if (relative.startsWith('/') || parts.isEmpty()) {
        errno = EXDEV;
        return -1;
    }
    int at = folder;
    int owned = -1;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray& part = parts[i];
        if (!isNamePart(part)) {
            if (owned >= 0)
                ::close(owned);
            errno = part == ".." ? EXDEV : ENOENT;
            return -1;
        }
        const bool last = i + 1 == parts.size();
        const int fd =
            last ? ::openat(at, part.constData(), flags, mode)
                 : ::openat(at, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int saved = errno;
        if (owned >= 0)
            ::close(owned);
        if (fd < 0) {
            errno = saved;
            return -1;
        }
        if (last)
            return fd;
        owned = at = fd;
    }
    errno = ENOENT;
    return -1;
}

// A link met on the way answers ELOOP or ENOTDIR depending on where it
// lies; a name that is a link, whatever the flags, counts as a link.
int openFailure(int folder, const QByteArray& relative, int error)
{
    if (error == ENOTDIR || error == EEXIST) {
        const qsizetype slash = relative.lastIndexOf('/');
        const QByteArray parent = slash < 0 ? QByteArray() : relative.left(slash);
        const QByteArray name = relative.mid(slash + 1);
        const int at =
            parent.isEmpty() ? ::dup(folder) : OpenBeneath(folder, parent, O_RDONLY | O_DIRECTORY);
        if (at < 0)
            return errno;
        struct stat info {};
        const bool link = ::fstatat(at, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISLNK(info.st_mode);
        ::close(at);
        if (link)
            return ELOOP;
    }
    return error;
}

// The program's own temporary files: ".scaffaro_<letters and digits>.tmp".
constexpr char kTemporaryPrefix[] = ".scaffaro_";
constexpr char kTemporarySuffix[] = ".tmp";

bool isTemporaryName(const char* name)
{
    const size_t length = std::strlen(name);
    const size_t prefix = sizeof kTemporaryPrefix - 1;
    const size_t suffix = sizeof kTemporarySuffix - 1;
    if (length <= prefix + suffix || std::strncmp(name, kTemporaryPrefix, prefix) != 0 ||
        std::strcmp(name + length - suffix, kTemporarySuffix) != 0)
        return false;
    for (size_t i = prefix; i < length - suffix; ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'z')))
            return false;
    return true;
}

// A write cut short by a crash or a kill leaves its temporary file (an
// export of hundreds of megabytes): the next write into the same folder
// removes it. A writer holds a lock on its temporary file from its creation
// to its rename, so a write still running in another copy keeps its file.
void removeLeftovers(int folder)
{
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryName(entry->d_name))
            continue;
        struct stat info {};
        if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            S_ISDIR(info.st_mode))
            continue;
        if (!S_ISREG(info.st_mode)) {
            // Nobody writes into a link or a FIFO of that name: only the name goes.
            ::unlinkat(folder, entry->d_name, 0);
            continue;
        }
        const int fd =
            ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            qCDebug(lcFiles) << "removing a leftover temporary file" << entry->d_name;
            ::unlinkat(folder, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

// A new locked file of a name nobody else uses, in `folder`, with the usual
// permissions of a new file (the process's mask applies).
int createTemporary(int folder, QByteArray& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = kTemporaryPrefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36) +
               kTemporarySuffix;
        const int fd = ::openat(folder, name.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return -1;
        // Locked, and still under its name: a cleaner of leftovers that came
        // first has removed it, and another one is tried.
        struct stat mine {
        }, named{};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &mine) == 0 &&
            ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            mine.st_ino == named.st_ino && mine.st_dev == named.st_dev)
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

struct Outcome {
    FileFailure failure = FileFailure::None;
    QString why;
};

Outcome failed(FileFailure failure, int error)
{
    return {failure, systemError(error)};
}

// What stands at a name that a link, a FIFO or a device must not take:
// what the user chose to replace, or nothing at all in the Program folder.
enum class AtTheName { Refuse, Replace };

Outcome writeInto(int folder, const QByteArray& name,
                  const std::function<bool(QFileDevice&)>& write, NewFileMode mode,
                  AtTheName special)
{
    struct stat existing {};
    bool replacesFile = false;
    if (::fstatat(folder, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISREG(existing.st_mode)) {
            // A file the user may not write stays, as it would for a plain write.
            if (::faccessat(folder, name.constData(), W_OK, 0) != 0)
                return failed(FileFailure::Failed, errno);
            replacesFile = true;
        } else if (S_ISDIR(existing.st_mode)) {
            return failed(
                special == AtTheName::Refuse ? FileFailure::Unusable : FileFailure::Failed, EISDIR);
        } else if (special == AtTheName::Refuse) {
            return failed(FileFailure::Unusable, S_ISLNK(existing.st_mode) ? ELOOP : EINVAL);
        }
    } else if (errno != ENOENT) {
        return failed(FailureOfError(errno), errno);
    }

    removeLeftovers(folder);
    QByteArray temporary;
    const int fd = createTemporary(folder, temporary);
    if (fd < 0)
        return failed(FailureOfError(errno), errno);
    Outcome outcome;
    const auto fail = [&outcome](int error) {
        if (outcome.failure == FileFailure::None)
            outcome = failed(FailureOfError(error), error);
    };
    // A file system that keeps no permissions refuses to set them; the
    // file is as good as any other there.
    if (mode == NewFileMode::KeepReplaced && replacesFile &&
        ::fchmod(fd, existing.st_mode & 07777) != 0 && !KeepsNoPermissions(errno))
        fail(errno);
    if (outcome.failure == FileFailure::None) {
        QFile file;
        // Unbuffered: every write reaches the file at once, so a refused one
        // is seen by the writer and not lost in a final flush.
        const bool ok = file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                                  QFileDevice::DontCloseHandle) &&
                        write(file) && file.error() == QFileDevice::NoError;
        if (!ok)
            outcome = {FileFailure::Failed, file.errorString()};
        file.close();
    }
    if (outcome.failure == FileFailure::None && ::fsync(fd) != 0)
        fail(errno);
    // Renamed while still locked, so no cleaner takes it in between; a
    // rename replaces the name itself, never what a link there points at.
    if (outcome.failure == FileFailure::None &&
        ::renameat(folder, temporary.constData(), folder, name.constData()) != 0)
        fail(errno);
    if (outcome.failure != FileFailure::None) {
        ::unlinkat(folder, temporary.constData(), 0);
        ::close(fd);
        return outcome;
    }
    // The bytes reached the disk with fsync: a late error of close() changes
    // nothing there.
    ::close(fd);
    // The new name must survive a power cut as well as the bytes under it;
    // a file system that cannot flush a folder says so with EINVAL.
    if (::fsync(folder) != 0 && errno != EINVAL)
        return failed(FileFailure::Failed, errno);
    return outcome;
}

QByteArray relativeName(const QString& relative)
{
    return QFile::encodeName(relative);
}

FileFailure logged(const Outcome& outcome, const QString& what, QString* error)
{
    if (outcome.failure != FileFailure::None) {
        qCDebug(lcFiles).noquote() << "cannot write" << what << ":" << outcome.why;
        if (error)
            *error = outcome.why;
    }
    return outcome.failure;
}

} // namespace

FileFailure FailureOfError(int error)
{
    switch (error) {
    case 0:
        return FileFailure::None;
    case ELOOP:
    case EXDEV:
    case EISDIR:
    case ENOTDIR:
    case ENXIO:
        return FileFailure::Unusable;
    case ENOENT:
        return FileFailure::Missing;
    default:
        return FileFailure::Failed;
    }
}

FolderHandle::~FolderHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool FolderHandle::sync() const
{
    return m_fd >= 0 && ::fsync(m_fd) == 0;
}

FolderHandle OpenFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path.isEmpty() ? QStringLiteral(".") : path);
    return FolderHandle(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

int OpenBeneath(int folder, const QByteArray& relative, int flags, mode_t mode)
{
    flags |= O_NOFOLLOW | O_CLOEXEC;
    if (!(flags & O_CREAT))
        mode = 0;
    static std::atomic<bool> withoutOpenat2{false};
    if (!withoutOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = quint64(flags);
        how.mode = mode;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const long fd = ::syscall(SYS_openat2, folder, relative.constData(), &how, sizeof how);
            if (fd >= 0)
                return int(fd);
            // EAGAIN: a rename elsewhere raced the check that nothing leads out.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            if (errno != ENOSYS)
                return -1;
            break;
        }
        if (errno == ENOSYS)
            withoutOpenat2.store(true, std::memory_order_relaxed);
        else
            return -1;
    }
    return openComponentwise(folder, relative, flags, mode);
}

FolderHandle MakeFolderBeneath(int folder, const QByteArray& relative)
{
    QByteArray made;
    for (const QByteArray& part : relative.split('/')) {
        if (!isNamePart(part)) {
            errno = part == ".." ? EXDEV : ENOENT;
            return FolderHandle();
        }
        made += made.isEmpty() ? part : '/' + part;
        // mkdirat never follows a link at the name: a link there fails with
        // EEXIST, and the open below tells it from a folder.
        const FolderHandle parent(
            made.contains('/')
                ? OpenBeneath(folder, made.left(made.lastIndexOf('/')), O_RDONLY | O_DIRECTORY)
                : ::dup(folder));
        if (!parent.isOpen())
            return FolderHandle();
        if (::mkdirat(parent.fd(), part.constData(), 0777) == 0)
            parent.sync();
        else if (errno != EEXIST)
            return FolderHandle();
    }
    const int fd = OpenBeneath(folder, made, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        errno = openFailure(folder, made, errno);
    return FolderHandle(fd);
}

FileFailure MakeProgramFolder(const QString& programFolder, const QString& relative)
{
    const FolderHandle root = OpenFolder(programFolder);
    if (!root.isOpen())
        return FailureOfError(errno);
    if (MakeFolderBeneath(root.fd(), relativeName(relative)).isOpen())
        return FileFailure::None;
    const int error = errno;
    qCDebug(lcFiles).noquote() << "cannot make" << relative << "in" << programFolder << ":"
                               << systemError(error);
    return FailureOfError(error);
}

FileFailure WriteProgramFile(const QString& programFolder, const QString& relative,
                             const std::function<bool(QFileDevice&)>& write, NewFileMode mode,
                             QString* error)
{
    const QString what = programFolder + relative;
    const FolderHandle root = OpenFolder(programFolder);
    if (!root.isOpen())
        return logged(failed(FailureOfError(errno), errno), what, error);
    const QByteArray native = relativeName(relative);
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray name = native.mid(slash + 1);
    if (!isNamePart(name))
        return logged(failed(FileFailure::Unusable, EINVAL), what, error);
    FolderHandle parent = slash < 0 ? FolderHandle(::dup(root.fd()))
                                    : MakeFolderBeneath(root.fd(), native.left(slash));
    if (!parent.isOpen())
        return logged(failed(FailureOfError(errno), errno), what, error);
    return logged(writeInto(parent.fd(), name, write, mode, AtTheName::Refuse), what, error);
}

bool WriteWholeFile(const QString& path, const std::function<bool(QFileDevice&)>& write,
                    QString* error)
{
    const QFileInfo info(path);
    const FolderHandle folder = OpenFolder(info.absolutePath());
    Outcome outcome;
    if (!folder.isOpen())
        outcome = failed(FailureOfError(errno), errno);
    else
        outcome = writeInto(folder.fd(), QFile::encodeName(info.fileName()), write,
                            NewFileMode::KeepReplaced, AtTheName::Replace);
    return logged(outcome, path, error) == FileFailure::None;
}

namespace {

// Opens the regular file `fd` was opened on for reading, or says why not.
OpenOutcome takeRegular(QFile& file, int fd)
{
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? OpenOutcome::Missing : OpenOutcome::Unreadable;
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return OpenOutcome::Unreadable;
    }
    return OpenOutcome::Opened;
}

} // namespace

OpenOutcome OpenRegularFile(QFile& file, const QString& path)
{
    return OpenRegularFile(file, QFile::encodeName(path));
}

OpenOutcome OpenRegularFile(QFile& file, const QByteArray& native)
{
    // Anything but a regular file is not even opened (opening some devices
    // acts on them).
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? OpenOutcome::Missing : OpenOutcome::Unreadable;
    if (!S_ISREG(info.st_mode))
        return OpenOutcome::Unreadable;
    // The name may be given to something else in between, so the file is
    // opened without waiting (a FIFO would wait for a writer) and checked
    // again once open.
    return takeRegular(file,
                       ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

OpenOutcome OpenProgramFile(QFile& file, const QString& programFolder, const QString& relative)
{
    const FolderHandle root = OpenFolder(programFolder);
    if (!root.isOpen())
        return errno == ENOENT ? OpenOutcome::Missing : OpenOutcome::Unreadable;
    const QByteArray native = relativeName(relative);
    // Looked at before it is opened: a device is never opened (that may act
    // on it), a FIFO never waited on.
    {
        const int path = OpenBeneath(root.fd(), native, O_PATH);
        if (path < 0)
            return errno == ENOENT ? OpenOutcome::Missing : OpenOutcome::Unreadable;
        struct stat info {};
        const bool regular = ::fstat(path, &info) == 0 && S_ISREG(info.st_mode);
        ::close(path);
        if (!regular)
            return OpenOutcome::Unreadable;
    }
    return takeRegular(file, OpenBeneath(root.fd(), native, O_RDONLY | O_NONBLOCK | O_NOCTTY));
}

bool KeepsNoPermissions(int error)
{
    return error == ENOSYS || error == EPERM || error == EOPNOTSUPP;
}

} // namespace scaffaro
