#pragma once

#include <QByteArray>
#include <QString>

namespace scaffaro {

// Text on disk (archive fields, export file) is Windows-1252 on every
// platform. Characters outside the code page become their best-fit look-alike
// from Microsoft's published table, otherwise "?", whatever the locale says.
QByteArray EncodeCp1252(QStringView text);
QString DecodeCp1252(const char* bytes, qsizetype length);

// A ShortText of capacity C: one length byte, then C bytes of text.
// Returns exactly C + 1 bytes; the bytes after the text are zero.
QByteArray EncodeShortText(QStringView text, int capacity);
// Reads min(length byte, C) bytes of a ShortText stored at `field`
// (C + 1 bytes long). A damaged length byte counts as the capacity.
QString DecodeShortText(const char* field, int capacity);

// Removes every character whose code is 32 or lower at both ends.
QString TrimText(QStringView text);
// The same, as a view into `text` (no copy).
QStringView TrimmedView(QStringView text);

} // namespace scaffaro
