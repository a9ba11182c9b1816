#include "loans/loan_list.h"

#include "archive/book_archive.h"
#include "card/card.h"
#include "common/text_fold.h"
#include "media/cover_store.h"

#include <QHash>

#include <algorithm>

namespace scaffaro {
namespace {

QString archivePath(const QString& programFolder)
{
    return programFolder + QLatin1String(kArchiveFileName);
}

QString day(const QDate& date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace

QList<LoanLine> WithTitles(const QList<Loan>& loans, const QString& programFolder,
                           bool* archiveFailed)
{
    QList<LoanLine> lines;
    lines.reserve(loans.size());
    for (const Loan& loan : loans)
        lines.append({loan, {}, {}});
    if (archiveFailed)
        *archiveFailed = false;
    if (lines.isEmpty())
        return lines;
    // Each card read once, in the archive's order.
    QList<int> cards;
    cards.reserve(lines.size());
    for (const LoanLine& line : lines)
        cards << line.loan.card;
    std::sort(cards.begin(), cards.end());
    cards.erase(std::unique(cards.begin(), cards.end()), cards.end());
    QHash<int, std::pair<QString, QString>> books;
    books.reserve(cards.size());
    try {
        BookArchive archive(archivePath(programFolder));
        archive.OpenArchive();
        const int count = archive.RecordCount();
        for (int card : cards) {
            if (card > count)
                break;
            const BookRecord record = archive.ReadRecord(card);
            books.insert(card, {record.field(Titolo).trimmed(), record.field(Autore).trimmed()});
        }
        archive.CloseArchive();
    } catch (const ArchiveError&) {
        if (archiveFailed)
            *archiveFailed = true;
    }
    for (LoanLine& line : lines) {
        const auto found = books.constFind(line.loan.card);
        if (found != books.constEnd()) {
            line.title = found->first;
            line.author = found->second;
        }
    }
    return lines;
}

QList<LoanLine> ReadOpenLoanLines(LoanBook& book, const QString& programFolder, bool* archiveFailed)
{
    return WithTitles(book.openLoans(), programFolder, archiveFailed);
}

void SortLoanLines(QList<LoanLine>& lines, LoanOrder order, const QDate& today)
{
    // Folded once, not at every comparison.
    QList<std::pair<QString, qsizetype>> keys;
    keys.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const LoanLine& line = lines[i];
        keys.append({order == LoanOrder::Reader  ? FoldLower(line.loan.readerName)
                     : order == LoanOrder::Title ? FoldLower(line.title)
                                                 : QString(),
                     i});
    }
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const Loan& x = lines[a.second].loan;
        const Loan& y = lines[b.second].loan;
        const bool lateX = x.isOverdue(today), lateY = y.isOverdue(today);
        if (lateX != lateY)
            return lateX;
        if (lateX)
            return x.due < y.due;
        if (const int c = a.first.localeAwareCompare(b.first); c != 0)
            return c < 0;
        if (x.due != y.due)
            return x.due < y.due;
        return x.card < y.card;
    });
    QList<LoanLine> sorted;
    sorted.reserve(lines.size());
    for (const auto& key : keys)
        sorted.append(std::move(lines[key.second]));
    lines = std::move(sorted);
}

QList<LoanLine> FindLoanLines(const QList<LoanLine>& lines, const QString& words)
{
    const QStringList wanted = FoldLower(words).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (wanted.isEmpty())
        return lines;
    QList<LoanLine> found;
    for (const LoanLine& line : lines) {
        const QString text = FoldLower(line.loan.readerName + QLatin1Char(' ') + line.title);
        if (std::all_of(wanted.begin(), wanted.end(),
                        [&](const QString& w) { return text.contains(w); }))
            found.append(line);
    }
    return found;
}

QString OverdueReportTitle(const QDate& today)
{
    return QStringLiteral("Prestiti scaduti al %1").arg(day(today));
}

QStringList OverdueReportLines(const QList<LoanLine>& overdue, const QDate& today)
{
    QStringList lines;
    for (const LoanLine& line : overdue) {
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
        if (position < 1 || position > archive.RecordCount())
            return false;
        record = archive.ReadRecord(position);
        archive.CloseArchive();
    } catch (const ArchiveError&) {
        return false;
    }
    RecordToCard(record, position, card);
    LoadCoverPhoto(card, programFolder);
    return true;
}

} // namespace scaffaro
