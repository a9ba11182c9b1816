#pragma once

#include <QString>

#include <array>
#include <cstddef>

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

// One card as its 3150 bytes on disk.
class BookRecord {
public:
    BookRecord() { m_bytes.fill(0); }

    // Decoded text of field i, untrimmed (as stored).
    QString field(int i) const;
    // Stores `text` trimmed, cut at the field's capacity.
    void setField(int i, const QString& text);

    const char* data() const { return m_bytes.data(); }
    char* data() { return m_bytes.data(); }
    bool operator==(const BookRecord& other) const = default;

private:
    std::array<char, kRecordSize> m_bytes;
};

} // namespace scaffaro
