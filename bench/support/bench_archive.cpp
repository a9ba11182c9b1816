/*
 * Generates the same sample book cards on every run and writes them as a flat archive for the
 * benchmarks. MakeCard seeds a Mersenne Twister from the card index and draws each field from the
 * fixed Italian word lists below. As a result, one index always yields the same card. WriteArchive
 * calls MakeCard for indexes 0 to count-1 and writes each record's raw kRecordSize bytes back to
 * back.
 */
#include "support/bench_archive.h"

#include <QFile>
#include <QStringList>

#include <random>

namespace scaffaro::bench {
namespace {
// A title is one start, a space, one end and a volume number.
const QStringList kTitleStart = {
    "Il nome della",   "La storia di",    "Cronache di", "Il giardino dei", "Lettere da",
    "Il sentiero dei", "La coscienza di", "Memorie di",  "Le avventure di", "Il barone",
    "La luna e i",     "Il deserto dei",  "Viaggio in",  "L'isola di",      "Racconti di"};
const QStringList kTitleEnd = {"rosa",      "Zeno",    "Finzi-Contini", "nidi di ragno", "Adriano",
                               "falò",      "Tartari", "Sicilia",       "Arturo",        "rampante",
                               "Pinocchio", "Maremma", "mare",          "montagna",      "città"};
const QStringList kAuthors = {"Umberto Eco",    "Italo Svevo",          "Giorgio Bassani",
                              "Italo Calvino",  "Marguerite Yourcenar", "Cesare Pavese",
                              "Dino Buzzati",   "Elio Vittorini",       "Elsa Morante",
                              "Carlo Collodi",  "Natalia Ginzburg",     "Alessandro Manzoni",
                              "Grazia Deledda", "Luigi Pirandello",     "Primo Levi",
                              "Beppe Fenoglio", "Leonardo Sciascia",    "Alberto Moravia"};
const QStringList kPublishers = {"Einaudi",  "Mondadori", "Feltrinelli", "Bompiani", "Adelphi",
                                 "Garzanti", "Laterza",   "Rizzoli",     "Sellerio", "Il Mulino"};
const QStringList kCities = {"Torino", "Milano", "Roma", "Firenze", "Bari", "Palermo", "Bologna"};
const QStringList kGenres = {"Romanzo", "Racconti", "Saggio", "Poesia", "Teatro", "Biografia"};
} // namespace

BookRecord MakeCard(int index)
{
    // The seed is the index times a fixed multiplier plus 17, wrapping in unsigned arithmetic.
    // Fields are drawn in the order of the calls below, so moving or adding a pick changes every
    // later field of each card.
    std::mt19937 rng(static_cast<unsigned>(index) * 2654435761u + 17u);
    auto pick = [&](const QStringList& list) { return list[int(rng() % list.size())]; };
    BookRecord r;
    // The volume is index % 7 + 1, so index 9 gives "vol. 3".
    r.setField(Titolo, pick(kTitleStart) + ' ' + pick(kTitleEnd) +
                           QStringLiteral(", vol. %1").arg(index % 7 + 1));
    r.setField(Autore, pick(kAuthors));
    r.setField(Nazione, QStringLiteral("Italia"));
    // Years fall in 1880–2019; further down, pages fall in 80–979 and prices in 5–44.
    r.setField(Anno, QString::number(1880 + int(rng() % 140)));
    r.setField(Editore, pick(kPublishers));
    r.setField(Citta, pick(kCities));
    r.setField(Dewey, QStringLiteral("853"));
    r.setField(Genere, pick(kGenres));
    // The suffix lies in 1000000–9999999, so it always has seven digits.
    r.setField(ISBN, QStringLiteral("978-88-%1").arg(int(rng() % 9000000) + 1000000));
    r.setField(Lingua, QStringLiteral("Italiano"));
    // Shelf and tier come from the index alone: index 45 gives shelf 6, tier 4.
    r.setField(Posizione,
               QStringLiteral("Scaffale %1, ripiano %2").arg(index % 40 + 1).arg(index % 6 + 1));
    r.setField(Pagine, QString::number(80 + int(rng() % 900)));
    r.setField(Prezzo, QStringLiteral("%1,00").arg(5 + int(rng() % 40)));
    r.setField(Note, QStringLiteral("Copia con dedica; buone condizioni."));
    return r;
}

bool WriteArchive(const QString& path, int count)
{
    QFile file(path);
    // Truncate replaces any earlier archive. A failed open or short write returns false and leaves
    // whatever was written so far. A count of zero or less leaves an empty file and returns true.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (int i = 0; i < count; ++i) {
        const BookRecord r = MakeCard(i);
        if (file.write(r.data(), kRecordSize) != kRecordSize)
            return false;
    }
    return true;
}

} // namespace scaffaro::bench
