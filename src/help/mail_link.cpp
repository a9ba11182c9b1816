/*
 * Builds the about window's quoted mailto link, from a given address or from the build's support
 * address.
 */
#include "help/mail_link.h"

#include "common/build_settings.h"

namespace scaffaro {

QString ComposeSupportMailLink(const QString& address)
{
    // For an address A the result is "mailto:A?subject=Software Scaffaro&body=" plus the opening
    // line, all within double quotes.
    return u'"' + QStringLiteral("mailto:") + address + QStringLiteral("?subject=") +
           QStringLiteral("Software Scaffaro") + QStringLiteral("&body=") +
           QStringLiteral("Salve, desidererei avere le seguenti informazioni sul software in "
                          "oggetto:") +
           u'"';
}

QString ComposeSupportMailLink()
{
    return ComposeSupportMailLink(QString::fromUtf8(SupportMailAddress));
}

} // namespace scaffaro
