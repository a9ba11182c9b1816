#include "archive/book_archive.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace scaffaro {

QString ArchiveAccessMessage()
{
    return QStringLiteral("Attenzione: il sistema non permette di accedere all'archivio.\n\r\n\r"
                          "Accertarsi di possedere i privilegi di scrittura nella cartella di "
                          "installazione del programma.");
}

BookArchive::BookArchive(QString path) : m_path(std::move(path)), m_file(m_path) {}

BookArchive::~BookArchive()
{
    if (m_file.isOpen()) {
        // An action that failed half-way still leaves what it wrote on disk.
        if (m_wrote)
            ::fsync(m_file.handle());
        m_file.close();
    }
}

void BookArchive::fail(const QString& what)
{
    const QString detail = m_file.errorString();
    if (m_file.isOpen())
        m_file.close();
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
    m_wrote = false;
    // Opening for writing creates a missing file; an existing one keeps its bytes.
    // A directory of that name, or a file or folder without write permission, fails.
    if (QFileInfo(m_path).isDir())
        throw ArchiveError("the archive path is a folder");
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        fail(QStringLiteral("cannot open ") + m_path);
}

int BookArchive::RecordCount()
{
    ensureOpen();
    const qint64 size = m_file.size();
    if (size < 0)
        fail(QStringLiteral("cannot read the size"));
    return static_cast<int>(size / kRecordSize);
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
    if (!m_file.seek(qint64(n - 1) * kRecordSize))
        fail(QStringLiteral("cannot seek"));
    m_wrote = true;
    // One unbuffered write of the whole record: a record is never written in pieces.
    if (m_file.write(record.data(), kRecordSize) != kRecordSize)
        fail(QStringLiteral("cannot write record %1").arg(n));
}

int BookArchive::WriteRecord(int n, const BookRecord& record)
{
    ensureOpen();
    if (n < 1 || n > RecordCount())
        throw ArchiveError("record " + std::to_string(n) + " is not in the archive");
    writeAt(n, record);
    return n;
}

int BookArchive::AppendRecord(const BookRecord& record)
{
    ensureOpen();
    const int n = RecordCount() + 1;
    writeAt(n, record);
    return n;
}

bool BookArchive::AtEnd()
{
    ensureOpen();
    return m_passed >= RecordCount();
}

BookRecord BookArchive::ReadNext(int& position)
{
    BookRecord record = ReadRecord(m_passed + 1);
    position = m_passed;
    return record;
}

void BookArchive::CloseArchive()
{
    if (!m_file.isOpen())
        return;
    if (m_wrote) {
        m_wrote = false;
        if (::fsync(m_file.handle()) != 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            m_file.close();
            throw ArchiveError(("cannot flush the archive to disk: " + why).toStdString());
        }
    }
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        throw ArchiveError(("cannot close the archive: " + m_file.errorString()).toStdString());
}

} // namespace scaffaro
