#pragma once

#include <QHash>
#include <QString>

#include <array>
#include <string_view>
#include <vector>

namespace scaffaro {

class BookRecord;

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
//
// A row filled from the archive keeps its 22 texts as the archive stores
// them, Windows-1252 bytes trimmed, one after another in large blocks; its
// number is its position. A text is decoded only when it is asked for (the
// grid control asks for the cells it paints), and the export copies the
// bytes as they are. Typed texts are kept aside and stand in for what lies
// beneath them.
class ArchiveGrid {
public:
    // A new grid has 10 empty rows.
    ArchiveGrid();
    ~ArchiveGrid();
    ArchiveGrid(const ArchiveGrid&) = delete;
    ArchiveGrid& operator=(const ArchiveGrid&) = delete;

    int rowCount() const { return int(m_rowAt.size()); }
    // Keeps the cells of the rows that remain; new rows are empty. False when
    // memory cannot hold that many rows: the grid then stays as it was.
    bool setRowCount(int rows);

    QString cell(int column, int row) const;
    void setCell(int column, int row, const QString& text);

    // What the export writes. The texts of a row as the archive stores them,
    // columns 1 to 22, trimmed Windows-1252 bytes (empty for a row not
    // filled); they point into the grid and last until it changes.
    using StoredRow = std::array<std::string_view, kGridColumnCount - 1>;
    void storedRow(int row, StoredRow& texts) const;
    // The text typed into a cell, which stands in for the stored one; null
    // when nothing was typed there.
    const QString* typedText(int column, int row) const;
    bool rowHasTypedText(int row) const;

    // Row `row` now shows the card `record` (its position is row + 1): its
    // 22 texts trimmed, anything typed into the row dropped.
    void storeRecord(int row, const BookRecord& record);

    // Gives back the blocks no row takes and the room left in the one being
    // written.
    void releaseSpare();

    // Memory held for the rows (their texts and where each row starts).
    qint64 heldBytes() const;

private:
    static constexpr quint32 kNoRow = 0xFFFFFFFF;
    static constexpr int kMaxRows = 100'000'000;
    static quint64 key(int column, int row) { return quint64(row) << 5 | quint64(column); }
    const unsigned char* rowBytes(int row) const;
    // A block with room for `bytes` more, and the row's place in it.
    void makeRoom(quint32 bytes);
    // Row `row` no longer uses the block it pointed into.
    void leave(quint32 at);
    // A block no row takes: kept for the next rows when whole, else given back.
    void retire(size_t slot);
    void freeBlock(size_t slot);

    // A block of texts; `rows` counts the rows whose texts are in it. One
    // that no row takes is kept for the next rows stored (a grid filled
    // again writes over the blocks of the rows already passed), until
    // releaseSpare.
    struct Block {
        unsigned char* data = nullptr;
        quint32 size = 0;
        quint32 rows = 0;
    };

    // Per row, where its texts start: block number in the high bits, offset
    // in the block in the low ones; kNoRow for a row not filled.
    std::vector<quint32> m_rowAt;
    std::vector<Block> m_blocks;
    std::vector<size_t> m_spare; // blocks of full size no row takes
    size_t m_current = 0;        // the block being written, when m_blockUsed < its size
    bool m_writing = false;      // there is such a block
    quint32 m_blockUsed = 0;     // bytes used in it
    QHash<quint64, QString> m_typed;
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
