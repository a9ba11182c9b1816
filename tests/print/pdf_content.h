#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

namespace scaffaro::test {

// What one page of a PDF written by QPdfWriter draws, read back from its
// content stream. Places are in millimetres from the top-left corner of the
// sheet.
struct PdfPageContent {
    struct Text {
        QString text;     // the glyphs of one text object, as Unicode
        double pointSize; // size given to the font, in points
        QPointF origin;   // baseline start of the first glyph
        QRectF clip;      // bounding box of the clip in force, empty for none
    };
    struct Fill {
        QRectF rect;
        QColor color;
    };
    struct Image {
        QRectF rect;
        QSize pixels;
    };
    // Where the painter's origin lies: the corner of the printable area,
    // which the writer rounds to whole device pixels.
    QPointF origin;
    QList<Text> texts;
    QList<Fill> fills;
    QList<Image> images;

    // The texts in drawing order.
    QStringList strings() const;
    // The first text equal to `text`, or nullptr.
    const Text* find(const QString& text) const;
};

// Reads the first page of a PDF that QPdfWriter wrote; throws std::runtime_error
// when the file does not have the expected shape.
PdfPageContent ReadPdfPage(const QString& path);

// The PDF's bytes without its creation date, so two writes of the same page compare equal.
QByteArray PdfBytesWithoutDate(const QString& path);

} // namespace scaffaro::test
