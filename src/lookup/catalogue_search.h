#pragma once

#include "lookup/library_catalogues.h"
#include "lookup/record_mapping.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace scaffaro {

// What one catalogue said about one book.
enum class CatalogueOutcome {
    Found,
    NotFound,
    Unreachable, // no connection (no network, wrong address, nobody listening)
    TimedOut,    // connected, but no answer in time
    Interrupted, // the connection broke off in the middle of an answer
    Refused,     // the catalogue answered with an error of its own
    Unreadable,  // records came, none of them readable
    Cancelled
};

struct LookupQuery {
    QString isbn; // as typed; when empty, title and author words are searched
    QString title;
    QString author;
};

struct LookupHit {
    CardTexts card;
    QString catalogue; // its name in Cataloghi.txt
};

struct CatalogueAnswer {
    QString catalogue;
    CatalogueOutcome outcome = CatalogueOutcome::NotFound;
    QString detail; // the toolkit's own words, for a failure
};

struct LookupResult {
    // Found when some catalogue gave records; otherwise the outcome that
    // tells the user most (a "not found" from one catalogue before a
    // failure of another).
    CatalogueOutcome outcome = CatalogueOutcome::NotFound;
    QList<LookupHit> hits;          // of the first catalogue that found the book
    QList<CatalogueAnswer> answers; // one per catalogue asked, in order

    // One sentence for the user: which catalogue answered, or why none did.
    QString message() const;
};

struct LookupOptions {
    int timeoutMs = 10000; // of silence from a catalogue before it is given up
    int maxRecords = 20;   // records read from a catalogue that finds several
    // Asked often (from the thread that searches); true stops the search.
    std::function<bool()> cancelled;
    // Told before each catalogue is asked.
    std::function<void(const QString& catalogue)> asking;
};

// Searches the catalogues, one after another in their order, until one
// finds the book: by ISBN (each form IsbnSearchForms gives, Z39.50's ISBN
// index), otherwise by title and author words. Connections stay open for
// the next search while the object lives, so a pile of ISBNs costs one
// connection per catalogue. One thread at a time.
class CatalogueSearch {
public:
    explicit CatalogueSearch(QList<LibraryCatalogue> catalogues, LookupOptions options = {});
    ~CatalogueSearch();
    CatalogueSearch(const CatalogueSearch&) = delete;
    CatalogueSearch& operator=(const CatalogueSearch&) = delete;

    LookupResult find(const LookupQuery& query);

    const QList<LibraryCatalogue>& catalogues() const { return m_catalogues; }

private:
    struct Connection;
    CatalogueAnswer ask(int index, const QStringList& queries, QList<LookupHit>& hits);

    QList<LibraryCatalogue> m_catalogues;
    LookupOptions m_options;
    std::vector<std::unique_ptr<Connection>> m_connections;
};

// The query in Z39.50's prefix notation for each ISBN form, or for the
// title and author words.
QStringList SearchQueries(const LookupQuery& query);

} // namespace scaffaro
