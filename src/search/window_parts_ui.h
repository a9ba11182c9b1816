#pragma once

#include <QColor>
#include <QRect>
#include <QString>

class QLineEdit;
class QPushButton;
class QWidget;

namespace scaffaro {

class LineListBox;

// The find row of both windows (magnifier, key edit "txtTrova", button
// "btnTrova" on a framed strip) with its top edge at `top`, and under it the
// framed list "lstRecords" down to the line of hints above the buttons.
struct FindRowParts {
    QLineEdit* txtTrova;
    QPushButton* btnTrova;
    LineListBox* lstRecords;
};
FindRowParts AddFindRowAndList(QWidget* parent, int top);
// Centres a window of fixed size on a screen of the given size.
void CentreOnScreen(QWidget* window, const QSize& screen);

// The list, find-row and background colours shared by both windows.
inline const QColor kPaleBlue(0xE0, 0xE9, 0xF1);
inline const QColor kGreyBlue(0xC8, 0xD6, 0xE3);
inline const QColor kMidBlue(0x67, 0x92, 0xB7);
inline const QColor kDeepBlue(0x42, 0x7A, 0xA8);

} // namespace scaffaro
