#pragma once

#include <QColor>
#include <QSize>

class QWidget;

namespace scaffaro {

// The look the search and Dewey windows share: their blues and their place
// in the middle of the screen.
inline const QColor kPaleBlue(0xE0, 0xE9, 0xF1);
inline const QColor kGreyBlue(0xC8, 0xD6, 0xE3);
inline const QColor kMidBlue(0x67, 0x92, 0xB7);

// Centres a window of fixed size on a screen of the given size.
void CentreOnScreen(QWidget* window, const QSize& screen);

} // namespace scaffaro
