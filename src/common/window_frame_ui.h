#pragma once

#include <QMargins>
#include <QRect>

#include <functional>

class QWidget;

namespace scaffaro {

// Gives a top-level window the outer rectangle (its frame included) that
// `outer` computes from the window manager's frame margins. The frame is
// known only once the window is on the screen, so the window is placed as it
// is shown, taking the frame as none, and placed again as soon as the frame
// turns out to be another. With `fixedOuterSize` the window's own size
// becomes that rectangle less the frame; otherwise it keeps its size.
void KeepOuterPlace(QWidget* window, std::function<QRect(const QMargins& frame)> outer,
                    bool fixedOuterSize = false);

// Keeps a window of fixed size centred over `owner`'s window, frames included
// (on the screen when there is no owner).
void KeepCentredOver(QWidget* window, const QWidget* owner);

} // namespace scaffaro
