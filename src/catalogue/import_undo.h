#pragma once

#include <QString>

namespace scaffaro {

// The last import, remembered in the Program folder beside the archive (a
// small text file, replaced whole) so that it can be taken back while the
// archive still ends with exactly the cards it appended.
inline constexpr char kLastImportFileName[] = "UltimaImportazione.txt";

// Remembers that `count` cards from `firstPosition` on were appended to the
// archive at `archivePath` from the file `fileName`, with `sum` the
// checksum of their bytes (RecordBatch::Sum). False, with `error`, when the
// file cannot be written: the import stands, but cannot be undone.
bool RememberImport(const QString& archivePath, int firstPosition, int count, quint64 sum,
                    const QString& fileName, QString* error = nullptr);

enum class UndoStatus {
    Done,    // the cards are gone, the archive is as before the import
    Nothing, // no import to undo (never one, or already undone)
    Refused, // the archive changed since: `message` says how
    Failed   // the archive could not be read or cut: `message` says why
};
struct UndoResult {
    UndoStatus status = UndoStatus::Nothing;
    int removed = 0;
    int firstPosition = 0;
    QString fileName; // the import's file
    QString message;  // one sentence or two for the user
};

// What undoing the last import would do, without doing it.
UndoResult CheckLastImport(const QString& archivePath);
// Takes the last import back, under the archive's lock: allowed only while
// the archive ends with exactly the cards it appended, none changed. The
// archive is cut back in one step; then the import is forgotten.
UndoResult UndoLastImport(const QString& archivePath);

} // namespace scaffaro
