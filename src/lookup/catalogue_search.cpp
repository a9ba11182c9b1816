/*
 * Looks a book up in Z39.50 catalogues through the ZOOM toolkit in asynchronous mode and turns the
 * answers into one outcome and a message for the user. `find` builds the prefix-notation queries
 * once, then calls `ask` for each catalogue in turn and stops at the first one that finds the book
 * or at a cancel. `ask` reuses a connection per catalogue, queues each search and record fetch,
 * and drives them with `pump`, which polls the socket in short slices so that cancelling and the
 * silence timeout are noticed. Any error or cancel marks the connection broken, and the next
 * search then opens a new one.
 */
#include "lookup/catalogue_search.h"

#include "lookup/isbn.h"

#include <QElapsedTimer>

#include <yaz/zoom.h>

#include <poll.h>

#include <algorithm>

namespace scaffaro {

struct CatalogueSearch::Connection {
    ZOOM_connection zoom = nullptr;
    // Set by any error or cancel; `ask` then discards this connection before its next search.
    bool broken = false; // failed once: a new connection for the next search
    ~Connection()
    {
        if (zoom)
            ZOOM_connection_destroy(zoom);
    }
};

namespace {

// Words of a query without what would end the quoted term.
QString quotedTerm(const QString& text)
{
    // `simplified` collapses runs of whitespace; dropping quotes and backslashes keeps the term
    // inside its quotes, so `Il "nome" della rosa` becomes `"Il nome della rosa"`.
    QString term = text.simplified();
    term.remove(u'"').remove(u'\\');
    return u'"' + term + u'"';
}

CatalogueOutcome outcomeOfError(int code)
{
    // Toolkit errors during connecting or exchange map to the network outcomes; any other code is
    // the catalogue's own refusal.
    switch (code) {
    case ZOOM_ERROR_TIMEOUT:
        return CatalogueOutcome::TimedOut;
    case ZOOM_ERROR_CONNECT:
        return CatalogueOutcome::Unreachable;
    case ZOOM_ERROR_CONNECTION_LOST:
    case ZOOM_ERROR_DECODE:
    case ZOOM_ERROR_ENCODE:
    case ZOOM_ERROR_INIT:
        return CatalogueOutcome::Interrupted;
    default:
        return CatalogueOutcome::Refused;
    }
}

// Example: {"A","B","C"} gives "A, B e C"; a single name is returned as is, and an empty list
// gives an empty string.
QString joinedNames(const QStringList& names)
{
    if (names.size() <= 1)
        return names.value(0);
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" e ") +
           names.back();
}

} // namespace

QStringList SearchQueries(const LookupQuery& query)
{
    QStringList queries;
    // A typed ISBN takes priority: title and author are then ignored, and an ISBN with no valid
    // form gives no queries at all.
    if (!query.isbn.trimmed().isEmpty()) {
        for (const QString& form : IsbnSearchForms(query.isbn))
            queries << QStringLiteral("@attr 1=7 ") + quotedTerm(form);
        return queries;
    }
    const QString title = query.title.simplified();
    const QString author = query.author.simplified();
    // Use attribute 4 is title, 1003 is author, and structure 6 searches the words as a list; with
    // both given, one `@and` query needs both to match.
    if (!title.isEmpty() && !author.isEmpty())
        queries << QStringLiteral("@and @attr 1=4 @attr 4=6 %1 @attr 1=1003 @attr 4=6 %2")
                       .arg(quotedTerm(title), quotedTerm(author));
    else if (!title.isEmpty())
        queries << QStringLiteral("@attr 1=4 @attr 4=6 ") + quotedTerm(title);
    else if (!author.isEmpty())
        queries << QStringLiteral("@attr 1=1003 @attr 4=6 ") + quotedTerm(author);
    return queries;
}

QString LookupResult::message() const
{
    // One hit means the card was filled directly; several mean the user is shown a choice.
    if (outcome == CatalogueOutcome::Found && !hits.isEmpty()) {
        if (hits.size() == 1)
            return QStringLiteral("Scheda compilata con i dati del catalogo %1.")
                .arg(hits[0].catalogue);
        return QStringLiteral("Il catalogo %1 ha trovato %2 libri.")
            .arg(hits[0].catalogue)
            .arg(hits.size());
    }
    // `find` makes no answers when the catalogue list is empty or there were no queries.
    if (answers.isEmpty())
        return QStringLiteral(
            "Nessun catalogo in cui cercare: il file Cataloghi.txt nella cartella "
            "del programma non ne indica nessuno valido.");
    if (outcome == CatalogueOutcome::Cancelled)
        return QStringLiteral("Ricerca annullata.");
    // Each catalogue goes into one group by its outcome, and each non-empty group adds one clause
    // to the sentence.
    QStringList notFound, silent, broken, refused, unreadable;
    for (const CatalogueAnswer& a : answers) {
        switch (a.outcome) {
        case CatalogueOutcome::NotFound:
            notFound << a.catalogue;
            break;
        case CatalogueOutcome::Unreachable:
        case CatalogueOutcome::TimedOut:
            silent << a.catalogue;
            break;
        case CatalogueOutcome::Interrupted:
            broken << a.catalogue;
            break;
        case CatalogueOutcome::Refused:
            refused << a.catalogue;
            break;
        case CatalogueOutcome::Unreadable:
            unreadable << a.catalogue;
            break;
        case CatalogueOutcome::Found:
        case CatalogueOutcome::Cancelled:
            break;
        }
    }
    // "il catalogo A" or "i cataloghi A e B", with the verb that agrees.
    auto who = [](const QStringList& names, const char* one, const char* many) {
        return QString::fromUtf8(names.size() == 1 ? one : many).arg(joinedNames(names));
    };
    QStringList parts;
    if (!notFound.isEmpty())
        parts << who(notFound, "il libro non è presente nel catalogo %1",
                     "il libro non è presente nei cataloghi %1");
    if (!unreadable.isEmpty())
        parts << who(unreadable, "la scheda del catalogo %1 è danneggiata e non si può leggere",
                     "le schede dei cataloghi %1 sono danneggiate e non si possono leggere");
    if (!broken.isEmpty())
        parts << who(broken, "il collegamento con il catalogo %1 si è interrotto",
                     "i collegamenti con i cataloghi %1 si sono interrotti");
    if (!refused.isEmpty())
        parts << who(refused, "il catalogo %1 ha rifiutato la ricerca",
                     "i cataloghi %1 hanno rifiutato la ricerca");
    if (!silent.isEmpty())
        parts << who(silent, "il catalogo %1 non risponde", "i cataloghi %1 non rispondono");
    QString text = parts.join(QStringLiteral("; "));
    text[0] = text[0].toUpper();
    text += u'.';
    // When every catalogue was unreachable or timed out, the likely cause is the local network, so
    // the sentence is replaced and the clauses go in parentheses.
    if (silent.size() == answers.size())
        text = QStringLiteral("Nessun catalogo risponde: controllare il collegamento a Internet "
                              "(%1).")
                   .arg(parts.join(QStringLiteral("; ")));
    return text;
}

CatalogueSearch::CatalogueSearch(QList<LibraryCatalogue> catalogues, LookupOptions options)
    : m_catalogues(std::move(catalogues)), m_options(std::move(options))
{
    // One empty slot per catalogue; `ask` creates each connection the first time that catalogue is
    // asked.
    m_connections.resize(size_t(m_catalogues.size()));
}

CatalogueSearch::~CatalogueSearch() = default;

namespace {

// Runs the connection's queued work (connect, search, present) until it is
// done, the catalogue has been silent for `timeoutMs`, or the search is
// cancelled. ZOOM's own wait cannot be interrupted, so the sockets are
// watched here in short slices.
bool pump(ZOOM_connection c, int timeoutMs, const std::function<bool()>& cancelled)
{
    QElapsedTimer silence;
    silence.start();
    for (;;) {
        // Checked on every turn, so a cancel takes effect within one poll slice of at most 50 ms.
        if (cancelled && cancelled())
            return false;
        // A nonzero return means the toolkit handled an event, so it is asked again before any
        // wait.
        if (ZOOM_connection_process(c))
            continue;
        const int fd = ZOOM_connection_get_socket(c);
        const int mask = ZOOM_connection_get_mask(c);
        // No socket or no wanted events means the queued work is finished, whether it succeeded or
        // failed; `failed()` in `ask` tells which.
        if (fd < 0 || mask == 0)
            return true;
        pollfd p{fd, 0, 0};
        if (mask & ZOOM_SELECT_READ)
            p.events |= POLLIN;
        if (mask & ZOOM_SELECT_WRITE)
            p.events |= POLLOUT;
        if (mask & ZOOM_SELECT_EXCEPT)
            p.events |= POLLPRI;
        // Example: with `timeoutMs` 10000 and 9980 ms of silence, the poll waits 20 ms; past the
        // limit it waits 0.
        const int left = timeoutMs - int(silence.elapsed());
        const int ready = ::poll(&p, 1, std::max(0, std::min(left, 50)));
        if (ready < 0)
            continue; // a signal
        if (ready == 0) {
            // The toolkit is told of the timeout and records its error; the loop goes on until it
            // reports nothing pending.
            if (silence.elapsed() >= timeoutMs)
                ZOOM_connection_fire_event_timeout(c);
            continue;
        }
        int events = 0;
        if (p.revents & (POLLIN | POLLHUP))
            events |= ZOOM_SELECT_READ;
        if (p.revents & POLLOUT)
            events |= ZOOM_SELECT_WRITE;
        if (p.revents & (POLLPRI | POLLERR | POLLNVAL))
            events |= ZOOM_SELECT_EXCEPT;
        ZOOM_connection_fire_event_socket(c, events);
        // The timer measures silence, not total time, so a slow answer that keeps arriving never
        // times out.
        silence.restart();
    }
}

} // namespace

CatalogueAnswer CatalogueSearch::ask(int index, const QStringList& queries, QList<LookupHit>& hits)
{
    const LibraryCatalogue& catalogue = m_catalogues[index];
    // The outcome stays `NotFound` when every query returns zero records.
    CatalogueAnswer answer{catalogue.name, CatalogueOutcome::NotFound, QString()};
    std::unique_ptr<Connection>& connection = m_connections[size_t(index)];
    if (connection && connection->broken)
        connection.reset();
    const bool fresh = !connection;
    if (fresh) {
        connection = std::make_unique<Connection>();
        ZOOM_options options = ZOOM_options_create();
        // Async mode makes connect, search and fetch only queue work, which `pump` then carries
        // out.
        ZOOM_options_set(options, "async", "1");
        ZOOM_options_set(options, "preferredRecordSyntax",
                         catalogue.syntax == RecordSyntax::Unimarc ? "unimarc" : "usmarc");
        ZOOM_options_set(options, "elementSetName", "F");
        ZOOM_options_set(options, "databaseName", catalogue.database.toUtf8().constData());
        // The count asks for up to `maxRecords` records to come with the search response, which
        // often saves the separate fetch below.
        ZOOM_options_set_int(options, "count", m_options.maxRecords);
        ZOOM_options_set(options, "implementationName", "Scaffaro");
        connection->zoom = ZOOM_connection_create(options);
        ZOOM_options_destroy(options);
        const QByteArray host =
            QStringLiteral("tcp:%1:%2").arg(catalogue.host).arg(catalogue.port).toUtf8();
        // Connecting is only queued here; it happens during the first `pump`, so a connect error
        // surfaces through `failed()`.
        ZOOM_connection_connect(connection->zoom, host.constData(), 0);
    }
    ZOOM_connection c = connection->zoom;

    auto failed = [&]() {
        const char* message = nullptr;
        const char* info = nullptr;
        // A zero code means no error; anything else marks the connection broken and keeps the
        // toolkit's message and extra info in `detail`.
        const int code = ZOOM_connection_error(c, &message, &info);
        if (code == 0)
            return false;
        answer.outcome = outcomeOfError(code);
        answer.detail = QString::fromUtf8(message ? message : "");
        if (info && *info)
            answer.detail += QStringLiteral(": ") + QString::fromUtf8(info);
        connection->broken = true;
        return true;
    };
    auto cancelledNow = [&]() {
        answer.outcome = CatalogueOutcome::Cancelled;
        connection->broken = true; // a half-done exchange cannot be reused
        return answer;
    };

    for (const QString& query : queries) {
        const QByteArray pqf = query.toUtf8();
        ZOOM_resultset rs = ZOOM_connection_search_pqf(c, pqf.constData());
        if (!pump(c, m_options.timeoutMs, m_options.cancelled)) {
            ZOOM_resultset_destroy(rs);
            return cancelledNow();
        }
        if (failed()) {
            ZOOM_resultset_destroy(rs);
            return answer;
        }
        // Example: 35 matches with `maxRecords` 20 read only the first 20.
        const size_t size = std::min(ZOOM_resultset_size(rs), size_t(m_options.maxRecords));
        if (size == 0) {
            ZOOM_resultset_destroy(rs);
            continue;
        }
        bool missing = false;
        for (size_t i = 0; i < size && !missing; ++i)
            missing = ZOOM_resultset_record_immediate(rs, i) == nullptr;
        if (missing) {
            // Fetches the whole range when any of the records is missing; the second `pump` waits
            // for them.
            ZOOM_resultset_records(rs, nullptr, 0, size);
            if (!pump(c, m_options.timeoutMs, m_options.cancelled)) {
                ZOOM_resultset_destroy(rs);
                return cancelledNow();
            }
            if (failed()) {
                ZOOM_resultset_destroy(rs);
                return answer;
            }
        }
        int unreadable = 0;
        for (size_t i = 0; i < size; ++i) {
            ZOOM_record record = ZOOM_resultset_record_immediate(rs, i);
            int length = 0;
            const char* raw = record ? ZOOM_record_get(record, "raw", &length) : nullptr;
            LookupHit hit;
            hit.catalogue = catalogue.name;
            QString why;
            if (!raw || length <= 0 ||
                (record && ZOOM_record_error(record, nullptr, nullptr, nullptr) != 0) ||
                !CardFromIso2709(QByteArray(raw, length), catalogue.syntax, catalogue.charset,
                                 hit.card, &why)) {
                ++unreadable;
                // `detail` keeps the reason for the last unreadable record, and it is cleared if
                // another record is read.
                answer.detail = why;
                continue;
            }
            hits << hit;
        }
        ZOOM_resultset_destroy(rs);
        // The first query that yields a readable record ends the search, so later ISBN forms are
        // never tried.
        if (!hits.isEmpty()) {
            answer.outcome = CatalogueOutcome::Found;
            answer.detail.clear();
            return answer;
        }
        // Records came but none could be read: later queries are not tried on this catalogue.
        if (unreadable > 0) {
            answer.outcome = CatalogueOutcome::Unreadable;
            return answer;
        }
    }
    return answer;
}

LookupResult CatalogueSearch::find(const LookupQuery& query)
{
    LookupResult result;
    const QStringList queries = SearchQueries(query);
    // The result has no answers, so `message()` gives the no-catalogue sentence.
    if (queries.isEmpty()) {
        result.outcome = CatalogueOutcome::NotFound;
        return result;
    }
    for (int i = 0; i < m_catalogues.size(); ++i) {
        if (m_options.cancelled && m_options.cancelled()) {
            result.outcome = CatalogueOutcome::Cancelled;
            return result;
        }
        if (m_options.asking)
            m_options.asking(m_catalogues[i].name);
        // `hits` gets records only when this answer is `Found`, and the loop then stops, so they
        // all come from one catalogue.
        const CatalogueAnswer answer = ask(i, queries, result.hits);
        result.answers << answer;
        if (answer.outcome == CatalogueOutcome::Found ||
            answer.outcome == CatalogueOutcome::Cancelled) {
            result.outcome = answer.outcome;
            return result;
        }
    }
    // The answer that tells the user most: a catalogue that looked and did
    // not find it, then a damaged record, then a failure to talk.
    const CatalogueOutcome order[] = {CatalogueOutcome::NotFound, CatalogueOutcome::Unreadable,
                                      CatalogueOutcome::Refused,  CatalogueOutcome::Interrupted,
                                      CatalogueOutcome::TimedOut, CatalogueOutcome::Unreachable};
    // Stays only if no answer matches the order, as with an empty catalogue list.
    result.outcome = CatalogueOutcome::Unreachable;
    for (const CatalogueOutcome o : order) {
        // Example: A timed out and B said not found, so the result is `NotFound`, which is listed
        // before `TimedOut`.
        const bool any = std::any_of(result.answers.begin(), result.answers.end(),
                                     [o](const CatalogueAnswer& a) { return a.outcome == o; });
        if (any) {
            result.outcome = o;
            break;
        }
    }
    return result;
}

} // namespace scaffaro
