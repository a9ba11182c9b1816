#pragma once

#include "app/command_line.h"

#include <QString>
#include <QStringList>

namespace scaffaro {

// "--lookup ISBN": prints the card the library catalogues give. The exit
// status: 0 found, 1 not found or no catalogue answered, 2 not an ISBN.
int LookUpIsbn(const QString& typed, const QString& programFolder, const CommandLineOutput& output);

// "--lookup-file FILE": appends a card for each ISBN of FILE found, all or
// none (with `trial`, only reports). 0 when any was found, 1 otherwise.
int LookUpIsbnFile(const QByteArray& path, bool trial, const QString& programFolder,
                   const CommandLineOutput& output);

} // namespace scaffaro
