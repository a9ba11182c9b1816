/*
 * Loads the book archive into a table of texts with 23 columns, each described by one kGridColumns
 * entry. ArchiveGrid stores the cells row by row in one QList, so cell (c, r) sits at r × 23 + c,
 * and m_rows changes only once the list has really been resized. FillArchiveGrid opens the
 * archive, counts its records, sizes the grid once, then reads the records in order into their
 * rows. Memory and archive exceptions become FillOutcome values rather than leaving the function.
 */
#include "export/archive_grid.h"

#include "archive/book_archive.h"
#include "archive/short_text.h"

#include <algorithm>
#include <exception>
#include <new>

namespace scaffaro {

// The entry's place in the array is the column index that cell() and setCell() take, so entry 1
// describes column 1.
const std::array<GridColumn, kGridColumnCount> kGridColumns = {{
    {"colNum", "N.", 60, true, 0},
    {"colTitolo", "Titolo libro", 300, true, 350},
    {"colAutore", "Autore", 250, true, 250},
    {"colNazione", "Nazione", 250, true, 250},
    {"colAnno", "Anno pubblicazione", 180, true, 200},
    {"colEditore", "Casa editrice", 250, true, 250},
    {"colCitta", "Citt\u00e0 pubblicazione", 250, true, 250},
    {"colDewey", "Codice Dewey", 150, false, 200},
    {"colGenere", "Genere", 250, true, 250},
    {"colISBN", "ISBN", 180, true, 250},
    {"colLingua", "Lingua", 250, true, 250},
    {"colOriginale", "Titolo originale", 300, false, 350},
    {"colTraduttore", "Traduttore", 250, false, 250},
    {"colCollana", "Collana", 250, false, 350},
    {"colCuratore", "Curatore", 250, false, 250},
    {"colPosizione", "Posizione su scaffale", 250, false, 350},
    {"colEtichetta", "Codice su etichetta", 180, false, 250},
    {"colFormato", "Formato", 200, false, 250},
    {"colVolumi", "Volumi", 200, false, 250},
    {"colPagine", "Pagine", 150, false, 200},
    {"colPrezzo", "Prezzo", 150, false, 200},
    {"colGiudizio", "Giudizio", 300, false, 350},
    {"colNote", "Note", 300, false, 400},
}};

ArchiveGrid::ArchiveGrid()
{
    // An empty window still shows ten rows before any archive has been read.
    setRowCount(10);
}

bool ArchiveGrid::setRowCount(int rows)
{
    // A negative count is clamped to 0, so setRowCount(-5) empties the grid.
    rows = std::max(rows, 0);
    try {
        // The product is formed in qsizetype, not int: 100 rows need 100 × 23 = 2300 cells.
        m_cells.resize(qsizetype(rows) * kGridColumnCount);
    } catch (const std::bad_alloc&) {
        // The cells stay as they were, and so does the count that describes them.
        return false;
    }
    // This runs only after the resize has succeeded, so rowCount() always matches the cells held.
    m_rows = rows;
    return true;
}

// Returns Filled, TooLarge or ArchiveFailure, mapped from the path the reading takes.
FillOutcome FillArchiveGrid(ArchiveGrid& grid, const QString& archivePath)
{
    try {
        BookArchive archive(archivePath);
        archive.OpenArchive();
        const int count = archive.RecordCount();
        // Returns before setRowCount, so the grid keeps its earlier rows, such as the ten default
        // ones.
        if (count == 0) {
            archive.CloseArchive();
            return FillOutcome::Filled;
        }
        // The grid is sized once, from the count; records read later than that are held back by
        // the check below.
        if (!grid.setRowCount(count))
            return FillOutcome::TooLarge;
        while (!archive.AtEnd()) {
            int position = 0;
            const BookRecord record = archive.ReadNext(position);
            // The file may have grown since it was counted; the grid keeps its size.
            if (position > grid.rowCount())
                break;
            // Record position 1 goes to row 0, and its column 0 shows "1".
            const int row = position - 1;
            grid.setCell(0, row, QString::number(position));
            // Field f goes to column f + 1, so field 0 lands in column 1.
            for (int f = 0; f < kTextFieldCount; ++f) {
                const QString text = record.field(f);
                // Most fields need no trimming: keep the decoded text, not a copy.
                const bool blankEnd = !text.isEmpty() &&
                                      (text.front().unicode() <= 32 || text.back().unicode() <= 32);
                grid.setCell(f + 1, row, blankEnd ? TrimText(text) : text);
            }
        }
        archive.CloseArchive();
    } catch (const std::bad_alloc&) {
        return FillOutcome::TooLarge;
    } catch (const std::exception&) {
        // The window opens all the same with what was read.
        return FillOutcome::ArchiveFailure;
    }
    return FillOutcome::Filled;
}

} // namespace scaffaro
