#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

namespace scaffaro {

// A compiled-in picture (SVG drawn at `size`, other formats at their own
// size); a null image when it cannot be read.
QImage RenderArtwork(const QString& resource, const QSize& size);
// RenderArtwork, drawn once per resource and size for the life of the
// program: the windows made anew at each opening share their pictures.
// Artwork drawn ahead at build time (see ArtworkPack) is taken from there.
QImage CachedArtwork(const QString& resource, const QSize& size);
// A compiled-in picture that must always exist at exactly `size` pixels
// (the placeholder cover, the slideshow's start picture): a plain pale sheet
// of that size stands in if it cannot be read.
QImage BuiltInPicture(const QString& resource, const QSize& size);

// Pictures already drawn, as raw pixels in one block: the start window's
// artwork is drawn this way when the program is built, so the program shows
// its first window without reading SVG or loading fonts. The block lives in
// the resources as kArtworkPackResource, uncompressed, and its pictures are
// used where they lie.
inline constexpr const char* kArtworkPackResource = ":/drawn/start_artwork.bin";

struct PackedArtwork {
    QString resource;
    QImage image; // drawn at the size it is asked for
};

// The block holding `pictures`.
QByteArray WriteArtworkPack(const QList<PackedArtwork>& pictures);
// The pictures of a block; nothing when it is not one. The images point into
// `pack`, which must outlive them.
QList<PackedArtwork> ReadArtworkPack(const QByteArray& pack);

} // namespace scaffaro
