#pragma once

#include "archive/book_record.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <array>
#include <functional>

namespace scaffaro {

// The card the record editor shows: 22 field texts, 6 attachment texts
// (File01–File03, Desc01–Desc03), the position (the RecordPosition of a
// stored card, 0 for a new one; the editor shows it as text) and the cover
// picture. The editor window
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

    int position() const { return m_position; }
    void setPosition(int position);

    // The cover picture: what a save writes, the zoom and the print show. A
    // cover shown smaller than it is (setCoverShownSmaller) is decoded whole
    // here, at its first need.
    QImage cover() const;
    // The cover at the size the editor shows it.
    QImage shownCover() const { return m_shown; }
    // A new picture for the card, which the next save writes as its cover
    // file. `fullJpeg`, when given, is the file the picture came from when it
    // had to be shown at a reduced size: the save writes those bytes, so the
    // cover keeps the photo's full size.
    void setCover(const QImage& cover, const QByteArray& fullJpeg = QByteArray());
    // The picture shown for the card's existing cover file when that file
    // could not be shown whole (unreadable: the placeholder; too large for
    // memory: a reduced view). The file stays as it is when the card is
    // saved, until the card gets a new picture (loaded, or the placeholder
    // on delete).
    void setCoverOfFile(const QImage& shown);
    // The card's own picture, known by its picture at the size it is shown;
    // `whole` decodes the whole picture when it is first asked for.
    void setCoverShownSmaller(const QImage& shown, std::function<QImage()> whole);

    QByteArray coverJpeg() const { return m_coverJpeg; }
    // True while the shown picture stands for the cover file of the card's
    // position, which a save must leave as it is.
    bool keepsCoverFile() const;

signals:
    void textChanged(int field);
    void positionChanged();
    void coverChanged();

private:
    std::array<QString, kFieldCount> m_texts;
    int m_position = 0;
    mutable QImage m_cover; // null until a picture shown smaller is decoded whole
    QImage m_shown;
    mutable std::function<QImage()> m_whole;
    QByteArray m_coverJpeg;
    // The position whose cover file the shown picture stands for; 0 when
    // the picture is the card's own.
    int m_coverFileOf = 0;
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
// cover and makes the card a new one, position 0 (the editor then focuses
// the title).
void ClearCard(Card& card);
// Puts the record into the card: the 28 fields decoded and trimmed, then its
// position. The cover is left to LoadCoverPhoto.
void RecordToCard(const BookRecord& record, int position, Card& card);
// The record the card saves: each of the 28 texts trimmed and encoded at its
// field's capacity.
BookRecord CardToRecord(const Card& card);

} // namespace scaffaro
