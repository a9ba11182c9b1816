/*
 * Builds the find row and the framed record list that both search windows share, as named children
 * of the parent. It returns the edit, the button and the list so that callers can connect them,
 * and it also centres a fixed-size window on a screen.
 */
#include "search/window_parts_ui.h"

#include "common/widgets_ui.h"
#include "search/line_list_ui.h"

#include <QLineEdit>
#include <QPushButton>

namespace scaffaro {

FindRowParts AddFindRowAndList(QWidget* parent, int top)
{
    new ShapeWidget(parent, QStringLiteral("shpLente"), QRect(8, top, 81, 57), Qt::white);
    new PictureWidget(parent, QStringLiteral("imgLente"), QRect(8, top, 81, 57),
                      QStringLiteral(":/search/img_lente.svg"));
    new ShapeWidget(parent, QStringLiteral("shpSfondo"), QRect(96, top, 729, 57), kMidBlue,
                    kPaleBlue);
    FindRowParts parts{};
    parts.txtTrova = AddEdit(parent, QStringLiteral("txtTrova"), QRect(112, top + 18, 593, 22));
    parts.btnTrova = AddButton(parent, QStringLiteral("btnTrova"), QRect(710, top + 13, 105, 30),
                               QStringLiteral("Trova"));
    // The frame bottoms are fixed and do not move with top. With top 8, listTop is 72, the frame
    // reaches down to 481, and the list runs from 80 to 449.
    const int listTop = top + 64;
    new ShapeWidget(parent, QStringLiteral("shpLista"), QRect(8, listTop, 817, 481 - listTop),
                    kMidBlue, kPaleBlue);
    parts.lstRecords = new LineListBox(parent, QStringLiteral("lstRecords"),
                                       QRect(16, listTop + 8, 801, 449 - (listTop + 8)));
    return parts;
}

void CentreOnScreen(QWidget* window, const QSize& screen)
{
    window->move((screen.width() - window->width()) / 2, (screen.height() - window->height()) / 2);
}

} // namespace scaffaro
