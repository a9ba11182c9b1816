#pragma once

#include "archive/record_batch.h"
#include "lookup/catalogue_search.h"

#include <QHash>
#include <QList>
#include <QString>

namespace scaffaro {

// One ISBN read in quick cataloguing, and what became of it.
struct QuickEntry {
    enum class State {
        Searching,
        Found,      // a card to append
        Incomplete, // found, but without a title or an author: to finish by hand
        NotFound,   // no catalogue has it, or none answered
        InArchive,  // a card with this ISBN is already in the archive
        Appended
    };
    QString isbn; // as read
    State state = State::Searching;
    CardTexts card; // as found (or the ISBN alone)
    QString catalogue;
    QString note;       // why it was not found, for the user
    int cardNumber = 0; // the archive card that has it already, or the card added
};

// The cards of the archive by ISBN: the thirteen-digit form of each valid
// ISBN, so "88-04-66289-1" finds a card that says "9788804662891".
class ArchiveIsbns {
public:
    // Reads the archive at `archivePath` (missing: empty). False when it
    // exists but cannot be read.
    bool load(const QString& archivePath);
    // The card number that holds this ISBN, or 0.
    int cardOf(const QString& isbn) const;
    void add(const QString& isbn, int cardNumber);

private:
    QHash<QString, int> m_cards;
};

// The thirteen-digit digits of a valid ISBN, or an empty text.
QString Isbn13(const QString& isbn);

// The cards to append from the entries: every Found entry, and, when
// `keepNotFound`, a card with the ISBN alone for each NotFound or
// Incomplete one (with what was found of it). `taken` receives the
// entries' indexes in the batch's order.
RecordBatch QuickBatch(const QList<QuickEntry>& entries, bool keepNotFound, QList<int>& taken);

// Appends the batch after the archive's cards in one archive action, all
// of them or none. The number of the first card added, or 0 with `error`
// (for the user) when the archive is left as it was.
int AppendQuickCards(const QString& archivePath, const RecordBatch& batch, QString& error);

} // namespace scaffaro
