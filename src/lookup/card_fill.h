#pragma once

#include "lookup/record_mapping.h"

#include <QList>
#include <QString>

namespace scaffaro {

class Card;

// The fields of `card` the user has typed that the catalogue's card would
// change: not empty in both, and different.
QList<int> FieldsFoundDiffer(const Card& card, const CardTexts& found);

// The question before those are replaced, listing each field with both values.
QString OverwriteQuestion(const Card& card, const CardTexts& found, const QList<int>& fields);

// Puts the catalogue's values into the card: every empty field it has a
// value for, and, when `replaceTyped`, the fields the user typed as well.
// Returns how many fields changed.
int FillCard(Card& card, const CardTexts& found, bool replaceTyped);

// True when every field but the ISBN is empty (Enter in the ISBN field then
// looks the book up).
bool OnlyIsbnTyped(const Card& card);

} // namespace scaffaro
