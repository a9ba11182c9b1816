#include "export/catalogue_writer.h"

#include "archive/short_text.h"

#include <QIODevice>
#include <QSaveFile>

namespace scaffaro {
namespace {

constexpr const char* kHead[] = {
    "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:x=\"urn:schemas-microsoft-com:office:excel\" "
    "xmlns=\"http://www.w3.org/TR/REC-html40\">",
    "<head>",
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">",
    "<!--[if gte mso 9]><xml>",
    "<x:ExcelWorkbook>",
    "<x:ExcelWorksheets>",
    "<x:ExcelWorksheet>",
    "<x:Name>Catalogo Libri</x:Name>",
    "<x:WorksheetOptions>",
    "<x:Selected/>",
    "<x:Panes>",
    "<x:Pane>",
    "<x:Number>1</x:Number>",
    "<x:ActiveRow>3</x:ActiveRow>",
    "</x:Pane>",
    "</x:Panes>",
    "<x:ProtectContents>False</x:ProtectContents>",
    "<x:ProtectObjects>False</x:ProtectObjects>",
    "<x:ProtectScenarios>False</x:ProtectScenarios>",
    "</x:WorksheetOptions>",
    "</x:ExcelWorksheet>",
    "</x:ExcelWorksheets>",
    "</x:ExcelWorkbook>",
    "</xml><![endif]-->",
    "</head>",
    "<body>",
    "<table x:str>",
    "<tr>",
};
constexpr const char* kHeaderCellStart =
    "<td style=\"text-align: left; font-weight: bold;\" width=";
constexpr const char* kDataCellStart = "<td style=\"text-align: left;\">";
constexpr const char* kCellEnd = "</td>";
constexpr const char* kRowStart = "<tr>";
constexpr const char* kRowEnd = "</tr>";
constexpr const char* kTail[] = {"</table>", "</body>", "</html>"};

// Collects pieces and hands them to the device in chunks, so that the
// document never sits whole in memory and the device sees few calls.
class ChunkedOutput {
public:
    explicit ChunkedOutput(QIODevice& device) : m_device(device)
    {
        m_buffer.reserve(kChunk + 4096);
    }

    void append(const char* piece) { m_buffer.append(piece); }

    // A value's Windows-1252 bytes with "<", ">" and "&" as entities. The
    // escaping comes after the encoding, as the best fit turns some
    // look-alikes (fullwidth "<", angle brackets) into these very bytes.
    void appendValue(QStringView text)
    {
        if (text.isEmpty())
            return;
        const QByteArray bytes = EncodeCp1252(text);
        for (const char c : bytes) {
            switch (c) {
            case '<':
                m_buffer.append("&lt;");
                break;
            case '>':
                m_buffer.append("&gt;");
                break;
            case '&':
                m_buffer.append("&amp;");
                break;
            default:
                m_buffer.append(c);
            }
        }
    }

    // Passes a full chunk on; false once the device has refused bytes.
    bool spill() { return m_buffer.size() < kChunk || flush(); }

    bool flush()
    {
        if (m_buffer.isEmpty())
            return true;
        const bool ok = m_device.write(m_buffer) == m_buffer.size();
        m_buffer.clear();
        return ok;
    }

private:
    static constexpr qsizetype kChunk = 64 * 1024;
    QIODevice& m_device;
    QByteArray m_buffer;
};

} // namespace

bool WriteCatalogue(const ArchiveGrid& grid, QIODevice& device)
{
    ChunkedOutput out(device);
    for (const char* piece : kHead)
        out.append(piece);

    for (int c = 1; c < kGridColumnCount; ++c) {
        out.append(kHeaderCellStart);
        out.append(QByteArray::number(kGridColumns[c].exportWidth).constData());
        out.append(">");
        out.appendValue(QString::fromUtf8(kGridColumns[c].header));
        out.append(kCellEnd);
    }
    out.append(kRowEnd);

    for (int row = 0; row < grid.rowCount(); ++row) {
        out.append(kRowStart);
        for (int c = 1; c < kGridColumnCount; ++c) {
            out.append(kDataCellStart);
            out.appendValue(TrimText(grid.cell(c, row)));
            out.append(kCellEnd);
        }
        out.append(kRowEnd);
        if (!out.spill())
            return false;
    }

    for (const char* piece : kTail)
        out.append(piece);
    return out.flush();
}

bool WriteCatalogueFile(const ArchiveGrid& grid, const QString& path, QString* error)
{
    QSaveFile file(path);
    // Unbuffered: our chunks go straight to the file, so a refused write is
    // seen at once (a failure while QSaveFile flushes its own buffer at
    // commit is not reported by Qt 6.4, and a truncated file would win).
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!WriteCatalogue(grid, file)) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // Only a complete document takes the place of the earlier file.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace scaffaro
