/*
 * Caches card titles read from the archive and shows loans in a Qt table model. BookTitles keeps
 * each title's bytes back to back in one string and ties them to the archive's file stamp: `read`
 * fetches only the titles missing, in one archive action, and `refresh` drops all of them once the
 * stamp moves or the last reading was racy. LoanListModel keeps each loan as a compact Row, with
 * reader names kept once per reader and notes kept beside. It filters and orders rows in `arrange`
 * by one packed number per row. `data` reads titles lazily, a screen of rows at a time, through
 * its mutable BookTitles.
 */
#include "loans/loan_list.h"

#include "archive/short_text.h"
#include "card/card.h"
#include "common/text_fold.h"
#include "media/cover_store.h"

#include <QBrush>
#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <ctime>
#include <numeric>
#include <vector>

namespace scaffaro {
namespace {

// Rows whose titles one paint reads together: what a tall screen holds, so
// a paint, or a page of the scroll bar, is one archive action.
constexpr int kTitlesAhead = 40;

// The clock the kernel stamps files with, in ns since the epoch.
qint64 coarseNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A file system may stamp times coarser than the clock (FAT counts two
// seconds): a change this close before a reading may hide a later one.
constexpr qint64 kRacyBefore = 3'000'000'000;
// A time further ahead of the clock than this was set by hand.
constexpr qint64 kRacyAfter = 1'000'000'000;

QString archivePath(const QString& programFolder)
{
    // The folder is joined with no separator added, so it is expected to end with one.
    return programFolder + QLatin1String(kArchiveFileName);
}

QString day(const QDate& date)
{
    // A null date, such as a loan not yet returned, gives an empty cell; any other date gives
    // two-digit day and month, then the four-digit year.
    return date.isNull() ? QString() : date.toString(QStringLiteral("dd/MM/yyyy"));
}

// Each distinct text's place in the collation order (equal texts share it),
// so a sort compares numbers: every text folded and keyed once, not at each
// comparison.
std::vector<int> collationRanks(const QList<QString>& texts)
{
    // The program's texts are Italian, whatever the system's language.
    QCollator collator(QLocale(QLocale::Italian, QLocale::Italy));
    std::vector<std::pair<QCollatorSortKey, int>> keys;
    keys.reserve(size_t(texts.size()));
    for (int i = 0; i < texts.size(); ++i)
        keys.emplace_back(collator.sortKey(FoldLower(texts[i])), i);
    // Sorting the keys once costs n log n key comparisons in total, rather than that many folds
    // and key builds.
    std::sort(keys.begin(), keys.end(),
              [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    std::vector<int> ranks(size_t(texts.size()));
    int rank = 0;
    for (size_t k = 0; k < keys.size(); ++k) {
        // The rank moves on only where a key differs from the one before, so ranks are dense:
        // texts ["b","a","b"] sort to a(1), b(0), b(2) and get ranks [1,0,1].
        if (k > 0 && keys[k - 1].first.compare(keys[k].first) != 0)
            ++rank;
        ranks[size_t(keys[k].second)] = rank;
    }
    return ranks;
}

} // namespace

BookTitles::BookTitles(const QString& programFolder) : m_path(archivePath(programFolder)) {}

void BookTitles::drop()
{
    m_held.clear();
    m_bytes.clear();
    m_looked = false;
    m_stamp.reset();
    m_racy = false;
    // Clearing m_failed here is what lets a read that failed be tried again once refresh sees the
    // archive change.
    m_failed = false;
}

void BookTitles::hold(int card, std::string_view bytes)
{
    // The offset is the buffer's length before the append, so it points at the first byte of this
    // title.
    m_held.insert(card, {quint32(m_bytes.size()), quint8(bytes.size())});
    m_bytes.append(bytes);
}

bool BookTitles::read(QList<int> cards)
{
    // Held cards are removed before m_failed is checked, so a request already fully held succeeds
    // even after a failure, with no file access.
    cards.removeIf([this](int card) { return m_held.contains(card); });
    if (cards.isEmpty())
        return true;
    if (m_failed)
        return false;
    std::sort(cards.begin(), cards.end());
    // Sorted and without repeats, so the archive is read in ascending card order and each card
    // once.
    cards.erase(std::unique(cards.begin(), cards.end()), cards.end());
    // No archive is no titles; opening it would make one.
    const std::optional<FileStamp> seen = BookArchive::StampAt(m_path);
    if (!seen) {
        // Titles held from an archive that is now gone are dropped; m_stamp is then empty, which
        // refresh matches against the missing archive, so nothing is dropped again until one
        // appears.
        if (m_looked && (m_stamp || m_racy))
            drop();
        m_looked = true;
        for (int card : cards)
            hold(card, {});
        return true;
    }
    try {
        // Taken before the archive is opened, so the racy window is measured from before the
        // reading began.
        const qint64 started = coarseNow();
        BookArchive archive(m_path);
        archive.OpenArchive();
        // Taken with the lock held, before the reading: a write that comes
        // after it changes the stamp the next refresh sees...
        const FileStamp stamp = archive.Stamp();
        // A racy last reading is never trusted, even when the stamp matches.
        if (m_looked && (m_racy || m_stamp != stamp))
            drop();
        // ...unless it falls within the same step of the file system's
        // times as the last change: then these titles serve the paint at
        // hand only.
        m_racy = stamp.modified > started - kRacyBefore && stamp.modified < started + kRacyAfter;
        const int count = archive.RecordCount();
        BookRecord record;
        for (int card : cards) {
            if (card < 1 || card > count) {
                // Cards outside 1..count hold an empty title, so they are not asked for again.
                hold(card, {});
                continue;
            }
            archive.ReadRecordHead(card, Titolo, record);
            hold(card, record.trimmedBytes(Titolo));
        }
        archive.CloseArchive();
        m_looked = true;
        // The stamp is recorded only after every title was read.
        m_stamp = stamp;
    } catch (const ArchiveError&) {
        // Tried again once the archive changes (another copy's save ends,
        // a file is put in place of a link).
        m_looked = true;
        // The stamp seen before the failed open: when the archive later shows another one, refresh
        // drops everything, which clears m_failed and allows a new try.
        m_stamp = seen;
        m_racy = false;
        m_failed = true;
        return false;
    }
    return true;
}

bool BookTitles::refresh()
{
    if (!m_looked)
        return false;
    // A missing archive gives an empty stamp, which equals the empty m_stamp kept when there was
    // none.
    if (!m_racy && BookArchive::StampAt(m_path) == m_stamp)
        return false;
    drop();
    return true;
}

std::string_view BookTitles::titleBytes(int card) const
{
    const auto found = m_held.constFind(card);
    if (found == m_held.constEnd())
        return {};
    // Offset and length come from hold, so the view stays within the bytes of that one title.
    return std::string_view(m_bytes).substr(found->at, found->size);
}

QString BookTitles::title(int card) const
{
    const std::string_view bytes = titleBytes(card);
    return DecodeCp1252(bytes.data(), qsizetype(bytes.size()));
}

QList<LoanLine> WithTitles(const QList<Loan>& loans, const QString& programFolder)
{
    // A fresh cache per call, so the titles are those the archive holds now; a failed read leaves
    // them empty and the lines are still made.
    BookTitles titles(programFolder);
    QList<int> cards;
    cards.reserve(loans.size());
    for (const Loan& loan : loans)
        cards << loan.card;
    titles.read(cards);
    QList<LoanLine> lines;
    lines.reserve(loans.size());
    for (const Loan& loan : loans)
        lines.append({loan, titles.title(loan.card)});
    return lines;
}

LoanListModel::LoanListModel(const QString& programFolder, QObject* parent)
    : QAbstractTableModel(parent), m_titles(programFolder)
{
}

namespace {

int julianDay(const QDate& date, int none)
{
    const qint64 day = date.isValid() ? date.toJulianDay() : none;
    // toJulianDay gives a 64-bit number; a day outside int's range becomes `none` as an invalid
    // date does, so no Row field is truncated.
    return day >= std::numeric_limits<int>::min() && day <= std::numeric_limits<int>::max()
               ? int(day)
               : none;
}

} // namespace

void LoanListModel::add(const Loan& loan)
{
    auto name = m_nameOf.find(loan.reader);
    // Only the first loan's name is kept for a reader id; later loans of the same reader reuse its
    // slot.
    if (name == m_nameOf.end()) {
        name = m_nameOf.insert(loan.reader, int(m_names.size()));
        m_names << loan.readerName;
    }
    int note = -1;
    if (!loan.note.isEmpty()) {
        // Notes are not shared between loans; -1 marks a loan without one.
        note = int(m_notes.size());
        m_notes << loan.note;
    }
    m_loans.push_back({loan.id, loan.reader, loan.card, *name, julianDay(loan.lent, kNoDay),
                       julianDay(loan.due, kNoDay), julianDay(loan.returned, kNoDay), note});
}

Loan LoanListModel::loan(int i) const
{
    const Row& row = m_loans[size_t(i)];
    const auto date = [](int day) { return day == kNoDay ? QDate() : QDate::fromJulianDay(day); };
    return {row.id,
            row.card,
            row.reader,
            m_names[row.name],
            date(row.lent),
            date(row.due),
            date(row.returned),
            row.note < 0 ? QString() : m_notes[row.note]};
}

void LoanListModel::clear(const QDate& today)
{
    m_loans.clear();
    m_names.clear();
    m_nameOf.clear();
    m_notes.clear();
    // m_rows is left as it was; each caller sets it with showAll before the reset ends.
    m_todayJd = julianDay(today, kNoDay);
}

void LoanListModel::showAll()
{
    m_rows.resize(m_loans.size());
    // The identity order: shown row i is loan i.
    std::iota(m_rows.begin(), m_rows.end(), 0);
}

void LoanListModel::setLoans(const QList<Loan>& loans, const QDate& today)
{
    beginResetModel();
    clear(today);
    m_loans.reserve(size_t(loans.size()));
    for (const Loan& loan : loans)
        add(loan);
    showAll();
    endResetModel();
}

bool LoanListModel::setOpenLoans(LoanBook& book, const QDate& today)
{
    beginResetModel();
    clear(today);
    // The loans are added as they come, so no full list of Loan is built first.
    const bool read = book.visitOpenLoans([this](const Loan& loan) { add(loan); });
    if (!read)
        clear(today);
    showAll();
    endResetModel();
    return read;
}

int LoanListModel::overdueCount() const
{
    // Counts every loan set, including those the current finding hides.
    return int(std::count_if(m_loans.begin(), m_loans.end(),
                             [this](const Row& row) { return overdue(row); }));
}

void LoanListModel::arrange(const QString& words, LoanOrder order)
{
    // Dropped first, so the finding and the title order use the titles the archive holds now.
    m_titles.refresh();
    std::vector<int> rows;
    rows.reserve(m_loans.size());
    // Runs of spaces give no empty words: "  rossi  " is one word.
    const QStringList wanted = words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!wanted.isEmpty() || order == LoanOrder::Title)
        readAllTitles();
    if (wanted.isEmpty()) {
        rows.resize(m_loans.size());
        std::iota(rows.begin(), rows.end(), 0);
    } else {
        std::vector<FindKey> keys;
        for (const QString& word : wanted)
            keys.emplace_back(word);
        for (int i = 0; i < int(m_loans.size()); ++i) {
            const Row& row = m_loans[size_t(i)];
            const QString& reader = m_names[row.name];
            const std::string_view title = m_titles.titleBytes(row.card);
            bool all = true;
            // Every word must be found somewhere; the loop stops at the first word found in
            // neither title nor name.
            for (size_t k = 0; all && k < keys.size(); ++k) {
                if (keys[k].foundIn(title) || keys[k].foundIn(reader))
                    continue;
                // A name may hold letters the code page lacks.
                all = reader.contains(wanted[qsizetype(k)], Qt::CaseInsensitive);
            }
            if (all)
                rows.push_back(i);
        }
    }

    // The rank of each shown row's reader or title in the collation order.
    std::vector<int> rank;
    if (order == LoanOrder::Reader) {
        // One key a name, not one a loan.
        const std::vector<int> ranks = collationRanks(m_names);
        rank.resize(m_loans.size());
        for (int i : rows)
            rank[size_t(i)] = ranks[size_t(m_loans[size_t(i)].name)];
    } else if (order == LoanOrder::Title) {
        QList<QString> titles;
        titles.reserve(qsizetype(rows.size()));
        for (int i : rows)
            titles << m_titles.title(m_loans[size_t(i)].card);
        const std::vector<int> ranks = collationRanks(titles);
        rank.resize(m_loans.size());
        // ranks[r] belongs to rows[r], since `titles` was built in row order.
        for (size_t r = 0; r < rows.size(); ++r)
            rank[size_t(rows[r])] = ranks[r];
    }
    // Each row's place as one number, so the sort compares no fields: the
    // group (overdue first), the due date or the rank, the due date, the
    // card; then the row.
    const auto bits31 = [](qint64 n) { return quint64(std::clamp<qint64>(n, 0, 0x7FFFFFFF)); };
    std::vector<std::pair<quint64, quint64>> places;
    places.reserve(rows.size());
    for (int i : rows) {
        const Row& row = m_loans[size_t(i)];
        const bool late = overdue(row);
        const quint64 due = row.due == kNoDay ? 0 : bits31(row.due);
        // The group takes bit 63, the rank bits 32 to 62 and the due day the low 32 bits. An
        // overdue loan due on day 100 packs to 100. A current loan of rank 3 due on day 90 packs
        // to 2^63 + 3·2^32 + 90, so it sorts after every overdue loan. Overdue rows get rank 0, so
        // among them only the due day counts, and a loan with no due day sorts first in its group.
        places.emplace_back((late ? 0 : 1ULL << 63) |
                                bits31(late || rank.empty() ? 0 : rank[size_t(i)]) << 32 | due,
                            quint64(bits31(row.card)) << 32 | quint64(i));
    }
    std::sort(places.begin(), places.end());
    for (size_t p = 0; p < places.size(); ++p)
        rows[p] = int(places[p].second & 0xFFFFFFFF);
    // A reset makes the views ask for every row again, since any of them may have moved.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

QString LoanListModel::titleAt(int row) const
{
    const int card = m_loans[size_t(m_rows[size_t(row)])].card;
    // A title missing from the cache is read together with up to kTitlesAhead rows from this one.
    if (!m_titles.holds(card))
        readTitlesFrom(row);
    return m_titles.title(card);
}

bool LoanListModel::dropStaleTitles()
{
    return m_titles.refresh();
}

void LoanListModel::refreshTitles()
{
    // Only the title column is repainted; no other column changes when titles are dropped.
    if (m_titles.refresh() && !m_rows.empty())
        emit dataChanged(index(0, ColumnTitle), index(int(m_rows.size()) - 1, ColumnTitle));
}

void LoanListModel::readTitlesFrom(int row) const
{
    QList<int> cards;
    // Clipped at the list's end: from row 90 of 100, rows 90 to 99 are read.
    const int end = std::min(int(m_rows.size()), row + kTitlesAhead);
    for (int r = row; r < end; ++r)
        cards << m_loans[size_t(m_rows[size_t(r)])].card;
    m_titles.read(cards);
}

void LoanListModel::readAllTitles() const
{
    QList<int> cards;
    cards.reserve(qsizetype(m_loans.size()));
    for (const Row& row : m_loans)
        cards << row.card;
    m_titles.read(cards);
}

int LoanListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LoanListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LoanListModel::data(const QModelIndex& index, int role) const
{
    // A row past the end gets no data, so a view that is not yet reset reads nothing outside
    // m_rows.
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& row = m_loans[size_t(m_rows[size_t(index.row())])];
    if (role == Qt::ForegroundRole)
        return overdue(row) ? QVariant(QBrush(QColor(0xC0, 0, 0))) : QVariant();
    if (role != Qt::DisplayRole)
        return {};
    const auto date = [](int jd) {
        return jd == kNoDay ? QString() : day(QDate::fromJulianDay(jd));
    };
    switch (index.column()) {
    case ColumnState:
        // Checked in order: a returned loan is never shown as overdue, whatever its due date.
        return row.returned != kNoDay ? QStringLiteral("restituito")
               : overdue(row)         ? QStringLiteral("SCADUTO")
                                      : QStringLiteral("in prestito");
    case ColumnCard:
        return QString::number(row.card);
    case ColumnTitle:
        return titleAt(index.row());
    case ColumnReader:
        return m_names[row.name];
    case ColumnLent:
        return date(row.lent);
    case ColumnDue:
        return date(row.due);
    case ColumnBack:
        return date(row.returned);
    default:
        return {};
    }
}

QVariant LoanListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColumnState:
        return QStringLiteral("Stato");
    case ColumnCard:
        return QStringLiteral("Scheda");
    case ColumnTitle:
        return QStringLiteral("Titolo");
    case ColumnReader:
        return QStringLiteral("Lettore");
    case ColumnLent:
        return QStringLiteral("Prestato il");
    case ColumnDue:
        return QStringLiteral("Scadenza");
    case ColumnBack:
        return QStringLiteral("Restituito il");
    default:
        return {};
    }
}

QString OverdueReportTitle(const QDate& today)
{
    return QStringLiteral("Prestiti scaduti al %1").arg(day(today));
}

QStringList OverdueReportLines(const QList<LoanLine>& overdue, const QDate& today)
{
    QStringList lines;
    for (const LoanLine& line : overdue) {
        // Positive when the due date is before today: due three days ago gives 3 and "giorni", one
        // day ago gives "giorno".
        const qint64 late = line.loan.due.daysTo(today);
        lines << QStringLiteral("Scheda %1 - %2 - %3 - prestato il %4, scaduto il %5 (%6 %7)")
                     .arg(line.loan.card)
                     .arg(line.title.isEmpty() ? QStringLiteral("(senza titolo)") : line.title,
                          line.loan.readerName, day(line.loan.lent), day(line.loan.due))
                     .arg(late)
                     .arg(late == 1 ? QStringLiteral("giorno") : QStringLiteral("giorni"));
    }
    return lines;
}

bool ShowLoanCard(Card& card, const QString& programFolder, int position)
{
    BookRecord record;
    try {
        BookArchive archive(archivePath(programFolder));
        archive.OpenArchive();
        // Positions run from 1 to the record count; any other position gives false.
        if (position < 1 || position > archive.RecordCount())
            return false;
        record = archive.ReadRecord(position);
        archive.CloseArchive();
    } catch (const ArchiveError&) {
        return false;
    }
    // Made outside the try, so only archive errors turn into false.
    RecordToCard(record, position, card);
    LoadCoverPhoto(card, programFolder);
    return true;
}

} // namespace scaffaro
