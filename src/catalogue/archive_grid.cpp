#include "catalogue/archive_grid.h"

#include "archive/book_archive.h"
#include "archive/book_record.h"
#include "archive/short_text.h"
#include "common/mapped_bytes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

#include <sys/mman.h>
#include <unistd.h>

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
constexpr int kBlockBits = 21;
constexpr quint32 kBlockSize = 1u << kBlockBits; // 2 MiB, one huge page
constexpr size_t kMaxBlocks = (size_t(1) << (32 - kBlockBits)) - 1;
constexpr int kMaskBytes = 3;
static_assert(kTextFieldCount <= kMaskBytes * 8);
// Texts are copied 16 bytes at a time, so the last may run this far past
// the row's end.
constexpr quint32 kSlack = 16;

quint32 pageSize()
{
    static const quint32 size = quint32(::sysconf(_SC_PAGESIZE));
    return size;
}

// A fresh block in a huge page where the system gives them: filling it then
// takes one page fault where 4 KiB pages take 512, which is most of the time
// a fill spends beyond the read itself.
unsigned char* mapBlock()
{
    return reinterpret_cast<unsigned char*>(MapHugePages(kBlockSize));
}

// Copies a card's text 16 bytes at a time, which spares most texts (a few
// bytes each) a call: reads at most 15 bytes past its end while they are in
// the record, and writes as many past `out`.
char* copyText(char* out, std::string_view text, const char* recordEnd)
{
    const size_t n = text.size();
    const char* from = text.data();
    if (from + ((n + 15) & ~size_t(15)) <= recordEnd) {
        for (size_t i = 0; i < n; i += 16)
            std::memcpy(out + i, from + i, 16);
    } else {
        std::memcpy(out, from, n);
    }
    return out + n;
}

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

ArchiveGrid::~ArchiveGrid()
{
    for (size_t slot = 0; slot < m_blocks.size(); ++slot)
        freeBlock(slot);
}

void ArchiveGrid::freeBlock(size_t slot)
{
    Block& block = m_blocks[slot];
    if (!block.data)
        return;
    ::munmap(block.data, block.size);
    block = Block();
}

bool ArchiveGrid::setRowCount(int rows)
{
    rows = std::max(rows, 0);
    // The old grid of texts gave up where memory could not hold its cells;
    // this one needs a few bytes a row, so it sets that limit itself: a
    // hundred million cards (a 315 GB archive) is beyond any catalogue it shows.
    if (rows > kMaxRows)
        return false;
    if (rows == 0) {
        for (size_t slot = 0; slot < m_blocks.size(); ++slot)
            freeBlock(slot);
        m_blocks.clear();
        m_spare.clear();
        m_writing = false;
        m_blockUsed = 0;
    } else {
        for (size_t row = size_t(rows); row < m_rowAt.size(); ++row)
            if (m_rowAt[row] != kNoRow)
                leave(m_rowAt[row]);
    }
    try {
        m_rowAt.resize(size_t(rows), kNoRow);
    } catch (const std::bad_alloc&) {
        // The rows stay as they were, and so does the count that describes them.
        return false;
    }
    if (!m_typed.isEmpty())
        m_typed.removeIf([rows](const auto& item) { return int(item.key() >> 5) >= rows; });
    return true;
}

void ArchiveGrid::leave(quint32 at)
{
    const size_t slot = at >> kBlockBits;
    if (--m_blocks[slot].rows > 0 || (m_writing && slot == m_current))
        return;
    retire(slot);
}

void ArchiveGrid::retire(size_t slot)
{
    if (m_blocks[slot].size == kBlockSize)
        m_spare.push_back(slot);
    else
        freeBlock(slot);
}

void ArchiveGrid::makeRoom(quint32 bytes)
{
    if (m_writing && m_blockUsed + bytes + kSlack <= m_blocks[m_current].size)
        return;
    if (m_writing && m_blocks[m_current].rows == 0) {
        m_writing = false;
        retire(m_current);
    }
    size_t slot = 0;
    if (!m_spare.empty()) {
        // Written over: its rows have all been stored again elsewhere.
        slot = m_spare.back();
        m_spare.pop_back();
    } else {
        // A place whose block was given back, else a new one; the spare list
        // gets room for it now, so that a row leaving a block never needs memory.
        slot = size_t(
            std::find_if(m_blocks.begin(), m_blocks.end(), [](const Block& b) { return !b.data; }) -
            m_blocks.begin());
        if (slot == m_blocks.size()) {
            if (m_blocks.size() >= kMaxBlocks)
                throw std::bad_alloc(); // more than the row places can address
            m_spare.reserve(m_blocks.size() + 1);
            m_blocks.reserve(m_blocks.size() + 1);
        }
        unsigned char* data = mapBlock();
        if (slot == m_blocks.size())
            m_blocks.emplace_back();
        m_blocks[slot] = {data, kBlockSize, 0};
    }
    m_current = slot;
    m_writing = true;
    m_blockUsed = 0;
}

const unsigned char* ArchiveGrid::rowBytes(int row) const
{
    const quint32 at = m_rowAt[size_t(row)];
    if (at == kNoRow)
        return nullptr;
    return m_blocks[at >> kBlockBits].data + (at & (kBlockSize - 1));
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
    makeRoom(size);
    Block& block = m_blocks[m_current];
    unsigned char* at = block.data + m_blockUsed;
    at[0] = static_cast<unsigned char>(filled);
    at[1] = static_cast<unsigned char>(filled >> 8);
    at[2] = static_cast<unsigned char>(filled >> 16);
    unsigned char* length = at + kMaskBytes;
    auto* out = reinterpret_cast<char*>(length + std::popcount(filled));
    const char* recordEnd = record.data() + kRecordSize;
    for (const std::string_view text : texts) {
        if (text.empty())
            continue;
        *length++ = static_cast<unsigned char>(text.size());
        out = copyText(out, text, recordEnd);
    }
    const quint32 old = m_rowAt[size_t(row)];
    m_rowAt[size_t(row)] = quint32(m_current) << kBlockBits | m_blockUsed;
    ++block.rows;
    m_blockUsed += size;
    if (old != kNoRow)
        leave(old);
    if (!m_typed.isEmpty())
        for (int c = 0; c < kGridColumnCount; ++c)
            m_typed.remove(key(c, row));
}

void ArchiveGrid::releaseSpare()
{
    for (const size_t slot : m_spare)
        freeBlock(slot);
    m_spare.clear();
    if (!m_writing)
        return;
    Block& block = m_blocks[m_current];
    if (block.rows == 0) {
        m_writing = false;
        freeBlock(m_current);
        return;
    }
    // The pages past the last row go back, without moving the rows; rows
    // stored later go to another block, so this one goes as soon as its rows do.
    m_writing = false;
    const quint32 page = pageSize();
    const quint32 kept = (m_blockUsed + page - 1) / page * page;
    if (kept < block.size) {
        ::munmap(block.data + kept, block.size - kept);
        block.size = kept;
    }
}

qint64 ArchiveGrid::heldBytes() const
{
    qint64 blocks = 0;
    for (const Block& block : m_blocks)
        blocks += block.size;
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
