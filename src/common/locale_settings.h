#pragma once

#include <QDate>
#include <QString>

namespace scaffaro {

// The process-wide settings every main window puts in force when it is
// created: short dates as dd/mm/yyyy and "," as the decimal separator.
void ApplyLocaleSettings();
// A date in the short date format in force.
QString FormatShortDate(const QDate& date);

} // namespace scaffaro
