#pragma once

#include "common/line_source.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace scaffaro {

// The built-in Dewey table: one entry a line, "NNN HEADING" (three-digit
// class, one blank, Italian heading in capitals), in table order. Read once
// from the compiled-in resource.
const QStringList& DeweyTable();

// The table as its window lists it: headings that leave their accents out,
// so "città" finds "CITTA" as "citta" does.
std::shared_ptr<const LineSource> DeweyLines();

// The class number of an entry: its first three characters.
QString DeweyClassNumber(const QString& entry);

} // namespace scaffaro
