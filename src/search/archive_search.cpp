#include "search/archive_search.h"

#include "archive/book_archive.h"
#include "archive/short_text.h"

#include <algorithm>
#include <string_view>

namespace scaffaro {

const std::array<Field, kFilterCount> kFilterFields = {Titolo, Autore, Genere,    Anno,     Editore,
                                                       Dewey,  ISBN,   Etichetta, Curatore, Note};

constexpr std::array<unsigned char, 256> kFoldLowerCp1252 = [] {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = static_cast<unsigned char>(b);
    for (int b = 'A'; b <= 'Z'; ++b)
        t[b] = static_cast<unsigned char>(b + 0x20);
    // À … Þ to à … þ; 0xD7 is "×", whose place among the small letters "÷" holds.
    for (int b = 0xC0; b <= 0xDE; ++b)
        if (b != 0xD7)
            t[b] = static_cast<unsigned char>(b + 0x20);
    t[0x8A] = 0x9A; // Š š
    t[0x8C] = 0x9C; // Œ œ
    t[0x8E] = 0x9E; // Ž ž
    t[0x9F] = 0xFF; // Ÿ ÿ
    return t;
}();

namespace {

// kFoldLowerCp1252 for characters: every capital the code page holds is below
// U+0180, so a table of that many characters covers them.
constexpr char16_t kFoldedRange = 0x180;

const std::array<char16_t, kFoldedRange>& characterFold()
{
    static const std::array<char16_t, kFoldedRange> table = [] {
        std::array<char16_t, kFoldedRange> t{};
        for (char16_t c = 0; c < kFoldedRange; ++c)
            t[c] = c;
        for (int b = 0; b < 256; ++b) {
            if (kFoldLowerCp1252[b] == b)
                continue;
            const char capital = char(b);
            const char small = char(kFoldLowerCp1252[b]);
            t[DecodeCp1252(&capital, 1).at(0).unicode()] = DecodeCp1252(&small, 1).at(0).unicode();
        }
        return t;
    }();
    return table;
}

void foldLowerInPlace(QString& text)
{
    const auto& fold = characterFold();
    for (QChar& c : text)
        if (c.unicode() < kFoldedRange)
            c = QChar(fold[c.unicode()]);
}

// Windows-1252 byte to character, taken once from the archive's own codec.
const std::array<char16_t, 256>& decodeTable()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            t[b] = DecodeCp1252(&byte, 1).at(0).unicode();
        }
        return t;
    }();
    return table;
}

// Appends the stored text of a field, trimmed, cut or filled with blanks to
// `width` characters (width < 0: as long as it is). Codes up to 32 are the
// same bytes in Windows-1252, so trimming the bytes trims the text.
char16_t* putField(char16_t* out, const BookRecord& record, Field field, int width)
{
    const FieldInfo& info = kFields[field];
    const auto* text = reinterpret_cast<const unsigned char*>(record.data() + info.offset);
    const unsigned char* begin = text + 1;
    const unsigned char* end = begin + std::min<int>(text[0], info.capacity);
    while (begin < end && *begin <= 32)
        ++begin;
    while (end > begin && end[-1] <= 32)
        --end;
    if (width >= 0 && end - begin > width)
        end = begin + width;
    const auto& table = decodeTable();
    for (const unsigned char* b = begin; b < end; ++b)
        *out++ = table[*b];
    for (auto n = width - (end - begin); n > 0; --n)
        *out++ = u' ';
    return out;
}

char16_t* putLiteral(char16_t* out, std::u16string_view text)
{
    return std::copy(text.begin(), text.end(), out);
}

struct ActiveFilter {
    Field field;
    QString key;
};

} // namespace

QString FoldLower(QStringView text)
{
    QString out = text.toString();
    foldLowerInPlace(out);
    return out;
}

QString FoldUpper(QStringView text)
{
    QString out = text.toString();
    for (QChar& c : out)
        if (c.unicode() >= u'a' && c.unicode() <= u'z')
            c = QChar(c.unicode() - 32);
    return out;
}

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
    // One allocation per line: a search without filters builds one per card.
    char16_t buffer[55 + 10 + 30 + 11 + 30 + 8 + 255];
    char16_t* out = putField(buffer, record, Titolo, 55);
    out = putLiteral(out, u"  Autore: ");
    out = putField(out, record, Autore, 30);
    out = putLiteral(out, u"  Editore: ");
    out = putField(out, record, Editore, 30);
    out = putLiteral(out, u"  Anno: ");
    out = putField(out, record, Anno, -1);
    return QString(reinterpret_cast<const QChar*>(buffer), out - buffer);
}

std::vector<ResultEntry> SearchArchive(const QString& archivePath, const SearchFilters& filters)
{
    std::vector<ActiveFilter> active;
    for (int i = 0; i < kFilterCount; ++i)
        if (IsFilled(filters[i]))
            active.push_back({kFilterFields[i], FoldLower(filters[i])});

    std::vector<ResultEntry> found;
    BookArchive archive(archivePath);
    archive.OpenArchive();
    found.reserve(active.empty() ? archive.RecordCount() : 0);
    QString field;
    while (!archive.AtEnd()) {
        int position = 0;
        const BookRecord record = archive.ReadNext(position);
        const bool listed = std::all_of(active.begin(), active.end(), [&](const ActiveFilter& f) {
            field = record.field(f.field);
            foldLowerInPlace(field);
            return field.contains(f.key);
        });
        if (listed)
            found.push_back({FormatResultLine(record), position});
    }
    archive.CloseArchive();
    return found;
}

bool ResultLineLess(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x -= 32;
        if (y >= u'a' && y <= u'z')
            y -= 32;
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

void SortResultEntries(std::vector<ResultEntry>& entries)
{
    // Folding once per line, not once per comparison, keeps 100,000 lines fast.
    struct Keyed {
        QString key;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        keyed.push_back({FoldUpper(entries[i].line), qsizetype(i)});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    std::vector<ResultEntry> sorted;
    sorted.reserve(entries.size());
    for (const Keyed& k : keyed)
        sorted.push_back(std::move(entries[k.index]));
    entries = std::move(sorted);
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
