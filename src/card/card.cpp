#include "card/card.h"

#include "archive/short_text.h"

#include "common/artwork.h"

namespace scaffaro {

bool IsEditorOpenerKey(QStringView label)
{
    // The label is trimmed first, so blanks around the key still match.
    return TrimText(label) == QLatin1String(kEditorOpenerKey);
}

Card::Card(QObject* parent)
    : QObject(parent), m_cover(PlaceholderCover()), m_shown(PlaceholderCover())
{
}

void Card::setText(int field, const QString& text)
{
    if (m_texts[field] == text)
        return;
    m_texts[field] = text;
    emit textChanged(field);
}

void Card::setPosition(int position)
{
    if (m_position == position)
        return;
    m_position = position;
    emit positionChanged();
}

QImage Card::cover() const
{
    // m_whole is called at most once and then cleared, so later calls return the decoded picture
    // without decoding again.
    if (m_whole) {
        const QImage whole = m_whole();
        m_whole = nullptr;
        // Read once already, the picture is there; should it fail now, the
        // shown one stands in rather than nothing.
        m_cover = whole.isNull() ? m_shown : whole;
    }
    return m_cover;
}

void Card::setCoverShownSmaller(const QImage& shown, std::function<QImage()> whole)
{
    // The cover stays null until cover() first decodes the whole picture.
    m_cover = QImage();
    m_shown = shown;
    m_whole = std::move(whole);
    m_coverJpeg.clear();
    m_coverFileOf = 0;
    emit coverChanged();
}

void Card::setCover(const QImage& cover, const QByteArray& fullJpeg)
{
    m_cover = cover;
    m_shown = cover;
    m_whole = nullptr;
    m_coverJpeg = fullJpeg;
    m_coverFileOf = 0;
    emit coverChanged();
}

void Card::setCoverOfFile(const QImage& shown)
{
    m_cover = shown;
    m_shown = shown;
    m_whole = nullptr;
    m_coverJpeg.clear();
    m_coverFileOf = m_position;
    emit coverChanged();
}

bool Card::keepsCoverFile() const
{
    // Position 0 is a new card, which has no cover file to keep.
    return m_coverFileOf > 0 && m_coverFileOf == m_position;
}

const QImage& PlaceholderCover()
{
    // Built once, on the first call.
    static const QImage placeholder =
        BuiltInPicture(QStringLiteral(":/media/placeholder_cover.svg"), QSize(307, 409));
    return placeholder;
}

void ClearCard(Card& card)
{
    for (int i = 0; i < kFieldCount; ++i)
        card.setText(i, QString());
    // setCover also clears m_coverFileOf, so the placeholder never stands for a stored cover file.
    card.setCover(PlaceholderCover());
    card.setPosition(0);
}

void RecordToCard(const BookRecord& record, int position, Card& card)
{
    for (int i = 0; i < kFieldCount; ++i)
        card.setText(i, TrimText(record.field(i)));
    card.setPosition(position);
}

BookRecord CardToRecord(const Card& card)
{
    BookRecord record;
    for (int i = 0; i < kFieldCount; ++i)
        record.setField(i, card.text(i));
    return record;
}

} // namespace scaffaro
