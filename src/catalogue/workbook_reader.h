#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace scaffaro {

class SheetRow;

// One worksheet of a workbook a spreadsheet program saved in its own
// format, read row after row as the catalogue reader gives a CSV file's:
// - an OpenDocument spreadsheet (.ods) or an Office Open XML workbook
//   (.xlsx): a zip archive whose entries are inflated in memory only, in
//   pieces, never past kMaxEntryBytes (whatever size the archive declares),
//   and read with Qt's XML stream reader; a document type declaration, which
//   no spreadsheet writes, is refused, so no entity is ever expanded;
// - a binary Excel workbook (.xls, BIFF 5 and 8) through FreeXL, which
//   runs in a helper program of its own (see BiffHelper).
// The sheet read is the one named like the program's own export
// ("Catalogo Libri"), else the first. Each cell holds the text the sheet
// shows: an .ods cell its paragraphs (joined by line breaks), an .xlsx
// number formatted by its cell's number format (zero padding, decimals,
// percent, thousands, dates; General as the shortest exact form), a BIFF
// number as General. Empty rows and cells, however many a sheet declares
// repeated, cost nothing; a cell merged over several rows gives its text to
// each of them. Rows are numbered as the spreadsheet program numbers them.
class WorkbookSheet {
public:
    // The most any one entry of the archive may inflate to.
    static constexpr qint64 kMaxEntryBytes = qint64(1) << 30;
    // The shared strings and styles are held whole: a smaller bound.
    static constexpr qint64 kMaxHeldBytes = qint64(256) << 20;
    // The most rows and columns a spreadsheet program has.
    static constexpr int kMaxRows = 1 << 20;
    static constexpr int kMaxColumns = 1 << 14;
    // The most bytes of a workbook file (compressed).
    static constexpr qint64 kMaxFileBytes = qint64(512) << 20;

    virtual ~WorkbookSheet();

    // The next row with any cell; false after the last or on a failure
    // (failed() and errorString()) or a cancel (cancelled()).
    virtual bool next(SheetRow& row) = 0;
    // "foglio OpenDocument (.ods), foglio «Catalogo Libri»" and the like.
    virtual QString description() const = 0;

    bool failed() const { return !m_error.isEmpty(); }
    bool cancelled() const { return m_cancelled; }
    QString errorString() const { return m_error; }

    // Told now and then the work done out of the whole (bytes of the sheet);
    // false cancels.
    using Progress = std::function<bool(qint64 done, qint64 total)>;
    void setProgress(Progress progress) { m_progress = std::move(progress); }
    qint64 position() const { return m_done; }
    qint64 size() const { return m_total; }

protected:
    bool fail(const QString& error);
    bool report(qint64 done);

    QString m_error;
    bool m_cancelled = false;
    qint64 m_done = 0;
    qint64 m_total = 0;
    Progress m_progress;
};

// A zip archive's bytes (they begin "PK\3\4"): an .ods or .xlsx; null, with
// `error` for the user, when it is neither or cannot be read.
std::unique_ptr<WorkbookSheet> OpenZipWorkbook(QByteArray bytes, QString& error);

// A binary workbook (OLE2 compound file) at `path`, in the system's bytes,
// read by the helper program. Its crash, a non-zero exit, a silence past
// quietMs or a stream out of its form is a file that cannot be read.
std::unique_ptr<WorkbookSheet> OpenBiffWorkbook(const QByteArray& path, QString& error);

// The helper's stream (catalogue/biff_stream.h) from memory, in pieces of 1
// to `step` bytes (0: whole), as if a helper had written it: for fuzzing and
// tests of the reading of what a helper may send.
std::unique_ptr<WorkbookSheet> OpenBiffStream(QByteArray stream, QString& error, int step = 0);

// The program that reads binary workbooks (scaffaro-xls-reader) and the
// bounds of its process. FreeXL has faulted on damaged files: it never runs
// inside the program.
struct BiffHelper {
    // Empty: the one installed with the program, beside its executable or in
    // its folder of helpers. Programs that are not installed with it (tests,
    // fuzzing, benchmarks) name the one of their build.
    QString program;
    // The helper is stopped once it has said nothing for this long.
    int quietMs = 30000;
    int cpuSeconds = 60;
    qint64 memoryBytes = qint64(2) << 30; // address space, bound to hold FreeXL's cells
};
void SetBiffHelper(BiffHelper helper);
BiffHelper CurrentBiffHelper();

// The text an .xlsx number format shows for `value`; exposed for tests.
QString FormatSheetNumber(double value, const QString& formatCode, bool date1904 = false);

} // namespace scaffaro
