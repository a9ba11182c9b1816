#include "common/locale_settings.h"

#include <QLocale>

namespace scaffaro {
namespace {
QString g_shortDateFormat = QStringLiteral("dd/MM/yyyy");
}

void ApplyLocaleSettings()
{
    // Italian numbers use "," for decimals; the short date format is ours.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    g_shortDateFormat = QStringLiteral("dd/MM/yyyy");
}

QString FormatShortDate(const QDate& date)
{
    return date.toString(g_shortDateFormat);
}

} // namespace scaffaro
