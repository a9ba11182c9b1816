/*
 * Parses ISBNs and converts them between the 10- and 13-digit forms using each form's check digit.
 * `IsbnDigits` reduces typed text to bare digits, `CheckIsbn` validates them, and `OtherIsbnForm`
 * converts a valid ISBN to the other length. `SameIsbn` compares two ISBNs through their 13-digit
 * form. `IsbnSearchForms` lists every spelling worth sending to a catalogue.
 */
#include "lookup/isbn.h"

namespace scaffaro {

QString IsbnDigits(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        // Only ASCII digits count, so digits from other scripts make the text no ISBN.
        if (c.isDigit() && c.unicode() < 0x80)
            digits.append(c);
        else if ((c == u'X' || c == u'x') && digits.size() == 9)
            digits.append(u'X');
        else if (c != u'-' && c != u' ')
            return QString();
        else if (digits.endsWith(u'X'))
            return QString(); // a separator after the X: something follows
    }
    // Example: "0-306-40615-2" gives "0306406152"; a length other than 10 or 13 gives an empty
    // string.
    if (digits.size() != 10 && digits.size() != 13)
        return QString();
    if (digits.size() == 13 && digits.contains(u'X'))
        return QString();
    return digits;
}

QChar IsbnCheckDigit(QStringView first)
{
    // Nine digits use weights 10 down to 2: for 030640615 the sum is 130, 130 % 11 is 9, and (11 −
    // 9) % 11 gives check 2; a result of 10 is written X.
    if (first.size() == 9) {
        int sum = 0;
        for (int i = 0; i < 9; ++i)
            sum += (10 - i) * first[i].digitValue();
        const int check = (11 - sum % 11) % 11;
        return check == 10 ? QChar(u'X') : QChar(u'0' + check);
    }
    int sum = 0;
    // Twelve digits use weights alternating 1 and 3: 978030640615 sums to 93, and (10 − 3) % 10
    // gives check 7.
    for (int i = 0; i < 12; ++i)
        sum += (i % 2 ? 3 : 1) * first[i].digitValue();
    return QChar(u'0' + (10 - sum % 10) % 10);
}

IsbnCheck CheckIsbn(const QString& text)
{
    const QString digits = IsbnDigits(text);
    if (digits.isEmpty())
        return IsbnCheck::NotAnIsbn;
    const QStringView view(digits);
    return IsbnCheckDigit(view.first(digits.size() - 1)) == digits.back()
               ? IsbnCheck::Valid
               : IsbnCheck::WrongCheckDigit;
}

QString OtherIsbnForm(const QString& digits)
{
    // Accepts only a valid ISBN already in bare form; text with hyphens gives an empty string.
    if (CheckIsbn(digits) != IsbnCheck::Valid || IsbnDigits(digits) != digits)
        return QString();
    if (digits.size() == 10) {
        const QString body = QStringLiteral("978") + digits.left(9);
        return body + IsbnCheckDigit(body);
    }
    // Only 978 numbers have a 10-digit form; any other prefix gives an empty string.
    if (!digits.startsWith(QLatin1String("978")))
        return QString();
    const QString body = digits.mid(3, 9);
    return body + IsbnCheckDigit(body);
}

bool SameIsbn(const QString& a, const QString& b)
{
    auto thirteen = [](const QString& text) {
        const QString digits = IsbnDigits(text);
        // An invalid number never matches, not even an identical copy of itself.
        if (digits.isEmpty() || CheckIsbn(digits) != IsbnCheck::Valid)
            return QString();
        return digits.size() == 13 ? digits : OtherIsbnForm(digits);
    };
    const QString x = thirteen(a);
    return !x.isEmpty() && x == thirteen(b);
}

QStringList IsbnSearchForms(const QString& typed)
{
    const QString text = typed.trimmed();
    const QString digits = IsbnDigits(text);
    QStringList forms;
    auto add = [&forms](const QString& form) {
        if (!form.isEmpty() && !forms.contains(form))
            forms << form;
    };
    if (digits.isEmpty())
        return forms;
    QString hyphenated = text;
    hyphenated.replace(u' ', u'-');
    // Spaces count as hyphens, so "0 306 40615 2" is also searched as "0-306-40615-2"; `toUpper`
    // makes a final x an X.
    if (hyphenated.contains(u'-'))
        add(hyphenated.toUpper());
    add(digits);
    const QString other = OtherIsbnForm(digits);
    add(other);
    // Example: "0-306-40615-2" gives "0-306-40615-2", "0306406152", "9780306406157" and
    // "978-0-306-40615-7".
    if (!other.isEmpty() && hyphenated.contains(u'-')) {
        // The hyphens between group, publisher and title stay where they
        // were; the prefix gains or loses "978-" and the check digit changes.
        QString body = hyphenated.toUpper();
        if (digits.size() == 10)
            body.prepend(QStringLiteral("978-"));
        else
            body = body.mid(body.indexOf(QLatin1String("978")) + 3);
        while (body.startsWith(u'-'))
            body.remove(0, 1);
        body.chop(1);
        add(body + other.back());
    }
    // Hyphens where none were typed would need the ranges of every
    // publisher: the catalogue's own index finds those from the digits.
    return forms;
}

} // namespace scaffaro
