// Any bytes as a spreadsheet to import: read as CSV, HTML table or, by their
// first bytes, a workbook (zip archive of XML for .ods and .xlsx, OLE2 for a
// binary .xls, read by the helper program as the program reads it; the
// corpus holds one of each to start from), matched to the card's fields,
// turned into records and reported. The packed cards must unpack to the
// bytes their checksum was taken over, no control character may reach a
// card (but Note's line breaks), and the rows must be the same whether the
// file comes whole or a few bytes at a time.
// Bytes that begin as the helper's stream does are what a helper gone wrong
// could send: read whole and a few bytes at a time, they give the same rows.
#include "catalogue/biff_stream.h"
#include "catalogue/catalogue_import.h"
#include "catalogue/catalogue_reader.h"
#include "catalogue/workbook_reader.h"

#include <QByteArray>
#include <QIODevice>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The bytes in reads of 1 to `step` bytes.
class Trickle : public QIODevice {
public:
    Trickle(QByteArray bytes, int step) : m_bytes(std::move(bytes)), m_step(step)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return m_bytes.size(); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = std::min<qint64>({max, 1 + m_at % m_step, m_bytes.size() - m_at});
        std::memcpy(data, m_bytes.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    int m_step;
    qint64 m_at = 0;
};

// Every row a reader gives, going on past unclosed quotes, and why it stopped.
struct Reading {
    std::vector<QStringList> rows; // the row's number first
    scaffaro::CatalogueReader::Stop stop = scaffaro::CatalogueReader::Stop::Failed;
};

Reading readAll(scaffaro::CatalogueReader& reader)
{
    using Stop = scaffaro::CatalogueReader::Stop;
    Reading reading;
    scaffaro::SheetRow row;
    for (;;) {
        if (reader.next(row)) {
            reading.rows.push_back(QStringList{QString::number(row.number)} + row.cells());
            continue;
        }
        if (reader.stop() != Stop::UnclosedQuote)
            break;
        reading.rows.push_back(
            {QStringLiteral("quote"), QString::number(reader.unclosedQuoteRow())});
        reader.readQuoteAsText();
    }
    reading.stop = reader.stop();
    return reading;
}

bool clean(const scaffaro::BookRecord& record)
{
    using namespace scaffaro;
    for (int f = 0; f < kTextFieldCount; ++f) {
        const char* at = record.data() + kFields[f].offset;
        const int length = std::min<int>(uchar(at[0]), kFields[f].capacity);
        for (int i = 1; i <= length; ++i) {
            const auto b = uchar(at[i]);
            const bool lineBreak = f == Note && (b == '\n' || b == '\r');
            if ((b < 0x20 && !lineBreak) || b == 0x7F)
                return false;
        }
    }
    return true;
}

// Whole, the reader sees a NUL byte of its first piece as it opens (even
// one past the end of an HTML table); a few bytes at a time, only when it
// comes to it: then the rows may differ in number, never in what they hold.
bool sameRowsWholeAndTrickled(const QByteArray& bytes)
{
    Reading whole;
    Reading trickled;
    scaffaro::CatalogueReader a;
    if (a.setData(bytes))
        whole = readAll(a);
    scaffaro::CatalogueReader b;
    if (b.open(std::make_unique<Trickle>(bytes, 1 + int(bytes.size() % 13))))
        trickled = readAll(b);
    const bool refused = whole.stop == scaffaro::CatalogueReader::Stop::Failed ||
                         trickled.stop == scaffaro::CatalogueReader::Stop::Failed;
    if (!refused && (whole.stop != trickled.stop || whole.rows.size() != trickled.rows.size()))
        return false;
    const size_t common = std::min(whole.rows.size(), trickled.rows.size());
    for (size_t i = 0; i < common; ++i)
        if (whole.rows[i] != trickled.rows[i])
            return false;
    return true;
}

// Every row of a helper's stream, and whether it ended well.
std::vector<QStringList> streamRows(const QByteArray& bytes, int step, bool& ended)
{
    std::vector<QStringList> rows;
    QString error;
    const std::unique_ptr<scaffaro::WorkbookSheet> sheet =
        scaffaro::OpenBiffStream(bytes, error, step);
    ended = false;
    if (!sheet) {
        if (error.isEmpty())
            std::abort();
        return rows;
    }
    scaffaro::SheetRow row;
    while (sheet->next(row)) {
        if (row.number < 1 || row.size() > scaffaro::WorkbookSheet::kMaxColumns)
            std::abort();
        rows.push_back(QStringList{QString::number(row.number)} + row.cells());
    }
    ended = !sheet->failed();
    return rows;
}

void readStream(const QByteArray& bytes)
{
    bool wholeEnded = false, trickledEnded = false;
    const std::vector<QStringList> whole = streamRows(bytes, 0, wholeEnded);
    const std::vector<QStringList> trickled =
        streamRows(bytes, 1 + int(bytes.size() % 13), trickledEnded);
    if (whole != trickled || wholeEnded != trickledEnded)
        std::abort();
}

} // namespace

// A binary workbook goes to the helper's process when the corpus is
// replayed (-runs=0, as the tests do), so a workbook that faults FreeXL is
// seen refused as in the program. While fuzzing, a process a workbook would
// cost more than all else and tell the fuzzer nothing (no coverage comes
// back from it): what the helper may send is fuzzed as a stream instead.
namespace {
bool g_throughHelper = false;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    scaffaro::SetBiffHelper({QStringLiteral(SCAFFARO_XLS_READER)});
    for (int i = 1; i < *argc; ++i)
        if (std::strcmp((*argv)[i], "-runs=0") == 0)
            g_throughHelper = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace scaffaro;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (bytes.startsWith(QByteArray(biff::kMagic, sizeof biff::kMagic))) {
        readStream(bytes);
        return 0;
    }

    // A workbook is taken whole before it is read (into memory, or into a
    // file for the helper): only a CSV or HTML file is read as it comes.
    const bool binary = bytes.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    if (binary && !g_throughHelper)
        return 0;
    const bool workbook = binary || bytes.startsWith("PK\x03\x04");
    if (!workbook && !sameRowsWholeAndTrickled(bytes))
        std::abort();

    CatalogueReader reader;
    if (!reader.setData(bytes))
        return 0;
    ImportPlan plan;
    QString error;
    // Going on past an unclosed quote reads the row again.
    if (PrepareImport(reader, plan, error, {}, [](const QString&) { return true; }) !=
        ImportStatus::Done)
        return 0;
    (void)ImportReport(plan, 1, true, 5);
    QByteArray records(qsizetype(plan.records.size()) * kRecordSize, '\x55');
    if (!plan.records.CopyOut(0, plan.records.size(), records.data()))
        std::abort();
    if (plan.records.Sum() != JournalChecksum(records.constData(), records.size()))
        std::abort();
    for (size_t i = 0; i < plan.records.size(); ++i)
        if (!clean(plan.records[i]))
            std::abort();
    return 0;
}
