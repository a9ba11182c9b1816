// Any bytes as a spreadsheet to import: read as CSV or HTML table, matched
// to the card's fields, turned into records and reported; the packed cards
// must unpack to the bytes their checksum was taken over.
#include "catalogue/catalogue_import.h"
#include "catalogue/catalogue_reader.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace scaffaro;
    CatalogueReader reader;
    if (!reader.setData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))))
        return 0;
    ImportPlan plan;
    QString error;
    if (PrepareImport(reader, plan, error) != ImportStatus::Done)
        return 0;
    (void)ImportReport(plan, 1, true, 5);
    QByteArray bytes(qsizetype(plan.records.size()) * kRecordSize, '\x55');
    plan.records.CopyOut(0, plan.records.size(), bytes.data());
    if (plan.records.Sum() != JournalChecksum(bytes.constData(), bytes.size()))
        std::abort();
    return 0;
}
