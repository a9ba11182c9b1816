#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace scaffaro {

// The master field table of a book card. Every other part of the program
// refers to fields through this table.
struct FieldInfo {
    const char* name; // field name, also the editor control's suffix (txt<Name>, lbl<Name>)
    int capacity;     // characters a ShortText of this field holds
    int offset;       // byte offset of the field's length byte in the record
};

enum Field : int {
    Titolo,
    Autore,
    Nazione,
    Anno,
    Editore,
    Citta,
    Dewey,
    Genere,
    ISBN,
    Lingua,
    Originale,
    Traduttore,
    Collana,
    Curatore,
    Posizione,
    Etichetta,
    Formato,
    Volumi,
    Pagine,
    Prezzo,
    Giudizio,
    Note,
    File01,
    File02,
    File03,
    Desc01,
    Desc02,
    Desc03
};

inline constexpr int kFieldCount = 28;
inline constexpr int kTextFieldCount = 22; // Titolo … Note, the card's edits
inline constexpr int kRecordSize = 3150;

extern const std::array<FieldInfo, kFieldCount> kFields;

// One card as its 3150 bytes on disk. Only the archive's code reads or
// writes a field's bytes; the rest of the program goes through this class.
class BookRecord {
public:
    BookRecord() { m_bytes.fill(0); }

    // Decoded text of field i, untrimmed (as stored).
    QString field(int i) const;
    // Stores `text` trimmed, cut at the field's capacity. Plain ASCII, the
    // bulk of any catalogue, is the same bytes in Windows-1252 and is copied
    // without the code page's lookup.
    void setField(int i, QStringView text);
    void setField(int i, const QString& text) { setField(i, QStringView(text)); }

    // The Windows-1252 bytes field i holds, untrimmed, as a view into the
    // record: as many as its length byte counts, the capacity at most (a
    // damaged length byte counts as the capacity).
    std::string_view storedBytes(int i) const
    {
        const FieldInfo& f = kFields[size_t(i)];
        const char* at = m_bytes.data() + f.offset;
        return {at + 1, size_t(std::min<int>(static_cast<unsigned char>(at[0]), f.capacity))};
    }
    // The same without the codes up to 32 at both ends. Those are the same
    // bytes in Windows-1252, so this is the field's trimmed text, undecoded.
    std::string_view trimmedBytes(int i) const
    {
        std::string_view bytes = storedBytes(i);
        while (!bytes.empty() && static_cast<unsigned char>(bytes.front()) <= 32)
            bytes.remove_prefix(1);
        while (!bytes.empty() && static_cast<unsigned char>(bytes.back()) <= 32)
            bytes.remove_suffix(1);
        return bytes;
    }

    const char* data() const { return m_bytes.data(); }
    char* data() { return m_bytes.data(); }
    bool operator==(const BookRecord& other) const = default;

private:
    std::array<char, kRecordSize> m_bytes;
};

} // namespace scaffaro
