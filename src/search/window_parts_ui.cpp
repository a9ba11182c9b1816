#include "search/window_parts_ui.h"

#include <QLineEdit>
#include <QPushButton>

namespace scaffaro {

QPushButton* AddButton(QWidget* parent, const QString& name, const QRect& place,
                       const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(12);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLineEdit* AddEdit(QWidget* parent, const QString& name, const QRect& place)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(place);
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(12);
    font.setBold(true);
    edit->setFont(font);
    return edit;
}

void CentreOnScreen(QWidget* window, const QSize& screen)
{
    window->move((screen.width() - window->width()) / 2, (screen.height() - window->height()) / 2);
}

} // namespace scaffaro
