// Any bytes as a spreadsheet to import: read as CSV or HTML table, matched
// to the card's fields, turned into records and reported.
#include "export/catalogue_import.h"
#include "export/catalogue_reader.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace scaffaro;
    CatalogueReader reader;
    if (!reader.setData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))))
        return 0;
    ImportPlan plan;
    QString error;
    if (PrepareImport(reader, plan, error) == ImportStatus::Done)
        (void)ImportReport(plan, 1, true, 5);
    return 0;
}
