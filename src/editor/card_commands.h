#pragma once

#include "archive/book_archive.h"
#include "card/card.h"
#include "common/program_files.h"

#include <QString>

namespace scaffaro {

// The card operations behind the editor's commands. Each works on the card
// and on the archive and cover files of the Program folder, and tells the
// window what happened; the window alone shows messages and moves the focus.

// What a navigation command did.
enum class MoveOutcome {
    Shown,         // a record is now in the card, with its cover
    Unchanged,     // already at the end in that direction: nothing happened
    EmptyArchive,  // the archive holds no record
    ArchiveFailure // the archive could not be opened, counted or read; card untouched
};
// Each move tells why it failed in `failure`, when given.

MoveOutcome ShowFirstCard(Card& card, const QString& programFolder,
                          ArchiveFailure* failure = nullptr);
MoveOutcome ShowPreviousCard(Card& card, const QString& programFolder,
                             ArchiveFailure* failure = nullptr);
MoveOutcome ShowNextCard(Card& card, const QString& programFolder,
                         ArchiveFailure* failure = nullptr);
MoveOutcome ShowLastCard(Card& card, const QString& programFolder,
                         ArchiveFailure* failure = nullptr);

// Empties the card for a new book (the placeholder becomes its cover).
void NewCard(Card& card);

enum class DuplicateOutcome { NotStored, Duplicated };
// Turns the shown stored card into a new one with the same 22 texts, no
// attachments and the placeholder cover. A new card is left as it is.
DuplicateOutcome DuplicateCard(Card& card);

enum class SaveOutcome {
    MissingTitle,
    MissingAuthor,
    Overwritten,   // the stored card's record was rewritten in place
    Appended,      // a new card became the last record
    ArchiveFailure // nothing reported saved; a new card stays new
};
struct SaveResult {
    SaveOutcome outcome;
    // After Overwritten or Appended: whether the shown picture reached the
    // cover file, and why not. The card keeps its picture either way.
    bool coverSaved = false;
    FileFailure coverFailure = FileFailure::None;
    // After ArchiveFailure: why.
    ArchiveFailure failure = ArchiveFailure::ReadWrite;
};
// Writes the card into the archive (overwriting the record named by its
// position, appending otherwise), then its picture as the record's cover.
SaveResult SaveCard(Card& card, const QString& programFolder);

} // namespace scaffaro
