#pragma once

#include "archive/book_record.h"
#include "lookup/library_catalogues.h"
#include "lookup/marc_record.h"

#include <QByteArray>
#include <QString>

#include <array>

namespace scaffaro {

// The 22 texts of a card, Titolo … Note.
using CardTexts = std::array<QString, kTextFieldCount>;

// `text` as field `field` stores it: characters outside the archive's code
// page as their best fit, cut to the field's capacity, blanks trimmed.
QString FitToField(int field, const QString& text);

// The card a catalogue record gives, by the table of its syntax (UNIMARC or
// MARC 21), each value fitted to its field. Fields the record does not
// fill stay empty.
CardTexts MapRecord(const MarcRecord& record, RecordSyntax syntax);

// ISO 2709 bytes straight to a card; false, with `error`, when they are not
// a record.
bool CardFromIso2709(const QByteArray& bytes, RecordSyntax syntax, RecordCharset charset,
                     CardTexts& card, QString* error = nullptr);

} // namespace scaffaro
