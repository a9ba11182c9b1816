#include "common/program_files.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scaffaro {
namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// A new file of a name nobody else uses, in `folder`. Created with the usual
// permissions of a new file (the process's mask applies).
int createTemporary(const QString& folder, QByteArray& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = QFile::encodeName(folder) + "/.scaffaro_" +
               QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

bool WriteWholeFile(const QString& path, const std::function<bool(QFileDevice&)>& write,
                    QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QByteArray target = QFile::encodeName(path);
    // lstat: what stands under the name itself, not what a link points at.
    struct stat existing {};
    bool replacesFile = false;
    mode_t keepMode = 0;
    if (::lstat(target.constData(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            return fail(systemError(EISDIR));
        if (S_ISREG(existing.st_mode)) {
            // A file the user may not write stays, as it would for a plain write.
            if (::access(target.constData(), W_OK) != 0)
                return fail(systemError(errno));
            replacesFile = true;
            keepMode = existing.st_mode & 07777;
        }
    } else if (errno != ENOENT) {
        return fail(systemError(errno));
    }

    QByteArray temporary;
    const int fd = createTemporary(QFileInfo(path).absolutePath(), temporary);
    if (fd < 0)
        return fail(systemError(errno));
    bool ok = !replacesFile || ::fchmod(fd, keepMode) == 0;
    QString why = ok ? QString() : systemError(errno);
    {
        QFile file(QFile::decodeName(temporary));
        // Unbuffered: every write reaches the file at once, so a refused one
        // is seen by the writer and not lost in a final flush.
        ok = ok && file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                             QFileDevice::DontCloseHandle);
        ok = ok && write(file) && file.error() == QFileDevice::NoError;
        if (!ok && why.isEmpty())
            why = file.errorString();
        file.close();
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        why = systemError(errno);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = systemError(errno);
    }
    // rename() replaces the name itself: a link there is replaced, not followed.
    if (ok && ::rename(temporary.constData(), target.constData()) != 0) {
        ok = false;
        why = systemError(errno);
    }
    if (!ok) {
        ::unlink(temporary.constData());
        return fail(why);
    }
    return true;
}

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
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? OpenOutcome::Missing : OpenOutcome::Unreadable;
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return OpenOutcome::Unreadable;
    }
    return OpenOutcome::Opened;
}

} // namespace scaffaro
