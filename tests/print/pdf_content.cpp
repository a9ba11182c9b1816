/*
 * Reads back the first page of a PDF by parsing its raw bytes. PdfFile loads the whole file once
 * and finds the cross-reference table through the last startxref. It maps each in-use object
 * number to its byte offset, then returns dictionaries, decoded streams and references on request.
 * ReadPdfPage finds the page object, builds a glyph-to-Unicode map for each font that has a
 * ToUnicode stream, and tokenizes the page's content stream. It then replays the operators against
 * a graphics-state stack, collecting texts, filled paths and images in millimetres from the
 * sheet's top-left corner. PdfBytesWithoutDate strips the creation date so two files can be
 * compared byte for byte.
 */
#include "pdf_content.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTransform>

#include <stdexcept>

namespace scaffaro::test {

namespace {

// Every parse error ends here; being noreturn lets functions such as dict() and pageObject() end
// with a call to it instead of a return value.
[[noreturn]] void Fail(const char* what)
{
    throw std::runtime_error(what);
}

// Holds the file's bytes and an object-number-to-offset index built once in the constructor; each
// later lookup searches forward in the raw bytes from an object's recorded offset.
class PdfFile {
public:
    explicit PdfFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            Fail("cannot open the PDF");
        m_bytes = file.readAll();
        // lastIndexOf picks the final startxref keyword; the number after it is the byte offset of
        // the xref table.
        const qsizetype start = m_bytes.lastIndexOf("startxref");
        if (start < 0)
            Fail("no startxref");
        // 9 is the length of "startxref".
        qsizetype at = SkipBlanks(start + 9);
        const qsizetype xref = Number(at).toLongLong();
        // "xref\n0 N\n" followed by 20-byte entries.
        at = SkipBlanks(xref + 4);
        // Skips the first object number of the subsection; only one subsection is read, so its
        // entries are numbered from 0.
        Number(at);
        at = SkipBlanks(at);
        const int count = Number(at).toInt();
        at = SkipBlanks(at);
        for (int i = 0; i < count; ++i) {
            // Each entry is 20 bytes: a 10-digit offset, a space, a 5-digit generation, a space, a
            // type letter and two end-of-line bytes. Taking 18 bytes ends on the type letter, so
            // endsWith('n') keeps in-use objects and skips free 'f' ones. For example, entry 3
            // starts 60 bytes past the first.
            const QByteArray entry = m_bytes.mid(at + qsizetype(i) * 20, 18);
            if (entry.endsWith('n'))
                m_offsets.insert(i, entry.left(10).toLongLong());
        }
    }

    // The dictionary text of object n.
    QByteArray dict(int n) const
    {
        // Searches from the object's offset for the first "<<" and counts nested << and >> pairs,
        // returning the text from that opening through its matching close, nested sub-dictionaries
        // included.
        const qsizetype at = m_bytes.indexOf("<<", offset(n));
        int depth = 0;
        for (qsizetype i = at; i + 1 < m_bytes.size(); ++i) {
            if (m_bytes[i] == '<' && m_bytes[i + 1] == '<') {
                ++depth;
                // Steps over the second character of the pair so that "<<<" is not counted as two
                // openings.
                ++i;
            } else if (m_bytes[i] == '>' && m_bytes[i + 1] == '>') {
                if (--depth == 0)
                    return m_bytes.mid(at, i + 2 - at);
                ++i;
            }
        }
        Fail("unterminated dictionary");
    }

    // The decoded stream of object n.
    QByteArray stream(int n) const
    {
        const QByteArray d = dict(n);
        // The stream's data follows its dictionary, so the dictionary's text is found again from
        // the object's offset and the first "stream" keyword after its end is taken; +6 skips that
        // keyword.
        qsizetype at = m_bytes.indexOf("stream", m_bytes.indexOf(d, offset(n)) + d.size()) + 6;
        // The keyword ends with CRLF or LF; an optional CR is skipped here and the LF by the next
        // line.
        if (m_bytes[at] == '\r')
            ++at;
        ++at;
        // The reference form is tried first because the plain pattern would also match "/Length 12
        // 0 R" and take the object number 12 as the length.
        static const QRegularExpression lengthRef(QStringLiteral("/Length\\s+(\\d+)\\s+0\\s+R"));
        static const QRegularExpression lengthNum(QStringLiteral("/Length\\s+(\\d+)"));
        qsizetype length = 0;
        const QString text = QString::fromLatin1(d);
        if (const auto m = lengthRef.match(text); m.hasMatch()) {
            // For an indirect length, reads the first number after "obj" in the referenced object,
            // so "12 0 obj 345 endobj" gives 345.
            qsizetype p = SkipBlanks(m_bytes.indexOf("obj", offset(m.captured(1).toInt())) + 3);
            length = Number(p).toLongLong();
        } else if (const auto m2 = lengthNum.match(text); m2.hasMatch()) {
            length = m2.captured(1).toLongLong();
        } else {
            Fail("stream without length");
        }
        QByteArray data = m_bytes.mid(at, length);
        // Only Flate is decoded; under any other filter the raw bytes are returned.
        if (d.contains("/FlateDecode")) {
            // qUncompress wants zlib data behind a 4-byte size hint; it grows as needed.
            data.prepend(QByteArray("\x00\x01\x00\x00", 4));
            data = qUncompress(data);
        }
        return data;
    }

    // The object number a key of a dictionary refers to ("/Key n 0 R").
    static int Ref(const QByteArray& dict, const QByteArray& key)
    {
        // Only generation-0 references match, and the first match in the text wins; -1 means the
        // key is absent or holds a direct value.
        const QRegularExpression re(QRegularExpression::escape(QString::fromLatin1(key)) +
                                    QStringLiteral("\\s+(\\d+)\\s+0\\s+R"));
        const auto m = re.match(QString::fromLatin1(dict));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    // Name → object pairs of a sub-dictionary such as /Font << /F7 7 0 R >>.
    QHash<QByteArray, int> names(const QByteArray& dict, const QByteArray& key) const
    {
        // The sub-dictionary may be inline or referenced; it counts as a reference when one exists
        // and its " R" comes before any "<<" after the key. So "/Font 9 0 R" loads object 9, while
        // "/Font << /F7 7 0 R >>" reads the inline body, which ends at its first ">>".
        QHash<QByteArray, int> result;
        const qsizetype k = dict.indexOf(key);
        if (k < 0)
            return result;
        QByteArray body;
        const qsizetype open = dict.indexOf("<<", k);
        const int ref = Ref(dict.mid(k), key);
        if (ref >= 0 && (open < 0 || dict.indexOf(" R", k) < open))
            body = this->dict(ref);
        else
            body = dict.mid(open, dict.indexOf(">>", open) - open);
        // Each "/Name n 0 R" pair in the body becomes one entry; a repeated name keeps the last
        // object number.
        static const QRegularExpression entry(QStringLiteral("/(\\w+)\\s+(\\d+)\\s+0\\s+R"));
        for (auto it = entry.globalMatch(QString::fromLatin1(body)); it.hasNext();) {
            const auto m = it.next();
            result.insert(m.captured(1).toLatin1(), m.captured(2).toInt());
        }
        return result;
    }

    // Walks the objects in QHash order and returns the first whose dictionary has /Type /Page; the
    // lookahead rejects /Pages, the page-tree node.
    int pageObject() const
    {
        static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
        for (auto it = m_offsets.cbegin(); it != m_offsets.cend(); ++it) {
            if (page.match(QString::fromLatin1(dict(it.key()))).hasMatch())
                return it.key();
        }
        Fail("no page");
    }

private:
    // Throws instead of letting value() return 0, so an unknown or free object fails rather than
    // reading from the start of the file.
    qsizetype offset(int n) const
    {
        if (!m_offsets.contains(n))
            Fail("missing object");
        return m_offsets.value(n);
    }
    qsizetype SkipBlanks(qsizetype at) const
    {
        while (at < m_bytes.size() && QChar::isSpace(uchar(m_bytes[at])))
            ++at;
        return at;
    }
    // Reads a run of digits and dots and advances at past it; a sign is not part of the run, and
    // an empty run converts to 0.
    QByteArray Number(qsizetype& at) const
    {
        const qsizetype begin = at;
        while (at < m_bytes.size() && (std::isdigit(uchar(m_bytes[at])) || m_bytes[at] == '.'))
            ++at;
        return m_bytes.mid(begin, at - begin);
    }

    QByteArray m_bytes;
    // Object number to byte offset, for in-use xref entries only.
    QHash<int, qsizetype> m_offsets;
};

// Glyph → Unicode of a font's ToUnicode map (bfchar and bfrange forms).
QHash<uint, QChar> ToUnicode(const QByteArray& cmap)
{
    QHash<uint, QChar> map;
    const QString text = QString::fromLatin1(cmap);
    // The backreference makes each section end at its own matching end keyword, and the lazy .*?
    // keeps consecutive sections apart.
    static const QRegularExpression section(QStringLiteral("begin(bfchar|bfrange)(.*?)end\\1"),
                                            QRegularExpression::DotMatchesEverythingOption);
    // Tokens are hex strings, kept without their angle brackets, or array brackets, kept as "["
    // and "]".
    static const QRegularExpression hex(QStringLiteral("<([0-9A-Fa-f]+)>|\\[|\\]"));
    for (auto it = section.globalMatch(text); it.hasNext();) {
        const auto s = it.next();
        QList<QString> tokens;
        for (auto h = hex.globalMatch(s.captured(2)); h.hasNext();) {
            const auto t = h.next();
            tokens << (t.captured(1).isEmpty() ? t.captured(0) : t.captured(1));
        }
        qsizetype i = 0;
        // bfchar lists pairs of source glyph and destination code; an odd trailing token is
        // ignored.
        if (s.captured(1) == QLatin1String("bfchar")) {
            for (; i + 1 < tokens.size(); i += 2)
                map.insert(tokens[i].toUInt(nullptr, 16),
                           QChar(tokens[i + 1].toUShort(nullptr, 16)));
            continue;
        }
        // bfrange gives first and last glyph, then either one start code that grows by one per
        // glyph or an array with one code per glyph. For example, <0003> <0005> <0041> maps glyphs
        // 3, 4 and 5 to U+0041, U+0042 and U+0043.
        while (i + 2 < tokens.size()) {
            const uint first = tokens[i].toUInt(nullptr, 16);
            const uint last = tokens[i + 1].toUInt(nullptr, 16);
            i += 2;
            if (tokens[i] == QLatin1String("[")) {
                ++i;
                // Stops at the range end or the closing bracket, whichever comes first; the ++i
                // after the loop steps over the bracket.
                for (uint g = first; g <= last && tokens[i] != QLatin1String("]"); ++g, ++i)
                    map.insert(g, QChar(tokens[i].toUShort(nullptr, 16)));
                ++i;
            } else {
                // Each destination is read as a single 16-bit code unit.
                const ushort u = tokens[i++].toUShort(nullptr, 16);
                for (uint g = first; g <= last; ++g)
                    map.insert(g, QChar(ushort(u + (g - first))));
            }
        }
    }
    return map;
}

// One lexical item of a content stream. Hex holds the digits without brackets, and Other covers
// string literals and brackets, which the replay loop skips.
struct Token {
    enum Kind { Number, Name, Hex, Operator, Other } kind;
    QByteArray text;
};

// Splits a content stream into numbers, names without their slash, hex strings, operators and
// other items; comments run to the end of the line and are dropped.
QList<Token> Tokenize(const QByteArray& s)
{
    QList<Token> tokens;
    qsizetype i = 0;
    const auto isDelimiter = [](char c) {
        return QChar::isSpace(uchar(c)) || QByteArray("[]<>()/%{}").contains(c);
    };
    while (i < s.size()) {
        const char c = s[i];
        if (QChar::isSpace(uchar(c))) {
            ++i;
        } else if (c == '%') {
            while (i < s.size() && s[i] != '\n')
                ++i;
        } else if (c == '<' && i + 1 < s.size() && s[i + 1] != '<') {
            const qsizetype end = s.indexOf('>', i);
            tokens.append({Token::Hex, s.mid(i + 1, end - i - 1)});
            i = end + 1;
        } else if (c == '(') {
            // Literal strings nest parentheses, and a backslash skips the next byte so an escaped
            // ')' does not close the string; "(a\)b)" stays one token.
            int depth = 0;
            const qsizetype begin = i;
            for (; i < s.size(); ++i) {
                if (s[i] == '\\')
                    ++i;
                else if (s[i] == '(')
                    ++depth;
                else if (s[i] == ')' && --depth == 0)
                    break;
            }
            // ++i moves past the closing ')' so that it is included.
            tokens.append({Token::Other, s.mid(begin, ++i - begin)});
        } else if (c == '[' || c == ']' || c == '<' || c == '>') {
            tokens.append({Token::Other, QByteArray(1, c)});
            ++i;
        } else {
            // Anything else runs to the next delimiter, and its first character decides the kind:
            // "-3.5" becomes a Number and "Tj" or "T*" an Operator.
            const qsizetype begin = i++;
            while (i < s.size() && !isDelimiter(s[i]))
                ++i;
            const QByteArray word = s.mid(begin, i - begin);
            if (c == '/')
                tokens.append({Token::Name, word.mid(1)});
            else if (std::isdigit(uchar(c)) || c == '-' || c == '+' || c == '.')
                tokens.append({Token::Number, word});
            else
                tokens.append({Token::Operator, word});
        }
    }
    return tokens;
}

} // namespace

QStringList PdfPageContent::strings() const
{
    QStringList list;
    for (const Text& t : texts)
        list << t.text;
    return list;
}

// Linear search; the pointer refers into texts and stays valid only while texts is unchanged.
const PdfPageContent::Text* PdfPageContent::find(const QString& text) const
{
    for (const Text& t : texts) {
        if (t.text == text)
            return &t;
    }
    return nullptr;
}

PdfPageContent ReadPdfPage(const QString& path)
{
    const PdfFile pdf(path);
    const int page = pdf.pageObject();
    const QByteArray pageDict = pdf.dict(page);
    // When /Resources is inline, the page dictionary itself is searched for /Font and /XObject,
    // which works because names() looks for the key anywhere in the text.
    const int resources = PdfFile::Ref(pageDict, "/Resources");
    const QByteArray resourceDict = resources >= 0 ? pdf.dict(resources) : pageDict;

    static const QRegularExpression box(
        QStringLiteral("/MediaBox\\s*\\[\\s*([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)"));
    const auto media = box.match(QString::fromLatin1(pageDict));
    if (!media.hasMatch())
        Fail("no media box");
    // Only the box's upper y is used, to flip the axis: with a sheet height of 841.89 pt, a point
    // at y = 813.54 lies (841.89 − 813.54) × 25.4 / 72 ≈ 10 mm from the top.
    const double sheetHeight = media.captured(4).toDouble();
    // PDF points, y upwards → millimetres from the top-left corner.
    const auto toMm = [sheetHeight](QPointF p) {
        return QPointF(p.x() * 25.4 / 72, (sheetHeight - p.y()) * 25.4 / 72);
    };
    // Flipping y swaps top and bottom, so normalized() restores a positive height.
    const auto rectToMm = [&](const QRectF& r) {
        return QRectF(toMm(r.topLeft()), toMm(r.bottomRight())).normalized();
    };

    // Font resource name to glyph map; fonts without ToUnicode are left out, so their glyphs later
    // read as '?'.
    QHash<QByteArray, QHash<uint, QChar>> fonts;
    const QHash<QByteArray, int> fontObjects = pdf.names(resourceDict, "/Font");
    for (auto it = fontObjects.cbegin(); it != fontObjects.cend(); ++it) {
        const int cmap = PdfFile::Ref(pdf.dict(it.value()), "/ToUnicode");
        if (cmap >= 0)
            fonts.insert(it.key(), ToUnicode(pdf.stream(cmap)));
    }
    const QHash<QByteArray, int> xobjects = pdf.names(resourceDict, "/XObject");

    // Graphics state saved by q and restored by Q: the transformation, the clip bounds in device
    // points (null for none) and the fill colour.
    struct State {
        QTransform ctm;
        QRectF clip;
        QColor fill = Qt::black;
    };
    // The stack starts with one default state that Q never pops, so stack.last() always exists.
    QList<State> stack{State{}};
    QList<QPointF> subpath;
    // W only marks the current path as a clip, which takes effect at the next path-ending
    // operator; until then its bounds wait here.
    QRectF pendingClip;
    bool clipPending = false;
    // Operands seen since the last operator; cleared after every operator, whether handled or not.
    QList<double> numbers;
    // BT resets both matrices; Td moves the line matrix and copies it to the text matrix.
    QTransform textMatrix, lineMatrix;
    QByteArray font;
    double fontSize = 0;
    // Gathers one text object between BT and ET; its origin, size and clip come from its first Tj.
    PdfPageContent::Text current;
    bool inText = false;

    PdfPageContent content;
    // Only the first cm sets content.origin.
    bool originSet = false;
    // Axis-aligned bounds, in device points, of every point added since the last path-ending
    // operator; an empty QRectF when there are none.
    const auto pathBounds = [&] {
        if (subpath.isEmpty())
            return QRectF();
        double left = subpath[0].x(), right = left, top = subpath[0].y(), bottom = top;
        for (const QPointF& p : subpath) {
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
        return QRectF(QPointF(left, top), QPointF(right, bottom));
    };

    // Ref takes the first reference after /Contents, so a single content stream is read.
    const QList<Token> tokens = Tokenize(pdf.stream(PdfFile::Ref(pageDict, "/Contents")));
    // Names and hex strings wait for the operator that uses them: Tf and Do read lastName, and Tj
    // reads lastHex.
    QByteArray lastName;
    QByteArray lastHex;
    for (const Token& t : tokens) {
        if (t.kind == Token::Number) {
            numbers << t.text.toDouble();
            continue;
        }
        if (t.kind == Token::Name) {
            lastName = t.text;
            continue;
        }
        if (t.kind == Token::Hex) {
            lastHex = t.text;
            continue;
        }
        if (t.kind != Token::Operator)
            continue;
        State& s = stack.last();
        const QByteArray& op = t.text;
        // n(i) is the i-th of the last six operands, for cm and Tm; value() gives 0 for an index
        // out of range.
        const auto n = [&](int i) { return numbers.value(numbers.size() - 6 + i); };
        if (op == "q") {
            stack.append(s);
        } else if (op == "Q") {
            // A Q with no matching q is ignored so the base state stays.
            if (stack.size() > 1)
                stack.removeLast();
        } else if (op == "cm" && numbers.size() >= 6) {
            // The new matrix maps a point first and the old CTM after; with QTransform's
            // row-vector convention that order is new * old.
            s.ctm = QTransform(n(0), n(1), n(2), n(3), n(4), n(5)) * s.ctm;
            if (!originSet) {
                // The first cm marks where the painter's origin lies on the sheet.
                content.origin = toMm(s.ctm.map(QPointF(0, 0)));
                originSet = true;
            }
        } else if (op == "m" || op == "l") {
            // m and l take the last two operands as x y, and the subpath keeps device points.
            subpath << s.ctm.map(QPointF(numbers.value(numbers.size() - 2), numbers.last()));
        } else if (op == "re" && numbers.size() >= 4) {
            // The four corners of x y w h are mapped one by one, so a rotated rectangle still
            // gives its true bounds.
            const qsizetype k = numbers.size() - 4;
            const QRectF r(numbers[k], numbers[k + 1], numbers[k + 2], numbers[k + 3]);
            const QPolygonF mapped = s.ctm.map(QPolygonF(r));
            for (const QPointF& p : mapped)
                subpath << p;
        } else if (op == "W" || op == "W*") {
            pendingClip = pathBounds();
            clipPending = true;
        } else if (op == "n" || op == "f" || op == "f*" || op == "S" || op == "B") {
            // Only f and f* record a fill, as the path's bounding box. n, S and B just end the
            // path, and each of these operators applies a pending clip.
            if ((op == "f" || op == "f*") && !subpath.isEmpty())
                content.fills.append({rectToMm(pathBounds()), s.fill});
            // Clips accumulate by intersecting bounding boxes; a null clip means none is in force
            // yet.
            if (clipPending)
                s.clip = s.clip.isNull() ? pendingClip : s.clip.intersected(pendingClip);
            clipPending = false;
            subpath.clear();
        } else if ((op == "scn" || op == "sc" || op == "rg") && numbers.size() >= 3) {
            // Only the last three operands are used and read as red, green and blue; forms with
            // fewer than three operands leave the fill unchanged.
            const qsizetype k = numbers.size() - 3;
            s.fill =
                QColor::fromRgbF(float(numbers[k]), float(numbers[k + 1]), float(numbers[k + 2]));
        } else if (op == "BT") {
            // Each text object starts with identity matrices and an empty Text.
            textMatrix = lineMatrix = QTransform();
            current = {};
            inText = true;
        } else if (op == "Tf" && !numbers.isEmpty()) {
            // "/F7 12 Tf" gives font F7 at size 12.
            font = lastName;
            fontSize = numbers.last();
        } else if (op == "Tm" && numbers.size() >= 6) {
            textMatrix = lineMatrix = QTransform(n(0), n(1), n(2), n(3), n(4), n(5));
        } else if (op == "Td" && numbers.size() >= 2) {
            // Td offsets from the start of the current line, in line-matrix space, not from the
            // last glyph drawn.
            lineMatrix =
                QTransform::fromTranslate(numbers[numbers.size() - 2], numbers.last()) * lineMatrix;
            textMatrix = lineMatrix;
        } else if (op == "Tj" && inText) {
            // Later Tj operators in the same text object only append characters.
            if (current.text.isEmpty()) {
                current.origin = toMm((textMatrix * s.ctm).map(QPointF(0, 0)));
                // Font size in points on the sheet: the glyph scale through both matrices.
                const QTransform m = textMatrix * s.ctm;
                // m21 and m22 give the image of the glyph's vertical unit, so its length is the
                // vertical scale even under rotation; 1 Tf with Tm 12 0 0 12 and an identity CTM
                // gives 12 pt.
                current.pointSize = fontSize * std::hypot(m.m21(), m.m22());
                current.clip = s.clip.isNull() ? QRectF() : rectToMm(s.clip);
            }
            const QHash<uint, QChar>& map = fonts.value(font);
            // Codes are read four hex digits at a time, so "00030004" yields glyphs 3 and 4; a
            // trailing partial code is ignored and unknown codes become '?'.
            for (qsizetype i = 0; i + 4 <= lastHex.size(); i += 4) {
                const QChar c = map.value(lastHex.mid(i, 4).toUInt(nullptr, 16), QChar(u'?'));
                // The engine labels the blank glyph with a tab.
                current.text += c == u'\t' ? QChar(u' ') : c;
            }
        } else if (op == "ET") {
            // A text object with no characters is dropped, and one that spans several Tj gives a
            // single entry.
            if (!current.text.isEmpty())
                content.texts.append(current);
            inText = false;
        } else if (op == "Do") {
            // An image is drawn into the unit square of the CTM, so mapping that square gives its
            // place; an unknown name makes dict(-1) throw. The pixel size comes from /Width and
            // /Height.
            const QByteArray d = pdf.dict(xobjects.value(lastName, -1));
            static const QRegularExpression w(QStringLiteral("/Width\\s+(\\d+)"));
            static const QRegularExpression h(QStringLiteral("/Height\\s+(\\d+)"));
            const QString text = QString::fromLatin1(d);
            const QRectF unit = s.ctm.mapRect(QRectF(0, 0, 1, 1));
            content.images.append({rectToMm(unit), QSize(w.match(text).captured(1).toInt(),
                                                         h.match(text).captured(1).toInt())});
        }
        numbers.clear();
    }
    return content;
}

QByteArray PdfBytesWithoutDate(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty array rather than throwing.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes = file.readAll();
    static const QRegularExpression date(QStringLiteral("/CreationDate \\([^)]*\\)"));
    // A Latin-1 round trip maps each byte to itself, so the rest of the file, binary streams
    // included, stays as written.
    return QString::fromLatin1(bytes).remove(date).toLatin1();
}

} // namespace scaffaro::test
