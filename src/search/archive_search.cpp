#include "search/archive_search.h"

#include "archive/book_archive.h"
#include "archive/short_text.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace scaffaro {

const std::array<Field, kFilterCount> kFilterFields = {Titolo, Autore, Genere,    Anno,     Editore,
                                                       Dewey,  ISBN,   Etichetta, Curatore, Note};

namespace {

// Appends the stored bytes of a field, trimmed, cut or filled with blanks to
// `width` characters (width < 0: as long as it is).
char* putField(char* out, const BookRecord& record, Field field, int width)
{
    const std::string_view text = record.trimmedBytes(field);
    const size_t kept = width < 0 ? text.size() : std::min(text.size(), size_t(width));
    out = std::copy_n(text.data(), kept, out);
    for (auto n = width - qsizetype(kept); n > 0; --n)
        *out++ = ' ';
    return out;
}

char* putLiteral(char* out, std::string_view text)
{
    return std::copy(text.begin(), text.end(), out);
}

// Where each field of a line starts: after the columns and captions before it.
constexpr size_t kLineAuthorAt = kLineTitleWidth + kLineAuthorCaption.size();
constexpr size_t kLinePublisherAt = kLineAuthorAt + kLineAuthorWidth + kLinePublisherCaption.size();
constexpr size_t kLineYearAt = kLinePublisherAt + kLinePublisherWidth + kLineYearCaption.size();
// The longest line: a year takes a whole ShortText at most.
constexpr size_t kMaxLineBytes = kLineYearAt + 255;

// A card's result line as Windows-1252 bytes, written at `out`; returns its end.
char* putResultLine(char* out, const BookRecord& record)
{
    out = putField(out, record, Titolo, kLineTitleWidth);
    out = putLiteral(out, kLineAuthorCaption);
    out = putField(out, record, Autore, kLineAuthorWidth);
    out = putLiteral(out, kLinePublisherCaption);
    out = putField(out, record, Editore, kLinePublisherWidth);
    out = putLiteral(out, kLineYearCaption);
    return putField(out, record, Anno, -1);
}

// A filled filter: its key as typed, looked for in the stored bytes.
struct ByteFilter {
    Field field;
    FindKey key;
};

bool hits(const BookRecord& record, const ByteFilter& filter)
{
    return filter.key.foundIn(record.storedBytes(filter.field));
}

// One pass over the archive: `listed` is called with each card every filled
// filter hits, in archive order, after `count` with the number of records.
template <typename Count, typename Listed>
void searchPass(const QString& archivePath, const SearchFilters& filters, Count count,
                Listed listed)
{
    std::vector<ByteFilter> active;
    for (int i = 0; i < kFilterCount; ++i)
        if (IsFilled(filters[i]))
            active.push_back({kFilterFields[i], FindKey(filters[i])});
    BookArchive archive(archivePath);
    archive.OpenArchive();
    count(active.empty() ? archive.RecordCount() : 0);
    while (!archive.AtEnd()) {
        int position = 0;
        const BookRecord& record = archive.ReadNextInPlace(position);
        if (std::all_of(active.begin(), active.end(),
                        [&](const ByteFilter& f) { return hits(record, f); }))
            listed(record, position);
    }
    archive.CloseArchive();
}

// The list's order over bytes: each byte's rank among the characters of the
// code page once a–z became A–Z, so comparing ranks compares the characters.
const std::array<unsigned char, 256>& sortRank()
{
    static const std::array<unsigned char, 256> rank = [] {
        std::array<char16_t, 256> folded{};
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            char16_t u = DecodeCp1252(&byte, 1).at(0).unicode();
            if (u >= u'a' && u <= u'z')
                u -= 32;
            folded[size_t(b)] = u;
        }
        std::array<char16_t, 256> sorted = folded;
        std::sort(sorted.begin(), sorted.end());
        std::array<unsigned char, 256> r{};
        for (int b = 0; b < 256; ++b)
            r[size_t(b)] = static_cast<unsigned char>(
                std::lower_bound(sorted.begin(), sorted.end(), folded[size_t(b)]) - sorted.begin());
        return r;
    }();
    return rank;
}

// The captions are the same in every line and stand at the same places, so
// the order of lines is the order of their four fields as filled or cut: the
// sort key of a line is those fields, each byte turned into its rank.
constexpr size_t kLiteralBytes =
    kLineAuthorCaption.size() + kLinePublisherCaption.size() + kLineYearCaption.size();

void putSortKey(std::vector<unsigned char>& keys, std::string_view line)
{
    const auto& rank = sortRank();
    const size_t at = keys.size();
    keys.resize(at + line.size() - kLiteralBytes);
    unsigned char* out = keys.data() + at;
    const auto put = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            *out++ = rank[static_cast<unsigned char>(line[i])];
    };
    put(0, kLineTitleWidth);
    put(kLineAuthorAt, kLineAuthorAt + kLineAuthorWidth);
    put(kLinePublisherAt, kLinePublisherAt + kLinePublisherWidth);
    put(kLineYearAt, line.size());
}

// A line being sorted: 32 ranks of its key from the present depth, as four
// numbers, and how many it has there (kChunk + 1: more follow).
struct SortItem {
    std::array<quint64, 4> chunk{};
    quint32 length = 0;
    quint32 entry = 0;
};
constexpr size_t kChunk = 4 * sizeof(quint64);

bool operator<(const SortItem& a, const SortItem& b)
{
    for (size_t k = 0; k < 4; ++k)
        if (a.chunk[k] != b.chunk[k])
            return a.chunk[k] < b.chunk[k];
    // A key that ends here comes before a longer one with the same ranks
    // (the missing ranks count as the lowest, 0, and then the length decides).
    if (a.length != b.length)
        return a.length < b.length;
    return a.entry < b.entry;
}

bool sameChunk(const SortItem& a, const SortItem& b)
{
    return a.chunk == b.chunk && a.length == b.length;
}

// Sorts lines whose keys are equal in their first `depth` ranks, 32 ranks at
// a time: only the lines still equal go on to the next 32 (many lines share a
// title, which comparisons from the start would go over again and again).
void sortLines(std::vector<SortItem>::iterator begin, std::vector<SortItem>::iterator end,
               size_t depth, const std::vector<unsigned char>& keys,
               const std::vector<size_t>& starts)
{
    for (auto it = begin; it != end; ++it) {
        const size_t first = starts[it->entry] - kLiteralBytes * it->entry;
        const size_t length = starts[it->entry + 1] - starts[it->entry] - kLiteralBytes;
        const size_t left = length > depth ? length - depth : 0;
        unsigned char bytes[kChunk] = {};
        std::copy_n(keys.data() + first + depth, std::min(left, kChunk), bytes);
        for (size_t k = 0; k < 4; ++k)
            it->chunk[k] = qFromBigEndian<quint64>(bytes + 8 * k);
        it->length = quint32(std::min(left, kChunk + 1));
    }
    std::sort(begin, end);
    for (auto run = begin; run != end;) {
        auto next = run + 1;
        while (next != end && sameChunk(*next, *run))
            ++next;
        if (next - run > 1 && run->length > kChunk)
            sortLines(run, next, depth + kChunk, keys, starts);
        run = next;
    }
}

} // namespace

bool IsFilled(const QString& filter)
{
    return !TrimText(filter).isEmpty();
}

int FilledFilterCount(const SearchFilters& filters)
{
    return int(std::count_if(filters.begin(), filters.end(), IsFilled));
}

QString FormatResultLine(const BookRecord& record)
{
    char buffer[kMaxLineBytes];
    return DecodeCp1252(buffer, putResultLine(buffer, record) - buffer);
}

std::vector<ResultEntry> SearchArchive(const QString& archivePath, const SearchFilters& filters)
{
    std::vector<ResultEntry> found;
    searchPass(
        archivePath, filters, [&](int count) { found.reserve(size_t(count)); },
        [&](const BookRecord& record, int position) {
            found.push_back({FormatResultLine(record), position});
        });
    return found;
}

QString ResultList::line(int row) const
{
    const std::string_view text = bytes(m_order[size_t(row)]);
    return DecodeCp1252(text.data(), qsizetype(text.size()));
}

ResultList SearchResults(const QString& archivePath, const SearchFilters& filters,
                         const std::function<bool(int position)>& keep)
{
    ResultList list;
    std::vector<unsigned char> keys;
    searchPass(
        archivePath, filters,
        [&](int count) {
            // A line is about 150 bytes: one allocation for the lot.
            list.m_bytes.reserve(size_t(count) * 160);
            list.m_starts.reserve(size_t(count) + 1);
            list.m_positions.reserve(size_t(count));
            keys.reserve(size_t(count) * 130);
        },
        [&](const BookRecord& record, int position) {
            if (keep && !keep(position))
                return;
            char line[kMaxLineBytes];
            const char* end = putResultLine(line, record);
            list.m_bytes.insert(list.m_bytes.end(), static_cast<const char*>(line), end);
            list.m_starts.push_back(list.m_bytes.size());
            list.m_positions.push_back(position);
            list.m_longest = std::max(list.m_longest, int(end - line));
            putSortKey(keys, std::string_view(line, size_t(end - line)));
        });

    // The order: keys sorted 32 ranks at a time (sortLines); equal lines
    // keep their archive order.
    std::vector<SortItem> items(list.m_positions.size());
    for (size_t i = 0; i < items.size(); ++i)
        items[i].entry = quint32(i);
    sortLines(items.begin(), items.end(), 0, keys, list.m_starts);
    list.m_order.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        list.m_order[i] = items[i].entry;
    return list;
}

std::vector<FoundRecord> FindRecordByLine(const QString& archivePath, const QString& line)
{
    const QString chosen = TrimText(line);
    std::vector<FoundRecord> equal;
    BookArchive archive(archivePath);
    archive.OpenArchive();
    while (!archive.AtEnd()) {
        int position = 0;
        BookRecord record = archive.ReadNext(position);
        if (TrimText(FormatResultLine(record)) == chosen)
            equal.push_back({std::move(record), position});
    }
    archive.CloseArchive();
    return equal;
}

std::optional<FoundRecord> FindChosenRecord(const QString& archivePath, const QString& line,
                                            int rememberedPosition)
{
    std::vector<FoundRecord> equal = FindRecordByLine(archivePath, line);
    if (equal.empty())
        return std::nullopt;
    for (FoundRecord& r : equal)
        if (r.position == rememberedPosition)
            return std::move(r);
    return std::move(equal.back());
}

} // namespace scaffaro
