#include "common/locale_settings.h"

#include <QLocale>

namespace scaffaro {

void ApplyLocaleSettings()
{
    // Italian numbers use "," for decimals.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
}

QString FormatShortDate(const QDate& date)
{
    // The short date format is the program's own, whatever the locale says.
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace scaffaro
