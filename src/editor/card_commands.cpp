/*
 * Carries out the editor's card commands against the archive file and the cover files in the
 * Program folder. Each navigation command goes through move, which opens a BookArchive and runs a
 * command-specific step. Move turns any ArchiveError into the ArchiveFailure outcome and, when
 * asked, records its kind. The steps share showRecord, which reads one record, closes the archive
 * and only then loads the record and its cover into the card. SaveCard checks title and author
 * before touching the archive, and numbers the card only after the write and close have returned.
 */
#include "editor/card_commands.h"

#include "archive/book_archive.h"
#include "archive/short_text.h"
#include "media/cover_store.h"

namespace scaffaro {
namespace {

QString archivePath(const QString& programFolder)
{
    // The file name is appended with no separator in between, so programFolder is expected to end
    // with one.
    return programFolder + QLatin1String(kArchiveFileName);
}

// The card changes only once the record has been read and the archive
// closed, so a failed move leaves everything the user sees as it was.
MoveOutcome showRecord(BookArchive& archive, int n, Card& card, const QString& programFolder)
{
    // A failing read throws out of here before RecordToCard runs, so the card keeps its old texts,
    // position and cover.
    const BookRecord record = archive.ReadRecord(n);
    archive.CloseArchive();
    RecordToCard(record, n, card);
    LoadCoverPhoto(card, programFolder);
    return MoveOutcome::Shown;
}

template <typename Step>
MoveOutcome move(const QString& programFolder, ArchiveFailure* failure, Step step)
{
    try {
        BookArchive archive(archivePath(programFolder));
        // Opening is inside the try, so a missing or unreadable archive ends as ArchiveFailure
        // like any later read error.
        archive.OpenArchive();
        return step(archive);
    } catch (const ArchiveError& e) {
        // failure is optional: a null pointer drops the reason and keeps only the outcome.
        if (failure)
            *failure = e.kind();
        return MoveOutcome::ArchiveFailure;
    }
}

} // namespace

MoveOutcome ShowFirstCard(Card& card, const QString& programFolder, ArchiveFailure* failure)
{
    return move(programFolder, failure, [&](BookArchive& archive) {
        if (archive.RecordCount() == 0) {
            archive.CloseArchive();
            return MoveOutcome::EmptyArchive;
        }
        return showRecord(archive, 1, card, programFolder);
    });
}

MoveOutcome ShowLastCard(Card& card, const QString& programFolder, ArchiveFailure* failure)
{
    return move(programFolder, failure, [&](BookArchive& archive) {
        const int count = archive.RecordCount();
        if (count == 0) {
            archive.CloseArchive();
            return MoveOutcome::EmptyArchive;
        }
        return showRecord(archive, count, card, programFolder);
    });
}

MoveOutcome ShowPreviousCard(Card& card, const QString& programFolder, ArchiveFailure* failure)
{
    return move(programFolder, failure, [&](BookArchive& archive) {
        // On the first record the archive is not even counted.
        if (card.position() == 1) {
            archive.CloseArchive();
            return MoveOutcome::Unchanged;
        }
        if (archive.RecordCount() == 0) {
            archive.CloseArchive();
            return MoveOutcome::EmptyArchive;
        }
        // Position 0 marks a new card, and stepping back from it shows record 1. Examples:
        // position 5 shows 4, position 0 shows 1.
        const int target = card.position() == 0 ? 1 : card.position() - 1;
        // A position beyond the end asks for a record that is not there: a failure.
        return showRecord(archive, target, card, programFolder);
    });
}

MoveOutcome ShowNextCard(Card& card, const QString& programFolder, ArchiveFailure* failure)
{
    return move(programFolder, failure, [&](BookArchive& archive) {
        const int shown = card.position();
        const int count = archive.RecordCount();
        if (count == 0) {
            archive.CloseArchive();
            // The shown card is no longer in the archive: it becomes a new card.
            card.setPosition(0);
            return MoveOutcome::EmptyArchive;
        }
        // With count 10: shown 3 shows record 4, shown 10 is Unchanged, and a new card (0) shows
        // record 1. A position past the end, such as 12, is also Unchanged.
        if (shown < count)
            return showRecord(archive, shown + 1, card, programFolder);
        archive.CloseArchive();
        return MoveOutcome::Unchanged;
    });
}

void NewCard(Card& card)
{
    ClearCard(card);
}

DuplicateOutcome DuplicateCard(Card& card)
{
    if (card.position() == 0)
        return DuplicateOutcome::NotStored;
    // The indexes from kTextFieldCount up to kFieldCount are the attachment fields; the texts
    // below kTextFieldCount are kept.
    for (int i = kTextFieldCount; i < kFieldCount; ++i)
        card.setText(i, QString());
    // Position 0 makes the next save append a new record instead of overwriting the one it was
    // copied from.
    card.setPosition(0);
    card.setCover(PlaceholderCover());
    return DuplicateOutcome::Duplicated;
}

SaveResult SaveCard(Card& card, const QString& programFolder)
{
    // Both checks use trimmed text, so a title of spaces counts as missing. A card lacking both
    // reports MissingTitle, since the title is checked first.
    if (TrimText(card.text(Titolo)).isEmpty())
        return {SaveOutcome::MissingTitle};
    if (TrimText(card.text(Autore)).isEmpty())
        return {SaveOutcome::MissingAuthor};

    const int shown = card.position();
    const bool stored = shown >= 1;
    int position = 0;
    try {
        BookArchive archive(archivePath(programFolder));
        archive.OpenArchive();
        const BookRecord record = CardToRecord(card);
        // The position returned by the write or append is the one the card takes below; for an
        // append it is the new last record.
        position = stored ? archive.WriteRecord(shown, record) : archive.AppendRecord(record);
        archive.CloseArchive();
    } catch (const ArchiveError& e) {
        // The card's position is untouched here, so a new card stays new and can be saved again.
        SaveResult failed{SaveOutcome::ArchiveFailure};
        failed.failure = e.kind();
        return failed;
    }
    // Only a record that is safely on disk gives the card its number.
    card.setPosition(position);
    // The cover is written after the card takes its position. A cover failure does not undo the
    // archive write: the outcome stays Overwritten or Appended, with coverSaved false.
    const FileFailure cover = SaveCoverPhoto(card, programFolder);
    return {stored ? SaveOutcome::Overwritten : SaveOutcome::Appended, cover == FileFailure::None,
            cover};
}

} // namespace scaffaro
