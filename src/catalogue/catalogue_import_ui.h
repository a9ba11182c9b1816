#pragma once

#include "common/services.h"

#include <QString>

class QMimeData;
class QWidget;

namespace scaffaro {

// The file a drag carries, when it carries exactly one local file (of any
// kind: the import tells a spreadsheet by its content); empty otherwise.
QString ImportableFile(const QMimeData* data);
// True when a drag carries local files at all: the grid takes the drop and
// says why it cannot import several at once.
bool CarriesLocalFiles(const QMimeData* data);
void RefuseDroppedFiles(Services& services);

// Imports the spreadsheet at `path` into the archive of the Program folder,
// as the export window does with a file dropped on its grid: asks first,
// shows a progress dialog whose Annulla leaves the archive as it was, then
// reports what was added and what was left out. True when cards were added.
bool ImportCatalogueFile(Services& services, QWidget* parent, const QString& path);

// "Annulla l'ultima importazione": says why it cannot be done, or asks,
// then takes the last import back. True when cards were taken away.
bool UndoLastImportAsked(Services& services);

} // namespace scaffaro
