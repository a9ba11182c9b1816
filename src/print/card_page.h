#pragma once

#include "archive/book_record.h"
#include "common/services.h"

#include <QImage>
#include <QPageLayout>
#include <QRectF>
#include <QString>

#include <array>

class QPainter;

namespace scaffaro {

class Card;

// The printed card: one A4 portrait page with 10 mm margins. Every place
// below is in millimetres from the top-left corner of the printable area
// (190 × 277 mm).
QPageLayout CardPageLayout();

inline constexpr QRectF kCardTitleBar{1, 1, 188, 8};
inline constexpr QRectF kCardTitleText{2, 2.2, 186, 6};
inline constexpr QRectF kCardCoverBox{1, 12, 188, 110};

// One labelled block: a blue caption bar with its white caption, and a
// framed box with the field's value.
struct CardBlock {
    Field field;
    QString caption;
    QRectF bar;
    QRectF captionText;
    QRectF box;
    QRectF valueText;
};

// The 21 blocks under the cover, row by row, left column first.
const std::array<CardBlock, 21>& CardBlocks();

// What one page prints: the 22 field texts, trimmed, indexed by Field, and
// the cover.
struct CardPage {
    std::array<QString, kTextFieldCount> values;
    QImage cover;
};

// The card's 22 texts as they are now, with the given cover.
CardPage CardPageFromCard(const Card& card, const QImage& cover);

// Where a picture of this pixel size lands: scaled up or down by one factor
// to the largest size the cover box holds, centred in it.
QRectF CardCoverRect(const QSize& picture);

// Paints the page on a painter whose origin is the printable area's corner;
// millimetres are converted with the device's own resolution. Returns false
// when the cover could not be scaled (too large for memory).
bool PaintCardPage(QPainter& painter, const CardPage& page);

// The page as a job for the printer, the preview or a PDF file.
PrintJob CardPrintJob(const CardPage& page);

} // namespace scaffaro
