#pragma once

#include <QString>

namespace scaffaro {

class Card;

// The card operation behind the search window's double-click: like the
// editor's commands it works on the card, the archive and the cover files of
// the Program folder and tells the window what happened.
enum class ChosenCardOutcome {
    Shown,         // the record is now in the card, with its cover
    NotFound,      // no record gives the line any more; card untouched
    ArchiveFailure // the archive could not be opened or read; card untouched
};

// Puts into the card the record a chosen result line stands for
// (FindChosenRecord: the remembered one while it still gives the line),
// then its cover.
ChosenCardOutcome ShowChosenCard(Card& card, const QString& programFolder, const QString& line,
                                 int rememberedPosition);

} // namespace scaffaro
