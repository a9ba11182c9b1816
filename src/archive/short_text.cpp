/*
 * Converts between UTF-16 and Windows-1252 using the included tables, and writes and reads the
 * ShortText layout of a length byte followed by `capacity` bytes. Units below 256 are encoded
 * through a table built at compile time. Higher units are found by binary search in kCp1252Encode,
 * and unmatched units and surrogates become '?'. Decoding maps each byte to one unit. Trimming
 * drops codes up to 32 at both ends.
 */
#include "archive/short_text.h"

#include <algorithm>
#include <array>

namespace scaffaro {
namespace {
#include "archive/cp1252_tables.inc"

// The first 256 units straight from an index: nearly all text of a card.
constexpr std::array<char, 256> kLowEncode = [] {
    // Units that kCp1252Encode does not list stay '?'.
    std::array<char, 256> low{};
    low.fill('?');
    for (const Cp1252Fit& f : kCp1252Encode)
        if (f.unit < low.size())
            low[f.unit] = static_cast<char>(f.byte);
    return low;
}();

char encodeUnit(char16_t unit)
{
    if (unit < kLowEncode.size())
        return kLowEncode[unit];
    const auto* end = std::end(kCp1252Encode);
    // lower_bound needs kCp1252Encode sorted by unit.
    const auto* it = std::lower_bound(std::begin(kCp1252Encode), end, unit,
                                      [](const Cp1252Fit& f, char16_t u) { return f.unit < u; });
    return (it != end && it->unit == unit) ? static_cast<char>(it->byte) : '?';
}
} // namespace

QByteArray EncodeCp1252(QStringView text)
{
    // There is at most one byte per unit. A surrogate pair gives one byte for two units, so the
    // array is cut to size afterwards: "a" followed by an emoji is 3 units and gives 2 bytes.
    QByteArray out(text.size(), Qt::Uninitialized);
    char* dst = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // One character outside the Basic Multilingual Plane: never in the code page.
            *dst++ = '?';
            ++i;
            continue;
        }
        *dst++ = c.isSurrogate() ? '?' : encodeUnit(c.unicode());
    }
    out.truncate(dst - out.constData());
    return out;
}

QString DecodeCp1252(const char* bytes, qsizetype length)
{
    QString out(length, Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < length; ++i)
        dst[i] = QChar(kCp1252Decode[static_cast<unsigned char>(bytes[i])]);
    return out;
}

QByteArray EncodeShortText(QStringView text, int capacity)
{
    QByteArray out(capacity + 1, '\0');
    // At most 255 characters are ever taken, as a ShortText holds no more.
    const QByteArray bytes = EncodeCp1252(text.left(255)).left(capacity);
    out[0] = static_cast<char>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), out.begin() + 1);
    return out;
}

QString DecodeShortText(const char* field, int capacity)
{
    // A length byte of 200 in a field of capacity 50 reads 50 bytes.
    const int length = std::min<int>(static_cast<unsigned char>(field[0]), capacity);
    return DecodeCp1252(field + 1, length);
}

QStringView TrimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Both loops stop where begin meets end, so an all-blank text gives an empty view.
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.sliced(begin, end - begin);
}

QString TrimText(QStringView text)
{
    return TrimmedView(text).toString();
}

} // namespace scaffaro
