#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace scaffaro {

// The file, in the default catalogue folder, that lists the catalogue folders
// opened with "Apri un altro catalogo…" or --folder, most recent first.
inline constexpr const char* kOpenedCataloguesFileName = "Cataloghi_Aperti.txt";
inline constexpr int kOpenedCataloguesKept = 10;

// Where the catalogue lives when no folder is asked for. The program's own
// folder, as it always was, when it holds an archive or the user may write
// there (a portable copy on a stick); otherwise, for a program installed in a
// folder of the system, "Scaffaro" in the user's documents folder.
// Both folders are given without a trailing separator; the result ends with one.
QString DefaultCatalogueFolder(const QString& programDir, const QString& documentsDir);

// The documents folder of the user's desktop (XDG DOCUMENTS, e.g. ~/Documenti).
QString UserDocumentsFolder();

// Makes the catalogue folder and its covers and attachments folders where
// they are missing. False, with an Italian `error`, when it cannot.
bool PrepareCatalogueFolder(const QString& folder, QString& error);

// Takes "--folder DIR" or "--folder=DIR" out of the arguments. Returns the
// folder (absolute, ending with a separator) when one was given; an empty
// `error` unless the option was given without a folder or twice.
std::optional<QString> TakeFolderOption(QStringList& arguments, QString& error);

// The catalogue folders opened before, most recent first, that still exist.
QStringList OpenedCatalogues(const QString& defaultFolder);
// Puts `folder` first in the list kept in `defaultFolder`. The default folder
// itself is not listed. Returns false when the list could not be written.
bool RememberCatalogue(const QString& defaultFolder, const QString& folder);

// Catalogue folders are compared and kept in one form: absolute, clean, with
// a trailing separator.
QString NormalCatalogueFolder(const QString& folder);

} // namespace scaffaro
