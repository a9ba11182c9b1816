#pragma once

#include <QString>

namespace scaffaro {

// The mail link of the about window, between double quotes: "mailto:", the
// address, a fixed subject and a fixed opening line. Nothing is
// percent-encoded; the desktop's opener takes it as it stands.
QString ComposeSupportMailLink(const QString& address);
// The same for the build's SupportMailAddress.
QString ComposeSupportMailLink();

} // namespace scaffaro
