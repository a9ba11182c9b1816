#pragma once

#include <QString>
#include <QStringList>

namespace scaffaro {

// The built-in Dewey table: one entry a line, "NNN HEADING" (three-digit
// class, one blank, Italian heading in capitals), in table order. Read once
// from the compiled-in resource.
const QStringList& DeweyTable();

// The class number of an entry: its first three characters.
QString DeweyClassNumber(const QString& entry);

} // namespace scaffaro
