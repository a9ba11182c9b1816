#pragma once

#include "archive/book_archive.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace scaffaro {

class CatalogueReader;

// The card field a spreadsheet column fills, from its header: the captions
// the export writes ("Titolo libro", "Casa editrice", …) and their usual
// short forms ("Titolo", "Editore", "Città", …), case and accents ignored.
// -1 for a header that names no field.
int FieldOfColumn(const QString& header);

// A row left out, a value cut or changed, and why: the row as a spreadsheet
// program numbers it, the column's header as the file writes it (empty when
// the note is about the whole row).
struct ImportNote {
    int row = 0;
    QString column;
    QString reason;
};

// Notes of one kind. A file may give one for each of millions of rows: the
// first kKept are kept, the others only counted.
class ImportNotes {
public:
    static constexpr qsizetype kKept = 1000;

    void add(ImportNote note)
    {
        if (m_kept.size() < kKept)
            m_kept.append(std::move(note));
        ++m_count;
    }
    const QList<ImportNote>& kept() const { return m_kept; }
    qsizetype count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }

private:
    QList<ImportNote> m_kept;
    qsizetype m_count = 0;
};

// What a spreadsheet gives the archive: one card per row that has a title
// and an author, each exactly the record Save writes for the same texts.
struct ImportPlan {
    QString fileName; // without its folder
    QString format;   // how the file was read, in words for the user
    RecordBatch records;
    std::vector<int> recordRows; // the row each record comes from
    QStringList
        ignoredColumns; // as the user reads them: "Voto", "Titolo" (doppione di "Titolo libro")
    ImportNotes skippedRows;   // rows with cells but no title or no author
    ImportNotes cutValues;     // values longer than their field
    ImportNotes changedValues; // values changed on their way to the card, or to be checked
};

enum class ImportPhase { Reading, Writing };
// Called now and then with the work done out of the whole; returning false
// cancels the import.
using ImportProgress = std::function<bool(ImportPhase phase, qint64 done, qint64 total)>;
// Asked, with a question for the user, when the file holds something only
// the user can decide on; true goes on.
using ImportQuestion = std::function<bool(const QString& question)>;

enum class ImportStatus { Done, Cancelled, Failed };

// Reads the spreadsheet at `path` and turns its rows into cards:
// - the first row with any text is the header; columns that name no field
//   are ignored and listed, as is a second column for the same field;
// - each later row gives one card: values trimmed, characters outside the
//   archive's code page stored as their best fit, control characters as
//   blanks (only Note keeps its line breaks), a value longer than its field
//   cut to the field's capacity (and reported); covers and attached files
//   are never imported;
// - a row without title, or with a title but no author, is left out and
//   reported, as Save refuses such a card; a row without any text is passed
//   over silently;
// - a quote that opens a CSV cell and never closes would swallow the rows
//   after it: `ask` is asked whether to read it as text and go on; without
//   `ask`, or on a no, the import stops (Failed, or Cancelled on a no).
// Failed, with `error` (one sentence for the user), when the file cannot be
// read or has no column for the title or the author.
ImportStatus PrepareImport(const QString& path, ImportPlan& plan, QString& error,
                           const ImportProgress& progress = {}, const ImportQuestion& ask = {});
// The same for a reader that holds the file already.
ImportStatus PrepareImport(CatalogueReader& reader, ImportPlan& plan, QString& error,
                           const ImportProgress& progress = {}, const ImportQuestion& ask = {});

struct ImportResult {
    ImportStatus status = ImportStatus::Failed;
    int firstPosition = 0; // RecordPosition of the first card added
    int added = 0;
    QString error;                                      // why it failed, for the user
    ArchiveFailure failure = ArchiveFailure::ReadWrite; // when the archive was why
};

// Appends the plan's cards to the archive at `archivePath` in one archive
// action: either all of them are added, after the records already there, or
// the archive is left exactly as it was (on a failure, a cancel, or a crash
// part-way, which the next archive action undoes).
ImportResult AppendImportedCards(const QString& archivePath, const ImportPlan& plan,
                                 const ImportProgress& progress = {});

// What AppendImportedCards would do, without writing anything or creating
// the archive: the positions the cards would get. It waits for the archive
// as an import does, and counts the records as the import will find them,
// after undoing a write a crash left half done.
ImportResult TryImportedCards(const QString& archivePath, const ImportPlan& plan);

// The report of an import for the user, one line each: what was added (or
// would be, for a trial), then every row left out, every value cut and every
// value changed, then the ignored columns. Each list shows at most
// `maxNotes` of them and counts the rest (0 shows all those kept).
QStringList ImportReport(const ImportPlan& plan, int firstPosition, bool trial, int maxNotes = 0);

} // namespace scaffaro
