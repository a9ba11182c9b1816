/*
 * Lays out and paints a record card on an A4 portrait page with 10 mm margins: a blue title bar,
 * the cover fitted into its box, and 21 fields, each a blue caption bar over an outlined value
 * box. All geometry is in millimetres and becomes device pixels through the painter's logical DPI
 * at paint time. CardPageFromCard captures the trimmed texts and the cover; CardPrintJob copies
 * that page into a paint function, so the job can run later on any paged device. Painting returns
 * false only when the cover could not be brought to the device's size.
 */
#include "print/card_page.h"

#include "archive/short_text.h"
#include "card/card.h"

#include <QFont>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace scaffaro {

namespace {

const QColor kRoyalBlue(0x41, 0x69, 0xE1);
constexpr double kMaxPictureDpi = 300;

// Bar 4.8 mm tall at (x, y), the box 5 mm below it and 6 mm tall, texts inset 1 mm. AUTORE at (1,
// 125), a high row, gets its caption at (2, 125.6) and its value at (2, 131); ANNO at (1, 139)
// gets (2, 140) and (2, 145.4). Half-width blocks start at x 1 and 96, 93 mm wide, leaving a 2 mm
// gap.
CardBlock MakeBlock(Field field, const char* caption, double x, double y, bool acrossBoth)
{
    // Three rows sit their texts a little higher in their bars and boxes.
    const bool high = y == 125 || y == 195 || y == 265;
    const double c = high ? 0.6 : 1.0;
    const double v = high ? 1.0 : 1.4;
    const double width = acrossBoth ? 188 : 93;
    const double captionWidth = acrossBoth ? 185.8 : 91;
    const double valueWidth = acrossBoth ? 185.9 : 91;
    return CardBlock{field,
                     QString::fromUtf8(caption),
                     QRectF(x, y, width, 4.8),
                     QRectF(x + 1, y + c, captionWidth, 3.6),
                     QRectF(x, y + 5, width, 6),
                     QRectF(x + 1, y + 5 + v, valueWidth, 4)};
}

QFont ArialFont(double points, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace

QPageLayout CardPageLayout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                       QPageLayout::Millimeter);
}

const std::array<CardBlock, 21>& CardBlocks()
{
    // Two columns, one row every 14 mm from 125 to 251, then NOTE across both at 265.
    static const std::array<CardBlock, 21> blocks = {
        MakeBlock(Autore, "AUTORE", 1, 125, false),
        MakeBlock(Nazione, "NAZIONE", 96, 125, false),
        MakeBlock(Anno, "ANNO PUBBLICAZIONE", 1, 139, false),
        MakeBlock(Editore, "CASA EDITRICE", 96, 139, false),
        MakeBlock(Citta, "CITTA' PUBBLICAZIONE", 1, 153, false),
        MakeBlock(Genere, "GENERE", 96, 153, false),
        MakeBlock(ISBN, "ISBN", 1, 167, false),
        MakeBlock(Lingua, "LINGUA", 96, 167, false),
        MakeBlock(Originale, "TITOLO ORIGINALE", 1, 181, false),
        MakeBlock(Traduttore, "TRADUTTORE", 96, 181, false),
        MakeBlock(Collana, "COLLANA", 1, 195, false),
        MakeBlock(Curatore, "CURATORE", 96, 195, false),
        MakeBlock(Posizione, "POSIZIONE SU SCAFFALE", 1, 209, false),
        MakeBlock(Etichetta, "CODICE SU ETICHETTA", 96, 209, false),
        MakeBlock(Formato, "FORMATO", 1, 223, false),
        MakeBlock(Dewey, "CODICE DEWEY", 96, 223, false),
        MakeBlock(Volumi, "VOLUMI", 1, 237, false),
        MakeBlock(Pagine, "PAGINE", 96, 237, false),
        MakeBlock(Prezzo, "PREZZO", 1, 251, false),
        MakeBlock(Giudizio, "GIUDIZIO", 96, 251, false),
        MakeBlock(Note, "NOTE", 1, 265, true),
    };
    return blocks;
}

CardPage CardPageFromCard(const Card& card, const QImage& cover)
{
    CardPage page;
    for (int field = 0; field < kTextFieldCount; ++field)
        page.values[field] = TrimText(card.text(field));
    page.cover = cover;
    return page;
}

QRectF CardCoverRect(const QSize& picture)
{
    // An empty picture gets a null rectangle, which also keeps the division below from dividing by
    // zero.
    if (picture.isEmpty())
        return QRectF();
    const QRectF box = kCardCoverBox;
    // The smaller ratio fits the whole picture in the box with its shape kept, then centres it: an
    // 800 × 600 picture in an 80 × 100 mm box scales by 0.1 to 80 × 60 mm, with 20 mm above and
    // below.
    const double scale = std::min(box.width() / picture.width(), box.height() / picture.height());
    const QSizeF size(picture.width() * scale, picture.height() * scale);
    return QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2,
                  size.width(), size.height());
}

bool PaintCardPage(QPainter& painter, const CardPage& page)
{
    const QPaintDevice* device = painter.device();
    // Pixels per millimetre: 600 dpi gives about 23.62.
    const double sx = device->logicalDpiX() / 25.4;
    const double sy = device->logicalDpiY() / 25.4;
    const auto px = [sx, sy](const QRectF& mm) {
        return QRectF(mm.x() * sx, mm.y() * sy, mm.width() * sx, mm.height() * sy);
    };
    // One line, left or centred, clipped at the box; never wrapped or shrunk.
    const auto text = [&](const QRectF& mm, const QString& value, const QFont& font,
                          const QColor& color, Qt::Alignment align) {
        // An empty value draws nothing, not even a clip.
        if (value.isEmpty())
            return;
        const QRectF r = px(mm);
        // Save and restore keep the clip, font and pen of one text from reaching the next drawing.
        painter.save();
        painter.setClipRect(r, Qt::IntersectClip);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(r, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, value);
        painter.restore();
    };
    // The pen is left at NoPen; the block loop sets the outline pen again before each box.
    const auto bar = [&](const QRectF& mm) {
        painter.setPen(Qt::NoPen);
        painter.fillRect(px(mm), kRoyalBlue);
    };

    // Restored at the end, so the caller's painter state is unchanged.
    painter.save();
    bar(kCardTitleBar);
    text(kCardTitleText, page.values[Titolo], ArialFont(12, false), Qt::white, Qt::AlignHCenter);

    bool painted = true;
    if (!page.cover.isNull()) {
        const QRectF placeMm = CardCoverRect(page.cover.size());
        const QRectF target = px(placeMm);
        QImage picture = page.cover;
        // A picture larger than its place is brought down to the device's
        // pixels first (300 dpi at most, plenty for a photo), so a big cover
        // costs no more memory than the page needs.
        const double dotsPerMm = std::min(sx, kMaxPictureDpi / 25.4);
        // At 600 dpi the cap of 300 dpi gives about 11.81 dots per mm, so a 50 × 40 mm place needs
        // about 591 × 472 pixels; a 2000 × 1500 cover is scaled to exactly that, the place already
        // having its shape. A smaller picture is kept and stretched by drawImage.
        const QSize needed = (placeMm.size() * dotsPerMm).toSize().expandedTo(QSize(1, 1));
        if (picture.width() > needed.width() || picture.height() > needed.height())
            picture = picture.scaled(needed, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (picture.isNull()) {
            // A failed scale leaves the cover out but the rest of the page is still painted; the
            // false result reports it.
            painted = false;
        } else {
            // Smoothing off: the already-reduced picture is drawn without interpolation.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.fillRect(target, Qt::white); // the picture is opaque
            painter.drawImage(target, picture);
        }
    }

    const QFont captionFont = ArialFont(8, true);
    const QFont valueFont = ArialFont(8, false);
    // A hairline of 1/96 inch.
    QPen outline(Qt::black);
    // sx × 25.4 is the DPI, so the width is DPI / 96 pixels: 6.25 at 600 dpi.
    outline.setWidthF(sx * 25.4 / 96);
    for (const CardBlock& block : CardBlocks()) {
        bar(block.bar);
        text(block.captionText, block.caption, captionFont, Qt::white, Qt::AlignLeft);
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(px(block.box));
        text(block.valueText, page.values[block.field], valueFont, Qt::black, Qt::AlignLeft);
    }
    painter.restore();
    return painted;
}

PrintJob CardPrintJob(const CardPage& page)
{
    PrintJob job;
    job.layout = CardPageLayout();
    // The page is captured by value, so the job does not depend on the caller's page staying
    // alive.
    job.paint = [page](QPagedPaintDevice& device) {
        QPainter painter;
        if (!painter.begin(&device))
            return false;
        const bool painted = PaintCardPage(painter, page);
        // end() comes first in the expression, so it is called even when the cover failed.
        return painter.end() && painted;
    };
    return job;
}

} // namespace scaffaro
