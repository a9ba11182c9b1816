#include "search/search_copy.h"

#include "archive/book_archive.h"
#include "archive/short_text.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <new>
#include <span>
#include <thread>
#include <type_traits>

namespace scaffaro {

// A line being sorted: 32 ranks of its key from the present depth, as four
// numbers, and how many it has there (kChunk + 1: more follow).
struct SortItem {
    std::array<quint64, 4> chunk{};
    quint32 length = 0;
    quint32 entry = 0;
};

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

namespace {

constexpr std::array<Field, 4> kListFields = {Titolo, Autore, Editore, Anno};
// How wide each list field stands in a line (the year as long as it is).
constexpr std::array<size_t, 4> kListWidths = {kLineTitleWidth, kLineAuthorWidth,
                                               kLinePublisherWidth, 0};
constexpr size_t kLineFixedBytes = kLineYearAt;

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

constexpr size_t kChunk = 4 * sizeof(quint64);

bool sameChunk(const SortItem& a, const SortItem& b)
{
    return a.chunk == b.chunk && a.length == b.length;
}

// Writes the 32 ranks of an item's key from `depth` into it. `ranks(entry,
// depth, out)` writes them at `out` (0 past the key's end) and returns how
// many the key has from there.
template <typename Ranks> void takeChunk(SortItem& item, size_t depth, const Ranks& ranks)
{
    unsigned char bytes[kChunk] = {};
    const size_t left = ranks(item.entry, depth, bytes);
    for (size_t k = 0; k < 4; ++k)
        item.chunk[k] = qFromBigEndian<quint64>(bytes + 8 * k);
    item.length = quint32(std::min(left, kChunk + 1));
}

// The first 32 ranks of a key.
template <typename Ranks> SortItem firstChunk(quint32 entry, const Ranks& ranks)
{
    SortItem item;
    item.entry = entry;
    takeChunk(item, 0, ranks);
    return item;
}

// Room for `count` items in memory of its own (huge pages for a long list),
// each to be made by placeItem: the pages are first written where the items
// are taken, by the threads that take them.
std::span<SortItem> itemsIn(MappedBytes& store, size_t count)
{
    store.reserve(count * sizeof(SortItem));
    return {reinterpret_cast<SortItem*>(store.extend(count * sizeof(SortItem))), count};
}

void placeItem(SortItem* at, const SortItem& item)
{
    static_assert(std::is_trivially_destructible_v<SortItem>);
    new (at) SortItem(item);
}

// From this many lines on a sort takes a second thread, and from this many
// records on the copy is read by two.
constexpr size_t kSortAlone = 16384;
constexpr int kReadAlone = 16384;

// Runs `work(0)` and, on a second thread when `both`, `work(1)`; without
// `both` `work(1)` follows `work(0)`.
template <typename Work> void inTwo(bool both, const Work& work)
{
    if (!both) {
        work(0);
        work(1);
        return;
    }
    std::thread other([&] { work(1); });
    work(0);
    other.join();
}

template <typename Ranks>
void sortAlike(SortItem* begin, SortItem* end, size_t depth, const Ranks& ranks);

// Sorts keys equal in their first `depth` ranks, 32 ranks at a time: only the
// keys still equal go on to the next 32 (many lines share a title, which
// comparisons from the start would go over again and again).
template <typename Ranks>
void sortKeys(SortItem* begin, SortItem* end, size_t depth, const Ranks& ranks)
{
    // The lines of a run lie anywhere in the copy: each one's place is asked
    // for ahead of its turn, and then its bytes.
    const size_t n = size_t(end - begin);
    for (size_t i = 0; i < n; ++i) {
        if (i + 16 < n)
            ranks.prefetchPlace(begin[i + 16].entry);
        if (i + 8 < n)
            ranks.prefetchBytes(begin[i + 8].entry);
        takeChunk(begin[i], depth, ranks);
    }
    std::sort(begin, end);
    sortAlike(begin, end, depth, ranks);
}

// Sorts on the runs of [begin, end) (sorted by their chunks at `depth`) whose
// keys are alike there and go on past it.
template <typename Ranks>
void sortAlike(SortItem* begin, SortItem* end, size_t depth, const Ranks& ranks)
{
    for (auto run = begin; run != end;) {
        auto next = run + 1;
        while (next != end && sameChunk(*next, *run))
            ++next;
        if (next - run > 1 && run->length > kChunk)
            sortKeys(run, next, depth + kChunk, ranks);
        run = next;
    }
}

// The entries of `items` (their first chunks taken) in key order. A large
// list is cut in two by its first chunks and each side sorted by a thread.
template <typename Ranks>
std::vector<quint32> orderOf(std::span<SortItem> items, const Ranks& ranks)
{
    SortItem* const end = items.data() + items.size();
    SortItem* cut = end;
    if (items.size() >= kSortAlone) {
        // Split at the middle one of a sample, by first chunks alone (lines
        // alike there stay on one side, to be sorted on together), with no
        // second list: each side is then sorted by a thread of its own.
        std::vector<SortItem> sample;
        for (size_t i = 0; i < items.size(); i += items.size() / 255)
            sample.push_back(items[i]);
        std::nth_element(sample.begin(), sample.begin() + std::ptrdiff_t(sample.size() / 2),
                         sample.end());
        const SortItem pivot = sample[sample.size() / 2];
        cut = std::partition(items.data(), items.data() + items.size(), [&](const SortItem& item) {
            return item.chunk != pivot.chunk ? item.chunk < pivot.chunk
                                             : item.length < pivot.length;
        });
    }
    inTwo(cut != end, [&](int part) {
        SortItem* const from = part == 0 ? items.data() : cut;
        SortItem* const to = part == 0 ? cut : end;
        std::sort(from, to);
        sortAlike(from, to, 0, ranks);
    });
    std::vector<quint32> order(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        order[i] = items[i].entry;
    return order;
}

} // namespace

// The sort keys of the copy's lines, as the sort takes them.
struct SearchCopy::Keys {
    const SearchCopy& copy;

    size_t operator()(quint32 r, size_t depth, unsigned char* out) const
    {
        return copy.keyRanks(r, depth, out);
    }
    void prefetchPlace(quint32 r) const
    {
        __builtin_prefetch(copy.m_listAt.data() + r);
        __builtin_prefetch(copy.m_listLengths.data() + size_t(r) * 4);
    }
    void prefetchBytes(quint32 r) const
    {
        const char* at = copy.m_list.data() + copy.m_listAt[r];
        __builtin_prefetch(at);
        __builtin_prefetch(at + 64);
    }
};

std::shared_ptr<SearchCopy> SearchCopy::Read(BookArchive& archive)
{
    auto copy = std::make_shared<SearchCopy>();
    const int count = archive.RecordCount();
    // A large archive is read in two halves at once, each by a thread of its
    // own into a copy of its own, the second joined to the first at the end:
    // the bytes each thread reads stay in its own processor's cache.
    const int first = count >= kReadAlone ? count / 2 : count;
    copy->reserve(count);
    MappedBytes itemStore;
    const std::span<SortItem> items = itemsIn(itemStore, size_t(count));
    SearchCopy second;
    std::exception_ptr failure;
    std::thread other;
    if (first < count)
        other = std::thread([&] {
            try {
                second.reserve(count - first);
                second.readPart(archive, first + 1, count - first, items.data() + first);
            } catch (...) {
                failure = std::current_exception();
            }
        });
    try {
        copy->readPart(archive, 1, first, items.data());
    } catch (...) {
        if (other.joinable())
            other.join();
        throw;
    }
    if (other.joinable())
        other.join();
    if (failure)
        std::rethrow_exception(failure);
    for (size_t i = size_t(first); i < items.size(); ++i)
        items[i].entry += quint32(first);
    copy->join(std::move(second));
    copy->m_order = orderOf(items, Keys{*copy});
    return copy;
}

void SearchCopy::reserve(int count)
{
    // As much as the fields can hold: only the pages written are ever given
    // memory, and no column is copied as it grows.
    for (int i = 0; i < kFilterCount; ++i) {
        Column& column = m_columns[size_t(i)];
        column.folded.reserve(size_t(count) * size_t(kFields[kFilterFields[size_t(i)]].capacity));
        column.lengths.reserve(size_t(count));
    }
    size_t listCapacity = 0;
    for (Field field : kListFields)
        listCapacity += size_t(kFields[field].capacity);
    m_list.reserve(size_t(count) * listCapacity);
    // The small letters of the records with accents: a guess, grown past when
    // need be.
    m_lower.reserve(size_t(count) * 32);
    m_listAt.reserve(size_t(count) + 1);
    m_listLengths.reserve(size_t(count) * 4);
}

void SearchCopy::readPart(const BookArchive& archive, int first, int count, SortItem* items)
{
    const Keys ranks{*this};
    // A block small enough to stay in the cache while its records are taken.
    constexpr int kBlock = 64;
    std::vector<BookRecord> block(size_t(std::min(kBlock, count)));
    for (int done = 0; done < count;) {
        const int n = std::min(kBlock, count - done);
        archive.ReadRecordsAt(first + done, n, block.data());
        for (int k = 0; k < n; ++k) {
            add(block[size_t(k)], false);
            // Each line's first sort chunk is taken while its bytes are at hand.
            placeItem(items++, firstChunk(quint32(m_count - 1), ranks));
        }
        done += n;
    }
}

void SearchCopy::join(SearchCopy&& part)
{
    for (int i = 0; i < kFilterCount; ++i) {
        Column& column = m_columns[size_t(i)];
        Column& theirs = part.m_columns[size_t(i)];
        column.folded.take(std::move(theirs.folded));
        column.lengths.insert(column.lengths.end(), theirs.lengths.begin(), theirs.lengths.end());
    }
    for (const Accented& a : part.m_accented)
        m_accented.push_back({a.record + quint32(m_count), a.at + m_lower.size()});
    m_lower.take(std::move(part.m_lower));
    const size_t listAt = m_list.size();
    for (size_t k = 1; k < part.m_listAt.size(); ++k)
        m_listAt.push_back(part.m_listAt[k] + listAt);
    m_list.take(std::move(part.m_list));
    m_listLengths.insert(m_listLengths.end(), part.m_listLengths.begin(), part.m_listLengths.end());
    m_count += part.m_count;
}

namespace {

// The bytes whose small letter is more than its base (an accented letter, the
// typographic apostrophe): only records holding one keep their small letters.
const std::array<bool, 256>& accentedBytes()
{
    static const std::array<bool, 256> accented = [] {
        std::array<bool, 256> a{};
        for (size_t b = 0; b < 256; ++b)
            a[b] = kFoldLowerCp1252[b] != kFoldBaseCp1252[b];
        return a;
    }();
    return accented;
}

} // namespace

bool SearchCopy::keepLower(const BookRecord& record, size_t& at)
{
    const auto& accented = accentedBytes();
    bool differs = false;
    for (Field field : kFilterFields)
        for (const char c : record.storedBytes(field))
            differs = differs || accented[static_cast<unsigned char>(c)];
    if (!differs)
        return false;
    lowerAt(record, at);
    return true;
}

void SearchCopy::lowerAt(const BookRecord& record, size_t& at)
{
    at = m_lower.size();
    for (Field field : kFilterFields)
        for (const char c : record.storedBytes(field))
            m_lower.push_back(char(kFoldLowerCp1252[static_cast<unsigned char>(c)]));
}

void SearchCopy::add(const BookRecord& record, bool placeInOrder)
{
    const auto r = quint32(m_count);
    const auto& accented = accentedBytes();
    bool differs = false;
    for (int i = 0; i < kFilterCount; ++i) {
        const std::string_view bytes = record.storedBytes(kFilterFields[size_t(i)]);
        Column& column = m_columns[size_t(i)];
        char* folded = column.folded.extend(bytes.size());
        for (size_t k = 0; k < bytes.size(); ++k) {
            const auto b = static_cast<unsigned char>(bytes[k]);
            folded[k] = char(kFoldBaseCp1252[b]);
            differs |= accented[b];
        }
        column.lengths.push_back(quint8(bytes.size()));
    }
    if (differs) {
        size_t at = 0;
        lowerAt(record, at);
        m_accented.push_back({r, at});
    }
    for (Field field : kListFields) {
        const std::string_view bytes = record.trimmedBytes(field);
        m_list.append(bytes);
        m_listLengths.push_back(quint8(bytes.size()));
    }
    m_listAt.push_back(m_list.size());
    ++m_count;
    if (placeInOrder)
        place(r);
}

void SearchCopy::replace(quint32 r, const BookRecord& record)
{
    for (int i = 0; i < kFilterCount; ++i) {
        Column& column = m_columns[size_t(i)];
        size_t at = 0;
        for (quint32 k = 0; k < r; ++k)
            at += column.lengths[k];
        const std::string_view bytes = record.storedBytes(kFilterFields[size_t(i)]);
        std::string folded(bytes.size(), '\0');
        for (size_t k = 0; k < bytes.size(); ++k)
            folded[k] = char(kFoldBaseCp1252[static_cast<unsigned char>(bytes[k])]);
        column.folded.replace(at, column.lengths[r], folded);
        column.lengths[r] = quint8(bytes.size());
    }
    // The old small letters stay in m_lower unused until the copy is read again.
    const auto old = std::lower_bound(m_accented.begin(), m_accented.end(), r,
                                      [](const Accented& a, quint32 v) { return a.record < v; });
    if (old != m_accented.end() && old->record == r)
        m_accented.erase(old);
    size_t lowerAt = 0;
    if (keepLower(record, lowerAt)) {
        const auto where =
            std::lower_bound(m_accented.begin(), m_accented.end(), r,
                             [](const Accented& a, quint32 v) { return a.record < v; });
        m_accented.insert(where, {r, lowerAt});
    }

    std::string list;
    std::array<quint8, 4> lengths{};
    for (size_t i = 0; i < kListFields.size(); ++i) {
        const std::string_view bytes = record.trimmedBytes(kListFields[i]);
        list.append(bytes);
        lengths[i] = quint8(bytes.size());
    }
    const size_t was = m_listAt[r + 1] - m_listAt[r];
    m_list.replace(m_listAt[r], was, list);
    for (size_t k = r + 1; k < m_listAt.size(); ++k)
        m_listAt[k] = m_listAt[k] - was + list.size();
    std::copy(lengths.begin(), lengths.end(), m_listLengths.begin() + qsizetype(r) * 4);

    m_order.erase(std::find(m_order.begin(), m_order.end(), r));
    place(r);
}

void SearchCopy::truncate(int count)
{
    if (count >= m_count)
        return;
    for (Column& column : m_columns) {
        size_t at = 0;
        for (int k = 0; k < count; ++k)
            at += column.lengths[size_t(k)];
        column.folded.truncate(at);
        column.lengths.resize(size_t(count));
    }
    const auto kept = std::lower_bound(m_accented.begin(), m_accented.end(), quint32(count),
                                       [](const Accented& a, quint32 v) { return a.record < v; });
    m_accented.erase(kept, m_accented.end());
    m_list.truncate(m_listAt[size_t(count)]);
    m_listAt.resize(size_t(count) + 1);
    m_listLengths.resize(size_t(count) * 4);
    m_order.erase(std::remove_if(m_order.begin(), m_order.end(),
                                 [count](quint32 r) { return r >= quint32(count); }),
                  m_order.end());
    m_count = count;
}

const SearchCopy::Accented* SearchCopy::accented(quint32 r) const
{
    const auto it = std::lower_bound(m_accented.begin(), m_accented.end(), r,
                                     [](const Accented& a, quint32 v) { return a.record < v; });
    return it != m_accented.end() && it->record == r ? &*it : nullptr;
}

bool SearchCopy::checksHold(const FindKey::Form& form, int filter, quint32 r, size_t at) const
{
    // Only a record with accented letters can satisfy a check: in the others
    // every small letter is its base.
    const Accented* lower = accented(r);
    if (!lower)
        return false;
    size_t fieldAt = lower->at;
    for (int i = 0; i < filter; ++i)
        fieldAt += m_columns[size_t(i)].lengths[r];
    for (const FindKey::Check& check : form.checks)
        if (!FindKey::Holds(form, check,
                            static_cast<unsigned char>(m_lower[fieldAt + at + check.at])))
            return false;
    return true;
}

void SearchCopy::keepHits(int filter, const FindKey& key, std::vector<quint64>& hits) const
{
    const Column& column = m_columns[size_t(filter)];
    const auto holds = [&](quint32 r, std::string_view field) {
        for (const FindKey::Form& form : key.forms())
            for (size_t at = field.find(form.base); at != std::string_view::npos;
                 at = field.find(form.base, at + 1))
                if (form.checks.empty() || checksHold(form, filter, r, at))
                    return true;
        return false;
    };
    // The cursor walks the column to each marked record.
    quint32 next = 0;
    size_t offset = 0;
    for (size_t w = 0; w < hits.size(); ++w) {
        for (quint64 bits = hits[w]; bits != 0; bits &= bits - 1) {
            const auto r = quint32(w * 64 + size_t(std::countr_zero(bits)));
            for (; next < r; ++next)
                offset += column.lengths[next];
            const std::string_view field(column.folded.data() + offset, column.lengths[r]);
            if (!holds(r, field))
                hits[w] &= ~(quint64(1) << (r % 64));
        }
    }
}

void SearchCopy::markHits(int filter, const FindKey& key, std::vector<quint64>& hits,
                          quint32 records) const
{
    const Column& column = m_columns[size_t(filter)];
    const char* data = column.folded.data();
    size_t size = column.folded.size();
    if (records < quint32(m_count)) {
        size = 0;
        for (quint32 r = 0; r < records; ++r)
            size += column.lengths[r];
    }
    for (const FindKey::Form& form : key.forms()) {
        const size_t length = form.base.size();
        if (length == 0 || length > size)
            continue;
        // The cursor: record r spans [start, end) of the column.
        quint32 r = 0;
        size_t start = 0;
        size_t end = m_count > 0 ? column.lengths[0] : 0;
        size_t from = 0;
        while (from + length <= size) {
            const void* found = ::memmem(data + from, size - from, form.base.data(), length);
            if (!found)
                break;
            const size_t at = size_t(static_cast<const char*>(found) - data);
            while (end <= at) {
                start = end;
                end += column.lengths[++r];
            }
            if (at + length > end) { // runs into the next record
                from = end;
                continue;
            }
            const bool holds = form.checks.empty() || checksHold(form, filter, r, at - start);
            if (!holds) {
                from = at + 1;
                continue;
            }
            hits[r / 64] |= quint64(1) << (r % 64);
            from = end; // one hit is enough for a record
        }
    }
}

std::string_view SearchCopy::listField(quint32 r, int i) const
{
    size_t at = m_listAt[r];
    for (int k = 0; k < i; ++k)
        at += m_listLengths[size_t(r) * 4 + size_t(k)];
    return {m_list.data() + at, m_listLengths[size_t(r) * 4 + size_t(i)]};
}

char* SearchCopy::putLine(char* out, quint32 r) const
{
    return PutResultLine(out, listField(r, 0), listField(r, 1), listField(r, 2), listField(r, 3));
}

int SearchCopy::lineLength(quint32 r) const
{
    return int(kLineFixedBytes + m_listLengths[size_t(r) * 4 + 3]);
}

// The sort key of a record's line: its four fields as filled or cut in the
// line, each byte turned into its rank (the captions are the same in every
// line and stand at the same places, so they leave the order alone). Writes
// the ranks from `depth` on, 32 at most, into `out` (which holds zeros) and
// returns how many the key has from there.
size_t SearchCopy::keyRanks(quint32 r, size_t depth, unsigned char* out) const
{
    const auto& rank = sortRank();
    const char* bytes = m_list.data() + m_listAt[r];
    const quint8* lengths = m_listLengths.data() + size_t(r) * 4;
    const size_t end = depth + kChunk;
    size_t fieldStart = 0;
    for (size_t i = 0; i < 4 && fieldStart < end; ++i) {
        const size_t size = lengths[i];
        const size_t width = kListWidths[i] == 0 ? size : kListWidths[i];
        // The part of this field that falls within [depth, depth + 32): its
        // bytes, then the blanks that fill it to its width.
        const size_t from = std::max(depth, fieldStart);
        const size_t to = std::min(end, fieldStart + width);
        const size_t filled = std::min(to, fieldStart + size);
        size_t k = from;
        for (; k < filled; ++k)
            out[k - depth] = rank[static_cast<unsigned char>(bytes[k - fieldStart])];
        for (; k < to; ++k)
            out[k - depth] = rank[' '];
        bytes += size;
        fieldStart += width;
    }
    const size_t keyLength =
        kListWidths[0] + kListWidths[1] + kListWidths[2] + m_listLengths[size_t(r) * 4 + 3];
    return keyLength > depth ? keyLength - depth : 0;
}

void SearchCopy::sortAll()
{
    const Keys ranks{*this};
    MappedBytes itemStore;
    const std::span<SortItem> items = itemsIn(itemStore, size_t(m_count));
    for (size_t i = 0; i < items.size(); ++i)
        placeItem(&items[i], firstChunk(quint32(i), ranks));
    m_order = orderOf(items, ranks);
}

bool SearchCopy::before(quint32 a, quint32 b) const
{
    for (size_t depth = 0;; depth += kChunk) {
        unsigned char ka[kChunk] = {}, kb[kChunk] = {};
        const size_t la = keyRanks(a, depth, ka);
        const size_t lb = keyRanks(b, depth, kb);
        if (const int c = std::memcmp(ka, kb, kChunk); c != 0)
            return c < 0;
        // A key that ends here comes before a longer one with the same ranks.
        if (std::min(la, kChunk + 1) != std::min(lb, kChunk + 1))
            return la < lb;
        if (la <= kChunk)
            return a < b;
    }
}

void SearchCopy::place(quint32 r)
{
    const auto at = std::lower_bound(m_order.begin(), m_order.end(), r,
                                     [this](quint32 a, quint32 b) { return before(a, b); });
    m_order.insert(at, r);
}

} // namespace scaffaro
