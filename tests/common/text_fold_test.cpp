/*
 * Tests how FindKey matches a typed key against text. Plain key letters match any accented or
 * capital form, while accented key letters match only themselves and their capital. A vowel with
 * an apostrophe at a word's end matches any accent on that vowel, and letters such as œ, ø and ß
 * stand apart from others. Each case whose text survives a round trip through CP1252 is also
 * checked on its encoded bytes, and the CP1252 fold tables are checked against FoldLower for all
 * 256 byte values.
 */
#include "archive/short_text.h"
#include "common/text_fold.h"

#include <gtest/gtest.h>

using namespace scaffaro;

namespace {

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(TextFold, KeysFindLettersWithTheAccentsTheyLeaveOut)
{
    struct Case {
        const char* key;
        const char* text;
        bool found;
    };
    const Case cases[] = {
        // A plain key letter: the letter with or without any accent, either case.
        {"niccolo", "Niccolò Machiavelli", true},
        {"citta", "CITTÀ DEL VATICANO", true},
        {"citta", "Città", true},
        {"citta", "citta", true},
        {"perche", "Perché", true},
        {"aaaaa", "àáâãä", true},
        {"aaaaa", "ÀÁÂÃÄ", true},
        {"eeee iiii oooo uuuu", "èéêë ìíîï òóôö ùúûü", true},
        {"c n y y s z", "ç Ñ ý Ÿ Š ž", true},
        // An accented key letter: itself and its capital only.
        {"città", "CITTÀ", true},
        {"città", "citta", false},
        {"perché", "perchè", false},
        {"perchè", "PERCHÈ", true},
        {"è stato", "e stato", false},
        {"é", "É", true},
        {"ò", "ó", false},
        // A vowel with an apostrophe ending a word: any accent, or as typed.
        {"Niccolo'", "Niccolò Machiavelli", true},
        {"perche' no", "Perché no", true},
        {"perche'", "Perchè", true},
        {"perche'", "perche' no", true},
        {"perche'", "perche’ no", true},
        {"perche'", "perche", false},
        {"perche'", "perchetti", false},
        {"citta' del vaticano", "CITTÀ DEL VATICANO", true},
        {"e' stato", "È stato", true},
        {"e' stato", "e stato", false},
        {"perche' citta'", "perché città", true},
        {"perche' citta'", "perche' città", true},
        {"perche' citta'", "perché citta'", true},
        // An apostrophe inside a word keeps its meaning.
        {"l'amica", "L'amica geniale", true},
        {"l'amica", "Lamica", false},
        {"un'altra", "un’altra storia", true},
        {"quell'uomo", "Quell'uomo", true},
        // Letters of their own are no accented forms of others.
        {"oe", "œuvre", false},
        {"œ", "ŒUVRE", true},
        {"ae", "æ", false},
        {"o", "ø", false},
        {"ss", "ß", false},
        {"a", "ª", false},
        // Everything else as typed.
        {"mare ", "Il mare", false},
        {"", "qualsiasi", false},
        {"中", "中", false},
        {"€", "20 €", true},
        {"1900", "1900", true},
    };
    for (const Case& c : cases) {
        // Key and text are given as UTF-8 and converted once; the QString path and the byte path
        // must give the same result.
        const FindKey key(u8(c.key));
        const QString text = u8(c.text);
        EXPECT_EQ(key.foundIn(text), c.found) << c.key << " in " << c.text;
        const QByteArray bytes = EncodeCp1252(text);
        // Only texts CP1252 can hold unchanged are checked as bytes; 中 does not round-trip, so it
        // is tested as text only.
        if (DecodeCp1252(bytes.constData(), bytes.size()) == text) {
            EXPECT_EQ(key.foundIn(std::string_view(bytes.constData(), size_t(bytes.size()))),
                      c.found)
                << c.key << " in the bytes of " << c.text;
        }
    }
}

TEST(TextFold, TextsWithoutAccentsAreFoundByAnyKey)
{
    struct Case {
        const char* key;
        const char* text;
        bool found;
    };
    const Case cases[] = {
        {"città", "945 CITTA DEL VATICANO", true},
        {"citta'", "945 CITTA DEL VATICANO", true},
        {"citta", "945 CITTA DEL VATICANO", true},
        {"perché", "PERCHE", true},
        {"società", "306 SOCIETA", true},
        {"città", "CITTADINANZA", true},
        {"d'italia", "945 STORIA D'ITALIA", true},
        {"de' medici", "850 LORENZO DE' MEDICI", true},
        {"de' medici", "850 LORENZO DE MEDICI", true},
        {"storia italia", "945 STORIA. ITALIA", false},
    };
    for (const Case& c : cases) {
        // With Accents::Dropped the key's own accents are ignored as well, so città, citta' and
        // citta all match an unaccented CITTA. Punctuation still counts, as the last case shows.
        EXPECT_EQ(FindKey(u8(c.key), FindKey::Accents::Dropped).foundIn(u8(c.text)), c.found)
            << c.key << " in " << c.text;
    }
}

TEST(TextFold, ByteTablesAgreeWithTheCodePage)
{
    // Each byte is decoded on its own, and kFoldLowerCp1252 must give the byte whose character is
    // FoldLower of the original.
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        const QString character = DecodeCp1252(&byte, 1);
        const char lower = char(kFoldLowerCp1252[size_t(b)]);
        EXPECT_EQ(DecodeCp1252(&lower, 1), FoldLower(character)) << b;
        // The base letter is the small letter, or a–z when it carries an accent.
        const char base = char(kFoldBaseCp1252[size_t(b)]);
        const QString folded = FoldLower(character);
        const QChar baseLetter = DecodeCp1252(&base, 1).at(0);
        // When the base differs from the folded letter, it must be a–z or an apostrophe, and the
        // folded character must have a canonical decomposition. Byte 0x92 is the one exception let
        // through without a decomposition.
        if (baseLetter != folded.at(0)) {
            EXPECT_TRUE((baseLetter >= u'a' && baseLetter <= u'z') || base == '\'') << b;
            EXPECT_TRUE(folded.at(0).decompositionTag() == QChar::Canonical || b == 0x92) << b;
        }
    }
    // A reader's Italian letters, byte by byte.
    const char* const pairs[][2] = {{"à", "a"}, {"À", "a"}, {"è", "e"}, {"É", "e"}, {"ì", "i"},
                                    {"ò", "o"}, {"Ù", "u"}, {"ç", "c"}, {"A", "a"}, {"’", "'"}};
    // Checks named letters directly, so a table that kept the general rule but mapped to the wrong
    // letter still fails.
    for (const auto& [letter, base] : pairs) {
        const QByteArray bytes = EncodeCp1252(u8(letter));
        ASSERT_EQ(bytes.size(), 1) << letter;
        EXPECT_EQ(char(kFoldBaseCp1252[static_cast<unsigned char>(bytes[0])]), base[0]) << letter;
    }
}
