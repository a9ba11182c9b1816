#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace scaffaro {

// The program's case folding: every capital letter of Windows-1252 (A–Z,
// À–Þ but "×", Š, Œ, Ž, Ÿ) to its small letter, every other character as it
// is. "È" folds to "è", never to "e".
QString FoldLower(QStringView text);
// Turns a–z into A–Z and nothing else.
QString FoldUpper(QStringView text);

// FoldLower over Windows-1252 bytes, as the archive stores its texts.
extern const std::array<unsigned char, 256> kFoldLowerCp1252;
// The letter a Windows-1252 byte is written with, small and without its
// accent ("À", "à", "A" → "a"; "Š" → "s"; "Æ" → "æ", which has no accent to
// lose); the typographic apostrophe "’" counts as "'". Every other byte is
// itself.
extern const std::array<unsigned char, 256> kFoldBaseCp1252;

// A key as people type it, to be looked for in texts, blind to case and to
// the accents the key does not write: a letter typed without an accent finds
// that letter with or without one ("niccolo" finds "Niccolò"), one typed with
// an accent only itself and its capital ("è" finds "è" and "È", not "e" or
// "é"), and a vowel with an apostrophe at the end of a word, as Italians type
// an accent their keyboard lacks ("Niccolo'", "perche'"), finds the vowel
// with any accent as well as the apostrophe itself.
class FindKey {
public:
    // How the texts searched write their accents: `Written` as in the cards;
    // `Dropped` for texts that leave every accent out (the Dewey headings,
    // "CITTA" for "CITTÀ"), where any letter of the key finds its plain form.
    enum class Accents { Written, Dropped };

    explicit FindKey(QStringView typed, Accents accents = Accents::Written);

    // An empty key finds nothing.
    bool isEmpty() const { return m_forms.empty(); }
    // Whether the key occurs in Windows-1252 bytes...
    bool foundIn(std::string_view bytes) const;
    // ...or in a text.
    bool foundIn(QStringView text) const;

    // One way of writing the key: its letters folded to kFoldBaseCp1252, and
    // the places where the text's letter must be more than the same base.
    struct Check {
        size_t at;
        unsigned char lower; // the text's letter folded to small must be this...
        bool accented;       // ...or (when lower is 0) any accented form of the base
    };
    struct Form {
        std::string base;
        std::vector<Check> checks;
    };

    // The ways of writing the key: a text holds the key when it holds one.
    const std::vector<Form>& forms() const { return m_forms; }
    // Whether a check of a form holds where the text's letter, folded to
    // small (kFoldLowerCp1252), is `lower`.
    static bool Holds(const Form& form, const Check& check, unsigned char lower)
    {
        return check.accented ? lower != static_cast<unsigned char>(form.base[check.at])
                              : lower == check.lower;
    }

private:
    bool foundInFolded(std::string_view folded, std::string_view original) const;

    std::vector<Form> m_forms;
};

// A text in Windows-1252 bytes; a character the code page lacks becomes
// `missing`.
std::string EncodeForFind(QStringView text, char missing);

} // namespace scaffaro
