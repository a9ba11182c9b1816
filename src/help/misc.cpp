#include "help/misc.h"

#include <QDesktopServices>
#include <QUrl>

namespace scaffaro {

void TMisc::Open(const QString& sCommand)
{
    QString target = sCommand;
    if (target.size() >= 2 && target.startsWith(u'"') && target.endsWith(u'"'))
        target = target.mid(1, target.size() - 2);
    if (target.isEmpty())
        return;
    const bool isLink = target.startsWith(QLatin1String("mailto:"))
                        || target.startsWith(QLatin1String("http://"))
                        || target.startsWith(QLatin1String("https://"));
    // A mail link keeps its blanks, comma and colon as they stand.
    const QUrl url = isLink ? QUrl(target, QUrl::TolerantMode) : QUrl::fromLocalFile(target);
    QDesktopServices::openUrl(url);
}

} // namespace scaffaro
