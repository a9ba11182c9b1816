#include "lookup/marc_record.h"

#include <QXmlStreamReader>

#include <yaz/marcdisp.h>
#include <yaz/wrbuf.h>
#include <yaz/yaz-iconv.h>

#include <memory>

namespace scaffaro {

QString MarcField::first(QChar code) const
{
    for (const MarcSubfield& s : subfields)
        if (s.code == code)
            return s.value;
    return QString();
}

QStringList MarcField::all(QChar code) const
{
    QStringList values;
    for (const MarcSubfield& s : subfields)
        if (s.code == code)
            values << s.value;
    return values;
}

QList<const MarcField*> MarcRecord::tagged(QStringView tag) const
{
    QList<const MarcField*> found;
    for (const MarcField& f : fields)
        if (f.tag == tag)
            found << &f;
    return found;
}

namespace {

bool digits(const QByteArray& bytes, int from, int count, int& value)
{
    value = 0;
    for (int i = from; i < from + count; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9')
            return false;
        value = value * 10 + (bytes[i] - '0');
    }
    return true;
}

bool graphic(char c)
{
    return c >= 0x20 && c <= 0x7e;
}

// The record's frame as ISO 2709 lays it out: the base address of the data
// in the leader, after it the directory of twelve-byte entries (an ASCII
// tag, four digits of length, five of start) closed by a field terminator,
// every field inside the data and ended by its terminator; a data field's
// two indicators and its subfield codes ASCII characters. YAZ takes damaged
// frames on trust and reads past its own buffers on some of them when it
// writes the record out, so only sound ones reach it.
bool WellFormedDirectory(const QByteArray& record)
{
    constexpr char kFieldEnd = 0x1e;
    constexpr char kSubfieldStart = 0x1f;
    int base = 0, unused = 0;
    if (!digits(record, 0, 5, unused) || !digits(record, 12, 5, base) || base < 25 ||
        base > record.size() || (base - 25) % 12 != 0 || record[base - 1] != kFieldEnd)
        return false;
    const int dataSize = int(record.size()) - base;
    for (int at = 24; at < base - 1; at += 12) {
        for (int i = at; i < at + 3; ++i) {
            const char c = record[i];
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
                return false;
        }
        int length = 0, start = 0;
        if (!digits(record, at + 3, 4, length) || !digits(record, at + 7, 5, start) || length < 1 ||
            start + length > dataSize)
            return false;
        const char* field = record.constData() + base + start;
        if (field[length - 1] != kFieldEnd)
            return false;
        const bool control = record[at] == '0' && record[at + 1] == '0';
        if (control)
            continue;
        if (length < 3 || !graphic(field[0]) || !graphic(field[1]))
            return false;
        for (int i = 2; i < length - 1; ++i)
            if (field[i] == kSubfieldStart && (i + 1 >= length - 1 || !graphic(field[i + 1])))
                return false;
    }
    return true;
}

struct MarcDeleter {
    void operator()(yaz_marc_t mt) const { yaz_marc_destroy(mt); }
};
struct WrbufDeleter {
    void operator()(WRBUF w) const { wrbuf_destroy(w); }
};

bool readMarcXml(const QByteArray& xml, MarcRecord& out)
{
    QXmlStreamReader reader(xml);
    MarcField* field = nullptr;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = reader.name();
        const QXmlStreamAttributes attributes = reader.attributes();
        if (name == QLatin1String("leader")) {
            out.leader = reader.readElementText();
        } else if (name == QLatin1String("controlfield")) {
            out.fields.append(
                {attributes.value(QLatin1String("tag")).toString(), QString(), QString(), {}});
            out.fields.last().data = reader.readElementText();
            field = nullptr;
        } else if (name == QLatin1String("datafield")) {
            out.fields.append({attributes.value(QLatin1String("tag")).toString(),
                               attributes.value(QLatin1String("ind1")).toString() +
                                   attributes.value(QLatin1String("ind2")).toString(),
                               QString(),
                               {}});
            field = &out.fields.last();
        } else if (name == QLatin1String("subfield") && field) {
            const QStringView code = attributes.value(QLatin1String("code"));
            field->subfields.append(
                {code.isEmpty() ? QChar(u' ') : code.front(), reader.readElementText()});
        }
    }
    return !reader.hasError();
}

} // namespace

bool DecodeMarcRecord(const QByteArray& iso2709, RecordCharset charset, MarcRecord& out,
                      QString* error)
{
    out = MarcRecord();
    auto fail = [error] {
        if (error)
            *error = QStringLiteral("la scheda ricevuta dal catalogo è danneggiata e non si può "
                                    "leggere");
        return false;
    };
    // The shortest record: a leader, a directory end and a record end.
    if (iso2709.size() < 26 || iso2709.size() > 99999)
        return fail();
    // Both syntaxes have two indicators and two-character subfield codes, and
    // no record holds a zero byte: YAZ 5.34 reads past its own buffers on
    // other leaders and on zero bytes in a control field, so those never
    // reach it.
    if (iso2709[10] != '2' || iso2709[11] != '2' || iso2709.contains('\0'))
        return fail();
    // Nor on a leader byte beyond ASCII, which it runs past the leader's end
    // on when writing the record out; a leader is ASCII in both syntaxes.
    for (int i = 0; i < 24; ++i)
        if (iso2709[i] < 0x20 || iso2709[i] > 0x7e)
            return fail();
    // The directory's entry map: four digits of field length and five of
    // starting position in both syntaxes; other figures send YAZ past it too.
    if (iso2709[20] != '4' || iso2709[21] != '5')
        return fail();
    if (!WellFormedDirectory(iso2709))
        return fail();
    // A MARC 21 record says in its leader when it is in UTF-8.
    const bool utf8 = charset == RecordCharset::Utf8 || iso2709[9] == 'a';
    std::unique_ptr<std::remove_pointer_t<yaz_marc_t>, MarcDeleter> mt(yaz_marc_create());
    yaz_marc_xml(mt.get(), YAZ_MARC_MARCXML);
    yaz_iconv_t cd = yaz_iconv_open("utf-8", utf8 ? "utf-8" : "marc8");
    if (!cd)
        return fail();
    yaz_marc_iconv(mt.get(), cd);
    std::unique_ptr<std::remove_pointer_t<WRBUF>, WrbufDeleter> xml(wrbuf_alloc());
    const int used =
        yaz_marc_decode_wrbuf(mt.get(), iso2709.constData(), int(iso2709.size()), xml.get());
    yaz_iconv_close(cd);
    if (used <= 0)
        return fail();
    const QByteArray text(wrbuf_buf(xml.get()), qsizetype(wrbuf_len(xml.get())));
    if (!readMarcXml(text, out) || out.leader.isEmpty())
        return fail();
    return true;
}

} // namespace scaffaro
