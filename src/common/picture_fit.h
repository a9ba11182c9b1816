#pragma once

#include <QRect>
#include <QSize>

namespace scaffaro {

// Shrinks `picture` by one factor to fit `frame` keeping its proportions
// (sides rounded to the nearest pixel); never enlarges.
QSize FitSize(const QSize& picture, const QSize& frame);
// FitSize centred in a frame of that size at the origin.
QRect FitRect(const QSize& picture, const QSize& frame);

} // namespace scaffaro
