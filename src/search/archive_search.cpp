#include "search/archive_search.h"

#include "archive/book_archive.h"
#include "archive/short_text.h"

#include <algorithm>

namespace scaffaro {

const std::array<Field, kFilterCount> kFilterFields = {Titolo, Autore, Genere,    Anno,     Editore,
                                                       Dewey,  ISBN,   Etichetta, Curatore, Note};

namespace {

void foldLowerInPlace(QString& text)
{
    for (QChar& c : text)
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(c.unicode() + 32);
}

// The text cut or filled with blanks to exactly `width` characters.
void appendFixed(QString& out, const QString& text, int width)
{
    const int taken = std::min<int>(text.size(), width);
    out.append(QStringView(text).left(taken));
    out.append(QString(width - taken, u' '));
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
    QString line;
    line.reserve(164);
    appendFixed(line, TrimText(record.field(Titolo)), 55);
    line.append(QLatin1String("  Autore: "));
    appendFixed(line, TrimText(record.field(Autore)), 30);
    line.append(QLatin1String("  Editore: "));
    appendFixed(line, TrimText(record.field(Editore)), 30);
    line.append(QLatin1String("  Anno: "));
    line.append(TrimText(record.field(Anno)));
    return line;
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
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const ResultEntry& a, const ResultEntry& b) { return ResultLineLess(a.line, b.line); });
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
