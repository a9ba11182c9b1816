#pragma once

#include <QString>
#include <QStringList>

namespace scaffaro {

// An ISBN as people type it: digits, hyphens or blanks between them, an X
// as the last character of the ten-digit form. Anything else is not one.
enum class IsbnCheck {
    Valid,
    WrongCheckDigit, // ten or thirteen digits whose last one does not match
    NotAnIsbn        // wrong length or characters
};

// The ISBN's digits without hyphens or blanks, X upper case; empty when the
// text holds other characters or not 10 or 13 of them.
QString IsbnDigits(const QString& text);
IsbnCheck CheckIsbn(const QString& text);
// The check digit the first 9 (or 12) digits call for.
QChar IsbnCheckDigit(QStringView firstDigits);

// The other form of a valid ISBN: ISBN-13 for an ISBN-10 (978 prefix), and
// ISBN-10 for an ISBN-13 that starts with 978; empty when there is none.
QString OtherIsbnForm(const QString& digits);

// True when both are valid ISBNs of one book, in whatever form.
bool SameIsbn(const QString& a, const QString& b);

// The texts a catalogue is asked for, best first: the ISBN as typed, its
// digits alone, then the other form bare and with the same hyphens (the
// group and publisher do not change between the two forms).
QStringList IsbnSearchForms(const QString& typed);

} // namespace scaffaro
