// Any bytes as an archive, searched: the first bytes of the input, decoded as
// Windows-1252, become the filter texts; then the found lines are sorted,
// found again by key and each line is looked up in the archive as a
// double-click does. The list must hold exactly the cards a pass over the
// whole archive finds, also after a card of the program's own is appended.
#include "archive/book_archive.h"
#include "archive/short_text.h"
#include "common/find_next.h"
#include "fuzz_support.h"
#include "search/archive_search.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// The search's copy answers as a pass over the whole archive.
void checkAgainstPass(const QString& path, const scaffaro::SearchFilters& filters,
                      const scaffaro::ResultList& found)
{
    std::vector<int> listed, passed;
    for (int row = 0; row < found.count(); ++row)
        listed.push_back(found.position(row));
    std::sort(listed.begin(), listed.end());
    for (const scaffaro::ResultEntry& e : scaffaro::SearchArchive(path, filters))
        passed.push_back(e.position);
    if (listed != passed)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace scaffaro;
    static const QString folder = fuzz::ScratchFolder();
    const QString path = folder + kArchiveFileName;
    if (size < 1)
        return 0;

    // Byte 0: how many bytes of filter text follow; they are split over the filters.
    const size_t keyBytes = std::min<size_t>(data[0], size - 1);
    const QString keys = DecodeCp1252(reinterpret_cast<const char*>(data + 1), qsizetype(keyBytes));
    SearchFilters filters;
    for (int i = 0; i < kFilterCount && i * 4 < keys.size(); ++i)
        filters[size_t(i)] = keys.mid(i * 4, 4);
    fuzz::WriteFile(path, QByteArray(reinterpret_cast<const char*>(data + 1 + keyBytes),
                                     qsizetype(size - 1 - keyBytes)));
    try {
        const ResultList found = SearchResults(path, filters);
        QStringList lines;
        for (int row = 0; row < found.count(); ++row)
            lines << found.line(row);
        QString remembered;
        int selected = -1;
        for (int i = 0; i < 3; ++i)
            selected = FindNextInList(lines, keys.left(3), selected, remembered);
        for (int row = 0; row < found.count(); ++row)
            (void)FindChosenRecord(path, lines[row], found.position(row));
        checkAgainstPass(path, filters, found);
        // A card of the program's own: the copy follows it.
        {
            BookArchive archive(path);
            archive.OpenArchive();
            BookRecord card;
            card.setField(Titolo, keys);
            card.setField(Note, keys.right(5));
            archive.AppendRecord(card);
            archive.CloseArchive();
        }
        checkAgainstPass(path, filters, SearchResults(path, filters));
    } catch (const ArchiveError&) {
    }
    return 0;
}
