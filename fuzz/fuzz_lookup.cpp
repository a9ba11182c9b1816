// Any bytes as a record a library catalogue sends: decoded by YAZ as ISO 2709
// in each syntax and code set, mapped to a card. Every value must fit its
// field as the archive stores it, so Save writes exactly what was shown.
#include "archive/book_record.h"
#include "lookup/record_mapping.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace scaffaro;
    if (size < 1)
        return 0;
    // The first byte picks the syntax and code set, the rest is the record.
    const RecordSyntax syntax = (data[0] & 1) ? RecordSyntax::Marc21 : RecordSyntax::Unimarc;
    const RecordCharset charset = (data[0] & 2) ? RecordCharset::Marc8 : RecordCharset::Utf8;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    CardTexts card;
    QString error;
    if (!CardFromIso2709(bytes, syntax, charset, card, &error)) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    BookRecord record;
    for (int f = 0; f < kTextFieldCount; ++f) {
        record.setField(f, card[f]);
        if (record.field(f) != card[f])
            std::abort();
    }
    return 0;
}
