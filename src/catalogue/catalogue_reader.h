#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class QTemporaryFile;

namespace scaffaro {

class WorkbookSheet;

// One row of a spreadsheet: its number as a spreadsheet program shows it
// (the first row of the file is 1, empty rows count) and its cells as read,
// not trimmed. The cells share one text, so a row costs no allocation of
// its own once the first rows have made room.
class SheetRow {
public:
    int number = 0;

    qsizetype size() const { return qsizetype(m_ends.size()); }
    QStringView cell(qsizetype i) const
    {
        const qsizetype start = i == 0 ? 0 : m_ends[size_t(i - 1)];
        return QStringView(m_text).sliced(start, m_ends[size_t(i)] - start);
    }
    QStringList cells() const;

    // What the reader could not read as the file meant it in a cell (a
    // character reference it does not know), in words for the user; at most
    // one remark a cell.
    struct Remark {
        qsizetype cell;
        QString text;
    };
    const QList<Remark>& remarks() const { return m_remarks; }

    // For the reader: empties the row; then each cell is written at
    // room(units), which holds at least `units` characters, and ended at
    // the character after its last.
    void clear();
    QChar* room(qsizetype units);
    void endCell(const QChar* end);
    // A remark on the cell being written.
    void remark(QString text);

private:
    QString m_text;
    std::vector<qsizetype> m_ends;
    qsizetype m_used = 0;
    QList<Remark> m_remarks;
};

// Reads the rows of a spreadsheet the catalogue can take cards from:
// - a CSV file: separator ";", "," or tab, found from the first row; fields
//   in double quotes may hold separators, line breaks and doubled quotes;
// - an HTML table, such as the program's own Catalogo_Libri.xls: the rows
//   and cells of the first table, with every character reference of the
//   HTML standard decoded and markup inside a cell dropped (a <br> becomes a
//   line break); a declared character set is not needed;
// - a workbook in a spreadsheet program's own format, told by its content
//   whatever its name: OpenDocument (.ods), Office Open XML (.xlsx) or
//   binary Excel (.xls, BIFF 5 and 8), read through WorkbookSheet.
// Text is UTF-16 when the file begins with its byte-order mark; otherwise
// each cell is UTF-8 when its bytes are, else Windows-1252 as Italian Excel
// writes it.
// The file is read in pieces, so memory stays bounded whatever its size: a
// row longer than kMaxRowBytes (in an HTML file, also a tag or comment
// outside the rows) or a cell longer than kMaxCellBytes stops the reading at
// once, and so does a NUL byte, which no text holds.
class CatalogueReader {
public:
    enum class Format { Csv, Html, Ods, Xlsx, Xls };
    enum class Encoding { Utf8, Utf16, Cp1252 };
    // Why next() returned false.
    enum class Stop {
        None,         // it has not
        End,          // the last row was read
        Failed,       // errorString() says why
        Cancelled,    // the progress callback said so
        UnclosedQuote // see unclosedQuoteRow()
    };

    // A spreadsheet program's cell holds at most 32,767 characters, and no
    // card field more than 250: these leave room for markup and quoting.
    static constexpr qsizetype kMaxRowBytes = qsizetype(8) << 20;
    static constexpr qsizetype kMaxCellBytes = qsizetype(256) << 10;
    // A quoted CSV cell holding more line breaks than this is taken for a
    // quote that was never closed.
    static constexpr int kMaxQuotedLines = 100;

    CatalogueReader();
    ~CatalogueReader();
    CatalogueReader(const CatalogueReader&) = delete;
    CatalogueReader& operator=(const CatalogueReader&) = delete;

    // Opens the file at `path`, a regular file only (a pipe or device would
    // block), and reads as much as it needs to know its kind (a workbook is
    // opened whole). False, with errorString(), when it cannot be read.
    bool open(const QString& path);
    // The same for a path in the system's own bytes, which need not be UTF-8.
    bool openNative(const QByteArray& path);
    // The same for bytes already in memory.
    bool setData(QByteArray bytes);
    // The same for a device open for reading, which the reader then owns.
    bool open(std::unique_ptr<QIODevice> device);

    // Told after each piece of the file is read (so at least every few
    // milliseconds, however long the rows) the position() out of size();
    // returning false stops the reading (Stop::Cancelled).
    using Progress = std::function<bool(qint64 done, qint64 total)>;
    void setProgress(Progress progress) { m_progress = std::move(progress); }

    // The next row; false after the last one or when the reading stops.
    bool next(SheetRow& row);
    Stop stop() const { return m_stop; }
    // With Stop::UnclosedQuote: a CSV cell opens a quote that does not close
    // within kMaxQuotedLines line breaks, kMaxCellBytes or before the end of
    // the file, or closes it after line breaks and goes on with more text:
    // the rows after it would vanish into that cell. The row where it opens,
    // and the cell.
    int unclosedQuoteRow() const { return m_unclosedRow; }
    qsizetype unclosedQuoteCell() const { return m_unclosedCell; }
    // Goes on past an unclosed quote: the row is read again with that quote
    // as a character of its cell.
    void readQuoteAsText();

    // For a progress bar: the bytes passed so far, out of size().
    qint64 position() const;
    qint64 size() const;

    Format format() const { return m_format; }
    // The encoding of the cells read so far (UTF-8 while they are all ASCII).
    Encoding encoding() const;
    // The CSV separator found (';', ',' or '\t').
    char separator() const { return m_separator; }
    // How the file was read, in words for the user ("CSV, separatore ';', Windows-1252").
    QString formatDescription() const;
    QString errorString() const { return m_error; }

private:
    enum class Parse { Row, NeedMore, End, Stopped };

    bool refill();
    qsizetype nextPiece() const;
    bool appendUtf16();
    bool fail(const QString& error);
    bool openWorkbook(bool zip);
    bool tooLong();
    Parse parseCsv(SheetRow& row);
    Parse parseHtml(SheetRow& row);
    Parse unclosedQuote(qsizetype at, qsizetype cell);
    // Adds a cell to the row from the file's bytes; an HTML cell has its
    // character references decoded.
    void appendCell(SheetRow& row, const char* data, qsizetype size, bool references);

    std::unique_ptr<QIODevice> m_device;
    std::unique_ptr<WorkbookSheet> m_sheet;
    std::unique_ptr<QTemporaryFile> m_copy; // a binary workbook not in a file of its own
    Progress m_progress;
    QStringDecoder m_utf16;
    QByteArray m_raw;   // a piece of a UTF-16 file before it is decoded
    QString m_heldUnit; // the first half of a pair cut between two pieces
    // The file's bytes not yet passed (a UTF-16 file's turned into UTF-8):
    // the current row begins at m_pos, and m_buffer[0] is at byte m_offset.
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qint64 m_offset = 0;
    bool m_eof = false;
    qint64 m_read = 0;
    qint64 m_size = 0;

    int m_rows = 0;
    Format m_format = Format::Csv;
    bool m_utf16File = false;
    bool m_sawUtf8 = false;   // a cell with UTF-8 beyond ASCII
    bool m_sawCp1252 = false; // a cell that is not UTF-8
    char m_separator = ';';
    bool m_tableOpen = false;
    bool m_tableDone = false;
    QByteArray m_cell; // a cell gathered from pieces
    // A row not yet ended when more of the file had to be read: it goes on
    // from where it stopped (positions from m_pos), not from its start.
    bool m_rowOpen = false;
    qsizetype m_resume = 0; // CSV: the cell to read again
    struct HtmlState {
        qsizetype resume = 0;
        bool inRow = false;
        bool inCell = false;
        int nested = 0;
        qsizetype cellStart = 0;
        bool cellPlain = true;
    } m_html;

    Stop m_stop = Stop::None;
    int m_unclosedRow = 0;
    qsizetype m_unclosedCell = 0;
    qint64 m_unclosedAt = -1;
    QList<qint64> m_literalQuotes; // in the current row, by file offset
    QString m_error;
};

} // namespace scaffaro
