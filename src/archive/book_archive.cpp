#include "archive/book_archive.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace scaffaro {
namespace {

constexpr char kJournalMagic[8] = {'S', 'C', 'F', 'J', 'R', 'N', 'L', '1'};
// magic, record position (4 bytes, little endian), old record, checksum (8 bytes)
constexpr qint64 kJournalSize = 8 + 4 + kRecordSize + 8;

quint64 checksum(const char* data, qint64 size)
{
    quint64 h = 14695981039346656037ull; // FNV-1a
    for (qint64 i = 0; i < size; ++i) {
        h ^= static_cast<unsigned char>(data[i]);
        h *= 1099511628211ull;
    }
    return h;
}

bool syncFolderOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

QString ArchiveAccessMessage()
{
    return QStringLiteral("Attenzione: il sistema non permette di accedere all'archivio.\n\r\n\r"
                          "Accertarsi di possedere i privilegi di scrittura nella cartella di "
                          "installazione del programma.");
}

BookArchive::BookArchive(QString path)
    : m_path(std::move(path)), m_journalPath(m_path + QStringLiteral(".journal")), m_file(m_path)
{
}

BookArchive::~BookArchive()
{
    if (!m_file.isOpen())
        return;
    // An action that failed half-way: an interrupted overwrite is undone now,
    // or at the next open if even that fails.
    try {
        if (m_journal)
            recoverJournal();
    } catch (const ArchiveError&) {
    }
    if (m_file.isOpen()) {
        if (m_wrote)
            ::fsync(m_file.handle());
        m_file.close();
    }
}

void BookArchive::fail(const QString& what)
{
    const QString detail = m_file.errorString();
    throw ArchiveError((what + QStringLiteral(": ") + detail).toStdString());
}

void BookArchive::ensureOpen() const
{
    if (!m_file.isOpen())
        throw ArchiveError("archive not open");
}

void BookArchive::OpenArchive()
{
    m_passed = 0;
    m_aheadCount = 0;
    m_wrote = false;
    m_journal = false;
    // Opening for writing creates a missing file; an existing one keeps its bytes.
    // A folder of that name, or a file or folder without write permission, fails.
    if (QFileInfo(m_path).isDir())
        throw ArchiveError("the archive path is a folder");
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        fail(QStringLiteral("cannot open ") + m_path);
    // Counted once: within an action only this archive changes the file.
    const qint64 size = m_file.size();
    if (size < 0) {
        m_file.close();
        throw ArchiveError("cannot read the size of the archive");
    }
    m_count = int(size / kRecordSize);
    if (QFileInfo::exists(m_journalPath)) {
        try {
            recoverJournal();
        } catch (const ArchiveError&) {
            m_file.close();
            throw;
        }
    }
}

void BookArchive::recoverJournal()
{
    QFile journal(m_journalPath);
    if (journal.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = journal.read(kJournalSize + 1);
        journal.close();
        quint64 sum = 0;
        if (bytes.size() == kJournalSize)
            std::memcpy(&sum, bytes.constData() + kJournalSize - 8, 8);
        // A journal cut short was written before the record was touched: nothing to undo.
        if (bytes.size() == kJournalSize && bytes.startsWith(QByteArray(kJournalMagic, 8)) &&
            sum == checksum(bytes.constData(), kJournalSize - 8)) {
            quint32 n = 0;
            std::memcpy(&n, bytes.constData() + 8, 4);
            BookRecord old;
            std::memcpy(old.data(), bytes.constData() + 12, kRecordSize);
            writeAt(int(n), old);
            flushArchive();
        }
    }
    if (!QFile::remove(m_journalPath) && QFileInfo::exists(m_journalPath))
        throw ArchiveError("cannot remove the archive journal");
    m_journal = false;
}

int BookArchive::RecordCount()
{
    ensureOpen();
    return m_count;
}

BookRecord BookArchive::ReadRecord(int n)
{
    ensureOpen();
    if (n < 1 || n > RecordCount())
        throw ArchiveError("record " + std::to_string(n) + " is not in the archive");
    BookRecord record;
    if (!m_file.seek(qint64(n - 1) * kRecordSize))
        fail(QStringLiteral("cannot seek"));
    if (m_file.read(record.data(), kRecordSize) != kRecordSize)
        fail(QStringLiteral("cannot read record %1").arg(n));
    m_passed = n;
    return record;
}

void BookArchive::writeAt(int n, const BookRecord& record)
{
    m_aheadCount = 0;
    if (!m_file.seek(qint64(n - 1) * kRecordSize))
        fail(QStringLiteral("cannot seek"));
    m_wrote = true;
    // One unbuffered write of the whole record.
    if (m_file.write(record.data(), kRecordSize) != kRecordSize)
        fail(QStringLiteral("cannot write record %1").arg(n));
}

void BookArchive::writeJournal(int n)
{
    const BookRecord old = ReadRecord(n);
    QByteArray bytes(kJournalMagic, 8);
    const quint32 position = quint32(n);
    bytes.append(reinterpret_cast<const char*>(&position), 4);
    bytes.append(old.data(), kRecordSize);
    const quint64 sum = checksum(bytes.constData(), bytes.size());
    bytes.append(reinterpret_cast<const char*>(&sum), 8);

    QFile journal(m_journalPath);
    if (!journal.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw ArchiveError(
            ("cannot write the archive journal: " + journal.errorString()).toStdString());
    m_journal = true;
    const bool written = journal.write(bytes) == bytes.size() && ::fsync(journal.handle()) == 0;
    journal.close();
    if (!written || !syncFolderOf(m_journalPath))
        throw ArchiveError("cannot write the archive journal");
}

int BookArchive::WriteRecord(int n, const BookRecord& record)
{
    ensureOpen();
    if (n < 1 || n > RecordCount())
        throw ArchiveError("record " + std::to_string(n) + " is not in the archive");
    writeJournal(n);
    writeAt(n, record);
    return n;
}

int BookArchive::AppendRecord(const BookRecord& record)
{
    ensureOpen();
    // A cut-short append leaves only a trailing fragment, which no one reads
    // and the next append overwrites: no journal needed.
    const int n = RecordCount() + 1;
    writeAt(n, record);
    m_count = n;
    return n;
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
    constexpr int kBlock = 64;
    const int n = m_passed + 1;
    if (n < m_aheadFirst || n >= m_aheadFirst + m_aheadCount) {
        ensureOpen();
        const int count = RecordCount();
        if (n > count)
            throw ArchiveError("record " + std::to_string(n) + " is not in the archive");
        const int wanted = std::min(kBlock, count - n + 1);
        if (int(m_ahead.size()) < wanted)
            m_ahead.resize(size_t(wanted));
        m_aheadCount = 0;
        if (!m_file.seek(qint64(n - 1) * kRecordSize))
            fail(QStringLiteral("cannot seek"));
        const qint64 got = m_file.read(m_ahead.front().data(), qint64(wanted) * kRecordSize);
        if (got < kRecordSize)
            fail(QStringLiteral("cannot read record %1").arg(n));
        m_aheadFirst = n;
        m_aheadCount = int(got / kRecordSize);
    }
    m_passed = n;
    position = n;
    return m_ahead[n - m_aheadFirst];
}

void BookArchive::flushArchive()
{
    if (::fsync(m_file.handle()) != 0)
        throw ArchiveError(std::string("cannot flush the archive to disk: ") +
                           std::strerror(errno));
}

void BookArchive::CloseArchive()
{
    if (!m_file.isOpen())
        return;
    if (m_wrote) {
        flushArchive();
        m_wrote = false;
    }
    // The new record is on disk: the old one is no longer needed.
    if (m_journal) {
        if (!QFile::remove(m_journalPath))
            throw ArchiveError("cannot remove the archive journal");
        m_journal = false;
    }
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        throw ArchiveError(("cannot close the archive: " + m_file.errorString()).toStdString());
}

} // namespace scaffaro
