#include "catalogue/archive_grid.h"

#include "archive/book_archive.h"
#include "archive/book_record.h"
#include "archive/short_text.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <new>
#include <stdexcept>

namespace scaffaro {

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

namespace {

// A row's texts: three bytes marking the fields that are not empty, a
// length byte for each of those, then their texts one after another. A few
// kilobytes at most, so a row always fits in one block.
constexpr int kBlockBits = 20;
constexpr quint32 kBlockSize = 1u << kBlockBits; // 1 MiB
constexpr int kMaskBytes = 3;
static_assert(kTextFieldCount <= kMaskBytes * 8);

// Calls take(field, text) for the 22 texts of a stored row, in order.
template <typename Take> void forEachText(const unsigned char* row, Take take)
{
    const quint32 filled = row[0] | quint32(row[1]) << 8 | quint32(row[2]) << 16;
    const unsigned char* length = row + kMaskBytes;
    const auto* text = reinterpret_cast<const char*>(length + std::popcount(filled));
    for (int f = 0; f < kTextFieldCount; ++f) {
        if (filled & (1u << f)) {
            take(f, std::string_view(text, *length));
            text += *length++;
        } else {
            take(f, std::string_view());
        }
    }
}

} // namespace

ArchiveGrid::ArchiveGrid()
{
    setRowCount(10);
}

ArchiveGrid::~ArchiveGrid() = default;

bool ArchiveGrid::setRowCount(int rows)
{
    rows = std::max(rows, 0);
    // The old grid of texts gave up where memory could not hold its cells;
    // this one needs a few bytes a row, so it sets that limit itself: a
    // hundred million cards (a 315 GB archive) is beyond any catalogue it shows.
    if (rows > kMaxRows)
        return false;
    try {
        m_rowAt.resize(size_t(rows), kNoRow);
    } catch (const std::bad_alloc&) {
        // The rows stay as they were, and so does the count that describes them.
        return false;
    }
    if (!m_typed.isEmpty())
        m_typed.removeIf([rows](const auto& item) { return int(item.key() >> 5) >= rows; });
    if (rows == 0) {
        m_blocks.clear();
        m_blockUsed = 0;
        m_lastBlockSize = 0;
    }
    return true;
}

const unsigned char* ArchiveGrid::rowBytes(int row) const
{
    const quint32 at = m_rowAt[size_t(row)];
    if (at == kNoRow)
        return nullptr;
    return m_blocks[at >> kBlockBits].get() + (at & (kBlockSize - 1));
}

void ArchiveGrid::storedRow(int row, StoredRow& texts) const
{
    const unsigned char* head = rowBytes(row);
    if (!head) {
        texts.fill({});
        return;
    }
    forEachText(head, [&](int f, std::string_view text) { texts[size_t(f)] = text; });
}

const QString* ArchiveGrid::typedText(int column, int row) const
{
    if (m_typed.isEmpty())
        return nullptr;
    const auto it = m_typed.constFind(key(column, row));
    return it == m_typed.constEnd() ? nullptr : &*it;
}

bool ArchiveGrid::rowHasTypedText(int row) const
{
    if (m_typed.isEmpty())
        return false;
    for (int c = 0; c < kGridColumnCount; ++c)
        if (m_typed.contains(key(c, row)))
            return true;
    return false;
}

QString ArchiveGrid::cell(int column, int row) const
{
    if (const QString* typed = typedText(column, row))
        return *typed;
    const unsigned char* head = rowBytes(row);
    if (!head)
        return QString();
    if (column == 0)
        return QString::number(row + 1);
    std::string_view bytes;
    forEachText(head, [&](int f, std::string_view text) {
        if (f == column - 1)
            bytes = text;
    });
    return DecodeCp1252(bytes.data(), qsizetype(bytes.size()));
}

void ArchiveGrid::setCell(int column, int row, const QString& text)
{
    m_typed.insert(key(column, row), text);
}

void ArchiveGrid::storeRecord(int row, const BookRecord& record)
{
    // The trimmed texts first, to know the row's size.
    std::array<std::string_view, kTextFieldCount> texts;
    quint32 filled = 0;
    quint32 size = kMaskBytes;
    for (int f = 0; f < kTextFieldCount; ++f) {
        texts[size_t(f)] = record.trimmedBytes(f);
        if (!texts[size_t(f)].empty()) {
            filled |= 1u << f;
            size += 1 + quint32(texts[size_t(f)].size());
        }
    }
    if (m_blocks.empty() || m_blockUsed + size > m_lastBlockSize) {
        if (m_blocks.size() >= (size_t(1) << (32 - kBlockBits)) - 1)
            throw std::bad_alloc(); // more than the row places can address
        m_blocks.push_back(std::make_unique_for_overwrite<unsigned char[]>(kBlockSize));
        m_blockUsed = 0;
        m_lastBlockSize = kBlockSize;
    }
    unsigned char* at = m_blocks.back().get() + m_blockUsed;
    at[0] = static_cast<unsigned char>(filled);
    at[1] = static_cast<unsigned char>(filled >> 8);
    at[2] = static_cast<unsigned char>(filled >> 16);
    unsigned char* length = at + kMaskBytes;
    auto* out = reinterpret_cast<char*>(length + std::popcount(filled));
    for (const std::string_view text : texts) {
        if (text.empty())
            continue;
        *length++ = static_cast<unsigned char>(text.size());
        out = std::copy(text.begin(), text.end(), out);
    }
    m_rowAt[size_t(row)] = quint32(m_blocks.size() - 1) << kBlockBits | m_blockUsed;
    m_blockUsed += size;
    if (!m_typed.isEmpty())
        for (int c = 0; c < kGridColumnCount; ++c)
            m_typed.remove(key(c, row));
}

void ArchiveGrid::releaseSpare()
{
    if (m_blocks.empty() || m_blockUsed == m_lastBlockSize)
        return;
    auto fitted = std::make_unique_for_overwrite<unsigned char[]>(m_blockUsed);
    std::copy_n(m_blocks.back().get(), m_blockUsed, fitted.get());
    m_blocks.back() = std::move(fitted);
    m_lastBlockSize = m_blockUsed;
}

qint64 ArchiveGrid::heldBytes() const
{
    const qint64 blocks =
        m_blocks.empty() ? 0 : qint64(m_blocks.size() - 1) * kBlockSize + m_lastBlockSize;
    return blocks + qint64(m_rowAt.capacity() * sizeof(quint32));
}

FillOutcome FillArchiveGrid(ArchiveGrid& grid, const QString& archivePath)
{
    try {
        BookArchive archive(archivePath);
        archive.OpenArchive();
        const int count = archive.RecordCount();
        if (count == 0) {
            archive.CloseArchive();
            return FillOutcome::Filled;
        }
        if (!grid.setRowCount(count))
            return FillOutcome::TooLarge;
        while (!archive.AtEnd()) {
            int position = 0;
            const BookRecord& record = archive.ReadNextInPlace(position);
            // The file may have grown since it was counted; the grid keeps its size.
            if (position > grid.rowCount())
                break;
            grid.storeRecord(position - 1, record);
        }
        grid.releaseSpare();
        archive.CloseArchive();
    } catch (const std::bad_alloc&) {
        return FillOutcome::TooLarge;
    } catch (const ArchiveError&) {
        // The window opens all the same with what was read.
        return FillOutcome::ArchiveFailure;
    }
    return FillOutcome::Filled;
}

} // namespace scaffaro
