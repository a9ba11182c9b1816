#pragma once

#include "lookup/library_catalogues.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace scaffaro {

struct MarcSubfield {
    QChar code;
    QString value;
};

// A field of a bibliographic record: a control field (tag below 010) holds
// its data, a data field its indicators and subfields.
struct MarcField {
    QString tag;
    QString indicators;
    QString data;
    QList<MarcSubfield> subfields;

    // The first subfield `code`, or an empty text.
    QString first(QChar code) const;
    QStringList all(QChar code) const;
};

struct MarcRecord {
    QString leader;
    QList<MarcField> fields;

    QList<const MarcField*> tagged(QStringView tag) const;
};

// Decodes an ISO 2709 record with YAZ, turning its text into Unicode from
// `charset` (a MARC 21 leader that says UTF-8 is read as UTF-8 whatever the
// catalogue says). False, with `error` for the user, when the bytes are no
// record YAZ can read.
bool DecodeMarcRecord(const QByteArray& iso2709, RecordCharset charset, MarcRecord& out,
                      QString* error = nullptr);

} // namespace scaffaro
