/*
 * Turns a decoded MARC record into the card's text fields. MapRecord sends a UNIMARC record to
 * mapUnimarc and any other syntax to mapMarc21; each takes tags and subfields in a fixed order of
 * preference, passes their text through clean or withoutFullStop, and turns language and country
 * codes into Italian names through the tables below. MapRecord then cuts every field to the room
 * it has on the card, counted in Windows-1252 bytes. CardFromIso2709 decodes raw ISO 2709 bytes
 * first and maps the record only if that succeeds.
 */
#include "lookup/record_mapping.h"

#include "archive/short_text.h"
#include "lookup/isbn.h"

#include <QRegularExpression>

namespace scaffaro {
namespace {

// One row of a code table: the code as the record writes it, and the name shown on the card, a
// UTF-8 literal.
struct CodeName {
    const char* code;
    const char* name;
};

// Codes of MARC and UNIMARC (ISO 639-2, both its bibliographic and
// terminology forms) for the languages an Italian library meets most.
constexpr CodeName kLanguages[] = {
    {"ita", "Italiano"},   {"eng", "Inglese"},      {"fre", "Francese"}, {"fra", "Francese"},
    {"ger", "Tedesco"},    {"deu", "Tedesco"},      {"spa", "Spagnolo"}, {"por", "Portoghese"},
    {"lat", "Latino"},     {"grc", "Greco antico"}, {"gre", "Greco"},    {"ell", "Greco"},
    {"rus", "Russo"},      {"jpn", "Giapponese"},   {"chi", "Cinese"},   {"zho", "Cinese"},
    {"ara", "Arabo"},      {"dut", "Olandese"},     {"nld", "Olandese"}, {"swe", "Svedese"},
    {"dan", "Danese"},     {"nor", "Norvegese"},    {"pol", "Polacco"},  {"heb", "Ebraico"},
    {"fin", "Finlandese"}, {"cze", "Ceco"},         {"ces", "Ceco"},     {"hun", "Ungherese"},
    {"rum", "Rumeno"},     {"ron", "Rumeno"},       {"tur", "Turco"},    {"cat", "Catalano"},
    {"slv", "Sloveno"},    {"hrv", "Croato"},       {"srp", "Serbo"},    {"alb", "Albanese"},
    {"sqi", "Albanese"},   {"mul", "Più lingue"},   {"und", ""},
};

// UNIMARC 102$a: ISO 3166 alpha-2.
constexpr CodeName kCountries[] = {
    {"IT", "Italia"},
    {"VA", "Città del Vaticano"},
    {"SM", "San Marino"},
    {"CH", "Svizzera"},
    {"FR", "Francia"},
    {"DE", "Germania"},
    {"AT", "Austria"},
    {"ES", "Spagna"},
    {"PT", "Portogallo"},
    {"GB", "Regno Unito"},
    {"IE", "Irlanda"},
    {"US", "Stati Uniti"},
    {"CA", "Canada"},
    {"BE", "Belgio"},
    {"NL", "Paesi Bassi"},
    {"LU", "Lussemburgo"},
    {"GR", "Grecia"},
    {"SE", "Svezia"},
    {"NO", "Norvegia"},
    {"DK", "Danimarca"},
    {"FI", "Finlandia"},
    {"PL", "Polonia"},
    {"CZ", "Repubblica Ceca"},
    {"HU", "Ungheria"},
    {"RU", "Russia"},
    {"SI", "Slovenia"},
    {"HR", "Croazia"},
    {"JP", "Giappone"},
    {"CN", "Cina"},
    {"IN", "India"},
    {"IL", "Israele"},
    {"BR", "Brasile"},
    {"AR", "Argentina"},
    {"MX", "Messico"},
    {"AU", "Australia"},
};

// MARC 21 008/15-17: the MARC country codes; a code of a US state, Canadian
// province or British nation ends in u, c or k.
constexpr CodeName kMarcCountries[] = {
    {"it", "Italia"},       {"vc", "Città del Vaticano"},
    {"sm", "San Marino"},   {"sz", "Svizzera"},
    {"fr", "Francia"},      {"gw", "Germania"},
    {"au", "Austria"},      {"sp", "Spagna"},
    {"po", "Portogallo"},   {"ie", "Irlanda"},
    {"be", "Belgio"},       {"ne", "Paesi Bassi"},
    {"gr", "Grecia"},       {"sw", "Svezia"},
    {"no", "Norvegia"},     {"dk", "Danimarca"},
    {"ru", "Russia"},       {"ja", "Giappone"},
    {"cc", "Cina"},         {"ii", "India"},
    {"is", "Israele"},      {"bl", "Brasile"},
    {"ag", "Argentina"},    {"mx", "Messico"},
    {"at", "Australia"},    {"xxu", "Stati Uniti"},
    {"xxk", "Regno Unito"}, {"xxc", "Canada"},
};

QString lookUp(const CodeName* begin, const CodeName* end, const QString& code)
{
    // Linear search for an exact, case-sensitive match; an empty result means no match, so callers
    // fold the case first.
    for (const CodeName* c = begin; c != end; ++c)
        if (code == QLatin1String(c->code))
            return QString::fromUtf8(c->name);
    return QString();
}

QString languageName(const QString& code)
{
    // The code is trimmed and lowered, and an unknown code comes back as it is: Ukr gives ukr.
    // Walking the table here instead of using lookUp lets und, whose name is empty, give an empty
    // language; through lookUp its empty name would read as no match.
    const QString key = code.trimmed().toLower();
    if (key.isEmpty())
        return QString();
    for (const CodeName& c : kLanguages)
        if (key == QLatin1String(c.code))
            return QString::fromUtf8(c.name);
    return key;
}

QString countryName(const QString& code)
{
    // Upper-cases the code and returns it unchanged when the table lacks it: it gives Italia, XY
    // stays XY, and empty input stays empty.
    const QString key = code.trimmed().toUpper();
    const QString name = lookUp(std::begin(kCountries), std::end(kCountries), key);
    return name.isEmpty() ? key : name;
}

QString marcCountryName(const QString& code)
{
    // Unlike countryName, an unknown code gives an empty string. The 008 positions hold three
    // characters, so a two-letter code arrives padded with a blank that trimming removes.
    QString key = code.trimmed().toLower();
    if (key.isEmpty())
        return QString();
    QString name = lookUp(std::begin(kMarcCountries), std::end(kMarcCountries), key);
    // A three-letter code not in the table falls back to its region by the last letter: nyu
    // becomes xxu, Stati Uniti, and enk becomes xxk, Regno Unito; a code ending in any other
    // letter stays empty.
    if (name.isEmpty() && key.size() == 3) {
        const QString region = QStringLiteral("xx") + key.back();
        name = lookUp(std::begin(kMarcCountries), std::end(kMarcCountries), region);
    }
    return name;
}

// A catalogue's text as a card shows it: the non-sorting marks out, runs of
// blanks one blank, the ISBD punctuation that only links it to the next
// element (" :", " /", " ;", " =", a trailing comma) taken off.
QString clean(QString text)
{
    // Both patterns are compiled once and shared by every call.
    static const QRegularExpression marks(
        QStringLiteral("[\\x{0088}\\x{0089}\\x{0098}\\x{009C}]|<<|>>"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // MARC-8 puts combining marks on their own: a card holds "à" whole.
    text = text.normalized(QString::NormalizationForm_C);
    // Marks go before blanks are folded, so a mark standing between two blanks leaves a single
    // blank behind.
    text.remove(marks);
    text.replace(blanks, QStringLiteral(" "));
    text = text.trimmed();
    // Chops linking punctuation from the end, trimming after each, until nothing changes: Il nome
    // della rosa / gives Il nome della rosa, and Roma ; : gives Roma. A trailing colon, slash,
    // semicolon, equals sign or comma goes with or without a blank before it; an empty text stays
    // empty.
    for (;;) {
        const QString before = text;
        while (!text.isEmpty() &&
               (text.back() == u':' || text.back() == u'/' || text.back() == u';' ||
                text.back() == u'=' || text.back() == u',')) {
            text.chop(1);
            text = text.trimmed();
        }
        if (text == before)
            break;
    }
    return text;
}

// MARC 21 closes most fields with a full stop; an initial ("Tolkien, J. R. R.")
// keeps its own.
QString withoutFullStop(QString text)
{
    // After cleaning, a final full stop goes unless the text ends in an ellipsis or its last word,
    // counted from the last blank, is one character. Tolkien, J. R. R. keeps it; Milano. gives
    // Milano, and with no blank the whole text is the word, so 1998. gives 1998.
    text = clean(text);
    if (text.endsWith(u'.') && !text.endsWith(QLatin1String("..."))) {
        const qsizetype blank = text.lastIndexOf(u' ');
        const qsizetype wordLength = text.size() - 1 - (blank + 1);
        if (wordLength > 1)
            text.chop(1);
    }
    return text;
}

QString joined(const QString& first, const QString& separator, const QString& second)
{
    // The separator appears only between two non-empty parts: a surname with an empty forename
    // comes back alone, and an empty first part gives the second alone.
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    return first + separator + second;
}

// "Eco" and "Umberto" as "Eco, Umberto"; a name in one piece stays whole.
QString personName(const MarcField& field)
{
    // Surname from $a and forename from $b, each cleaned; a trailing comma on the surname is
    // dropped so the join does not double it.
    QString surname = clean(field.first(u'a'));
    const QString forename = clean(field.first(u'b'));
    while (surname.endsWith(u','))
        surname = clean(surname.chopped(1));
    return joined(surname, QStringLiteral(", "), forename);
}

QString firstOf(const MarcRecord& record, QStringView tag, QChar code)
{
    // Walks every field with the tag and returns the first whose subfield is non-empty after
    // cleaning, so an empty first repeat does not hide a later one.
    for (const MarcField* f : record.tagged(tag)) {
        const QString value = clean(f->first(code));
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

QString firstFourDigits(const QString& text)
{
    // The lookarounds take a run of exactly four digits: c1998 gives 1998, [1987?] gives 1987,
    // 2003-2004 gives 2003, and 12345 gives nothing.
    static const QRegularExpression year(QStringLiteral("(?<![0-9])[0-9]{4}(?![0-9])"));
    const QRegularExpressionMatch m = year.match(text);
    return m.hasMatch() ? m.captured() : QString();
}

// The ISBN in front of a subfield that may add "(pbk.)" or a price.
QString leadingIsbn(const QString& text)
{
    // Anchored at the start of the trimmed text, it takes digits, X, blanks and hyphens until
    // anything else: 8845212345 (pbk.) gives 8845212345, and text starting with any other
    // character gives an empty string.
    static const QRegularExpression isbn(QStringLiteral("^[0-9Xx][0-9Xx -]*"));
    const QRegularExpressionMatch m = isbn.match(text.trimmed());
    return m.hasMatch() ? m.captured().trimmed() : QString();
}

// Of the ISBNs a record gives, the thirteen-digit one when there is one.
QString preferredIsbn(const QStringList& candidates)
{
    // Returns the first candidate whose IsbnDigits number 13; otherwise the first candidate
    // yielding any leading ISBN, and an empty string when none does.
    QString best;
    for (const QString& c : candidates) {
        const QString isbn = leadingIsbn(c);
        if (isbn.isEmpty())
            continue;
        if (IsbnDigits(isbn).size() == 13)
            return isbn;
        if (best.isEmpty())
            best = isbn;
    }
    return best;
}

// The name that follows "traduzione di", "trad." or "a cura di" in a
// statement of responsibility ("traduzione di Mario Rossi ; a cura di …").
QString nameAfter(const QStringList& statements, const QRegularExpression& phrase)
{
    // Each statement is cut at semicolons and commas, and the first piece where the phrase matches
    // gives its remaining text, cleaned, as the name; a match with nothing after it is passed
    // over. In traduzione di X ; a cura di Y, the translation phrase finds X.
    static const QRegularExpression separators(QStringLiteral("[;,]"));
    for (const QString& statement : statements) {
        for (const QString& part : statement.split(separators)) {
            const QRegularExpressionMatch m = phrase.match(part);
            if (m.hasMatch()) {
                const QString name = clean(part.mid(m.capturedEnd()));
                if (!name.isEmpty())
                    return name;
            }
        }
    }
    return QString();
}

QString relatedPerson(const MarcRecord& record, QStringView tag, const QStringList& relators)
{
    // Returns the name of the first field with the tag whose $4 relator code, cleaned, or $e
    // relator term, without its full stop, is in relators, so $e translator. matches translator;
    // empty when no field qualifies.
    for (const MarcField* f : record.tagged(tag)) {
        for (const QString& relator : f->all(u'4'))
            if (relators.contains(clean(relator)))
                return personName(*f);
        for (const QString& relator : f->all(u'e'))
            if (relators.contains(withoutFullStop(relator)))
                return personName(*f);
    }
    return QString();
}

CardTexts mapUnimarc(const MarcRecord& r)
{
    CardTexts card;
    const QList<const MarcField*> title = r.tagged(u"200");
    QStringList statements;
    if (!title.isEmpty()) {
        // The title is 200 $a joined to $e by a full stop; the 200 $f and $g statements are kept
        // for finding translator and editor when no 702 names them.
        card[Titolo] = joined(clean(title[0]->first(u'a')), QStringLiteral(". "),
                              clean(title[0]->first(u'e')));
        statements = title[0]->all(u'f') + title[0]->all(u'g');
    }

    // The author is the first name given by a 700 field, then by a 701; failing both, the first
    // 200 $f statement is taken as it stands.
    for (const QStringView tag : {u"700", u"701"}) {
        for (const MarcField* f : r.tagged(tag)) {
            card[Autore] = personName(*f);
            if (!card[Autore].isEmpty())
                break;
        }
        if (!card[Autore].isEmpty())
            break;
    }
    if (card[Autore].isEmpty() && !title.isEmpty())
        card[Autore] = clean(title[0]->first(u'f'));

    // Publication: 210, or 214 in records made after 2012.
    for (const QStringView tag : {u"210", u"214"}) {
        // The first of 210 and 214 whose first field yields a city, publisher or year wins, and a
        // field yielding none falls through to the next tag; several $a cities join with a hyphen,
        // so Milano and Roma give Milano - Roma.
        const QList<const MarcField*> fields = r.tagged(tag);
        if (fields.isEmpty())
            continue;
        QStringList cities;
        for (const QString& city : fields[0]->all(u'a'))
            if (!clean(city).isEmpty())
                cities << clean(city);
        card[Citta] = cities.join(QStringLiteral(" - "));
        card[Editore] = clean(fields[0]->first(u'c'));
        card[Anno] = firstFourDigits(fields[0]->first(u'd'));
        if (!card[Citta].isEmpty() || !card[Editore].isEmpty() || !card[Anno].isEmpty())
            break;
    }

    QStringList isbns;
    // Every 010 $a competes for the ISBN, while the price is the first non-empty $d.
    for (const MarcField* f : r.tagged(u"010")) {
        isbns += f->all(u'a');
        if (card[Prezzo].isEmpty())
            card[Prezzo] = clean(f->first(u'd'));
    }
    card[ISBN] = preferredIsbn(isbns);

    // The language comes from 101 $a and the country from 102 $a; the original title is 500 $a,
    // else 454 $a.
    card[Lingua] = languageName(firstOf(r, u"101", u'a'));
    card[Nazione] = countryName(firstOf(r, u"102", u'a'));
    card[Originale] = firstOf(r, u"500", u'a');
    if (card[Originale].isEmpty())
        card[Originale] = firstOf(r, u"454", u'a');

    // A 702 with relator code 730 names the translator and one with 340 the editor; failing that,
    // the 200 statements are searched.
    card[Traduttore] = relatedPerson(r, u"702", {QStringLiteral("730")});
    // Matches traduzione or trad., optionally followed by di or a language phrase such as
    // dall'inglese di, then any blanks, in any case: in traduzione dall'inglese di X the name
    // found is X.
    static const QRegularExpression translation(
        QStringLiteral("\\b(traduzione|trad\\.)( di| dall?'?\\w+ di)?\\s*"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression editing(QStringLiteral("\\ba cura di\\s*"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (card[Traduttore].isEmpty())
        card[Traduttore] = nameAfter(statements, translation);
    card[Curatore] = relatedPerson(r, u"702", {QStringLiteral("340")});
    if (card[Curatore].isEmpty())
        card[Curatore] = nameAfter(statements, editing);

    // The series is 225 $a and $v after a semicolon, such as Oscar ; 12; extent, dimensions, Dewey
    // class and note come from 215 $a, 215 $d, 676 $a and 300 $a.
    const QList<const MarcField*> series = r.tagged(u"225");
    if (!series.isEmpty())
        card[Collana] = joined(clean(series[0]->first(u'a')), QStringLiteral(" ; "),
                               clean(series[0]->first(u'v')));
    card[Pagine] = firstOf(r, u"215", u'a');
    card[Formato] = firstOf(r, u"215", u'd');
    card[Dewey] = firstOf(r, u"676", u'a');
    card[Note] = firstOf(r, u"300", u'a');
    return card;
}

CardTexts mapMarc21(const MarcRecord& r)
{
    CardTexts card;
    const QList<const MarcField*> title = r.tagged(u"245");
    // The title is 245 $a and $b joined and then stripped of its full stop, clean having already
    // cut the ISBD marks between them; the author is the first of 100, 110 and 111 with an $a,
    // else 245 $c.
    if (!title.isEmpty())
        card[Titolo] = withoutFullStop(joined(clean(title[0]->first(u'a')), QStringLiteral(". "),
                                              clean(title[0]->first(u'b'))));
    for (const QStringView tag : {u"100", u"110", u"111"}) {
        card[Autore] = withoutFullStop(firstOf(r, tag, u'a'));
        if (!card[Autore].isEmpty())
            break;
    }
    if (card[Autore].isEmpty() && !title.isEmpty())
        card[Autore] = withoutFullStop(title[0]->first(u'c'));

    // 264 is preferred to 260, with the same fall-through as for UNIMARC; brackets around a
    // supplied city are removed, so [Milano] gives Milano.
    for (const QStringView tag : {u"264", u"260"}) {
        const QList<const MarcField*> fields = r.tagged(tag);
        if (fields.isEmpty())
            continue;
        QStringList cities;
        for (const QString& city : fields[0]->all(u'a')) {
            const QString c = withoutFullStop(city).remove(u'[').remove(u']');
            if (!c.isEmpty())
                cities << c;
        }
        card[Citta] = cities.join(QStringLiteral(" - "));
        card[Editore] = withoutFullStop(fields[0]->first(u'b'));
        card[Anno] = firstFourDigits(fields[0]->first(u'c'));
        if (!card[Citta].isEmpty() || !card[Editore].isEmpty() || !card[Anno].isEmpty())
            break;
    }

    QStringList isbns;
    // Every 020 $a competes for the ISBN, while the price is the first non-empty $c.
    for (const MarcField* f : r.tagged(u"020")) {
        isbns += f->all(u'a');
        if (card[Prezzo].isEmpty())
            card[Prezzo] = clean(f->first(u'c'));
    }
    card[ISBN] = preferredIsbn(isbns);

    const QList<const MarcField*> fixed = r.tagged(u"008");
    const QString data = fixed.isEmpty() ? QString() : fixed[0]->data;
    // Only the first three characters of 041 $a are used; the 008 positions 35-37 serve only when
    // it is empty and the data reaches 38 characters.
    QString language = firstOf(r, u"041", u'a').left(3);
    if (language.isEmpty() && data.size() >= 38)
        language = data.mid(35, 3);
    card[Lingua] = languageName(language);
    // Country from 008/15-17 and, only when no publication field gave a year, the year from
    // 008/07-10; the size checks keep a short 008 from giving a partial code.
    if (data.size() >= 18)
        card[Nazione] = marcCountryName(data.mid(15, 3));
    if (card[Anno].isEmpty() && data.size() >= 11)
        card[Anno] = firstFourDigits(data.mid(7, 4));

    // The uniform title in 240 $a serves as original title; 700 fields with relator trl or
    // translator give the translator, and edt or editor the editor.
    card[Originale] = withoutFullStop(firstOf(r, u"240", u'a'));
    card[Traduttore] =
        relatedPerson(r, u"700", {QStringLiteral("trl"), QStringLiteral("translator")});
    card[Curatore] = relatedPerson(r, u"700", {QStringLiteral("edt"), QStringLiteral("editor")});
    const QList<const MarcField*> series = r.tagged(u"490");
    if (!series.isEmpty())
        card[Collana] = joined(clean(series[0]->first(u'a')), QStringLiteral(" ; "),
                               clean(series[0]->first(u'v')));
    card[Pagine] = withoutFullStop(firstOf(r, u"300", u'a'));
    card[Formato] = withoutFullStop(firstOf(r, u"300", u'c'));
    // The 082 class loses its slashes, so 853/.914 gives 853.914; series is 490 $a and $v, extent
    // and dimensions 300 $a and $c.
    card[Dewey] = firstOf(r, u"082", u'a').remove(u'/');
    card[Note] = withoutFullStop(firstOf(r, u"500", u'a'));
    return card;
}

} // namespace

QString FitToField(int field, const QString& text)
{
    // Trims, encodes to Windows-1252 and cuts to the field's capacity in bytes, one byte per
    // character, so a cut never splits a character; trimming again drops a blank left at the cut,
    // so Il nome della rosa in eight bytes gives Il nome.
    QByteArray bytes = EncodeCp1252(TrimText(text));
    bytes.truncate(kFields[field].capacity);
    return TrimText(DecodeCp1252(bytes.constData(), bytes.size()));
}

CardTexts MapRecord(const MarcRecord& record, RecordSyntax syntax)
{
    // Every syntax other than Unimarc takes the MARC 21 path; all kTextFieldCount fields then go
    // through FitToField, empty ones included.
    CardTexts card = syntax == RecordSyntax::Unimarc ? mapUnimarc(record) : mapMarc21(record);
    for (int f = 0; f < kTextFieldCount; ++f)
        card[f] = FitToField(f, card[f]);
    return card;
}

bool CardFromIso2709(const QByteArray& bytes, RecordSyntax syntax, RecordCharset charset,
                     CardTexts& card, QString* error)
{
    MarcRecord record;
    // When the bytes do not decode, card is left untouched and false returned, with error handed
    // to DecodeMarcRecord as given.
    if (!DecodeMarcRecord(bytes, charset, record, error))
        return false;
    card = MapRecord(record, syntax);
    return true;
}

} // namespace scaffaro
