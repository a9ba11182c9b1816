/*
 * Supports quick cataloguing. ArchiveIsbns indexes the archive's cards by the thirteen-digit form
 * of their ISBN, so an ISBN typed in either form finds an existing card. QuickBatch turns the
 * entries to keep into a RecordBatch and records which entries they came from. AppendQuickCards
 * writes that batch after the archive's cards.
 */
#include "lookup/quick_catalogue.h"

#include "archive/book_archive.h"
#include "lookup/isbn.h"

#include <QFile>

namespace scaffaro {

QString Isbn13(const QString& isbn)
{
    const QString digits = IsbnDigits(isbn);
    if (digits.isEmpty() || CheckIsbn(digits) != IsbnCheck::Valid)
        return QString();
    // "88-04-66289-1" gives the digits "8804662891", and OtherIsbnForm turns them into the
    // 978-prefixed thirteen-digit form; a thirteen-digit ISBN is returned as it is.
    return digits.size() == 13 ? digits : OtherIsbnForm(digits);
}

bool ArchiveIsbns::load(const QString& archivePath)
{
    m_cards.clear();
    QFile file(archivePath);
    // A missing archive leaves the index empty and still counts as success.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    BookRecord record;
    int number = 0;
    // Reads fixed-size records one after another and stops at the first short read. Card numbers
    // count from 1 in file order.
    while (file.read(record.data(), kRecordSize) == kRecordSize) {
        ++number;
        const QString isbn = Isbn13(record.field(ISBN).trimmed());
        // When several cards share an ISBN, the index keeps the first one.
        if (!isbn.isEmpty() && !m_cards.contains(isbn))
            m_cards.insert(isbn, number);
    }
    return true;
}

int ArchiveIsbns::cardOf(const QString& isbn) const
{
    const QString key = Isbn13(isbn);
    return key.isEmpty() ? 0 : m_cards.value(key, 0);
}

void ArchiveIsbns::add(const QString& isbn, int cardNumber)
{
    const QString key = Isbn13(isbn);
    // An ISBN already in the index keeps its card; it is never replaced.
    if (!key.isEmpty() && !m_cards.contains(key))
        m_cards.insert(key, cardNumber);
}

RecordBatch QuickBatch(const QList<QuickEntry>& entries, bool keepNotFound, QList<int>& taken)
{
    RecordBatch batch;
    taken.clear();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QuickEntry& e = entries[i];
        const bool found = e.state == QuickEntry::State::Found;
        const bool kept = keepNotFound && (e.state == QuickEntry::State::NotFound ||
                                           e.state == QuickEntry::State::Incomplete);
        if (!found && !kept)
            continue;
        BookRecord& record = batch.Append();
        for (int f = 0; f < kTextFieldCount; ++f)
            if (!e.card[f].isEmpty())
                record.setField(f, e.card[f]);
        // A card whose found texts lack an ISBN gets the ISBN as it was read.
        if (e.card[ISBN].isEmpty())
            record.setField(ISBN, e.isbn);
        // taken[k] is the index of the entry that became the batch's record k.
        taken << int(i);
    }
    return batch;
}

int AppendQuickCards(const QString& archivePath, const RecordBatch& batch, QString& error)
{
    error.clear();
    if (batch.empty())
        return 0;
    try {
        BookArchive archive(archivePath);
        archive.OpenArchive();
        const int first = archive.AppendRecords(batch);
        archive.CloseArchive();
        // A first card of 0 without an exception is reported as a read or write failure.
        if (first == 0)
            error = ArchiveFailureMessage(ArchiveFailure::ReadWrite);
        return first;
    } catch (const ArchiveError& e) {
        error = ArchiveFailureMessage(e.kind());
    }
    return 0;
}

} // namespace scaffaro
