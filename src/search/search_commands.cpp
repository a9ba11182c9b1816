#include "search/search_commands.h"

#include "archive/book_archive.h"
#include "card/card.h"
#include "media/cover_store.h"
#include "search/archive_search.h"

namespace scaffaro {

ChosenCardOutcome ShowChosenCard(Card& card, const QString& programFolder, const QString& line,
                                 int rememberedPosition)
{
    std::optional<FoundRecord> chosen;
    try {
        chosen = FindChosenRecord(programFolder + QLatin1String(kArchiveFileName), line,
                                  rememberedPosition);
    } catch (const ArchiveError&) {
        return ChosenCardOutcome::ArchiveFailure;
    }
    if (!chosen)
        return ChosenCardOutcome::NotFound;
    // The archive is closed by now: the card changes only once its record is read.
    RecordToCard(chosen->record, chosen->position, card);
    LoadCoverPhoto(card, programFolder);
    return ChosenCardOutcome::Shown;
}

} // namespace scaffaro
