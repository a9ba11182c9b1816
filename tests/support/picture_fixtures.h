#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace scaffaro::test {

// A JPEG of the picture, written by Qt's encoder; progressive on request.
QByteArray JpegOf(const QImage& picture, bool progressive = false);

// A progressive JPEG of a flat grey picture whose last scan (a refinement of
// the lowest bit of every coefficient, all of it zero) is repeated `repeats`
// more times. Each repeat is a few dozen bytes, yet the decoder goes over
// the whole picture for each: the shape of a file made to keep it busy.
QByteArray RepeatedScanJpeg(QSize size, int repeats);

// Writes the bytes to `path`; true on success.
bool WriteBytes(const QString& path, const QByteArray& bytes);

} // namespace scaffaro::test
