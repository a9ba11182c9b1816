#include "catalogue/catalogue_writer.h"

#include "archive/short_text.h"
#include "common/program_files.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>

#include <fcntl.h>

#include <array>
#include <cstring>
#include <string_view>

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
constexpr std::string_view kHeaderCellStart =
    "<td style=\"text-align: left; font-weight: bold;\" width=";
constexpr std::string_view kRowStart = "<tr>";
constexpr std::string_view kRowEnd = "</tr>";
constexpr const char* kTail[] = {"</table>", "</body>", "</html>"};

// What each stored byte is written as: the codec's encoding of its decoded
// character; `special` marks the bytes that are not copied as they are.
struct StoredBytes {
    std::array<char, 256> written{};
    std::array<bool, 256> special{};
};

const StoredBytes& storedBytes()
{
    static const StoredBytes table = [] {
        StoredBytes t;
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const QByteArray back = EncodeCp1252(DecodeCp1252(&byte, 1));
            t.written[size_t(b)] = back.size() == 1 ? back[0] : '?';
            t.special[size_t(b)] =
                t.written[size_t(b)] != byte || byte == '<' || byte == '>' || byte == '&';
        }
        return t;
    }();
    return table;
}

char* put(char* out, std::string_view piece)
{
    std::memcpy(out, piece.data(), piece.size());
    return out + piece.size();
}

// A text as the archive stores it (Windows-1252 bytes, trimmed), written as
// the codec writes its decoded text: the same bytes, as the code page gives
// each byte back unchanged (checked once, byte by byte), with "<", ">" and
// "&" as entities. Five bytes a byte at most.
char* putStored(char* out, std::string_view bytes, const StoredBytes& table)
{
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (!table.special[b]) {
            *out++ = c;
            continue;
        }
        switch (const char w = table.written[b]) {
        case '<':
            out = put(out, "&lt;");
            break;
        case '>':
            out = put(out, "&gt;");
            break;
        case '&':
            out = put(out, "&amp;");
            break;
        default:
            *out++ = w;
        }
    }
    return out;
}

// Collects pieces and hands them to the device in chunks, so that the
// document never sits whole in memory and the device sees few calls.
class ChunkedOutput {
public:
    explicit ChunkedOutput(QIODevice& device) : m_device(device), m_buffer(kChunk + 4096, '\0') {}

    void append(std::string_view piece)
    {
        reserve(qsizetype(piece.size()));
        std::memcpy(m_buffer.data() + m_used, piece.data(), piece.size());
        m_used += qsizetype(piece.size());
    }

    // A value's Windows-1252 bytes with "<", ">" and "&" as entities. ASCII
    // is its own code; other characters go through the archive's codec, and
    // the escaping comes after it, as the best fit turns some look-alikes
    // (fullwidth "<", angle brackets) into these very bytes.
    void appendValue(QStringView text)
    {
        // Five bytes per character at most ("&amp;"); best-fit bytes are one per character.
        reserve(5 * text.size());
        // Most values are plain ASCII up to their end: copied in one tight loop.
        qsizetype i = 0;
        char* out = m_buffer.data() + m_used;
        for (; i < text.size(); ++i) {
            const char16_t u = text[i].unicode();
            if (u >= 0x80 || u == '<' || u == '>' || u == '&')
                break;
            out[i] = char(u);
        }
        m_used += i;
        while (i < text.size()) {
            const char16_t u = text[i].unicode();
            if (u < 0x80) {
                putEscaped(char(u));
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            while (j < text.size() && text[j].unicode() >= 0x80)
                ++j;
            for (const char c : EncodeCp1252(text.sliced(i, j - i)))
                putEscaped(c);
            i = j;
        }
    }

    // Room for `size` bytes written straight at the returned place; commit()
    // with the end of what was written.
    char* room(qsizetype size)
    {
        reserve(size);
        return m_buffer.data() + m_used;
    }
    void commit(const char* end) { m_used = end - m_buffer.constData(); }

    // Passes a full chunk on; false once the device has refused bytes.
    bool spill() { return m_used < kChunk || flush(); }

    bool flush()
    {
        if (m_used == 0)
            return true;
        const bool ok = m_device.write(m_buffer.constData(), m_used) == m_used;
        m_written += m_used;
        m_used = 0;
        startWriteBack();
        return ok;
    }

private:
    static constexpr qsizetype kChunk = 64 * 1024;

    void reserve(qsizetype size)
    {
        if (m_used + size > m_buffer.size())
            m_buffer.resize(m_used + size + 4096);
    }

    void putEscaped(char c)
    {
        char* out = m_buffer.data() + m_used;
        switch (c) {
        case '<':
            std::memcpy(out, "&lt;", 4);
            m_used += 4;
            break;
        case '>':
            std::memcpy(out, "&gt;", 4);
            m_used += 4;
            break;
        case '&':
            std::memcpy(out, "&amp;", 5);
            m_used += 5;
            break;
        default:
            *out = c;
            ++m_used;
        }
    }

    // The file is synced to the disk before it takes its name. Handing the disk
    // each few megabytes as they are written lets it work while the rest is
    // composed, instead of all at once at the end.
    void startWriteBack()
    {
#ifdef __linux__
        constexpr qint64 kStep = 8 * 1024 * 1024;
        if (m_written - m_handed < kStep)
            return;
        if (auto* file = qobject_cast<QFileDevice*>(&m_device); file && file->handle() >= 0)
            ::sync_file_range(file->handle(), m_handed, m_written - m_handed,
                              SYNC_FILE_RANGE_WRITE);
        m_handed = m_written;
#endif
    }

    QIODevice& m_device;
    QByteArray m_buffer;
    qsizetype m_used = 0;
    qint64 m_written = 0;
    qint64 m_handed = 0;
};

} // namespace

bool WriteCatalogue(const ArchiveGrid& grid, QIODevice& device)
{
    return WriteCatalogue(grid, device, nullptr);
}

bool WriteCatalogue(const ArchiveGrid& grid, QIODevice& device, const ExtraColumn* extra)
{
    ChunkedOutput out(device);
    for (const char* piece : kHead)
        out.append(piece);

    for (int c = 1; c < kGridColumnCount; ++c) {
        out.append(kHeaderCellStart);
        const QByteArray width = QByteArray::number(kGridColumns[c].exportWidth);
        out.append(std::string_view(width.constData(), size_t(width.size())));
        out.append(">");
        out.appendValue(QString::fromUtf8(kGridColumns[c].header));
        out.append(kCellEnd);
    }
    if (extra) {
        out.append(kHeaderCellStart);
        const QByteArray width = QByteArray::number(extra->width);
        out.append(std::string_view(width.constData(), size_t(width.size())));
        out.append(">");
        out.appendValue(extra->header);
        out.append(kCellEnd);
    }
    out.append(kRowEnd);

    const StoredBytes& table = storedBytes();
    constexpr qsizetype kRowMarkup =
        qsizetype(kRowStart.size() + kRowEnd.size()) +
        (kGridColumnCount - 1) * qsizetype(kDataCellStart.size() + kCellEnd.size());
    ArchiveGrid::StoredRow stored;
    for (int row = 0; row < grid.rowCount(); ++row) {
        grid.storedRow(row, stored);
        if (!grid.rowHasTypedText(row)) {
            // The common row: its stored bytes, composed in place.
            qsizetype textBytes = 0;
            for (const std::string_view text : stored)
                textBytes += qsizetype(text.size());
            char* at = out.room(kRowMarkup + 5 * textBytes);
            at = put(at, kRowStart);
            for (const std::string_view text : stored) {
                at = put(at, kDataCellStart);
                at = putStored(at, text, table);
                at = put(at, kCellEnd);
            }
            if (extra) {
                out.commit(at);
                out.append(kDataCellStart);
                out.appendValue(extra->cell(row));
                out.append(kCellEnd);
                out.append(kRowEnd);
            } else {
                out.commit(put(at, kRowEnd));
            }
        } else {
            out.append(kRowStart);
            for (int c = 1; c < kGridColumnCount; ++c) {
                out.append(kDataCellStart);
                if (const QString* typed = grid.typedText(c, row))
                    out.appendValue(TrimmedView(*typed));
                else
                    out.commit(putStored(out.room(5 * qsizetype(stored[size_t(c - 1)].size())),
                                         stored[size_t(c - 1)], table));
                out.append(kCellEnd);
            }
            if (extra) {
                out.append(kDataCellStart);
                out.appendValue(extra->cell(row));
                out.append(kCellEnd);
            }
            out.append(kRowEnd);
        }
        if (!out.spill())
            return false;
    }

    for (const char* piece : kTail)
        out.append(piece);
    return out.flush();
}

bool WriteCatalogueFile(const ArchiveGrid& grid, const QString& path, QString* error,
                        FileFailure* failure, const ExtraColumn* extra)
{
    const QFileInfo info(path);
    const FileFailure outcome = WriteProgramFile(
        info.absolutePath(), info.fileName(),
        [&grid, extra](QFileDevice& file) { return WriteCatalogue(grid, file, extra); },
        NewFileMode::KeepReplaced, error);
    if (failure)
        *failure = outcome;
    return outcome == FileFailure::None;
}

} // namespace scaffaro
