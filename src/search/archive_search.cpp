#include "search/archive_search.h"

#include "archive/book_archive.h"
#include "archive/short_text.h"
#include "search/search_copy.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace scaffaro {

const std::array<Field, kFilterCount> kFilterFields = {Titolo, Autore, Genere,    Anno,     Editore,
                                                       Dewey,  ISBN,   Etichetta, Curatore, Note};

namespace {

// Appends bytes cut or filled with blanks to `width` characters (width < 0:
// as long as they are).
char* putField(char* out, std::string_view text, int width)
{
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

// A card's result line as Windows-1252 bytes, written at `out`; returns its end.
char* putResultLine(char* out, const BookRecord& record)
{
    return PutResultLine(out, record.trimmedBytes(Titolo), record.trimmedBytes(Autore),
                         record.trimmedBytes(Editore), record.trimmedBytes(Anno));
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

// The copy the last search read, and the identity of the archive it was read
// from; none while no copy can be trusted.
struct KeptCopy {
    FileIdentity identity;
    std::shared_ptr<SearchCopy> copy;
};

std::mutex& keptMutex()
{
    static std::mutex m;
    return m;
}

KeptCopy& kept()
{
    static KeptCopy k;
    return k;
}

int& wholeReads()
{
    static int reads = 0;
    return reads;
}

// The copy brought up to date after this program's own writes `chain`: the
// records they wrote read again, those they appended read and added, a cut
// back followed. Nothing when reading the archive again is the quicker way.
std::shared_ptr<SearchCopy> updated(std::shared_ptr<SearchCopy> copy,
                                    const std::vector<OwnWrite>& chain, BookArchive& archive)
{
    constexpr int kMostRewritten = 256;
    constexpr int kMostPlaced = 1024;
    const int count = archive.RecordCount();
    const int kept = std::min(copy->count(), count);
    std::vector<int> rewritten;
    for (const OwnWrite& write : chain) {
        for (int r = write.first; r <= std::min(write.last, kept); ++r) {
            rewritten.push_back(r);
            if (int(rewritten.size()) > kMostRewritten)
                return nullptr;
        }
    }
    std::sort(rewritten.begin(), rewritten.end());
    rewritten.erase(std::unique(rewritten.begin(), rewritten.end()), rewritten.end());
    // A list still shown holds the copy: it keeps its own.
    if (copy.use_count() > 2)
        copy = std::make_shared<SearchCopy>(*copy);
    copy->truncate(count);
    const bool many = int(rewritten.size()) + (count - kept) > kMostPlaced;
    for (int r : rewritten)
        copy->replace(quint32(r - 1), archive.ReadRecord(r));
    if (count > kept) {
        const BookRecord first = archive.ReadRecord(kept + 1);
        copy->append(first, !many);
        while (!archive.AtEnd()) {
            int position = 0;
            copy->append(archive.ReadNextInPlace(position), !many);
        }
    }
    if (many)
        copy->sortAll();
    return copy;
}

// The copy of the open archive: the kept one when the archive is still the
// one it was read from, or changed since only by this program's own writes.
std::shared_ptr<const SearchCopy> currentCopy(BookArchive& archive)
{
    const FileIdentity identity = archive.Identity();
    const qint64 takenAt = WallClockNs();
    const std::lock_guard guard(keptMutex());
    KeptCopy& k = kept();
    if (k.copy && k.identity == identity)
        return k.copy;
    if (k.copy) {
        if (const auto chain = OwnWritesBetween(k.identity, identity)) {
            if (auto copy = updated(k.copy, *chain, archive)) {
                k = {identity, copy};
                return copy;
            }
        }
    }
    k = {};
    auto copy = SearchCopy::Read(archive);
    ++wholeReads();
    // An archive written within the file system's last tick could be written
    // again without its identity changing: such a copy serves this search only.
    if (IdentitySettled(identity, takenAt))
        k = {identity, copy};
    return copy;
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

char* PutResultLine(char* out, std::string_view title, std::string_view author,
                    std::string_view publisher, std::string_view year)
{
    out = putField(out, title, kLineTitleWidth);
    out = putLiteral(out, kLineAuthorCaption);
    out = putField(out, author, kLineAuthorWidth);
    out = putLiteral(out, kLinePublisherCaption);
    out = putField(out, publisher, kLinePublisherWidth);
    out = putLiteral(out, kLineYearCaption);
    return putField(out, year, -1);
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

ResultList::ResultList(std::shared_ptr<const SearchCopy> copy, std::vector<quint32> rows)
    : m_copy(std::move(copy)), m_rows(std::move(rows))
{
    for (quint32 r : m_rows)
        m_longest = std::max(m_longest, m_copy->lineLength(r));
}

QString ResultList::line(int row) const
{
    char buffer[kMaxLineBytes];
    const char* end = m_copy->putLine(buffer, m_rows[size_t(row)]);
    return DecodeCp1252(buffer, qsizetype(end - buffer));
}

ResultList SearchResults(const QString& archivePath, const SearchFilters& filters,
                         const std::function<bool(int position)>& keep)
{
    std::vector<std::pair<int, FindKey>> active;
    for (int i = 0; i < kFilterCount; ++i)
        if (IsFilled(filters[size_t(i)]))
            active.emplace_back(i, FindKey(filters[size_t(i)]));
    std::shared_ptr<const SearchCopy> copy;
    {
        BookArchive archive(archivePath);
        archive.OpenArchive();
        copy = currentCopy(archive);
        archive.CloseArchive();
    }
    const std::vector<quint32>& order = copy->order();
    std::vector<quint32> rows;
    if (active.empty() && !keep) {
        rows = order;
    } else {
        // The filter that hits fewest of the first cards marks its records
        // over its whole column; each other filter looks only at the records
        // still marked.
        const size_t words = (size_t(copy->count()) + 63) / 64;
        if (active.size() > 1) {
            constexpr quint32 kSample = 4096;
            std::vector<quint64> sample(kSample / 64);
            size_t fewest = SIZE_MAX;
            for (size_t i = 0; i < active.size(); ++i) {
                std::fill(sample.begin(), sample.end(), 0);
                copy->markHits(active[i].first, active[i].second, sample,
                               std::min(kSample, quint32(copy->count())));
                size_t hit = 0;
                for (quint64 w : sample)
                    hit += size_t(std::popcount(w));
                if (hit < fewest) {
                    fewest = hit;
                    std::swap(active[0], active[i]);
                }
            }
        }
        std::vector<quint64> all(words, active.empty() ? ~quint64(0) : 0);
        for (size_t i = 0; i < active.size(); ++i) {
            if (i == 0)
                copy->markHits(active[i].first, active[i].second, all);
            else
                copy->keepHits(active[i].first, active[i].second, all);
        }
        for (quint32 r : order)
            if ((all[r / 64] >> (r % 64) & 1) && (!keep || keep(int(r) + 1)))
                rows.push_back(r);
    }
    return ResultList(std::move(copy), std::move(rows));
}

int SearchCopyReads()
{
    const std::lock_guard guard(keptMutex());
    return wholeReads();
}

void ForgetSearchCopy()
{
    const std::lock_guard guard(keptMutex());
    kept() = {};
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
