#pragma once

#include "app/command_line.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace scaffaro {

// The look-up's part of the command line: "--lookup ISBN" prints the card
// the library catalogues give, "--lookup-file FILE" appends a card for each
// ISBN of FILE found (with "--dry-run", only reports). Nothing (no value)
// when the arguments ask for neither; otherwise the exit status: 0 done,
// 1 nothing found or no catalogue answered, 2 arguments it cannot use.
std::optional<int> RunLookupCommand(const QStringList& arguments, const QString& programFolder,
                                    const CommandLineOutput& output);

} // namespace scaffaro
