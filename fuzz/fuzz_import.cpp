// Any bytes as a spreadsheet to import: read as CSV or HTML table, matched
// to the card's fields, turned into records and reported. The packed cards
// must unpack to the bytes their checksum was taken over, no control
// character may reach a card (but Note's line breaks), and the rows must be
// the same whether the file comes whole or a few bytes at a time.
#include "catalogue/catalogue_import.h"
#include "catalogue/catalogue_reader.h"

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace scaffaro;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    CatalogueReader whole;
    CatalogueReader trickled;
    const bool opened = whole.setData(bytes);
    if (trickled.open(std::make_unique<Trickle>(bytes, 1 + int(size % 13))) != opened)
        std::abort();
    if (opened) {
        SheetRow a, b;
        for (;;) {
            const bool more = whole.next(a);
            if (trickled.next(b) != more)
                std::abort();
            if (!more) {
                if (whole.stop() != trickled.stop())
                    std::abort();
                if (whole.stop() != CatalogueReader::Stop::UnclosedQuote)
                    break;
                if (whole.unclosedQuoteRow() != trickled.unclosedQuoteRow())
                    std::abort();
                whole.readQuoteAsText();
                trickled.readQuoteAsText();
                continue;
            }
            if (a.number != b.number || a.size() != b.size())
                std::abort();
            for (qsizetype c = 0; c < a.size(); ++c)
                if (a.cell(c) != b.cell(c))
                    std::abort();
        }
    }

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
