/*
 * Moves a window so that it sits centred within a given screen size.
 */
#include "common/window_look_ui.h"

#include <QWidget>

namespace scaffaro {

void CentreOnScreen(QWidget* window, const QSize& screen)
{
    window->move((screen.width() - window->width()) / 2, (screen.height() - window->height()) / 2);
}

} // namespace scaffaro
