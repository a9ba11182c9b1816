#include "common/window_frame_ui.h"

#include <QEvent>
#include <QWidget>

namespace scaffaro {

namespace {

QMargins frameOf(const QWidget* window)
{
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
}

class OuterPlacer : public QObject {
public:
    OuterPlacer(QWidget* window, std::function<QRect(const QMargins&)> outer, bool fixedSize)
        : QObject(window), m_window(window), m_outer(std::move(outer)), m_fixedSize(fixedSize)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window || m_placing)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            m_placed = false;
            place();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
            // The window manager has framed the window: place it by the real frame.
            if (m_window->isVisible() && frameOf(m_window) != m_frame)
                place();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void place()
    {
        m_placing = true;
        m_frame = frameOf(m_window);
        const QRect outer = m_outer(m_frame);
        if (m_fixedSize)
            m_window->setFixedSize(outer.size().shrunkBy(m_frame));
        // A window's position is that of its frame.
        m_window->move(outer.topLeft());
        m_placed = true;
        m_placing = false;
    }

    QWidget* m_window;
    std::function<QRect(const QMargins&)> m_outer;
    bool m_fixedSize;
    QMargins m_frame;
    bool m_placed = false;
    bool m_placing = false;
};

} // namespace

void KeepOuterPlace(QWidget* window, std::function<QRect(const QMargins& frame)> outer,
                    bool fixedOuterSize)
{
    new OuterPlacer(window, std::move(outer), fixedOuterSize);
}

void KeepCentredOver(QWidget* window, const QWidget* owner)
{
    KeepOuterPlace(window, [window, owner](const QMargins& frame) {
        QRect outer(QPoint(), window->size().grownBy(frame));
        const QRect over = owner ? owner->window()->frameGeometry() : outer;
        outer.moveCenter(over.center());
        return outer;
    });
}

} // namespace scaffaro
