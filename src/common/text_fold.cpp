#include "common/text_fold.h"

namespace scaffaro {

namespace {

char16_t foldLower(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return char16_t(c + 0x20);
    switch (c) {
    case 0x160: // Š
    case 0x152: // Œ
    case 0x17D: // Ž
        return char16_t(c + 1);
    case 0x178: // Ÿ
        return 0xFF;
    default:
        return c;
    }
}

// The characters of Windows-1252's bytes 0x80–0x9F; the five bytes it leaves
// unassigned stand for the control codes of the same number.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char16_t decodeByte(int b)
{
    return (b >= 0x80 && b < 0xA0) ? kHighControls[b - 0x80] : char16_t(b);
}

// Byte of a character, or -1 when the code page lacks it.
int encodeChar(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == c)
            return 0x80 + i;
    return -1;
}

constexpr unsigned char kApostrophe = '\'';
constexpr unsigned char kTypographicApostrophe = 0x92;

bool isVowel(unsigned char b)
{
    return b == 'a' || b == 'e' || b == 'i' || b == 'o' || b == 'u';
}

// Forms beyond this many apostrophe endings are not spelled out: each doubles them.
constexpr int kMostApostropheForms = 3;

} // namespace

QString FoldLower(QStringView text)
{
    QString out = text.toString();
    for (QChar& c : out)
        c = QChar(foldLower(c.unicode()));
    return out;
}

QString FoldUpper(QStringView text)
{
    QString out = text.toString();
    for (QChar& c : out)
        if (c.unicode() >= u'a' && c.unicode() <= u'z')
            c = QChar(c.unicode() - 32);
    return out;
}

const std::array<unsigned char, 256> kFoldLowerCp1252 = [] {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[size_t(b)] = static_cast<unsigned char>(encodeChar(foldLower(decodeByte(b))));
    return t;
}();

const std::array<unsigned char, 256> kFoldBaseCp1252 = [] {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b) {
        const QChar small(foldLower(decodeByte(b)));
        t[size_t(b)] = static_cast<unsigned char>(encodeChar(small.unicode()));
        // A letter with a mark over or under it is its base letter followed by
        // the mark; ligatures and letters of their own (æ, ø, ß) stay.
        if (small.decompositionTag() == QChar::Canonical) {
            const QChar base = small.decomposition().at(0);
            if (base.unicode() >= u'a' && base.unicode() <= u'z')
                t[size_t(b)] = static_cast<unsigned char>(base.unicode());
        }
    }
    t[kTypographicApostrophe] = kApostrophe;
    return t;
}();

std::string EncodeForFind(QStringView text, char missing)
{
    std::string out(size_t(text.size()), missing);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = encodeChar(text[i].unicode());
        if (b >= 0)
            out[size_t(i)] = char(b);
    }
    return out;
}

FindKey::FindKey(QStringView typed, Accents accents)
{
    if (typed.isEmpty())
        return;
    std::string key;
    for (const QChar c : typed) {
        const int b = encodeChar(foldLower(c.unicode()));
        if (b < 0)
            return; // the texts, all of the code page, cannot hold it
        key += char(b);
    }

    m_forms.push_back({});
    int apostropheForms = 0;
    for (size_t i = 0; i < key.size(); ++i) {
        const auto b = static_cast<unsigned char>(key[i]);
        const unsigned char base = kFoldBaseCp1252[b];
        const bool atWordEnd =
            i + 2 >= key.size() ||
            !QChar(decodeByte(static_cast<unsigned char>(key[i + 2]))).isLetter();
        const bool apostropheForm =
            i + 1 < key.size() && isVowel(b) &&
            kFoldBaseCp1252[static_cast<unsigned char>(key[i + 1])] == kApostrophe && atWordEnd;
        if (apostropheForm && apostropheForms < kMostApostropheForms) {
            // "o'" is the vowel with an accent in place of the apostrophe (any
            // letter "o" where the texts drop accents), or the two as typed.
            std::vector<Form> both;
            for (const Form& form : m_forms) {
                Form accented = form;
                if (accents == Accents::Written)
                    accented.checks.push_back({accented.base.size(), 0, true});
                accented.base += char(base);
                both.push_back(std::move(accented));
                Form asTyped = form;
                asTyped.base += char(base);
                asTyped.base += char(kApostrophe);
                both.push_back(std::move(asTyped));
            }
            m_forms = std::move(both);
            ++apostropheForms;
            ++i;
            continue;
        }
        for (Form& form : m_forms) {
            if (accents == Accents::Written && base != kFoldLowerCp1252[b])
                form.checks.push_back({form.base.size(), kFoldLowerCp1252[b], false});
            form.base += char(base);
        }
    }
}

bool FindKey::foundInFolded(std::string_view folded, std::string_view original) const
{
    for (const Form& form : m_forms) {
        for (size_t at = folded.find(form.base); at != std::string_view::npos;
             at = folded.find(form.base, at + 1)) {
            bool holds = true;
            for (const Check& check : form.checks) {
                const unsigned char lower =
                    kFoldLowerCp1252[static_cast<unsigned char>(original[at + check.at])];
                holds = Holds(form, check, lower);
                if (!holds)
                    break;
            }
            if (holds)
                return true;
        }
    }
    return false;
}

bool FindKey::foundIn(std::string_view bytes) const
{
    if (m_forms.empty())
        return false;
    char stack[512];
    std::string heap;
    char* folded = stack;
    if (bytes.size() > sizeof stack) {
        heap.resize(bytes.size());
        folded = heap.data();
    }
    for (size_t i = 0; i < bytes.size(); ++i)
        folded[i] = static_cast<char>(kFoldBaseCp1252[static_cast<unsigned char>(bytes[i])]);
    return foundInFolded(std::string_view(folded, bytes.size()), bytes);
}

bool FindKey::foundIn(QStringView text) const
{
    if (m_forms.empty())
        return false;
    // A character the code page lacks matches nothing a key can hold.
    return foundIn(EncodeForFind(text, '\0'));
}

} // namespace scaffaro
