#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace scaffaro {

// A compiled-in picture (SVG drawn at `size`, other formats at their own
// size); a null image when it cannot be read.
QImage RenderArtwork(const QString& resource, const QSize& size);
// A compiled-in picture that must always exist at exactly `size` pixels
// (the placeholder cover, the slideshow's start picture): a plain pale sheet
// of that size stands in if it cannot be read.
QImage BuiltInPicture(const QString& resource, const QSize& size);

} // namespace scaffaro
