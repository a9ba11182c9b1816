#pragma once

#include "catalogue/archive_grid.h"
#include "common/program_files.h"

#include <QString>

#include <functional>
#include <string_view>

class QIODevice;

namespace scaffaro {

inline constexpr const char* kCatalogueFileName = "Catalogo_Libri.xls";
// The tags around each card's text in the document (sdnum marks the cell as
// text for LibreOffice, which ignores x:str; Excel ignores sdnum). The
// reader knows them whole, so that the program's own export is read quickly.
inline constexpr std::string_view kDataCellStart =
    "<td style=\"text-align: left;\" sdnum=\"1040;0;@\">";
inline constexpr std::string_view kCellEnd = "</td>";

// Writes the grid as the spreadsheet document: an HTML table with Excel's
// workbook markup (one sheet, "Catalogo Libri"), all on one line, in
// Windows-1252 without a byte-order mark. Column 0 is not written; every row
// of the grid is, empty ones included. "<", ">" and "&" in a cell become
// entities so that no value can break the table or add markup. The document
// goes out piece by piece through a small buffer and is never held whole.
// Returns false as soon as the device refuses bytes.
bool WriteCatalogue(const ArchiveGrid& grid, QIODevice& device);

// A column added after the grid's own, when the user asks for it (the loan
// state): its header, width and the text of each row.
struct ExtraColumn {
    QString header;
    int width = 0;
    std::function<QString(int row)> cell;
};
// WriteCatalogue with `extra` as the last column; without it, the very same
// bytes as WriteCatalogue.
bool WriteCatalogue(const ArchiveGrid& grid, QIODevice& device, const ExtraColumn* extra);

// Writes the document to `path`, whose folder is the Program folder. The
// file is replaced only by a complete new document (WriteProgramFile): on any
// failure an earlier file stays as it was, and a link, a folder or a FIFO of
// that name is refused (Unusable) and left alone. `error`, when given,
// receives the system's reason of a failure, `failure` its kind.
bool WriteCatalogueFile(const ArchiveGrid& grid, const QString& path, QString* error = nullptr,
                        FileFailure* failure = nullptr, const ExtraColumn* extra = nullptr);

} // namespace scaffaro
