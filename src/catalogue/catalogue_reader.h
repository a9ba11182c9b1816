#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace scaffaro {

// One row of a spreadsheet: its number as a spreadsheet program shows it
// (the first row of the file is 1, empty rows count) and its cells as read,
// not trimmed. The cells share one text, so a row costs no allocation of
// its own once the first rows have made room.
class SheetRow {
public:
    int number = 0;

    qsizetype size() const { return m_ends.size(); }
    QStringView cell(qsizetype i) const
    {
        const qsizetype start = i == 0 ? 0 : m_ends[i - 1];
        return QStringView(m_text).sliced(start, m_ends[i] - start);
    }
    QStringList cells() const;

    // For the reader: empties the row; then each cell is written at
    // room(units), which holds at least `units` characters, and ended at
    // the character after its last.
    void clear();
    QChar* room(qsizetype units);
    void endCell(const QChar* end);

private:
    QString m_text;
    QList<qsizetype> m_ends;
    qsizetype m_used = 0;
};

// Reads the rows of a spreadsheet the catalogue can take cards from:
// - a CSV file: separator ";", "," or tab, found from the first row; fields
//   in double quotes may hold separators, line breaks and doubled quotes;
//   text in UTF-8 (with or without a byte-order mark), UTF-16 with a
//   byte-order mark, or Windows-1252, as Italian Excel writes it;
// - an HTML table, such as the program's own Catalogo_Libri.xls: the rows
//   and cells of the first table, with character entities decoded and markup
//   inside a cell dropped (a <br> becomes a line break).
// The file is read whole; rows are then handed out one at a time, so the
// text of a large file is never held decoded.
class CatalogueReader {
public:
    enum class Format { Csv, Html };
    enum class Encoding { Utf8, Utf16, Cp1252 };

    // Reads the file at `path`, a regular file only (a pipe or device would
    // block). False, with errorString(), when it cannot be read or is a
    // spreadsheet format of its own (a binary Excel workbook, an .xlsx or .ods).
    bool open(const QString& path);
    // The same for bytes already in memory.
    bool setData(QByteArray bytes);

    // The next row; false after the last one.
    bool next(SheetRow& row);

    // For a progress bar: the bytes passed so far, out of size().
    qint64 position() const { return m_pos; }
    qint64 size() const { return m_bytes.size(); }

    Format format() const { return m_format; }
    Encoding encoding() const { return m_encoding; }
    // The CSV separator found (';', ',' or '\t').
    char separator() const { return m_separator; }
    // How the file was read, in words for the user ("CSV, separatore ';', Windows-1252").
    QString formatDescription() const;
    QString errorString() const { return m_error; }

private:
    bool nextCsv(SheetRow& row);
    bool nextHtml(SheetRow& row);
    // Adds a cell to the row from the file's bytes; an HTML cell has its
    // character entities decoded.
    void appendCell(SheetRow& row, const char* data, qsizetype size, bool entities) const;

    QByteArray m_bytes;
    qsizetype m_pos = 0;
    int m_rows = 0;
    Format m_format = Format::Csv;
    Encoding m_encoding = Encoding::Utf8;
    char m_separator = ';';
    bool m_tableOpen = false;
    bool m_tableDone = false;
    QString m_error;
};

} // namespace scaffaro
