#include "archive/book_archive.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace scaffaro {
namespace {

static_assert(sizeof(BookRecord) == kRecordSize, "records lie back to back in a vector");

// Records read or written with one system call.
constexpr int kBlock = 64;

std::string errnoText()
{
    return std::strerror(errno);
}

// The kind of failure an errno of the archive's file stands for.
ArchiveFailure failureOf(int error)
{
    switch (FailureOfError(error)) {
    case FileFailure::Unusable:
        return ArchiveFailure::Unusable;
    case FileFailure::Missing:
        return ArchiveFailure::Missing;
    default:
        return ArchiveFailure::ReadWrite;
    }
}

// Bytes read at `offset`, fewer only at the end of the file; -1 on an error.
qint64 readSome(int fd, qint64 offset, char* data, qint64 size)
{
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, data + got, size_t(size - got), off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

bool writeAll(int fd, qint64 offset, const char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

FileStamp stampOf(const struct stat& st)
{
    constexpr qint64 kNano = 1'000'000'000;
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * kNano + st.st_mtim.tv_nsec,
            qint64(st.st_ctim.tv_sec) * kNano + st.st_ctim.tv_nsec};
}

} // namespace

ArchiveError::ArchiveError(ArchiveFailure kind, const std::string& what)
    : std::runtime_error(what), m_kind(kind)
{
    qCDebug(lcFiles).noquote() << "archive:" << QString::fromStdString(what);
}

QString ArchiveFailureMessage(ArchiveFailure kind)
{
    const QString cannot =
        QStringLiteral("Attenzione: il sistema non permette di accedere all'archivio.\n\r\n\r");
    switch (kind) {
    case ArchiveFailure::Locked:
        return QStringLiteral(
            "L'archivio \u00e8 in uso da un'altra copia del programma: riprovare fra poco.");
    case ArchiveFailure::Unusable:
        return cannot +
               QStringLiteral("Nella cartella del programma, al posto di un file o di una cartella "
                              "dell'archivio, c'\u00e8 un collegamento, una cartella o un file "
                              "speciale: il programma non lo usa e non scrive nulla attraverso "
                              "di esso.");
    case ArchiveFailure::Missing:
        return cannot + QStringLiteral("La cartella del programma non esiste pi\u00f9 o non "
                                       "\u00e8 raggiungibile.");
    case ArchiveFailure::OutOfRange:
        return cannot + QStringLiteral("La scheda richiesta non \u00e8 pi\u00f9 in archivio: "
                                       "l'archivio \u00e8 stato sostituito o accorciato.");
    case ArchiveFailure::TooLarge:
        return cannot + QStringLiteral("L'archivio contiene pi\u00f9 schede di quante il "
                                       "programma possa numerare.");
    case ArchiveFailure::ReadWrite:
        break;
    }
    return cannot + QStringLiteral("Accertarsi di possedere i privilegi di scrittura nella "
                                   "cartella di installazione del programma.");
}

BookArchive::BookArchive(QString path, std::chrono::milliseconds lockWait)
    : m_path(std::move(path)), m_lockWait(lockWait)
{
    const QFileInfo info(m_path);
    m_folderPath = info.absolutePath();
    m_name = QFile::encodeName(info.fileName());
    m_journalName = m_name + ".journal";
}

BookArchive::~BookArchive()
{
    if (m_fd < 0)
        return;
    // An action that failed half-way: its last write is undone now, or by
    // the next action if even that fails.
    if (m_pending)
        undoWrite();
    else if (m_journalOnDisk)
        removeJournal();
    release();
}

void BookArchive::fail(const std::string& what)
{
    throw ArchiveError(failureOf(errno), what + ": " + errnoText());
}

void BookArchive::ensureOpen() const
{
    if (m_fd < 0)
        throw ArchiveError(ArchiveFailure::ReadWrite, "archive not open");
}

void BookArchive::release()
{
    // Closing drops the lock. A write was made durable (or undone) by fsync
    // before, so a late error of close() changes nothing on the disk.
    ::close(m_fd);
    m_fd = -1;
    m_folder = FolderHandle();
    m_pending.reset();
    m_journalOnDisk = false;
    m_fragment.clear();
}

void BookArchive::OpenArchive()
{
    if (m_fd >= 0)
        throw ArchiveError(ArchiveFailure::ReadWrite, "archive already open");
    m_passed = 0;
    m_aheadCount = 0;
    m_count = 0;
    openLocked();
    try {
        recoverJournal();
        // Counted once, after the recovery: within an action only this
        // archive changes the file.
        const qint64 records = fileSize() / kRecordSize;
        // Every RecordPosition, also that of the next append, must fit an int.
        if (records >= INT_MAX)
            throw ArchiveError(ArchiveFailure::TooLarge,
                               "the archive holds more records than a position can number");
        m_count = int(records);
        m_openIdentity = Identity();
        m_wrote = false;
        m_changedFirst = INT_MAX;
        m_changedLast = 0;
    } catch (...) {
        release();
        throw;
    }
}

void BookArchive::openLocked()
{
    // The archive's folder may be reached through links (a catalogue kept
    // on a stick and linked from the home folder); the archive's own name
    // in it is never followed.
    m_folder = OpenFolder(m_folderPath);
    if (!m_folder.isOpen())
        throw ArchiveError(errno == ENOENT ? ArchiveFailure::Missing : failureOf(errno),
                           "cannot open the archive's folder " + m_folderPath.toStdString() + ": " +
                               errnoText());
    // Opening for writing creates a missing file; an existing one keeps its
    // bytes. What is there is looked at before it is opened: a device is
    // never opened (that may act on it), a FIFO never waited on.
    constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
    const int folder = m_folder.fd();
    bool created = false;
    int fd = -1;
    struct stat st {};
    if (::fstatat(folder, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) {
            release();
            throw ArchiveError(ArchiveFailure::Unusable,
                               "the archive is not a regular file (a link, a folder or a device)");
        }
        fd = ::openat(folder, m_name.constData(), kFlags);
    } else if (errno == ENOENT) {
        // O_EXCL and O_NOFOLLOW: a link that appeared meanwhile is not followed.
        fd = ::openat(folder, m_name.constData(), kFlags | O_CREAT | O_EXCL, 0666);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST)
            fd = ::openat(folder, m_name.constData(), kFlags); // another copy just created it
    }
    if (fd < 0) {
        const int error = errno;
        release();
        errno = error;
        fail("cannot open " + m_path.toStdString());
    }
    m_fd = fd;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        release();
        throw ArchiveError(ArchiveFailure::Unusable, "the archive is not a regular file");
    }
    // A second name elsewhere (a hard link to a file outside the folder)
    // would carry every write of the archive there.
    if (st.st_nlink != 1) {
        release();
        throw ArchiveError(ArchiveFailure::Unusable,
                           "the archive has " + std::to_string(st.st_nlink) + " names");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    try {
        // A new archive's name must survive a power cut as well as the
        // records about to be appended to it.
        if (created && !m_folder.sync())
            fail("cannot flush the new archive's folder");
        lock();
    } catch (...) {
        release();
        throw;
    }
}

void BookArchive::lock()
{
    const auto deadline = std::chrono::steady_clock::now() + m_lockWait;
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            fail("cannot lock the archive");
        if (std::chrono::steady_clock::now() >= deadline)
            throw ArchiveError(ArchiveFailure::Locked,
                               "the archive is in use by another copy of the program");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

qint64 BookArchive::fileSize()
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        fail("cannot read the size of the archive");
    return qint64(st.st_size);
}

void BookArchive::readAt(qint64 offset, char* data, qint64 size)
{
    if (readSome(m_fd, offset, data, size) != size)
        fail("cannot read the archive at byte " + std::to_string(offset));
}

void BookArchive::writeAt(qint64 offset, const char* data, qint64 size)
{
    m_aheadCount = 0;
    if (!writeAll(m_fd, offset, data, size))
        fail("cannot write the archive at byte " + std::to_string(offset));
}

// The journal beside the archive, when it is one. m_journalOnDisk tells
// whether a file to remove is there.
std::optional<ArchiveJournal> BookArchive::readJournal()
{
    struct stat st {};
    // A link, folder, FIFO or device is no journal this program wrote: there
    // is nothing to undo, and the next write refuses it (Unusable).
    if (::fstatat(m_folder.fd(), m_journalName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return std::nullopt;
    const int fd = ::openat(m_folder.fd(), m_journalName.constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt; // unreadable: as good as absent
    QByteArray bytes(kJournalSize + 1, '\0');
    qint64 got = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        got = readSome(fd, 0, bytes.data(), bytes.size());
    ::close(fd);
    if (got < 0)
        return std::nullopt;
    bytes.truncate(got);
    m_journalOnDisk = true;
    // A journal cut short was written before the archive was touched:
    // nothing to undo.
    return DecodeJournal(bytes);
}

// Runs with the lock held, so a journal found here belongs to no live action:
// it was left by a crash (or copied here from elsewhere).
void BookArchive::recoverJournal()
{
    const std::optional<ArchiveJournal> journal = readJournal();
    if (!m_journalOnDisk)
        return;
    bool complete = false;
    if (journal && journalFits(*journal, fileSize(), complete) && !complete) {
        m_pending = journal;
        if (!undoWrite())
            throw ArchiveError(failureOf(errno),
                               "cannot undo the write a crash left half done: " + errnoText());
        return;
    }
    // Not this archive's, or its write was wholly done. One that cannot be
    // removed (a read-only folder) is left: it never stops the reading.
    removeJournal();
}

int BookArchive::RecordCountReadOnly()
{
    if (m_fd >= 0)
        throw ArchiveError(ArchiveFailure::ReadWrite, "archive already open");
    m_folder = OpenFolder(m_folderPath);
    if (!m_folder.isOpen()) {
        if (errno == ENOENT)
            return 0;
        throw ArchiveError(failureOf(errno), "cannot open the archive's folder " +
                                                 m_folderPath.toStdString() + ": " + errnoText());
    }
    // The same name rules as a real opening: a link is never followed, a
    // FIFO never waited on, a device never opened.
    struct stat st {};
    if (::fstatat(m_folder.fd(), m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        release();
        if (error == ENOENT)
            return 0;
        errno = error;
        fail("cannot open " + m_path.toStdString());
    }
    if (!S_ISREG(st.st_mode)) {
        release();
        throw ArchiveError(ArchiveFailure::Unusable, "the archive is not a regular file");
    }
    const int fd = ::openat(m_folder.fd(), m_name.constData(),
                            O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        const int error = errno;
        release();
        errno = error;
        fail("cannot open " + m_path.toStdString());
    }
    m_fd = fd;
    try {
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            throw ArchiveError(ArchiveFailure::Unusable, "the archive is not a regular file");
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        lock();
        qint64 size = fileSize();
        const std::optional<ArchiveJournal> journal = readJournal();
        bool complete = false;
        // An overwrite undone keeps the size; an append undone is cut back.
        if (journal && journal->kind == ArchiveJournal::Kind::Append &&
            journalFits(*journal, size, complete) && !complete)
            size = journal->size;
        release();
        if (size / kRecordSize >= INT_MAX)
            throw ArchiveError(ArchiveFailure::TooLarge,
                               "the archive holds more records than a position can number");
        return int(size / kRecordSize);
    } catch (...) {
        release();
        throw;
    }
}

bool BookArchive::journalFits(const ArchiveJournal& journal, qint64 size, bool& complete)
{
    complete = false;
    if (journal.kind == ArchiveJournal::Kind::Overwrite) {
        if (journal.records != 1 || journal.size != size || journal.position < 1 ||
            qint64(journal.position) > size / kRecordSize)
            return false;
        BookRecord now;
        readAt((qint64(journal.position) - 1) * kRecordSize, now.data(), kRecordSize);
        for (int i = 0; i < kRecordSize; ++i)
            if (now.data()[i] != journal.before.data()[i] &&
                now.data()[i] != journal.after.data()[i])
                return false;
        complete = now == journal.after || now == journal.before;
        return true;
    }

    // An append: the archive holds the old records, then part of the new ones.
    if (journal.records < 1 || journal.size < 0 || journal.size % kRecordSize != 0 ||
        qint64(journal.position) != journal.size / kRecordSize + 1 || size <= journal.size)
        return false;
    // journal.size < size, so no sum below can overflow.
    const qint64 end = journal.size + qint64(journal.records) * kRecordSize;
    if (size > end)
        return false;
    if (journal.size > 0) {
        BookRecord last;
        readAt(journal.size - kRecordSize, last.data(), kRecordSize);
        if (last != journal.before)
            return false;
    }
    BookRecord first;
    const qint64 present = std::min<qint64>(kRecordSize, size - journal.size);
    readAt(journal.size, first.data(), present);
    // A power cut may leave the new bytes zero where they had not reached the disk.
    for (qint64 i = 0; i < present; ++i)
        if (first.data()[i] != journal.after.data()[i] && first.data()[i] != 0)
            return false;
    if (size == end) {
        // A block no larger than the bytes to sum: a cut-short append is
        // most often a record or two.
        std::vector<BookRecord> block(
            size_t(std::min<qint64>(kBlock, (end - journal.size + kRecordSize - 1) / kRecordSize)));
        JournalSum sum;
        for (qint64 at = journal.size; at < end;) {
            const qint64 bytes = std::min<qint64>(qint64(block.size()) * kRecordSize, end - at);
            readAt(at, block.front().data(), bytes);
            sum.Add(block.front().data(), bytes);
            at += bytes;
        }
        complete = sum.Value() == journal.newSum;
    }
    return true;
}

void BookArchive::startWrite(const ArchiveJournal& journal)
{
    // A second write in one action: the first becomes durable before its
    // journal is replaced.
    commitWrite();
    // An earlier journal of this program is replaced (a second name of it
    // elsewhere keeps its bytes); a link, a folder, a FIFO or a device of
    // that name is no journal and stops the write before the archive is
    // touched.
    const int folder = m_folder.fd();
    struct stat st {};
    if (::fstatat(folder, m_journalName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode))
            throw ArchiveError(ArchiveFailure::Unusable,
                               "the archive journal's name is taken by a link, a folder or a "
                               "device");
        if (::unlinkat(folder, m_journalName.constData(), 0) != 0 && errno != ENOENT)
            fail("cannot replace the archive journal");
    }
    const int fd = ::openat(folder, m_journalName.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        fail("cannot create the archive journal");
    m_journalOnDisk = true;
    const QByteArray bytes = EncodeJournal(journal);
    bool written = writeAll(fd, 0, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written && m_folder.sync();
    if (!written) {
        const int error = errno;
        removeJournal();
        throw ArchiveError(failureOf(error), std::string("cannot write the archive journal: ") +
                                                 std::strerror(error));
    }
    m_pending = journal;
}

void BookArchive::commitWrite()
{
    if (!m_pending)
        return;
    if (::fsync(m_fd) != 0) {
        const int error = errno;
        undoWrite();
        throw ArchiveError(failureOf(error), std::string("cannot flush the archive to disk: ") +
                                                 std::strerror(error));
    }
    m_pending.reset();
    m_fragment.clear();
}

bool BookArchive::undoWrite()
{
    const ArchiveJournal journal = *m_pending;
    m_pending.reset();
    m_aheadCount = 0;
    bool undone = false;
    if (journal.kind == ArchiveJournal::Kind::Overwrite) {
        undone = writeAll(m_fd, (qint64(journal.position) - 1) * kRecordSize, journal.before.data(),
                          kRecordSize);
    } else {
        undone = ::ftruncate(m_fd, off_t(journal.size)) == 0 &&
                 writeAll(m_fd, journal.size, m_fragment.data(), qint64(m_fragment.size()));
        m_count = int(journal.size / kRecordSize);
    }
    m_fragment.clear();
    undone = undone && ::fsync(m_fd) == 0;
    // When the old state is not surely on the disk the journal stays, and
    // the next action tries again.
    if (undone)
        removeJournal();
    else
        m_journalOnDisk = false;
    return undone;
}

void BookArchive::removeJournal()
{
    // The folder is flushed too: a removal lost in a power cut would bring
    // the journal back.
    if (::unlinkat(m_folder.fd(), m_journalName.constData(), 0) == 0)
        m_folder.sync();
    m_journalOnDisk = false;
}

int BookArchive::RecordCount()
{
    ensureOpen();
    return m_count;
}

qint64 BookArchive::ByteSize()
{
    ensureOpen();
    return fileSize();
}

quint64 BookArchive::RecordsSum(int first, int count)
{
    ensureOpen();
    if (first < 1 || count < 0 || count > m_count - first + 1)
        throw ArchiveError(ArchiveFailure::ReadWrite, "records out of range");
    JournalSum sum;
    std::vector<char> block(size_t(std::min(kBlock, count)) * kRecordSize);
    for (int i = 0; i < count; i += kBlock) {
        const int n = std::min(count - i, int(kBlock));
        readAt((qint64(first) - 1 + i) * kRecordSize, block.data(), qint64(n) * kRecordSize);
        sum.Add(block.data(), qint64(n) * kRecordSize);
    }
    return sum.Value();
}

void BookArchive::CutBack(int keep)
{
    ensureOpen();
    if (keep < 0 || keep > m_count)
        throw ArchiveError(ArchiveFailure::ReadWrite, "cannot cut back past the end");
    // A write of this action still pending is made durable first: the cut
    // must not be undone by its journal.
    commitWrite();
    m_aheadCount = 0;
    if (::ftruncate(m_fd, off_t(qint64(keep) * kRecordSize)) != 0 || ::fsync(m_fd) != 0)
        fail("cannot cut the archive back");
    m_count = keep;
    m_passed = std::min(m_passed, keep);
    m_wrote = true;
}

BookRecord BookArchive::ReadRecord(int n)
{
    ensureOpen();
    if (n < 1 || n > RecordCount())
        throw ArchiveError(ArchiveFailure::OutOfRange,
                           "record " + std::to_string(n) + " is not in the archive");
    BookRecord record;
    readAt(qint64(n - 1) * kRecordSize, record.data(), kRecordSize);
    m_passed = n;
    return record;
}

void BookArchive::ReadRecordHead(int n, Field last, BookRecord& record)
{
    ensureOpen();
    if (n < 1 || n > RecordCount())
        throw ArchiveError(ArchiveFailure::OutOfRange,
                           "record " + std::to_string(n) + " is not in the archive");
    const FieldInfo& f = kFields[size_t(last)];
    readAt(qint64(n - 1) * kRecordSize, record.data(), f.offset + 1 + f.capacity);
    m_passed = n;
}

FileStamp BookArchive::Stamp()
{
    ensureOpen();
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        fail("cannot look at the archive");
    return stampOf(st);
}

std::optional<FileStamp> BookArchive::StampAt(const QString& path)
{
    struct stat st {};
    if (::fstatat(AT_FDCWD, QFile::encodeName(path).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return stampOf(st);
}

int BookArchive::WriteRecord(int n, const BookRecord& record)
{
    ensureOpen();
    if (n < 1 || n > RecordCount())
        throw ArchiveError(ArchiveFailure::OutOfRange,
                           "record " + std::to_string(n) + " is not in the archive");
    const qint64 offset = qint64(n - 1) * kRecordSize;
    ArchiveJournal journal;
    journal.kind = ArchiveJournal::Kind::Overwrite;
    journal.position = quint32(n);
    journal.records = 1;
    journal.size = fileSize();
    journal.newSum = JournalChecksum(record.data(), kRecordSize);
    readAt(offset, journal.before.data(), kRecordSize);
    journal.after = record;
    startWrite(journal);
    try {
        writeAt(offset, record.data(), kRecordSize);
    } catch (...) {
        undoWrite();
        throw;
    }
    noteChanged(n, n);
    return n;
}

int BookArchive::AppendRecord(const BookRecord& record)
{
    return AppendRecords({record});
}

int BookArchive::AppendRecords(const std::vector<BookRecord>& records,
                               const std::function<bool(int written)>& progress)
{
    if (records.empty()) {
        ensureOpen();
        return 0;
    }
    return appendRecords(
        records.size(), records.front(),
        JournalChecksum(records.front().data(), qint64(records.size()) * kRecordSize),
        [&](size_t i, size_t) { return records[i].data(); }, progress);
}

int BookArchive::AppendRecords(const RecordBatch& batch,
                               const std::function<bool(int written)>& progress)
{
    if (batch.empty()) {
        ensureOpen();
        return 0;
    }
    std::vector<BookRecord> buffer(std::min(batch.size(), size_t(kBlock)));
    return appendRecords(
        batch.size(), batch[0], batch.Sum(),
        [&](size_t i, size_t n) {
            if (!batch.CopyOut(i, n, buffer.front().data()))
                throw ArchiveError(ArchiveFailure::ReadWrite,
                                   "cannot read back the records to append");
            return buffer.front().data();
        },
        progress);
}

int BookArchive::appendRecords(size_t total, const BookRecord& front, quint64 sum,
                               const std::function<const char*(size_t i, size_t n)>& block,
                               const std::function<bool(int written)>& progress)
{
    ensureOpen();
    if (total > size_t(INT_MAX - m_count))
        throw ArchiveError(ArchiveFailure::TooLarge, "the archive cannot number so many records");
    const int first = m_count + 1;
    ArchiveJournal journal;
    journal.kind = ArchiveJournal::Kind::Append;
    journal.position = quint32(first);
    journal.records = quint32(total);
    // Written over a trailing fragment, which a cut back drops.
    journal.size = qint64(m_count) * kRecordSize;
    if (m_count > 0)
        readAt(journal.size - kRecordSize, journal.before.data(), kRecordSize);
    journal.after = front;
    journal.newSum = sum;
    // A fragment after the last whole record (a card torn by a crash) is
    // written over; an undo within this action gives it back.
    std::string fragment(size_t(fileSize() - journal.size), '\0');
    if (!fragment.empty())
        readAt(journal.size, fragment.data(), qint64(fragment.size()));
    startWrite(journal);
    m_fragment = std::move(fragment);
    try {
        for (size_t i = 0; i < total; i += kBlock) {
            const size_t count = std::min(total - i, size_t(kBlock));
            writeAt(journal.size + qint64(i) * kRecordSize, block(i, count),
                    qint64(count) * kRecordSize);
            if (progress && !progress(int(i + count))) {
                if (!undoWrite())
                    fail("cannot cut the archive back");
                return 0;
            }
        }
    } catch (...) {
        if (m_pending)
            undoWrite();
        throw;
    }
    m_count = first - 1 + int(total);
    noteChanged(first, m_count);
    return first;
}

bool BookArchive::AtEnd()
{
    ensureOpen();
    return m_passed >= RecordCount();
}

BookRecord BookArchive::ReadNext(int& position)
{
    return ReadNextInPlace(position);
}

const BookRecord& BookArchive::ReadNextInPlace(int& position)
{
    // Records read ahead are no reason to answer once the file is closed.
    ensureOpen();
    const int n = m_passed + 1;
    if (n < m_aheadFirst || n >= m_aheadFirst + m_aheadCount) {
        const int count = RecordCount();
        if (n > count)
            throw ArchiveError(ArchiveFailure::OutOfRange,
                               "record " + std::to_string(n) + " is not in the archive");
        const int wanted = std::min(kBlock, count - n + 1);
        if (int(m_ahead.size()) < wanted)
            m_ahead.resize(size_t(wanted));
        m_aheadCount = 0;
        const qint64 got = readSome(m_fd, qint64(n - 1) * kRecordSize, m_ahead.front().data(),
                                    qint64(wanted) * kRecordSize);
        if (got < kRecordSize)
            fail("cannot read record " + std::to_string(n));
        m_aheadFirst = n;
        m_aheadCount = int(got / kRecordSize);
    }
    m_passed = n;
    position = n;
    return m_ahead[n - m_aheadFirst];
}

void BookArchive::ReadRecordsAt(int first, int count, BookRecord* out) const
{
    ensureOpen();
    static_assert(sizeof(BookRecord) == kRecordSize);
    const qint64 size = qint64(count) * kRecordSize;
    if (first < 1 || count < 0 ||
        readSome(m_fd, qint64(first - 1) * kRecordSize, out->data(), size) != size)
        throw ArchiveError(ArchiveFailure::ReadWrite, "cannot read records " +
                                                          std::to_string(first) + " to " +
                                                          std::to_string(first + count - 1));
}

void BookArchive::CloseArchive()
{
    if (m_fd < 0)
        return;
    // The flush is the point of no return: a failure here undoes the write
    // and ends the action all the same.
    try {
        commitWrite();
    } catch (...) {
        release();
        throw;
    }
    // The new bytes are on disk: the old ones are no longer needed.
    if (m_journalOnDisk)
        removeJournal();
    noteOwnWrite();
    release();
}

FileIdentity BookArchive::Identity()
{
    ensureOpen();
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        fail("cannot read the archive's attributes");
    return IdentityOf(st);
}

void BookArchive::noteChanged(int first, int last)
{
    m_wrote = true;
    m_changedFirst = std::min(m_changedFirst, first);
    m_changedLast = std::max(m_changedLast, last);
}

void BookArchive::noteOwnWrite()
{
    if (!m_wrote)
        return;
    // The modification time is set to the fine clock: a later write by
    // another program, stamped with the file system's coarse tick, cannot
    // leave the archive with this identity, even within the same tick.
    struct timespec times[2] = {{0, UTIME_OMIT}, {}};
    ::clock_gettime(CLOCK_REALTIME, &times[1]);
    struct stat st {};
    if (::futimens(m_fd, times) != 0 || ::fstat(m_fd, &st) != 0)
        return; // unnoted: whoever kept a copy reads the archive again
    OwnWrite write;
    write.before = m_openIdentity;
    write.after = IdentityOf(st);
    write.first = m_changedFirst;
    write.last = m_changedLast;
    write.count = m_count;
    NoteOwnWrite(write);
}

} // namespace scaffaro
