#pragma once

#include <QString>

namespace scaffaro {

// The one way out to other programs: hands a document path, a mail link or a
// web address to the desktop, which opens it with the associated program.
// The double quotes the callers put around paths and mail links are dropped,
// since the desktop takes the target as one argument. Nothing is reported.
class TMisc {
public:
    static void Open(const QString& sCommand);
};

} // namespace scaffaro
