/*
 * Keeps a record of the last import in a small text file beside the archive and can take that
 * import back later. RememberImport writes five lines: a fixed first line, the first card's
 * position, the card count, the checksum in hexadecimal and the source file's name. readRemembered
 * parses those lines back. CheckLastImport and UndoLastImport both go through run(), where check()
 * compares the archive's record count, byte size and tail checksum with the record. Only
 * UndoLastImport then cuts the archive and empties the record.
 */
#include "catalogue/import_undo.h"

#include "archive/book_archive.h"
#include "common/program_files.h"

#include <QFile>
#include <QFileInfo>

namespace scaffaro {
namespace {

// The first line marks the file as one of these records; a file that does not start with it counts
// as no import remembered.
constexpr char kFirstLine[] = "Scaffaro, ultima importazione";

struct Remembered {
    int first = 0;
    int count = 0;
    quint64 sum = 0;
    QString fileName;
};

QString folderOf(const QString& archivePath)
{
    return QFileInfo(archivePath).path();
}

// Returns false, and so "nothing to undo", in several cases: the file is missing, has fewer than
// five lines or a different first line, holds a non-numeric field, or gives a first position or
// count below 1. The empty file that forget() writes therefore reads as no import. At most 4096
// bytes are read.
bool readRemembered(const QString& archivePath, Remembered& out)
{
    QFile file;
    if (OpenProgramFile(file, folderOf(archivePath), QLatin1String(kLastImportFileName)) !=
        OpenOutcome::Opened)
        return false;
    const QList<QByteArray> lines = file.read(4096).split('\n');
    if (lines.size() < 5 || lines[0] != kFirstLine)
        return false;
    bool ok1 = false, ok2 = false, ok3 = false;
    out.first = lines[1].toInt(&ok1);
    out.count = lines[2].toInt(&ok2);
    out.sum = lines[3].toULongLong(&ok3, 16);
    out.fileName = QString::fromUtf8(lines[4]);
    return ok1 && ok2 && ok3 && out.first >= 1 && out.count >= 1;
}

bool forget(const QString& archivePath)
{
    // An empty file: nothing to undo.
    return WriteProgramFile(folderOf(archivePath), QLatin1String(kLastImportFileName),
                            [](QFileDevice&) { return true; }) == FileFailure::None;
}

// The cases are tried in order. For example, with first 101 and count 20, last is 120. An archive
// of exactly 100 whole records gives Nothing. With 121 records, cards were added after the import.
// With 119 records, or a byte size other than 120 records, the archive no longer ends with the
// import. A checksum that differs means a card was changed. Only the remaining case gives Done.
UndoResult check(BookArchive& archive, const Remembered& r)
{
    UndoResult result;
    result.fileName = r.fileName;
    result.firstPosition = r.first;
    result.removed = r.count;
    const int count = archive.RecordCount();
    const int last = r.first - 1 + r.count;
    // The byte-size test also requires whole records: a count of first - 1 with extra bytes left
    // over falls through to the Refused case below.
    if (count == r.first - 1 && archive.ByteSize() == qint64(count) * kRecordSize) {
        result.status = UndoStatus::Nothing;
        result.message = QStringLiteral("L'ultima importazione è già stata annullata.");
    } else if (count > last) {
        result.status = UndoStatus::Refused;
        result.message = QStringLiteral("L'importazione dal file %1 non si può più annullare: "
                                        "dopo le sue schede (numeri da %2 a %3) ne sono state "
                                        "aggiunte altre.")
                             .arg(r.fileName)
                             .arg(r.first)
                             .arg(last);
    } else if (count < last || archive.ByteSize() != qint64(last) * kRecordSize) {
        result.status = UndoStatus::Refused;
        result.message = QStringLiteral("L'importazione dal file %1 non si può più annullare: "
                                        "l'archivio non finisce più con le sue schede.")
                             .arg(r.fileName);
    } else if (archive.RecordsSum(r.first, r.count) != r.sum) {
        result.status = UndoStatus::Refused;
        result.message = QStringLiteral("L'importazione dal file %1 non si può più annullare: "
                                        "almeno una delle sue schede (numeri da %2 a %3) è "
                                        "stata modificata dopo l'importazione.")
                             .arg(r.fileName)
                             .arg(r.first)
                             .arg(last);
    } else {
        result.status = UndoStatus::Done;
    }
    return result;
}

// With `cut` false this only reports. Each message except the one for Done comes from
// readRemembered's failure or from check(); the Done message is built at the end.
UndoResult run(const QString& archivePath, bool cut)
{
    UndoResult result;
    Remembered r;
    if (!readRemembered(archivePath, r)) {
        result.message = QStringLiteral("Non c'è nessuna importazione da annullare.");
        return result;
    }
    try {
        BookArchive archive(archivePath);
        archive.OpenArchive();
        result = check(archive, r);
        // The cut happens in the same opening of the archive as the check, before CloseArchive, so
        // what was checked is what gets cut.
        if (cut && result.status == UndoStatus::Done)
            archive.CutBack(r.first - 1);
        archive.CloseArchive();
    } catch (const ArchiveError& e) {
        result.status = UndoStatus::Failed;
        result.message = ArchiveFailureMessage(e.kind());
        return result;
    }
    // The record is emptied only after the archive is closed, and also on Nothing, so a stale
    // record does not linger. A failed forget is ignored: the next check finds the archive at
    // first - 1 cards and answers Nothing.
    if (cut && (result.status == UndoStatus::Done || result.status == UndoStatus::Nothing))
        forget(archivePath);
    if (result.status == UndoStatus::Done)
        result.message =
            (result.removed == 1
                 ? QStringLiteral("Tolta dall'archivio la scheda numero %1")
                       .arg(result.firstPosition)
                 : QStringLiteral("Tolte dall'archivio le %1 schede dai numeri %2 a %3")
                       .arg(result.removed)
                       .arg(result.firstPosition)
                       .arg(result.firstPosition + result.removed - 1)) +
            QStringLiteral(", importate dal file %1: l'archivio è com'era prima.")
                .arg(result.fileName);
    return result;
}

} // namespace

bool RememberImport(const QString& archivePath, int firstPosition, int count, quint64 sum,
                    const QString& fileName, QString* error)
{
    // The five lines in the order readRemembered expects them; the sum is written in base 16 to
    // match its toULongLong(…, 16).
    const QByteArray text = QByteArray(kFirstLine) + '\n' + QByteArray::number(firstPosition) +
                            '\n' + QByteArray::number(count) + '\n' + QByteArray::number(sum, 16) +
                            '\n' + fileName.toUtf8() + '\n';
    return WriteProgramFile(
               folderOf(archivePath), QLatin1String(kLastImportFileName),
               [&text](QFileDevice& file) { return file.write(text) == text.size(); },
               NewFileMode::KeepReplaced, error) == FileFailure::None;
}

UndoResult CheckLastImport(const QString& archivePath)
{
    return run(archivePath, false);
}

UndoResult UndoLastImport(const QString& archivePath)
{
    return run(archivePath, true);
}

} // namespace scaffaro
