#pragma once

#include <QList>
#include <QString>

#include <array>

namespace scaffaro {

// One column of the archive grid. Column 0 numbers the rows; columns 1 to 22
// hold the card's fields Titolo … Note in record order.
struct GridColumn {
    const char* name;   // the column's control name (colTitolo, …)
    const char* header; // UTF-8
    int gridWidth;      // pixels in the window's grid
    bool readOnly;      // true where the grid refuses typing
    int exportWidth;    // width of the spreadsheet's header cell (column 0 is not exported)
};

inline constexpr int kGridColumnCount = 23;
extern const std::array<GridColumn, kGridColumnCount> kGridColumns;

// The whole archive as a table of texts, one row per card in file order. It
// is what the export window shows and what the spreadsheet file is written
// from; typing into it never reaches the archive.
class ArchiveGrid {
public:
    // A new grid has 10 empty rows.
    ArchiveGrid();

    int rowCount() const { return m_rows; }
    // Keeps the cells of the rows that remain; new rows are empty. False when
    // memory cannot hold that many rows: the grid then stays as it was.
    bool setRowCount(int rows);

    const QString& cell(int column, int row) const { return m_cells[index(column, row)]; }
    void setCell(int column, int row, const QString& text) { m_cells[index(column, row)] = text; }

private:
    qsizetype index(int column, int row) const
    {
        return qsizetype(row) * kGridColumnCount + column;
    }

    int m_rows = 0;
    QList<QString> m_cells;
};

enum class FillOutcome {
    Filled,         // every card is in the grid (an empty archive leaves it as it was)
    ArchiveFailure, // the archive could not be opened or read to its end
    TooLarge        // memory cannot hold the archive's cards: the grid does not show them
};

// Fills the grid from the archive at `archivePath` in one sequential pass
// (creating an empty archive when none exists). Row p - 1 gets the number p
// and the card's 22 fields, trimmed. An empty archive leaves the grid as it
// was. A failure ends the filling: rows filled so far stay, the others keep
// what they held, and the grid stays consistent.
FillOutcome FillArchiveGrid(ArchiveGrid& grid, const QString& archivePath);

} // namespace scaffaro
