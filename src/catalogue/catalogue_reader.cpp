#include "catalogue/catalogue_reader.h"

#include "archive/short_text.h"

#include <QFile>
#include <QStringDecoder>

#include <array>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scaffaro {
namespace {

bool startsWith(const QByteArray& bytes, qsizetype at, const char* prefix)
{
    const qsizetype length = qsizetype(std::strlen(prefix));
    return bytes.size() - at >= length && std::memcmp(bytes.constData() + at, prefix, length) == 0;
}

// True when the bytes are well-formed UTF-8 (plain ASCII is).
bool isUtf8(const QByteArray& bytes)
{
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = d[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int follow = 0;
        unsigned int code = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            follow = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            follow = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            follow = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + follow >= n)
            return false;
        for (int k = 1; k <= follow; ++k) {
            if ((d[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (d[i + k] & 0x3F);
        }
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        if ((follow == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (follow == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += follow + 1;
    }
    return true;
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

// Reads a whole regular file. A pipe or device is refused before it is
// read, as it could block for ever.
bool readRegularFile(const QString& path, QByteArray& bytes, QString& error)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = QStringLiteral("Il file non esiste o non si può aprire.");
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = QStringLiteral("Non è un file ordinario.");
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error = QStringLiteral("Il file non si può aprire.");
        return false;
    }
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.size() != qsizetype(info.st_size)) {
        error = QStringLiteral("Il file non si può leggere per intero.");
        return false;
    }
    return true;
}

// The character entities a spreadsheet table may hold; numeric ones are
// decoded apart.
struct NamedEntity {
    const char* name;
    char16_t unit;
};
constexpr NamedEntity kEntities[] = {
    {"amp", u'&'},         {"lt", u'<'},          {"gt", u'>'},          {"quot", u'"'},
    {"apos", u'\''},       {"nbsp", u'\u00a0'},   {"euro", u'\u20ac'},   {"agrave", u'\u00e0'},
    {"egrave", u'\u00e8'}, {"eacute", u'\u00e9'}, {"igrave", u'\u00ec'}, {"ograve", u'\u00f2'},
    {"ugrave", u'\u00f9'}, {"Agrave", u'\u00c0'}, {"Egrave", u'\u00c8'}, {"Eacute", u'\u00c9'},
    {"Igrave", u'\u00cc'}, {"Ograve", u'\u00d2'}, {"Ugrave", u'\u00d9'}, {"laquo", u'\u00ab'},
    {"raquo", u'\u00bb'},  {"deg", u'\u00b0'},    {"copy", u'\u00a9'},
};

// Decodes the character entities of the text at [begin, end) in place (an
// entity is never shorter than its character); returns the new end.
QChar* decodeEntities(QChar* begin, QChar* end)
{
    QChar* out = begin;
    for (QChar* p = begin; p < end;) {
        if (*p != u'&') {
            *out++ = *p++;
            continue;
        }
        QChar* semi = p + 1;
        while (semi < end && semi - p <= 12 && *semi != u';')
            ++semi;
        if (semi >= end || *semi != u';') {
            *out++ = *p++;
            continue;
        }
        const QStringView name(p + 1, semi);
        char32_t code = 0;
        if (name.startsWith(u'#')) {
            bool ok = false;
            const uint value = (name.size() > 1 && (name[1] == u'x' || name[1] == u'X'))
                                   ? name.sliced(2).toUInt(&ok, 16)
                                   : name.sliced(1).toUInt(&ok, 10);
            if (ok && value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF))
                code = value;
        } else {
            for (const NamedEntity& e : kEntities) {
                if (name == QLatin1String(e.name)) {
                    code = e.unit;
                    break;
                }
            }
        }
        if (code == 0) {
            *out++ = *p++;
            continue;
        }
        // "&#x10000;" and longer are never shorter than the two halves of a pair.
        if (QChar::requiresSurrogates(code)) {
            *out++ = QChar(QChar::highSurrogate(code));
            *out++ = QChar(QChar::lowSurrogate(code));
        } else {
            *out++ = QChar(char16_t(code));
        }
        p = semi + 1;
    }
    return out;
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

} // namespace

bool CatalogueReader::open(const QString& path)
{
    QByteArray bytes;
    if (!readRegularFile(path, bytes, m_error))
        return false;
    return setData(std::move(bytes));
}

bool CatalogueReader::setData(QByteArray bytes)
{
    m_bytes = std::move(bytes);
    m_pos = 0;
    m_rows = 0;
    m_tableOpen = false;
    m_tableDone = false;
    m_error.clear();

    // Workbooks in a format of their own: the user has to save them as CSV.
    if (startsWith(m_bytes, 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
        m_error = QStringLiteral("Il file è una cartella di lavoro di Excel in formato binario: "
                                 "salvarlo in formato CSV e riprovare.");
        return false;
    }
    if (startsWith(m_bytes, 0, "PK\x03\x04")) {
        m_error = QStringLiteral("Il file è una cartella di lavoro compressa (XLSX o ODS): "
                                 "salvarlo in formato CSV e riprovare.");
        return false;
    }

    if (startsWith(m_bytes, 0, "\xFF\xFE") || startsWith(m_bytes, 0, "\xFE\xFF")) {
        // UTF-16 is turned into UTF-8 once, so one parser serves every text.
        const bool little = m_bytes[0] == '\xFF';
        QString text(m_bytes.size() / 2 - 1, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const auto lo = uchar(m_bytes[2 + 2 * i + (little ? 0 : 1)]);
            const auto hi = uchar(m_bytes[2 + 2 * i + (little ? 1 : 0)]);
            text[i] = QChar(char16_t(lo | (hi << 8)));
        }
        m_bytes = text.toUtf8();
        m_encoding = Encoding::Utf16;
    } else if (startsWith(m_bytes, 0, "\xEF\xBB\xBF")) {
        m_pos = 3;
        m_encoding = Encoding::Utf8;
    } else {
        m_encoding = isUtf8(m_bytes) ? Encoding::Utf8 : Encoding::Cp1252;
    }
    if (m_encoding != Encoding::Utf16 && m_bytes.contains('\0')) {
        m_error = QStringLiteral("Il file non contiene testo leggibile.");
        return false;
    }

    qsizetype first = m_pos;
    while (first < m_bytes.size() && uchar(m_bytes[first]) <= 32)
        ++first;
    m_format = (first < m_bytes.size() && m_bytes[first] == '<') ? Format::Html : Format::Csv;

    if (m_format == Format::Html) {
        // A table written by a spreadsheet program declares its code page.
        const QByteArray head = m_bytes.left(4096).toLower();
        if (head.contains("charset=windows-1252") || head.contains("charset=iso-8859-1") ||
            head.contains("charset=\"windows-1252\""))
            m_encoding = Encoding::Cp1252;
        else if (head.contains("charset=utf-8") || head.contains("charset=\"utf-8\""))
            m_encoding = m_encoding == Encoding::Utf16 ? Encoding::Utf16 : Encoding::Utf8;
        return true;
    }

    // Excel may begin a CSV file with a line naming its separator.
    if (startsWith(m_bytes, m_pos, "sep=") && m_pos + 4 < m_bytes.size()) {
        const char named = m_bytes[m_pos + 4];
        if (named == ';' || named == ',' || named == '\t') {
            m_separator = named;
            qsizetype end = m_bytes.indexOf('\n', m_pos);
            m_pos = end < 0 ? m_bytes.size() : end + 1;
            return true;
        }
    }

    // The separator is the one the first row uses most, outside quotes.
    int semicolons = 0, commas = 0, tabs = 0;
    bool quoted = false;
    for (qsizetype i = m_pos; i < m_bytes.size(); ++i) {
        const char c = m_bytes[i];
        if (c == '"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == '\n' || c == '\r')
            break;
        else if (c == ';')
            ++semicolons;
        else if (c == ',')
            ++commas;
        else if (c == '\t')
            ++tabs;
    }
    m_separator = ';';
    if (tabs > 0 && tabs >= semicolons && tabs >= commas)
        m_separator = '\t';
    else if (commas > semicolons)
        m_separator = ',';
    return true;
}

QString CatalogueReader::formatDescription() const
{
    QString encoding;
    switch (m_encoding) {
    case Encoding::Utf8:
        encoding = QStringLiteral("UTF-8");
        break;
    case Encoding::Utf16:
        encoding = QStringLiteral("UTF-16");
        break;
    case Encoding::Cp1252:
        encoding = QStringLiteral("Windows-1252");
        break;
    }
    if (m_format == Format::Html)
        return QStringLiteral("tabella HTML (come Catalogo_Libri.xls), ") + encoding;
    const QString separator =
        m_separator == '\t' ? QStringLiteral("tabulazione") : u'\'' + QChar(m_separator) + u'\'';
    return QStringLiteral("CSV, separatore %1, %2").arg(separator, encoding);
}

QStringList SheetRow::cells() const
{
    QStringList list;
    for (qsizetype i = 0; i < size(); ++i)
        list << cell(i).toString();
    return list;
}

void SheetRow::clear()
{
    m_ends.resize(0);
    m_used = 0;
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
    m_ends.append(m_used);
}

void CatalogueReader::appendCell(SheetRow& row, const char* data, qsizetype size,
                                 bool entities) const
{
    // One byte is never more than one UTF-16 unit.
    QChar* const begin = row.room(size);
    QChar* out = begin;
    if (m_encoding == Encoding::Cp1252) {
        const auto& table = cp1252Table();
        for (qsizetype i = 0; i < size; ++i)
            *out++ = QChar(table[uchar(data[i])]);
    } else {
        qsizetype i = 0;
        while (i < size && uchar(data[i]) < 0x80)
            *out++ = QChar(char16_t(data[i++]));
        if (i < size) {
            // Well-formed UTF-8 (checked when the file was read), cut at an
            // ASCII separator: each cell decodes on its own.
            QStringDecoder utf8(QStringDecoder::Utf8);
            out = utf8.appendToBuffer(out, QByteArrayView(data + i, size - i));
        }
    }
    if (entities && std::find(begin, out, u'&') != out)
        out = decodeEntities(begin, out);
    row.endCell(out);
}

bool CatalogueReader::next(SheetRow& row)
{
    return m_format == Format::Html ? nextHtml(row) : nextCsv(row);
}

bool CatalogueReader::nextCsv(SheetRow& row)
{
    const char* d = m_bytes.constData();
    const qsizetype n = m_bytes.size();
    if (m_pos >= n)
        return false;
    row.number = ++m_rows;
    row.clear();
    QByteArray quotedField;
    for (;;) {
        qsizetype pos = m_pos;
        if (pos < n && d[pos] == '"') {
            // Quoted: separators and line breaks are text; "" is one quote.
            quotedField.clear();
            ++pos;
            for (;;) {
                const char* quote =
                    static_cast<const char*>(std::memchr(d + pos, '"', size_t(n - pos)));
                const qsizetype end = quote ? quote - d : n;
                quotedField.append(d + pos, end - pos);
                pos = end;
                if (pos >= n)
                    break; // unclosed: the field runs to the end of the file
                if (pos + 1 < n && d[pos + 1] == '"') {
                    quotedField.append('"');
                    pos += 2;
                    continue;
                }
                ++pos;
                break;
            }
            // Anything between the closing quote and the separator belongs to the field.
            const qsizetype rest = pos;
            while (pos < n && d[pos] != m_separator && d[pos] != '\n' && d[pos] != '\r')
                ++pos;
            quotedField.append(d + rest, pos - rest);
            appendCell(row, quotedField.constData(), quotedField.size(), false);
        } else {
            const qsizetype start = pos;
            while (pos < n && d[pos] != m_separator && d[pos] != '\n' && d[pos] != '\r')
                ++pos;
            appendCell(row, d + start, pos - start, false);
        }
        if (pos >= n) {
            m_pos = n;
            return true;
        }
        if (d[pos] == m_separator) {
            m_pos = pos + 1;
            continue;
        }
        // End of the row: CR LF, LF or CR alone.
        m_pos = pos + ((d[pos] == '\r' && pos + 1 < n && d[pos + 1] == '\n') ? 2 : 1);
        return true;
    }
}

bool CatalogueReader::nextHtml(SheetRow& row)
{
    const char* d = m_bytes.constData();
    const qsizetype n = m_bytes.size();
    if (m_tableDone)
        return false;
    bool inRow = false;
    bool inCell = false;
    int nested = 0; // tables inside a cell: their markup is dropped, their text kept
    // A cell's text is most often one run of bytes, decoded where it lies;
    // only a cell with markup inside is gathered piece by piece.
    qsizetype cellStart = 0;
    bool cellPlain = true;
    QByteArray cell;
    row.clear();
    auto closeCell = [&](qsizetype end) {
        if (inCell) {
            if (cellPlain)
                appendCell(row, d + cellStart, end - cellStart, true);
            else
                appendCell(row, cell.constData(), cell.size(), true);
        }
        inCell = false;
    };
    auto markupInCell = [&](qsizetype at) {
        if (inCell && cellPlain) {
            cell = QByteArray(d + cellStart, at - cellStart);
            cellPlain = false;
        }
    };
    auto finishRow = [&](qsizetype end) {
        closeCell(end);
        row.number = ++m_rows;
        return true;
    };

    while (m_pos < n) {
        if (d[m_pos] != '<') {
            const char* lt =
                static_cast<const char*>(std::memchr(d + m_pos, '<', size_t(n - m_pos)));
            const qsizetype end = lt ? lt - d : n;
            if (inCell && !cellPlain)
                cell.append(d + m_pos, end - m_pos);
            m_pos = end;
            continue;
        }
        const qsizetype tagStart = m_pos;
        if (startsWith(m_bytes, m_pos, "<!--")) {
            markupInCell(tagStart);
            const qsizetype end = m_bytes.indexOf("-->", m_pos + 4);
            m_pos = end < 0 ? n : end + 3;
            continue;
        }
        // A tag: its name, then up to its ">" (quoted attribute values may hold one).
        qsizetype p = m_pos + 1;
        const bool closing = p < n && d[p] == '/';
        if (closing)
            ++p;
        char name[12] = {};
        int length = 0;
        while (p < n && isNameChar(d[p])) {
            if (length < int(sizeof name) - 1)
                name[length] = lower(d[p]);
            ++length;
            ++p;
        }
        if (length == 0) {
            // A lone "<" in text.
            markupInCell(tagStart);
            if (inCell)
                cell.append('<');
            ++m_pos;
            continue;
        }
        while (p < n && d[p] != '>') {
            if (d[p] == '"' || d[p] == '\'') {
                const char* close =
                    static_cast<const char*>(std::memchr(d + p + 1, d[p], size_t(n - p - 1)));
                p = close ? close - d + 1 : n;
            } else {
                ++p;
            }
        }
        m_pos = p < n ? p + 1 : n;
        // What the tag is, found once.
        enum class Tag { Other, Table, Row, Cell, Break };
        Tag tag = Tag::Other;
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

        if (!m_tableOpen) {
            if (tag == Tag::Table && !closing)
                m_tableOpen = true;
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
                    return finishRow(tagStart);
                return false;
            }
            continue;
        }
        if (nested > 0)
            continue;
        if (tag == Tag::Row) {
            if (!closing && inRow) {
                // A row left open: it ends where the next begins.
                m_pos = tagStart;
                return finishRow(tagStart);
            }
            if (!closing) {
                inRow = true;
                continue;
            }
            if (inRow)
                return finishRow(tagStart);
            continue;
        }
        if (tag == Tag::Cell) {
            closeCell(tagStart);
            if (!closing) {
                inRow = true;
                inCell = true;
                cellStart = m_pos;
                cellPlain = true;
                cell.clear();
            }
            continue;
        }
        markupInCell(tagStart);
        if (tag == Tag::Break && inCell)
            cell.append('\n');
    }
    m_tableDone = true;
    if (inRow)
        return finishRow(n);
    return false;
}

} // namespace scaffaro
