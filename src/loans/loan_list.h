#pragma once

#include "archive/book_archive.h"
#include "loans/loan_book.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scaffaro {

class Card;

// The titles of cards as the archive holds them now: read when first asked,
// the title's bytes alone rather than whole records, and kept only while
// the archive's file keeps its stamp, so a title another program changed is
// read again rather than shown as it was.
class BookTitles {
public:
    explicit BookTitles(const QString& programFolder);

    // Reads the titles of those `cards` not held yet, in one archive action;
    // what is held is dropped first when the archive changed since it was
    // read. A card beyond the archive's end (or with no archive at all) has
    // an empty title. False when the archive could not be read: the cards
    // stay without titles, and no read is tried again until the archive
    // changes.
    bool read(QList<int> cards);
    // Drops every title held when the archive is no longer the file they
    // were read from, or may have changed unseen; true when it did.
    bool refresh();
    bool holds(int card) const { return m_held.contains(card); }
    // The title's Windows-1252 bytes, trimmed (empty when not held).
    std::string_view titleBytes(int card) const;
    QString title(int card) const;

private:
    struct Span {
        quint32 at = 0;
        quint8 size = 0;
    };
    void drop();
    void hold(int card, std::string_view bytes);

    QString m_path;
    bool m_looked = false;            // m_stamp tells what the held titles come from
    std::optional<FileStamp> m_stamp; // nothing: there was no archive
    // The archive changed just before the reading: a write right after it
    // may have left the stamp as it was.
    bool m_racy = false;
    bool m_failed = false;
    std::string m_bytes;     // the titles held, back to back
    QHash<int, Span> m_held; // a card's title in m_bytes
};

// A loan with its book's title, for a printed list.
struct LoanLine {
    Loan loan;
    QString title;
};

enum class LoanOrder { Due, Reader, Title };

// The loans with their books' titles as the archive holds them now.
QList<LoanLine> WithTitles(const QList<Loan>& loans, const QString& programFolder);

// A list of loans for a view: one row a loan, its state, card, title,
// reader and dates, overdue ones in red. A title is read from the archive
// when a row is first painted (with the rows after it, a screen at a time);
// every title only when the order or a finding needs them.
class LoanListModel : public QAbstractTableModel {
public:
    enum Column {
        ColumnState,
        ColumnCard,
        ColumnTitle,
        ColumnReader,
        ColumnLent,
        ColumnDue,
        ColumnBack,
        ColumnCount
    };

    explicit LoanListModel(const QString& programFolder, QObject* parent = nullptr);

    // Shows `loans` in the order given; `today` tells the overdue ones.
    void setLoans(const QList<Loan>& loans, const QDate& today);
    // Shows the open loans of `book` (in no given order until arranged);
    // false when they could not be read, and the list is empty.
    bool setOpenLoans(LoanBook& book, const QDate& today);
    // Shows the loans whose reader or title hold every word of `words` (in
    // any case, a letter typed without its accent finding it with one):
    // overdue ones first, the oldest due date first, then the others in
    // `order`; ties by due date, then by card.
    void arrange(const QString& words, LoanOrder order);
    // Every loan set, shown or not, and the overdue ones among them.
    int loanCount() const { return int(m_loans.size()); }
    int overdueCount() const;
    Loan loanAt(int row) const { return loan(m_rows[size_t(row)]); }
    QString titleAt(int row) const;
    // Drops the titles held when the archive changed since they were read,
    // so the rows painted next show the titles it holds now (a view calls
    // it before each paint); true when it did.
    bool dropStaleTitles();
    // The same, telling the views to paint the titles again.
    void refreshTitles();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    // A loan in 40 bytes rather than a Loan's 96, names and notes kept once
    // beside: the memory a list of thousands touches is what its making
    // costs most, fresh pages being slow to come by.
    struct Row {
        qint64 id;
        qint64 reader;
        int card;
        int name; // in m_names
        int lent; // Julian days; kNoDay for none
        int due;
        int returned;
        int note; // in m_notes; -1 for none
    };
    static constexpr int kNoDay = std::numeric_limits<int>::min();

    void clear(const QDate& today);
    void add(const Loan& loan);
    void showAll();
    Loan loan(int i) const;
    bool overdue(const Row& row) const { return row.returned == kNoDay && row.due < m_todayJd; }
    void readTitlesFrom(int row) const;
    void readAllTitles() const;

    std::vector<Row> m_loans;
    std::vector<int> m_rows; // the shown rows' loans
    QList<QString> m_names;
    QHash<qint64, int> m_nameOf; // a reader's name in m_names (one a reader)
    QList<QString> m_notes;
    int m_todayJd = kNoDay;
    mutable BookTitles m_titles;
};

// The printed overdue list: one line a loan, under the summary's title.
QString OverdueReportTitle(const QDate& today);
QStringList OverdueReportLines(const QList<LoanLine>& overdue, const QDate& today);

// Puts the record of `position` into the card, with its cover (a double-click
// on a loan). False when the archive cannot give it.
bool ShowLoanCard(Card& card, const QString& programFolder, int position);

} // namespace scaffaro
