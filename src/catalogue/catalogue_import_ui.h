#pragma once

#include "common/services.h"

#include <QString>

class QMimeData;
class QWidget;

namespace scaffaro {

// The spreadsheet file a drag carries, when it carries exactly one local
// file the import reads (.csv, .xls, .tsv, .txt); an empty text otherwise.
QString ImportableFile(const QMimeData* data);

// Imports the spreadsheet at `path` into the archive of the Program folder,
// as the export window does with a file dropped on its grid: asks first,
// shows a progress dialog whose Annulla leaves the archive as it was, then
// reports what was added and what was left out. True when cards were added.
bool ImportCatalogueFile(Services& services, QWidget* parent, const QString& path);

} // namespace scaffaro
