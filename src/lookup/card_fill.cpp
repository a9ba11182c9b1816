/*
 * Compares a card's typed fields with the values a catalogue found and copies those values into
 * the card. Every comparison uses the trimmed typed text, and an ISBN counts as unchanged when
 * `SameIsbn` shows it is the same book in another form. `FieldsFoundDiffer` finds the typed fields
 * a fill would overwrite, and `OverwriteQuestion` turns them into the question for the user. That
 * answer becomes `replaceTyped` for `FillCard`, which also never replaces an equivalent ISBN.
 * `OnlyIsbnTyped` tells whether a card holds nothing but an ISBN.
 */
#include "lookup/card_fill.h"

#include "archive/short_text.h"
#include "card/card.h"
#include "lookup/isbn.h"

namespace scaffaro {

namespace {

// The captions of the card window, for the user.
const char* const kCaptions[kTextFieldCount] = {"Titolo",
                                                "Autore",
                                                "Nazione",
                                                "Anno pubblicazione",
                                                "Casa editrice",
                                                "Città pubblicazione",
                                                "Codice Dewey",
                                                "Genere",
                                                "ISBN",
                                                "Lingua",
                                                "Titolo originale",
                                                "Traduttore",
                                                "Collana",
                                                "Curatore",
                                                "Posizione su scaffale",
                                                "Codice su etichetta",
                                                "Formato",
                                                "Volumi",
                                                "Pagine",
                                                "Prezzo",
                                                "Giudizio",
                                                "Note"};

// Leading and trailing blanks are ignored, so "  Calvino " compares equal to "Calvino".
QString typed(const Card& card, int f)
{
    return TrimText(card.text(f));
}

} // namespace

QList<int> FieldsFoundDiffer(const Card& card, const CardTexts& found)
{
    QList<int> fields;
    for (int f = 0; f < kTextFieldCount; ++f) {
        const QString mine = typed(card, f);
        // A field empty on either side is never in the list, because a fill without `replaceTyped`
        // would still write the empty typed ones.
        if (!mine.isEmpty() && !found[f].isEmpty() && mine != found[f] &&
            !(f == ISBN && SameIsbn(mine, found[f])))
            fields << f;
    }
    return fields;
}

QString OverwriteQuestion(const Card& card, const CardTexts& found, const QList<int>& fields)
{
    QString text =
        QStringLiteral("Il catalogo propone valori diversi per campi già compilati:\n\n");
    // One line per field, e.g. `Autore: "Calvino" → "Calvino, Italo"`.
    for (const int f : fields)
        text += QStringLiteral("%1: \"%2\" → \"%3\"\n")
                    .arg(QString::fromUtf8(kCaptions[f]), typed(card, f), found[f]);
    text += QStringLiteral("\nSostituire questi valori con quelli del catalogo?\n"
                           "(Con No si riempiono soltanto i campi vuoti.)");
    return text;
}

int FillCard(Card& card, const CardTexts& found, bool replaceTyped)
{
    int changed = 0;
    for (int f = 0; f < kTextFieldCount; ++f) {
        if (found[f].isEmpty())
            continue;
        const QString mine = typed(card, f);
        // The ISBN as the user typed it stays when it is the same book's.
        if (mine == found[f] || (!mine.isEmpty() && !replaceTyped) ||
            (f == ISBN && SameIsbn(mine, found[f])))
            continue;
        card.setText(f, found[f]);
        ++changed;
    }
    return changed;
}

bool OnlyIsbnTyped(const Card& card)
{
    for (int f = 0; f < kTextFieldCount; ++f)
        if (f != ISBN && !typed(card, f).isEmpty())
            return false;
    // A card with every field empty gives false, as the ISBN must be there too.
    return !typed(card, ISBN).isEmpty();
}

} // namespace scaffaro
