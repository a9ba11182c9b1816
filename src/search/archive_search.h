#pragma once

#include "archive/book_record.h"
#include "common/line_source.h"
#include "common/text_fold.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace scaffaro {

// The search window's ten filters, in the order Enter walks through them,
// and the record field each one searches.
inline constexpr int kFilterCount = 10;
extern const std::array<Field, kFilterCount> kFilterFields;
using SearchFilters = std::array<QString, kFilterCount>;

// One listed card: its result line and the record it was built from.
struct ResultEntry {
    QString line;
    int position = 0;
};

// One record of the archive with its RecordPosition.
struct FoundRecord {
    BookRecord record;
    int position = 0;
};

// A filter takes part only when it holds more than blanks and control codes.
bool IsFilled(const QString& filter);
int FilledFilterCount(const SearchFilters& filters);

// The fixed-layout line of a card, its fields trimmed: the title filled with
// blanks or cut to its width, the author's caption, the author, the
// publisher's caption, the publisher, the year's caption and the year uncut.
inline constexpr int kLineTitleWidth = 55;
inline constexpr std::string_view kLineAuthorCaption = "  Autore: ";
inline constexpr int kLineAuthorWidth = 30;
inline constexpr std::string_view kLinePublisherCaption = "  Editore: ";
inline constexpr int kLinePublisherWidth = 30;
inline constexpr std::string_view kLineYearCaption = "  Anno: ";
QString FormatResultLine(const BookRecord& record);
// The same line as Windows-1252 bytes, from the four fields' trimmed bytes,
// written at `out`; returns its end. A line is kMaxLineBytes at most.
char* PutResultLine(char* out, std::string_view title, std::string_view author,
                    std::string_view publisher, std::string_view year);
inline constexpr size_t kLineYearAt = kLineTitleWidth + kLineAuthorCaption.size() +
                                      kLineAuthorWidth + kLinePublisherCaption.size() +
                                      kLinePublisherWidth + kLineYearCaption.size();
inline constexpr size_t kMaxLineBytes = kLineYearAt + 255;

// Reads the whole archive once and lists, in archive order, every card that
// all filled filters hit (every card when none is filled). A filter hits when
// its text, as typed, is found in its field untrimmed as FindKey finds it
// (case and the accents the key leaves out do not count). A missing archive
// is created empty. Throws ArchiveError.
std::vector<ResultEntry> SearchArchive(const QString& archivePath, const SearchFilters& filters);

class SearchCopy;

// The cards a search lists, in list order. The lines are made from the
// search's copy of the archive as they are asked for.
class ResultList : public LineSource {
public:
    ResultList() = default;
    ResultList(std::shared_ptr<const SearchCopy> copy, std::vector<quint32> rows);
    int count() const override { return int(m_rows.size()); }
    QString line(int row) const override;
    int longestLine() const override { return m_longest; }
    // The RecordPosition of the card of a row.
    int position(int row) const { return int(m_rows[size_t(row)]) + 1; }

private:
    std::shared_ptr<const SearchCopy> m_copy;
    std::vector<quint32> m_rows; // record indexes in list order
    int m_longest = 0;
};

// What the search window lists: SearchArchive's cards, in list order: code
// by code after a–z became A–Z, a line that is the beginning of another
// first, equal lines in archive order. Throws ArchiveError.
// `keep`, when given, leaves out the cards of the positions it refuses (the
// loan state chosen beside the filters).
// The search reads the whole archive once and then keeps a copy of what it
// searches (SearchCopy); every later search takes the archive's lock, and
// answers from the copy only while the archive is the one it was read from
// (same device, inode, size and times), or has changed since by this
// program's own writes alone, whose records it reads again.
ResultList SearchResults(const QString& archivePath, const SearchFilters& filters,
                         const std::function<bool(int position)>& keep = {});
// Drops the kept copy: the next search reads the whole archive, as in a
// program just started.
void ForgetSearchCopy();
// How many times this process's searches read a whole archive.
int SearchCopyReads();

// Every record whose result line, trimmed, equals `line` trimmed (letter case
// counts), in archive order. Throws ArchiveError.
std::vector<FoundRecord> FindRecordByLine(const QString& archivePath, const QString& line);

// The card a chosen line stands for. The list remembers which record gave
// each line, so of several equal lines each opens its own card; only when that
// record no longer gives this line (the archive changed meanwhile) does the
// last equal record in archive order stand for it. Nothing when no record
// gives the line. Throws ArchiveError.
std::optional<FoundRecord> FindChosenRecord(const QString& archivePath, const QString& line,
                                            int rememberedPosition);

} // namespace scaffaro
