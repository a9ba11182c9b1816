/*
 * Builds book records for the search tests: from (field, text) pairs through setField, with one
 * field's raw encoded bytes written in place, and appended to the archive at a path in list order.
 */
#pragma once

#include "archive/book_archive.h"
#include "archive/book_record.h"
#include "archive/short_text.h"

#include <QString>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace scaffaro::test {

// A card from (field, text) pairs.
inline BookRecord MakeRecord(std::initializer_list<std::pair<Field, QString>> fields)
{
    BookRecord record;
    for (const auto& [field, text] : fields)
        record.setField(field, text);
    return record;
}

// Stores the text exactly as given, blanks included (setField trims).
inline void SetRawField(BookRecord& record, Field field, const QString& text)
{
    // Encoded to the field's capacity and copied at the field's offset, so blanks and control
    // codes stay as given.
    const QByteArray bytes = EncodeShortText(text, kFields[field].capacity);
    std::copy(bytes.begin(), bytes.end(), record.data() + kFields[field].offset);
}

inline void AppendRecords(const QString& path, std::initializer_list<BookRecord> records)
{
    BookArchive archive(path);
    archive.OpenArchive();
    for (const BookRecord& r : records)
        archive.AppendRecord(r);
    archive.CloseArchive();
}

} // namespace scaffaro::test
