/*
 * Shrinks a picture's size by one factor to fit a frame, and centres that size inside the frame.
 */
#include "common/picture_fit.h"

#include <algorithm>
#include <cmath>

namespace scaffaro {

QSize FitSize(const QSize& picture, const QSize& frame)
{
    // An empty picture comes back unchanged, so the divisions below never divide by zero.
    if (picture.isEmpty() ||
        (picture.width() <= frame.width() && picture.height() <= frame.height()))
        return picture;
    // For example, 400x100 in a 200x200 frame gives factor min(0.5, 2) = 0.5, so 200x50.
    const double factor = std::min(double(frame.width()) / picture.width(),
                                   double(frame.height()) / picture.height());
    // The clamp keeps each side at least 1 pixel and never beyond the frame after rounding.
    const int width = std::clamp(int(std::lround(picture.width() * factor)), 1, frame.width());
    const int height = std::clamp(int(std::lround(picture.height() * factor)), 1, frame.height());
    return QSize(width, height);
}

QRect FitRect(const QSize& picture, const QSize& frame)
{
    const QSize size = FitSize(picture, frame);
    // Integer halving puts any odd leftover pixel on the right or bottom.
    return QRect(QPoint((frame.width() - size.width()) / 2, (frame.height() - size.height()) / 2),
                 size);
}

} // namespace scaffaro
