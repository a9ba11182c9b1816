#include "catalogue/catalogue_reader.h"

#include "archive/short_text.h"
#include "catalogue/catalogue_writer.h"
#include "catalogue/workbook_reader.h"
#include "common/program_files.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scaffaro {
namespace {

// Read at a time: the system calls cost nothing next to the parsing, and
// the progress callback is reached every few milliseconds.
constexpr qsizetype kPiece = qsizetype(1) << 20;

struct HtmlEntity {
    const char* name; // without "&"; with its ";" unless it is a legacy one
    char32_t first;
    char32_t second; // 0 for the many that give one character
};
#include "catalogue/html_entities.inc"

constexpr int nameLength(const char* name)
{
    int n = 0;
    while (name[n] != '\0')
        ++n;
    return n;
}

// The longest name, and the longest legacy one (matched without its ";").
constexpr int longestName(bool legacyOnly)
{
    int longest = 0;
    for (const HtmlEntity& e : kHtmlEntities) {
        const int n = nameLength(e.name);
        if (!legacyOnly || e.name[n - 1] != ';')
            longest = std::max(longest, n);
    }
    return longest;
}
constexpr int kLongestName = longestName(false);
constexpr int kLongestLegacyName = longestName(true);

const HtmlEntity* findEntity(const char* name)
{
    const auto* const end = std::end(kHtmlEntities);
    const auto* it = std::lower_bound(
        std::begin(kHtmlEntities), end, name,
        [](const HtmlEntity& e, const char* key) { return std::strcmp(e.name, key) < 0; });
    return it != end && std::strcmp(it->name, name) == 0 ? it : nullptr;
}

bool startsWith(const QByteArray& bytes, qsizetype at, std::string_view prefix)
{
    const qsizetype length = qsizetype(prefix.size());
    return bytes.size() - at >= length &&
           std::memcmp(bytes.constData() + at, prefix.data(), size_t(length)) == 0;
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '-';
}

// A NUL byte: no text, and so no spreadsheet the import reads.
QString unreadableText()
{
    return QStringLiteral("Il file non contiene testo leggibile: non è un foglio di calcolo che "
                          "il programma sa importare (CSV, ODS, XLSX, XLS).");
}

bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// Windows-1252 as a table, made once from the archive's own codec.
const std::array<char16_t, 256>& cp1252Table()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            t[size_t(b)] = DecodeCp1252(&byte, 1).at(0).unicode();
        }
        return t;
    }();
    return table;
}

void put(QChar*& out, char32_t code)
{
    if (QChar::requiresSurrogates(code)) {
        *out++ = QChar(QChar::highSurrogate(code));
        *out++ = QChar(QChar::lowSurrogate(code));
    } else {
        *out++ = QChar(char16_t(code));
    }
}

// The first '>', '"' or '\'' in [p, end), or end: where a tag's attributes
// end or a quoted value opens. A table's every cell starts with a tag of a
// few attributes, so they are looked for 16 bytes at a time.
const char* tagStop(const char* p, const char* end)
{
#if defined(__SSE2__)
    const __m128i close = _mm_set1_epi8('>');
    const __m128i doubleQuote = _mm_set1_epi8('"');
    const __m128i singleQuote = _mm_set1_epi8('\'');
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hits = _mm_or_si128(
            _mm_cmpeq_epi8(bytes, close),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, doubleQuote), _mm_cmpeq_epi8(bytes, singleQuote)));
        const unsigned mask = unsigned(_mm_movemask_epi8(hits));
        if (mask != 0)
            return p + std::countr_zero(mask);
    }
#endif
    for (; p < end; ++p)
        if (*p == '>' || *p == '"' || *p == '\'')
            return p;
    return end;
}

// Line breaks in [begin, end): LF, CR LF, or CR alone.
int lineBreaks(const char* begin, const char* end)
{
    int count = 0;
    for (const char* p = begin; p < end; ++p)
        count += *p == '\n' || (*p == '\r' && (p + 1 == end || p[1] != '\n'));
    return count;
}

// Where an unquoted cell ends: at the separator, a line break or the end.
qsizetype cellEnd(const char* d, qsizetype pos, qsizetype n, char separator)
{
    while (pos < n && d[pos] != separator && d[pos] != '\n' && d[pos] != '\r')
        ++pos;
    return pos;
}

// Decodes the character references of the text at [begin, end) in place, as
// the HTML standard reads them in text (a reference is never shorter than
// its characters); returns the new end. A reference that gives no character
// is left as written, and remarked on.
QChar* decodeReferences(QChar* begin, QChar* end, SheetRow& row)
{
    QChar* out = begin;
    QChar* p = begin;
    while (p < end) {
        if (*p != u'&') {
            *out++ = *p++;
            continue;
        }
        QChar* q = p + 1;
        if (q < end && *q == u'#') {
            ++q;
            const bool hex = q < end && (*q == u'x' || *q == u'X');
            if (hex)
                ++q;
            const QChar* digits = q;
            char32_t value = 0;
            for (; q < end; ++q) {
                const char16_t u = q->unicode();
                int digit = -1;
                if (u >= u'0' && u <= u'9')
                    digit = u - u'0';
                else if (hex && u >= u'a' && u <= u'f')
                    digit = u - u'a' + 10;
                else if (hex && u >= u'A' && u <= u'F')
                    digit = u - u'A' + 10;
                if (digit < 0)
                    break;
                // Past the last character any value is as wrong as another.
                value = std::min<char32_t>(value * (hex ? 16 : 10) + char32_t(digit), 0x110000);
            }
            if (q == digits) {
                row.remark(QStringLiteral("\"%1\" non è un riferimento a un carattere: "
                                          "lasciato com'è")
                               .arg(QStringView(p, q)));
                *out++ = *p++;
                continue;
            }
            if (q < end && *q == u';')
                ++q;
            char32_t code = value;
            if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
                row.remark(QStringLiteral("\"%1\" non indica un carattere: sostituito da \"?\"")
                               .arg(QStringView(p, q)));
                code = u'?';
            } else if (value >= 0x80 && value <= 0x9F) {
                // As the standard says: these numbers are taken for Windows-1252.
                code = cp1252Table()[value];
            }
            put(out, code);
            p = q;
            continue;
        }

        // A name: the whole name with its ";" when the standard knows it,
        // else the longest legacy name it begins with.
        char name[kLongestName + 2] = {};
        int length = 0;
        while (q + length < end && length < kLongestName && isAsciiAlnum(q[length])) {
            name[length] = char(q[length].unicode());
            ++length;
        }
        const bool semicolon = q + length < end && q[length] == u';';
        const HtmlEntity* entity = nullptr;
        int used = 0;
        if (semicolon && length > 0) {
            name[length] = ';';
            name[length + 1] = '\0';
            entity = findEntity(name);
            used = length + 1;
        }
        for (int n = std::min(length, kLongestLegacyName); !entity && n >= 2; --n) {
            name[n] = '\0';
            entity = findEntity(name);
            used = n;
        }
        if (!entity) {
            if (semicolon && length > 0)
                row.remark(QStringLiteral("\"%1\" non è un'entità HTML: lasciata com'è")
                               .arg(QStringView(p, q + length + 1)));
            *out++ = *p++;
            continue;
        }
        put(out, entity->first);
        if (entity->second != 0)
            put(out, entity->second);
        p = q + used;
    }
    return out;
}

} // namespace

QStringList SheetRow::cells() const
{
    QStringList list;
    for (qsizetype i = 0; i < size(); ++i)
        list << cell(i).toString();
    return list;
}

void SheetRow::clear()
{
    m_ends.clear();
    m_used = 0;
    m_remarks.clear();
}

QChar* SheetRow::room(qsizetype units)
{
    if (m_text.size() < m_used + units)
        m_text.resize(std::max(m_used + units, 2 * m_text.size()));
    return m_text.data() + m_used;
}

void SheetRow::endCell(const QChar* end)
{
    m_used = end - m_text.constData();
    m_ends.push_back(m_used);
}

void SheetRow::remark(QString text)
{
    if (m_remarks.isEmpty() || m_remarks.constLast().cell != size())
        m_remarks.append({size(), std::move(text)});
}

CatalogueReader::CatalogueReader() = default;
CatalogueReader::~CatalogueReader() = default;

qint64 CatalogueReader::position() const
{
    if (m_sheet)
        return m_sheet->position();
    return m_utf16File ? m_read : m_offset + m_pos;
}

qint64 CatalogueReader::size() const
{
    return m_sheet ? m_sheet->size() : m_size;
}

bool CatalogueReader::openWorkbook(bool zip)
{
    QString error;
    if (zip) {
        // The archive is read whole: its directory is at its end.
        if (m_size > WorkbookSheet::kMaxFileBytes)
            return fail(QStringLiteral("Il file è più grande di %1 MB: non si può importare.")
                            .arg(WorkbookSheet::kMaxFileBytes >> 20));
        QByteArray bytes = m_buffer;
        for (;;) {
            const QByteArray piece = m_device->read(kPiece);
            if (piece.isEmpty())
                break;
            bytes.append(piece);
            if (bytes.size() > WorkbookSheet::kMaxFileBytes)
                return fail(QStringLiteral("Il file è più grande di %1 MB: non si può importare.")
                                .arg(WorkbookSheet::kMaxFileBytes >> 20));
        }
        m_sheet = OpenZipWorkbook(std::move(bytes), error);
        m_format = m_sheet && m_sheet->description().contains(u".ods") ? Format::Ods : Format::Xlsx;
    } else {
        // FreeXL reads a path: the file already open, through its descriptor,
        // or a private copy of bytes that have no file.
        QByteArray path;
        auto* file = qobject_cast<QFile*>(m_device.get());
        if (file && file->handle() >= 0) {
            path = "/proc/self/fd/" + QByteArray::number(file->handle());
        } else {
            m_copy = std::make_unique<QTemporaryFile>();
            if (!m_copy->open() || m_copy->write(m_buffer) != m_buffer.size())
                return fail(QStringLiteral("Il file non si può leggere per intero."));
            for (;;) {
                const QByteArray piece = m_device->read(kPiece);
                if (piece.isEmpty())
                    break;
                if (m_copy->write(piece) != piece.size())
                    return fail(QStringLiteral("Il file non si può leggere per intero."));
            }
            m_copy->flush();
            path = QFile::encodeName(m_copy->fileName());
        }
        m_sheet = OpenBiffWorkbook(path, error);
        m_format = Format::Xls;
    }
    if (!m_sheet)
        return fail(error);
    m_sheet->setProgress(
        [this](qint64 done, qint64 total) { return !m_progress || m_progress(done, total); });
    return true;
}

bool CatalogueReader::fail(const QString& error)
{
    m_error = error;
    m_stop = Stop::Failed;
    return false;
}

bool CatalogueReader::open(const QString& path)
{
    return openNative(QFile::encodeName(path));
}

bool CatalogueReader::openNative(const QByteArray& path)
{
    auto file = std::make_unique<QFile>();
    switch (OpenRegularFile(*file, path)) {
    case OpenOutcome::Opened:
        return open(std::move(file));
    case OpenOutcome::Missing:
        return fail(QStringLiteral("Il file non esiste o non si può aprire."));
    case OpenOutcome::Unreadable:
        break;
    }
    return fail(QStringLiteral("Il file non si può aprire: non è un file ordinario, o mancano "
                               "i permessi per leggerlo."));
}

bool CatalogueReader::setData(QByteArray bytes)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(std::move(bytes));
    buffer->open(QIODevice::ReadOnly);
    return open(std::move(buffer));
}

bool CatalogueReader::open(std::unique_ptr<QIODevice> device)
{
    m_device = std::move(device);
    m_sheet.reset();
    m_copy.reset();
    m_size = m_device->size();
    m_read = 0;
    m_buffer.clear();
    m_pos = 0;
    m_offset = 0;
    m_eof = false;
    m_rows = 0;
    m_utf16File = false;
    m_sawUtf8 = false;
    m_sawCp1252 = false;
    m_separator = ';';
    m_tableOpen = false;
    m_tableDone = false;
    m_rowOpen = false;
    m_stop = Stop::None;
    m_unclosedRow = 0;
    m_unclosedCell = 0;
    m_literalQuotes.clear();
    m_error.clear();

    // The first piece, as it is on disk: enough to know what the file is.
    const qsizetype first = nextPiece();
    m_buffer.resize(first);
    qint64 got = 0;
    while (got < 8) {
        const qint64 n = m_device->read(m_buffer.data() + got, first - got);
        if (n < 0)
            return fail(QStringLiteral("Il file non si può leggere per intero."));
        if (n == 0) {
            m_eof = true;
            break;
        }
        got += n;
    }
    m_buffer.resize(got);
    m_read = got;

    // Workbooks in a format of their own, by their first bytes: an OLE2
    // compound file (binary Excel) or a zip archive (.ods, .xlsx). The
    // program's own Catalogo_Libri.xls is HTML, and read below.
    if (startsWith(m_buffer, 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return openWorkbook(false);
    if (startsWith(m_buffer, 0, "PK\x03\x04"))
        return openWorkbook(true);

    if (startsWith(m_buffer, 0, "\xFF\xFE") || startsWith(m_buffer, 0, "\xFE\xFF")) {
        // UTF-16 is turned into UTF-8 piece by piece, so one parser serves every text.
        m_utf16File = true;
        m_utf16 = QStringDecoder(m_buffer[0] == '\xFF' ? QStringDecoder::Utf16LE
                                                       : QStringDecoder::Utf16BE);
        m_raw = m_buffer.sliced(2);
        m_buffer.clear();
        m_heldUnit.clear();
        if (!appendUtf16())
            return false;
    } else {
        if (startsWith(m_buffer, 0, "\xEF\xBB\xBF"))
            m_pos = 3;
        if (m_buffer.contains('\0'))
            return fail(QStringLiteral("Il file non contiene testo leggibile: non è un foglio di "
                                       "calcolo che il programma sa importare (CSV, ODS, XLSX, "
                                       "XLS)."));
    }

    // An HTML table begins with markup; blank lines before it do not count.
    qsizetype text = m_pos;
    for (;;) {
        while (text < m_buffer.size() && uchar(m_buffer[text]) <= 32)
            ++text;
        if (text < m_buffer.size() || m_eof)
            break;
        // The blanks stay: in a CSV file they are rows.
        if (!refill())
            return false;
        text = m_pos;
    }
    m_format = (text < m_buffer.size() && m_buffer[text] == '<') ? Format::Html : Format::Csv;
    if (m_format == Format::Html)
        return true;

    // The separator comes from the first line, which has to be here whole.
    qsizetype lineEnd = 0;
    for (;;) {
        const char* d = m_buffer.constData();
        lineEnd = m_pos;
        while (lineEnd < m_buffer.size() && d[lineEnd] != '\n' && d[lineEnd] != '\r')
            ++lineEnd;
        // With the byte after it: CR LF is one line break.
        if (lineEnd + 1 < m_buffer.size() || m_eof)
            break;
        if (!refill())
            return false;
    }

    // Excel may begin a CSV file with a line naming its separator.
    if (startsWith(m_buffer, m_pos, "sep=") && m_pos + 4 < m_buffer.size()) {
        const char named = m_buffer[m_pos + 4];
        if (named == ';' || named == ',' || named == '\t') {
            m_separator = named;
            const bool crLf = lineEnd + 1 < m_buffer.size() && m_buffer[lineEnd] == '\r' &&
                              m_buffer[lineEnd + 1] == '\n';
            m_pos = std::min(m_buffer.size(), lineEnd + (crLf ? 2 : 1));
            return true;
        }
    }

    // The separator is the one the first line uses most, outside quotes.
    int semicolons = 0, commas = 0, tabs = 0;
    bool quoted = false;
    for (qsizetype i = m_pos; i < lineEnd; ++i) {
        const char c = m_buffer[i];
        if (c == '"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == ';')
            ++semicolons;
        else if (c == ',')
            ++commas;
        else if (c == '\t')
            ++tabs;
    }
    if (tabs > 0 && tabs >= semicolons && tabs >= commas)
        m_separator = '\t';
    else if (commas > semicolons)
        m_separator = ',';
    return true;
}

bool CatalogueReader::refill()
{
    // What was passed is dropped; the row being read stays, up to its bound.
    const qsizetype kept = m_buffer.size() - m_pos;
    if (kept > kMaxRowBytes)
        return tooLong();
    if (m_pos > 0) {
        std::memmove(m_buffer.data(), m_buffer.constData() + m_pos, size_t(kept));
        m_buffer.resize(kept);
        m_offset += m_pos;
        m_pos = 0;
    }

    QByteArray& into = m_utf16File ? m_raw : m_buffer;
    const qsizetype before = m_utf16File ? 0 : kept;
    const qsizetype piece = nextPiece();
    into.resize(before + piece);
    const qint64 got = m_device->read(into.data() + before, piece);
    if (got < 0)
        return fail(QStringLiteral("Il file non si può leggere per intero."));
    into.resize(before + got);
    m_read += got;
    if (got == 0)
        m_eof = true;

    if (m_utf16File) {
        if (!appendUtf16())
            return false;
    } else if (std::memchr(m_buffer.constData() + kept, '\0', size_t(got))) {
        return fail(unreadableText());
    }

    if (m_progress && !m_progress(position(), m_size)) {
        m_stop = Stop::Cancelled;
        return false;
    }
    return true;
}

bool CatalogueReader::appendUtf16()
{
    // The first half of a pair waits for the piece that holds the second.
    QString text = m_heldUnit + m_utf16.decode(m_raw);
    m_heldUnit.clear();
    if (!m_eof && !text.isEmpty() && text.back().isHighSurrogate()) {
        m_heldUnit = text.back();
        text.chop(1);
    }
    if (text.contains(QChar(u'\0')))
        return fail(unreadableText());
    m_buffer.append(text.toUtf8());
    return true;
}

qsizetype CatalogueReader::nextPiece() const
{
    // A small file costs no more than its size; past the size known at the
    // start, a short read finds the end.
    const qint64 left = m_size - m_read;
    if (left > 0)
        return qsizetype(std::min<qint64>(kPiece, std::max<qint64>(left, 8)));
    return m_size > 0 ? 4096 : kPiece;
}

bool CatalogueReader::tooLong()
{
    if (m_format == Format::Csv)
        return fail(QStringLiteral("La riga %1 del file è più lunga di %2 MB: il file non si può "
                                   "importare.")
                        .arg(m_rows + 1)
                        .arg(kMaxRowBytes >> 20));
    return fail(QStringLiteral("Il file contiene una riga o un elemento HTML più lungo di %1 MB: "
                               "il file non si può importare.")
                    .arg(kMaxRowBytes >> 20));
}

CatalogueReader::Encoding CatalogueReader::encoding() const
{
    if (m_utf16File)
        return Encoding::Utf16;
    return m_sawCp1252 && !m_sawUtf8 ? Encoding::Cp1252 : Encoding::Utf8;
}

QString CatalogueReader::formatDescription() const
{
    QString encoding;
    switch (this->encoding()) {
    case Encoding::Utf8:
        encoding = m_sawCp1252 ? QStringLiteral("UTF-8 e Windows-1252") : QStringLiteral("UTF-8");
        break;
    case Encoding::Utf16:
        encoding = QStringLiteral("UTF-16");
        break;
    case Encoding::Cp1252:
        encoding = QStringLiteral("Windows-1252");
        break;
    }
    if (m_sheet)
        return m_sheet->description();
    if (m_format == Format::Html)
        return QStringLiteral("tabella HTML (come Catalogo_Libri.xls), ") + encoding;
    const QString separator =
        m_separator == '\t' ? QStringLiteral("tabulazione") : u'\'' + QChar(m_separator) + u'\'';
    return QStringLiteral("CSV, separatore %1, %2").arg(separator, encoding);
}

void CatalogueReader::appendCell(SheetRow& row, const char* data, qsizetype size, bool references)
{
    // One byte is never more than one UTF-16 unit.
    QChar* const begin = row.room(size);
    QChar* out = begin;
    qsizetype i = 0;
    // Whether a reference may begin, noted on the way: most cells have none.
    bool ampersand = false;
    while (i < size && uchar(data[i]) < 0x80) {
        ampersand |= data[i] == '&';
        *out++ = QChar(char16_t(data[i++]));
    }
    if (i < size) {
        QChar* const rest = out;
        const QByteArrayView bytes(data + i, size - i);
        if (m_utf16File || bytes.isValidUtf8()) {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            out = utf8.appendToBuffer(out, bytes);
            m_sawUtf8 = true;
        } else {
            const auto& table = cp1252Table();
            for (; i < size; ++i)
                *out++ = QChar(table[uchar(data[i])]);
            m_sawCp1252 = true;
        }
        ampersand = ampersand || std::find(rest, out, u'&') != out;
    }
    if (references && ampersand)
        out = decodeReferences(begin, out, row);
    row.endCell(out);
}

bool CatalogueReader::next(SheetRow& row)
{
    if (m_sheet) {
        if (m_stop != Stop::None)
            return false;
        if (m_sheet->next(row))
            return true;
        if (m_sheet->cancelled())
            m_stop = Stop::Cancelled;
        else if (m_sheet->failed())
            fail(m_sheet->errorString());
        else
            m_stop = Stop::End;
        return false;
    }
    while (m_stop == Stop::None) {
        const Parse parsed = m_format == Format::Html ? parseHtml(row) : parseCsv(row);
        if (parsed != Parse::NeedMore)
            m_rowOpen = false;
        switch (parsed) {
        case Parse::Row:
            m_literalQuotes.clear();
            return true;
        case Parse::End:
            m_stop = Stop::End;
            break;
        case Parse::Stopped:
            break;
        case Parse::NeedMore:
            if (m_eof)
                m_stop = Stop::End;
            else
                refill();
            break;
        }
    }
    return false;
}

void CatalogueReader::readQuoteAsText()
{
    if (m_stop != Stop::UnclosedQuote)
        return;
    m_literalQuotes.append(m_unclosedAt);
    m_stop = Stop::None;
}

CatalogueReader::Parse CatalogueReader::unclosedQuote(qsizetype at, qsizetype cell)
{
    m_stop = Stop::UnclosedQuote;
    m_unclosedRow = m_rows + 1;
    m_unclosedCell = cell;
    m_unclosedAt = m_offset + at;
    return Parse::Stopped;
}

CatalogueReader::Parse CatalogueReader::parseCsv(SheetRow& row)
{
    const char* d = m_buffer.constData();
    const qsizetype n = m_buffer.size();
    if (!m_rowOpen) {
        if (m_pos >= n)
            return m_eof ? Parse::End : Parse::NeedMore;
        row.clear();
        m_resume = 0;
        m_rowOpen = true;
    }
    const char separator = m_separator;
    const auto cellTooLong = [&] {
        fail(QStringLiteral("Una cella della riga %1 del file è più lunga di %2 KB: il file non "
                            "si può importare.")
                 .arg(m_rows + 1)
                 .arg(kMaxCellBytes >> 10));
        return Parse::Stopped;
    };
    // When the row does not end within what is here, more of the file is
    // read and the row goes on from the cell it had reached.
    qsizetype pos = m_pos + m_resume;
    for (;;) {
        const qsizetype start = pos;
        m_resume = start - m_pos;
        if (pos < n && d[pos] == '"' && !m_literalQuotes.contains(m_offset + pos)) {
            // Quoted: separators and line breaks are text; "" is one quote.
            m_cell.clear();
            ++pos;
            int lines = 0;
            for (;;) {
                const char* quote =
                    static_cast<const char*>(std::memchr(d + pos, '"', size_t(n - pos)));
                const qsizetype end = quote ? quote - d : n;
                lines += lineBreaks(d + pos, d + end);
                m_cell.append(d + pos, end - pos);
                pos = end;
                if (lines > kMaxQuotedLines || m_cell.size() > kMaxCellBytes)
                    return unclosedQuote(start, row.size());
                if (pos >= n)
                    return m_eof ? unclosedQuote(start, row.size()) : Parse::NeedMore;
                if (pos + 1 >= n && !m_eof)
                    return Parse::NeedMore; // a doubled quote, or the closing one?
                if (pos + 1 < n && d[pos + 1] == '"') {
                    m_cell.append('"');
                    pos += 2;
                    continue;
                }
                ++pos;
                break;
            }
            // Anything between the closing quote and the separator belongs to
            // the cell; after line breaks, it means the quote that closed was
            // meant to open another cell.
            const qsizetype rest = pos;
            pos = cellEnd(d, pos, n, separator);
            if (!m_eof && (pos >= n || (d[pos] == '\r' && pos + 1 >= n)))
                return Parse::NeedMore; // to the end of the cell, CR LF included
            if (lines > 0 && std::any_of(d + rest, d + pos, [](char c) { return uchar(c) > 32; }))
                return unclosedQuote(start, row.size());
            m_cell.append(d + rest, pos - rest);
            if (m_cell.size() > kMaxCellBytes)
                return cellTooLong();
            appendCell(row, m_cell.constData(), m_cell.size(), false);
        } else {
            pos = cellEnd(d, pos, n, separator);
            if (pos - start > kMaxCellBytes)
                return cellTooLong();
            if (!m_eof && (pos >= n || (d[pos] == '\r' && pos + 1 >= n)))
                return Parse::NeedMore;
            appendCell(row, d + start, pos - start, false);
        }
        if (pos < n && d[pos] == separator) {
            ++pos;
            continue;
        }
        // End of the row: CR LF, LF, CR alone or the end of the file.
        const qsizetype next =
            pos >= n ? n : pos + ((d[pos] == '\r' && pos + 1 < n && d[pos + 1] == '\n') ? 2 : 1);
        // However the file came in pieces, the same rows are too long.
        if (next - m_pos > kMaxRowBytes) {
            tooLong();
            return Parse::Stopped;
        }
        m_pos = next;
        row.number = ++m_rows;
        return Parse::Row;
    }
}

CatalogueReader::Parse CatalogueReader::parseHtml(SheetRow& row)
{
    if (m_tableDone)
        return Parse::End;
    const char* d = m_buffer.constData();
    const qsizetype n = m_buffer.size();
    // Where the last call stopped for more of the file, or a new row.
    if (!m_rowOpen) {
        m_html = HtmlState();
        m_cell.clear();
        row.clear();
        m_rowOpen = true;
    }
    qsizetype p = m_pos + m_html.resume;
    bool inRow = m_html.inRow;
    bool inCell = m_html.inCell;
    int nested = m_html.nested; // tables inside a cell: their markup is dropped, their text kept
    // A cell's text is most often one run of bytes, decoded where it lies;
    // only a cell with markup inside is gathered piece by piece.
    qsizetype cellStart = m_pos + m_html.cellStart;
    bool cellPlain = m_html.cellPlain;
    const auto needMore = [&](qsizetype resume) {
        m_html = {resume - m_pos, inRow, inCell, nested, cellStart - m_pos, cellPlain};
        return Parse::NeedMore;
    };

    // Outside a row, what is passed is passed for good; a row keeps its
    // bytes until it ends.
    const auto commit = [&] {
        if (!inRow && nested == 0)
            m_pos = p;
    };
    const auto cellTooLong = [&] {
        if (!inCell || (cellPlain ? p - cellStart : m_cell.size()) <= kMaxCellBytes)
            return false;
        fail(QStringLiteral("Una cella della riga %1 del file è più lunga di %2 KB: il file non "
                            "si può importare.")
                 .arg(m_rows + 1)
                 .arg(kMaxCellBytes >> 10));
        return true;
    };
    const auto closeCell = [&](qsizetype end) {
        if (inCell) {
            if (cellPlain)
                appendCell(row, d + cellStart, end - cellStart, true);
            else
                appendCell(row, m_cell.constData(), m_cell.size(), true);
        }
        inCell = false;
    };
    const auto markupInCell = [&](qsizetype at) {
        if (inCell && cellPlain) {
            m_cell = QByteArray(d + cellStart, at - cellStart);
            cellPlain = false;
        }
    };
    // The row ends at `end`; the next is read from `resume`.
    const auto finishRow = [&](qsizetype end, qsizetype resume) {
        if (resume - m_pos > kMaxRowBytes) {
            tooLong();
            return Parse::Stopped;
        }
        closeCell(end);
        m_pos = resume;
        row.number = ++m_rows;
        return Parse::Row;
    };

    while (p < n) {
        if (d[p] != '<') {
            const char* lt = static_cast<const char*>(std::memchr(d + p, '<', size_t(n - p)));
            const qsizetype end = lt ? lt - d : n;
            if (inCell && !cellPlain)
                m_cell.append(d + p, end - p);
            p = end;
            if (cellTooLong())
                return Parse::Stopped;
            commit();
            continue;
        }
        const qsizetype tagStart = p;
        if (n - p < 4 && !m_eof)
            return needMore(tagStart);
        if (startsWith(m_buffer, p, "<!--")) {
            markupInCell(tagStart);
            const qsizetype end = m_buffer.indexOf("-->", p + 4);
            if (end < 0 && !m_eof)
                return needMore(tagStart);
            p = end < 0 ? n : end + 3;
            if (p - tagStart > kMaxRowBytes) {
                tooLong();
                return Parse::Stopped;
            }
            commit();
            continue;
        }
        enum class Tag { Other, Table, Row, Cell, Break };
        Tag tag = Tag::Other;
        bool closing = false;
        if (startsWith(m_buffer, p, kDataCellStart)) {
            // The cells of the program's own export are known whole.
            tag = Tag::Cell;
            p += qsizetype(kDataCellStart.size());
        } else if (startsWith(m_buffer, p, kCellEnd)) {
            tag = Tag::Cell;
            closing = true;
            p += qsizetype(kCellEnd.size());
        } else {
            // A tag: its name, then up to its ">" (quoted attribute values may hold one).
            qsizetype q = p + 1;
            closing = q < n && d[q] == '/';
            if (closing)
                ++q;
            char name[12] = {};
            int length = 0;
            while (q < n && isNameChar(d[q])) {
                if (length < int(sizeof name) - 1)
                    name[length] = lower(d[q]);
                ++length;
                ++q;
            }
            if (q >= n && !m_eof)
                return needMore(tagStart);
            if (length == 0) {
                // A lone "<" in text.
                markupInCell(tagStart);
                if (inCell)
                    m_cell.append('<');
                p = tagStart + 1;
                commit();
                continue;
            }
            while (q < n) {
                q = tagStop(d + q, d + n) - d;
                if (q >= n || d[q] == '>')
                    break;
                const char* close =
                    static_cast<const char*>(std::memchr(d + q + 1, d[q], size_t(n - q - 1)));
                q = close ? close - d + 1 : n;
            }
            if (q >= n && !m_eof)
                return needMore(tagStart);
            p = q < n ? q + 1 : n;
            if (p - tagStart > kMaxRowBytes) {
                tooLong();
                return Parse::Stopped;
            }
            // What the tag is, found once.
            if (length == 2) {
                if (name[0] == 't' && name[1] == 'r')
                    tag = Tag::Row;
                else if (name[0] == 't' && (name[1] == 'd' || name[1] == 'h'))
                    tag = Tag::Cell;
                else if (name[0] == 'b' && name[1] == 'r')
                    tag = Tag::Break;
            } else if (length == 5 && std::memcmp(name, "table", 5) == 0) {
                tag = Tag::Table;
            }
        }

        if (!m_tableOpen) {
            if (tag == Tag::Table && !closing)
                m_tableOpen = true;
            commit();
            continue;
        }
        if (tag == Tag::Table) {
            if (!closing) {
                markupInCell(tagStart);
                ++nested;
            } else if (nested > 0) {
                --nested;
            } else {
                m_tableDone = true;
                if (inRow)
                    return finishRow(tagStart, p);
                m_pos = p;
                return Parse::End;
            }
            commit();
            continue;
        }
        if (nested > 0)
            continue;
        if (tag == Tag::Row) {
            // A row left open ends where the next begins.
            if (!closing && inRow)
                return finishRow(tagStart, tagStart);
            if (!closing) {
                inRow = true;
                continue;
            }
            if (inRow)
                return finishRow(tagStart, p);
            commit();
            continue;
        }
        if (tag == Tag::Cell) {
            closeCell(tagStart);
            if (!closing) {
                inRow = true;
                inCell = true;
                cellStart = p;
                cellPlain = true;
                m_cell.clear();
            }
            commit();
            continue;
        }
        markupInCell(tagStart);
        if (tag == Tag::Break && inCell)
            m_cell.append('\n');
        if (cellTooLong())
            return Parse::Stopped;
        commit();
    }
    if (!m_eof)
        return needMore(n);
    m_tableDone = true;
    if (inRow)
        return finishRow(n, n);
    m_pos = n;
    return Parse::End;
}

} // namespace scaffaro
