#pragma once

#include "archive/book_record.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <array>
#include <functional>

namespace scaffaro {

// The card the record editor shows: 22 field texts, 6 attachment texts
// (File01–File03, Desc01–Desc03), the position text (the RecordPosition of a
// stored card, empty for a new one) and the cover picture. The editor window
// is a view of it; the search, Dewey, attachment, cover and print windows read
// and write it.
class Card : public QObject {
    Q_OBJECT
public:
    static constexpr int kAttachmentCount = kFieldCount - kTextFieldCount;

    explicit Card(QObject* parent = nullptr);

    // Field i of the record (0 … 27): the 22 texts, then the 6 attachment texts.
    QString text(int field) const { return m_texts[field]; }
    void setText(int field, const QString& text);

    QString position() const { return m_position; }
    void setPosition(const QString& position);

    // The whole cover picture, as saved, zoomed and printed. A cover loaded
    // at the size it is shown is decoded whole here, at its first need.
    QImage cover() const;
    // The cover at the size the editor shows it (the whole picture when it
    // is no larger than that).
    QImage shownCover() const { return m_shown; }
    void setCover(const QImage& cover);
    // A cover known by its picture at the shown size; `whole` decodes the
    // whole picture when it is first asked for.
    void setCover(const QImage& shown, std::function<QImage()> whole);

signals:
    void textChanged(int field);
    void positionChanged();
    void coverChanged();

private:
    std::array<QString, kFieldCount> m_texts;
    QString m_position;
    mutable QImage m_cover; // null until the whole picture is decoded
    QImage m_shown;
    mutable std::function<QImage()> m_whole;
};

// The opener key: the record editor writes it into the hidden label
// "lblMemory" of each window it opens that may write into its card (search,
// Dewey, attachments); such a window changes the card only when its label,
// trimmed, holds this key.
inline constexpr const char* kEditorOpenerKey = "libri";
bool IsEditorOpenerKey(QStringView label);

// The built-in 307 × 409 picture that stands for a missing cover.
const QImage& PlaceholderCover();

// Empties the 22 texts, the 6 attachment texts, puts the placeholder as the
// cover and empties the position (the editor then focuses the title).
void ClearCard(Card& card);
// Puts the record into the card: the 28 fields decoded and trimmed, then the
// position as decimal text. The cover is left to LoadCoverPhoto.
void RecordToCard(const BookRecord& record, int position, Card& card);
// The record the card saves: each of the 28 texts trimmed and encoded at its
// field's capacity.
BookRecord CardToRecord(const Card& card);

} // namespace scaffaro
