/*
 * Holds the byte layout of a book card and reads and writes one field of it in place. Each field
 * is a ShortText: a length byte, then `capacity` bytes of Windows-1252 text. field() decodes those
 * bytes through DecodeShortText. setField() trims the text and copies a plain ASCII text straight
 * into the record. Any other text goes through EncodeShortText.
 */
#include "archive/book_record.h"

#include "archive/short_text.h"

#include <algorithm>

namespace scaffaro {

// Each field takes its capacity plus one length byte, and the next one starts right after it.
// Titolo (120) at 0 puts Autore at 121, and Desc03 at 2899 ends at 2899 + 251 = 3150, which is
// kRecordSize.
const std::array<FieldInfo, kFieldCount> kFields = {{
    {"Titolo", 120, 0},     {"Autore", 50, 121},     {"Nazione", 50, 172},
    {"Anno", 20, 223},      {"Editore", 50, 244},    {"Citta", 50, 295},
    {"Dewey", 12, 346},     {"Genere", 50, 359},     {"ISBN", 20, 410},
    {"Lingua", 50, 431},    {"Originale", 120, 482}, {"Traduttore", 50, 603},
    {"Collana", 120, 654},  {"Curatore", 50, 775},   {"Posizione", 120, 826},
    {"Etichetta", 50, 947}, {"Formato", 50, 998},    {"Volumi", 50, 1049},
    {"Pagine", 20, 1100},   {"Prezzo", 20, 1121},    {"Giudizio", 250, 1142},
    {"Note", 250, 1393},    {"File01", 250, 1644},   {"File02", 250, 1895},
    {"File03", 250, 2146},  {"Desc01", 250, 2397},   {"Desc02", 250, 2648},
    {"Desc03", 250, 2899},
}};

QString BookRecord::field(int i) const
{
    // `i` must be a field index from 0 to kFieldCount - 1; nothing checks it here.
    const FieldInfo& f = kFields[i];
    return DecodeShortText(m_bytes.data() + f.offset, f.capacity);
}

void BookRecord::setField(int i, QStringView text)
{
    const FieldInfo& f = kFields[i];
    char* out = m_bytes.data() + f.offset;
    const QStringView trimmed = TrimmedView(text);
    // Each character takes one byte (a pair of surrogates too), so only the
    // first `capacity` can be kept; when they are ASCII they are their own bytes.
    const qsizetype length = std::min<qsizetype>(trimmed.size(), f.capacity);
    qsizetype ascii = 0;
    // ASCII units are written while they are scanned; a non-ASCII unit stops the scan, and the
    // encoded copy below then overwrites the whole field.
    while (ascii < length && trimmed[ascii].unicode() < 0x80) {
        out[1 + ascii] = char(trimmed[ascii].unicode());
        ++ascii;
    }
    if (ascii == length) {
        out[0] = char(length);
        // The tail after the text is zeroed so that stale bytes of a longer old value go. For
        // "Dante" in Autore (capacity 50), the length byte is 5 and bytes 6 … 50 become zero.
        std::fill(out + 1 + length, out + 1 + f.capacity, '\0');
        return;
    }
    // EncodeShortText returns exactly capacity + 1 bytes, so the copy covers the length byte and
    // the whole text area.
    const QByteArray bytes = EncodeShortText(trimmed, f.capacity);
    std::copy(bytes.begin(), bytes.end(), out);
}

} // namespace scaffaro
