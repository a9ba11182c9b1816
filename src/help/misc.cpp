#include "help/misc.h"

#include <QDesktopServices>

namespace scaffaro {

QUrl TMisc::Target(const QString& sCommand)
{
    QString target = sCommand;
    if (target.size() >= 2 && target.startsWith(u'"') && target.endsWith(u'"'))
        target = target.mid(1, target.size() - 2);
    if (target.isEmpty())
        return QUrl();
    const bool isLink = target.startsWith(QLatin1String("mailto:")) ||
                        target.startsWith(QLatin1String("http://")) ||
                        target.startsWith(QLatin1String("https://"));
    // A mail link keeps its blanks, comma and colon as they stand; a path may
    // hold "#" or "?", which only a local-file URL keeps as part of the name.
    return isLink ? QUrl(target, QUrl::TolerantMode) : QUrl::fromLocalFile(target);
}

void TMisc::Open(const QString& sCommand)
{
    const QUrl url = Target(sCommand);
    if (url.isValid() && !url.isEmpty())
        QDesktopServices::openUrl(url); // returns at once; a failure is not reported
}

} // namespace scaffaro
