// The look-up against a Zebra server on 127.0.0.1 (never anywhere else):
// one round trip as the card window makes it (connect, search, records,
// card), and quick cataloguing of 1,000 ISBNs (one connection, then the
// append). Each beside the bare ZOOM search of the same ISBNs, timed in
// turn with it, the protocol's own cost, with the ratio.
#include "support/measure.h"
#include "support/zebra_fixture.h"

#include "archive/book_archive.h"
#include "catalogue/catalogue_import.h"
#include "common/isbn.h"
#include "lookup/catalogue_search.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <yaz/zoom.h>

using namespace scaffaro;

namespace {

// The number of records loaded into the server and of ISBNs searched. The round trip wraps its
// index modulo this count, and the append must add exactly this many cards.
constexpr int kBooks = 1000;

// Builds a 12-digit body from "97888" and 2000000 + i, then appends its check digit. For example,
// i = 5 gives the body "978882000005". For i below 1,000 the number already has seven digits, so
// the zero padding never applies.
QString isbnOf(int i)
{
    const QString body = QStringLiteral("97888%1").arg(2000000 + i, 7, 10, QChar(u'0'));
    return body + IsbnCheckDigit(body);
}

// Built once per run. It holds the Zebra server, filled with kBooks UNIMARC records, and a
// temporary folder for the appended archive. It also holds the catalogue entry that both searches
// use to reach the server.
struct Fixture {
    test::ZebraServer zebra;
    QTemporaryDir dir;
    LibraryCatalogue catalogue;

    Fixture()
    {
        QList<QByteArray> records;
        for (int i = 0; i < kBooks; ++i) {
            const QByteArray n = QByteArray::number(i);
            // The 010 $a of record i holds isbnOf(i). That is the only field the searches below
            // query, so record i is the one hit for that ISBN.
            records << test::Iso2709(
                {{"010", {}, "  ", {{'a', isbnOf(i).toLatin1()}, {'d', "EUR 12,00"}}},
                 {"101", {}, "  ", {{'a', "ita"}}},
                 {"200", {}, "1 ", {{'a', "Titolo del libro " + n}, {'f', "Autore " + n}}},
                 {"210", {}, "  ", {{'a', "Milano"}, {'c', "Editore"}, {'d', "2020"}}},
                 {"215", {}, "  ", {{'a', "200 p."}, {'d', "21 cm"}}},
                 {"676", {}, "  ", {{'a', "853.92"}}},
                 {"700", {}, " 1", {{'a', "Autore"}, {'b', "Nome " + n}}}});
        }
        zebra.AddDatabase(QStringLiteral("nopac"), true, records);
        // A failed start is only printed. The benchmarks still run, and their searches then report
        // errors through SkipWithError.
        if (!zebra.Start())
            std::fprintf(stderr, "zebra: %s\n", qPrintable(zebra.error()));
        catalogue.name = QStringLiteral("Locale");
        catalogue.host = QStringLiteral("127.0.0.1");
        catalogue.port = zebra.port();
        catalogue.database = QStringLiteral("nopac");
    }
};

Fixture& fixture()
{
    // Function-local static, so it is built on the first call. main() makes that call before any
    // benchmark runs, which keeps loading the server out of every timed loop.
    static Fixture f;
    return f;
}

// The protocol alone: blocking ZOOM, search by the ISBN, the raw record.
struct BareZoom {
    ZOOM_connection c;
    // Only the port comes from the catalogue. The host and the database name are fixed here and
    // must match the Fixture's.
    explicit BareZoom(const LibraryCatalogue& catalogue)
    {
        ZOOM_options o = ZOOM_options_create();
        ZOOM_options_set(o, "preferredRecordSyntax", "unimarc");
        ZOOM_options_set(o, "databaseName", "nopac");
        c = ZOOM_connection_create(o);
        ZOOM_options_destroy(o);
        ZOOM_connection_connect(c, "127.0.0.1", catalogue.port);
    }
    ~BareZoom() { ZOOM_connection_destroy(c); }
    bool search(const QString& isbn)
    {
        // A PQF query on Bib-1 use attribute 7 (ISBN), with the ISBN quoted as one term.
        const QByteArray q = "@attr 1=7 \"" + isbn.toLatin1() + '"';
        ZOOM_resultset rs = ZOOM_connection_search_pqf(c, q.constData());
        int length = 0;
        ZOOM_record r = ZOOM_resultset_size(rs) > 0 ? ZOOM_resultset_record(rs, 0) : nullptr;
        const char* raw = r ? ZOOM_record_get(r, "raw", &length) : nullptr;
        ZOOM_resultset_destroy(rs);
        // After the result set is destroyed, only whether raw is null and its length are looked
        // at.
        return raw && length > 0;
    }
};

// Per iteration, one bare search and one CatalogueSearch.find of the same ISBN each make their own
// connection. Only the look-up's time becomes the iteration time.
void BM_LookupRoundTrip(benchmark::State& state)
{
    Fixture& f = fixture();
    double work = 0, reference = 0;
    int i = 0;
    for (auto _ : state) {
        // Cycles through the 1,000 ISBNs, so consecutive iterations ask for different records.
        const QString isbn = isbnOf(i++ % kBooks);
        double start = bench::Now();
        {
            BareZoom bare(f.catalogue);
            if (!bare.search(isbn))
                state.SkipWithError("bare search found nothing");
        }
        reference += bench::Now() - start;
        start = bench::Now();
        CatalogueSearch search({f.catalogue});
        const LookupResult result = search.find({isbn, {}, {}});
        const double took = bench::Now() - start;
        if (result.outcome != CatalogueOutcome::Found)
            state.SkipWithError("look-up found nothing");
        state.SetIterationTime(took);
        work += took;
    }
    // The mean bare time per iteration in milliseconds. The ratio compares the totals: for
    // example, 12 ms of look-up against 4 ms of bare search gives 3.
    state.counters["bare_zoom_ms"] = reference / double(state.iterations()) * 1e3;
    state.counters["ratio"] = work / reference;
}
BENCHMARK(BM_LookupRoundTrip)->Apply(bench::AddMin)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_QuickCatalogue1000(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString archive = f.dir.filePath(QLatin1String(kArchiveFileName));
    double work = 0, reference = 0, appending = 0;
    for (auto _ : state) {
        // The bare search and the look-up of each ISBN one after the other,
        // each on its own connection opened before, so that both meet the
        // machine's load of the same moment.
        QFile::remove(archive);
        double took = 0;
        ImportPlan plan;
        {
            BareZoom bare(f.catalogue);
            CatalogueSearch search({f.catalogue});
            for (int i = 0; i < kBooks; ++i) {
                const QString isbn = isbnOf(i);
                double start = bench::Now();
                if (!bare.search(isbn))
                    state.SkipWithError("bare search found nothing");
                reference += bench::Now() - start;
                start = bench::Now();
                const LookupResult result = search.find({isbn, {}, {}});
                if (result.outcome != CatalogueOutcome::Found) {
                    state.SkipWithError("look-up found nothing");
                    // After a failed look-up the loop stops with fewer than kBooks records. The
                    // append still runs on them.
                    break;
                }
                BookRecord& record = plan.records.Append();
                // Copies every text field of the first hit's card into the new record.
                for (int field = 0; field < kTextFieldCount; ++field)
                    record.setField(field, result.hits[0].card[field]);
                // The iteration time counts the look-up and the copy into the plan, but not the
                // bare search.
                took += bench::Now() - start;
            }
        }
        const double appendStart = bench::Now();
        if (AppendImportedCards(archive, plan).added != kBooks)
            state.SkipWithError("append failed");
        const double appendTook = bench::Now() - appendStart;
        appending += appendTook;
        took += appendTook;
        state.SetIterationTime(took);
        work += took;
    }
    // Reports throughput per ISBN rather than per iteration.
    state.SetItemsProcessed(state.iterations() * kBooks);
    state.counters["bare_zoom_ms"] = reference / double(state.iterations()) * 1e3;
    // The append's share (journal, write, flush to disk), which the bare
    // search does not do.
    state.counters["append_ms"] = appending / double(state.iterations()) * 1e3;
    // The work total includes the append, which the bare reference does not have.
    state.counters["ratio"] = work / reference;
}
BENCHMARK(BM_QuickCatalogue1000)
    ->Apply(bench::AddMin)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // The application object exists before fixture() builds the server and the searches run.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
