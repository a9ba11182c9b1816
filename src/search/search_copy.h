#pragma once

#include "archive/book_record.h"
#include "common/mapped_bytes.h"
#include "common/text_fold.h"
#include "search/archive_search.h"

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace scaffaro {

class BookArchive;
struct SortItem;

// What a search reads of an archive, kept between searches: for every record
// the stored bytes of the ten searched fields, folded as a key is looked for
// (kFoldBaseCp1252), one column per field without the records' padding; the
// small letters of the few records that have accented ones (a key's accented
// letters are checked against them); the four fields of the result line as
// stored, trimmed; and the records in list order. About 190 bytes a card
// instead of 3150.
class SearchCopy {
public:
    // Reads an archive just opened, from its first record to its last.
    static std::shared_ptr<SearchCopy> Read(BookArchive& archive);

    int count() const { return m_count; }
    // Record indexes (RecordPosition − 1) in list order: code by code after
    // a–z became A–Z, a line that begins another first, equal lines in archive
    // order.
    const std::vector<quint32>& order() const { return m_order; }

    // Sets the bit of every record whose field `filter` (of kFilterFields)
    // holds the key; `hits` has a bit per record. Only the first `records`
    // records are looked at when fewer are given.
    void markHits(int filter, const FindKey& key, std::vector<quint64>& hits,
                  quint32 records = UINT32_MAX) const;
    // Clears the bit of every marked record whose field `filter` does not
    // hold the key: a second filter looks only at what the first left.
    void keepHits(int filter, const FindKey& key, std::vector<quint64>& hits) const;

    // The result line of record r as Windows-1252 bytes written at `out`
    // (kMaxLineBytes at most); returns its end.
    char* putLine(char* out, quint32 r) const;
    // The length of that line.
    int lineLength(quint32 r) const;

    // The copy after this program's own writes: record r (0-based) holds new
    // bytes; a record added at the end; the archive cut back to `count`
    // records. Each keeps the list order.
    void replace(quint32 r, const BookRecord& record);
    // `placeInOrder` false leaves it out of the order until sortAll.
    void append(const BookRecord& record, bool placeInOrder = true) { add(record, placeInOrder); }
    void truncate(int count);
    // Puts every record in list order again (after many changes at once).
    void sortAll();

private:
    struct Column {
        MappedBytes folded;          // the records' bytes one after another
        std::vector<quint8> lengths; // per record
    };
    struct Accented {
        quint32 record;
        size_t at; // its ten fields' small letters in m_lower, one after another
    };

    // Room for `count` records' bytes.
    void reserve(int count);
    // Adds records first … first + count - 1 of the archive; each one's
    // first sort chunk is written at `items`, one after another.
    void readPart(const BookArchive& archive, int first, int count, SortItem* items);
    // Adds the records of a copy of the archive's next part.
    void join(SearchCopy&& part);
    void add(const BookRecord& record, bool placeInOrder);
    // Appends the small letters of a record's ten fields to m_lower when any
    // of them has an accent the fold takes away; returns whether it did.
    bool keepLower(const BookRecord& record, size_t& at);
    void lowerAt(const BookRecord& record, size_t& at);
    const Accented* accented(quint32 r) const;
    // Whether the checks of a form hold for a hit at `at` of field `filter`
    // of record r.
    bool checksHold(const FindKey::Form& form, int filter, quint32 r, size_t at) const;
    std::string_view listField(quint32 r, int i) const;
    size_t keyRanks(quint32 r, size_t depth, unsigned char* out) const;
    struct Keys;
    bool before(quint32 a, quint32 b) const;
    void place(quint32 r);

    int m_count = 0;
    std::array<Column, kFilterCount> m_columns;
    MappedBytes m_lower;
    std::vector<Accented> m_accented;  // by record
    MappedBytes m_list;                // title, author, publisher and year of each record, trimmed
    std::vector<size_t> m_listAt{0};   // record r's at m_list[m_listAt[r], m_listAt[r + 1])
    std::vector<quint8> m_listLengths; // four per record
    std::vector<quint32> m_order;
};

} // namespace scaffaro
