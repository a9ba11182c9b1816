#include "common/window_frame_ui.h"

#include <QEvent>
#include <QScreen>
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

bool isKnown(const QMargins& frame)
{
    return !frame.isNull();
}

// The frame of the last framed window: the first guess for the next one,
// whose own frame is not known before it is on the screen.
QMargins g_lastFrame;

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
        case QEvent::Show: {
            m_placements = 0;
            const QMargins frame = frameOf(m_window);
            place(isKnown(frame) ? frame : g_lastFrame);
            break;
        }
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
        case QEvent::Paint:
            // Once the window manager has framed the window, whichever of these
            // comes first: placed again by the real frame (a few times at most,
            // should the frame keep changing).
            if (m_window->isVisible() && m_placements < 4) {
                const QMargins frame = frameOf(m_window);
                if (isKnown(frame) && frame != m_frame) {
                    g_lastFrame = frame;
                    place(frame);
                }
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void place(const QMargins& frame)
    {
        m_placing = true;
        m_frame = frame;
        const QRect outer = m_outer(frame);
        if (m_fixedSize)
            m_window->setFixedSize(outer.size().shrunkBy(frame));
        // The client area goes inside the frame; the window manager keeps it
        // where it is asked to be and draws the frame round it.
        m_window->setGeometry(
            QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), m_window->size()));
        ++m_placements;
        m_placing = false;
    }

    QWidget* m_window;
    std::function<QRect(const QMargins&)> m_outer;
    bool m_fixedSize;
    QMargins m_frame;
    int m_placements = 0;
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
        if (owner)
            outer.moveCenter(owner->window()->frameGeometry().center());
        else if (const QScreen* screen = window->screen())
            outer.moveCenter(screen->availableGeometry().center());
        return outer;
    });
}

} // namespace scaffaro
