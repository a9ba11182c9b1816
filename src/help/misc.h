#pragma once

#include <QString>
#include <QUrl>

namespace scaffaro {

// The one way out to other programs: hands a document path, a mail link or a
// web address to the desktop, which opens it with the associated program.
// The double quotes the callers put around paths and mail links are dropped,
// since the desktop takes the target as one argument. Nothing is reported.
class TMisc {
public:
    static void Open(const QString& sCommand);
    // What Open hands to the desktop; empty when there is nothing to open.
    static QUrl Target(const QString& sCommand);
};

} // namespace scaffaro
