/*
 * Builds the small widgets and helpers that the windows are laid out with: gradient rectangles,
 * pictures drawn only when first needed, text links, and factory functions that put a label,
 * button or edit at a fixed pixel place. ShapeWidget and PictureWidget turn raw mouse events into
 * clicked, pressed, released and mouseMoved signals. A LinkLabel can be bound to a PictureWidget
 * through those signals, so both recolour and activate the same link. PictureWidget keeps its
 * artwork name and size until drawn() first needs the image, then caches the result.
 * ShowTextFromStart adds an event filter and a textChanged handler that keep a line edit's
 * beginning in view.
 */
#include "common/widgets_ui.h"

#include "common/picture_fit.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>

namespace scaffaro {

ShapeWidget::ShapeWidget(QWidget* parent, const QString& name, const QRect& geometry, QColor top,
                         QColor bottom, QColor border)
    : QWidget(parent)
{
    setObjectName(name);
    setGeometry(geometry);
    setMouseTracking(true);
    setColors(top, bottom, border);
}

void ShapeWidget::setColors(QColor top, QColor bottom, QColor border)
{
    m_top = top;
    // A missing bottom colour gives a plain fill, because the gradient then runs from the top
    // colour to itself.
    m_bottom = bottom.isValid() ? bottom : top;
    m_border = border;
    update();
}

void ShapeWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The gradient runs from y 0 to the widget's height, so the top colour meets the top edge and
    // the bottom colour meets the bottom edge at any size.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, m_top);
    gradient.setColorAt(1, m_bottom);
    painter.fillRect(rect(), gradient);
    if (m_border.isValid()) {
        painter.setPen(m_border);
        // A stroked rectangle is one pixel wider and taller than its QRect, so shrinking by one
        // keeps the whole outline inside the widget: for a width of 100 the right edge lands on x
        // 99.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void ShapeWidget::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMoved();
    QWidget::mouseMoveEvent(event);
}

void ShapeWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // A click counts only when the left button is released inside the widget, so pressing and then
    // dragging off before letting go emits nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

PictureWidget::PictureWidget(QWidget* parent, const QString& name, const QRect& geometry,
                             const QString& resource, bool clickable)
    : QWidget(parent)
{
    setObjectName(name);
    setGeometry(geometry);
    setMouseTracking(true);
    if (clickable)
        setCursor(Qt::PointingHandCursor);
    m_artworkName = resource;
    m_artworkSize = geometry.size();
    // With no resource there is nothing to draw, so drawn() never calls CachedArtwork; otherwise
    // m_drawn stays false until the image is first painted or asked for.
    m_drawn = resource.isEmpty();
}

const QImage& PictureWidget::drawn() const
{
    if (!m_drawn) {
        // The artwork is drawn at the size the widget was made with, not at its present size, and
        // only once, because m_drawn then stays true.
        m_image = CachedArtwork(m_artworkName, m_artworkSize);
        m_drawn = true;
    }
    return m_image;
}

QImage PictureWidget::image() const
{
    return drawn();
}

void PictureWidget::setImage(const QImage& image)
{
    // m_drawn is set, so artwork that was still waiting is never drawn later over the given image.
    m_drawn = true;
    m_image = image;
    update();
}

void PictureWidget::setMode(Mode mode)
{
    m_mode = mode;
    update();
}

QRect PictureWidget::pictureRect() const
{
    const QImage& image = drawn();
    // A null image takes no room: the result is an empty rectangle, and paintEvent draws nothing.
    if (image.isNull())
        return QRect();
    if (m_mode == Mode::Stretch)
        return rect();
    return FitRect(image.size(), size());
}

void PictureWidget::paintEvent(QPaintEvent*)
{
    const QImage& image = drawn();
    if (image.isNull())
        return;
    QPainter painter(this);
    // The image is usually scaled into pictureRect, either stretched or fitted, so smooth
    // filtering is asked for.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(), image);
}

void PictureWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit pressed();
    QWidget::mousePressEvent(event);
}

void PictureWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // released fires on every left release, even outside the picture, so an attached link
        // always goes back to its rest colour; clicked fires only inside.
        emit released();
        if (rect().contains(event->position().toPoint()))
            emit clicked();
    }
    QWidget::mouseReleaseEvent(event);
}

void PictureWidget::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMoved();
    QWidget::mouseMoveEvent(event);
}

LinkLabel::LinkLabel(QWidget* parent, const QString& name, const QPoint& at, const QString& text)
    : QLabel(text, parent)
{
    setObjectName(name);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(14);
    font.setUnderline(true);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setColor(kRest);
    // The label is sized to its text in the underlined Tahoma font before it is moved, so `at`
    // becomes its top-left corner.
    adjustSize();
    move(at);
}

void LinkLabel::setColor(const QColor& color)
{
    m_color = color;
    QPalette p = palette();
    // A QLabel draws its text in the palette's WindowText colour, so changing that entry recolours
    // the link.
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void LinkLabel::attachPicture(PictureWidget* picture)
{
    connect(picture, &PictureWidget::pressed, this, &LinkLabel::press);
    connect(picture, &PictureWidget::released, this, &LinkLabel::release);
    // A click on the picture does what a release inside the label does: rest colour, then
    // activated.
    connect(picture, &PictureWidget::clicked, this, [this] {
        setColor(kRest);
        emit activated();
    });
}

void LinkLabel::press()
{
    setColor(kHeld);
}

void LinkLabel::release()
{
    setColor(kRest);
}

void LinkLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        press();
    QLabel::mousePressEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        release();
        // A release outside the label only restores the colour; activated needs the pointer still
        // inside.
        if (rect().contains(event->position().toPoint())) {
            setColor(kRest);
            emit activated();
        }
    }
    QLabel::mouseReleaseEvent(event);
}

QWidget* AddCentredPanel(QWidget* window, const QSize& size, const QString& name)
{
    // The layout is a 3×3 grid on the window itself. The panel sits in the middle cell, and the
    // stretched rows and columns 0 and 2 share the spare space equally: for a window 900 wide and
    // a panel 800 wide, 50 pixels go on each side.
    auto* grid = new QGridLayout(window);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto* panel = new QWidget(window);
    panel->setObjectName(name);
    // With a fixed size the middle cell never grows, so all extra space goes to the stretched
    // cells.
    panel->setFixedSize(size);
    panel->setMouseTracking(true);
    grid->addWidget(panel, 1, 1);
    grid->setRowStretch(0, 1);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    return panel;
}

QLabel* AddLabel(QWidget* parent, const QString& name, const QPoint& at, const QString& text,
                 const QString& family, int pixelSize, bool bold, QColor color)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    // The label is sized to its text in the final font, then moved; moving it keeps that size.
    label->adjustSize();
    label->move(at);
    return label;
}

QPushButton* AddButton(QWidget* parent, const QString& name, const QRect& place,
                       const QString& text, bool handCursor)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(12);
    button->setFont(font);
    if (handCursor)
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
    ShowTextFromStart(edit);
    return edit;
}

namespace {

// Moves a watched line edit's cursor to the start when the edit loses focus for an ordinary
// reason; it is installed only on QLineEdit objects, which the static_cast relies on.
class StartOnFocusOut : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // A popup, such as a context menu, or a switch to another window takes the focus only
            // for a while, so the cursor is left where it was; tabbing or clicking elsewhere shows
            // the text's beginning again.
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                static_cast<QLineEdit*>(watched)->setCursorPosition(0);
        }
        // Returning false lets the edit still handle its own FocusOut.
        return false;
    }
};

} // namespace

void ShowTextFromStart(QLineEdit* edit)
{
    // The filter is parented to the edit, so Qt deletes it together with the edit.
    edit->installEventFilter(new StartOnFocusOut(edit));
    // setText() clears the modified flag and typing sets it: a change that
    // leaves it clear came from the program.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] {
        if (!edit->isModified())
            edit->setCursorPosition(0);
    });
}

void SetGradientBackground(QWidget* window, QColor top, QColor bottom)
{
    // The palette brush follows the window's height through a stretched gradient.
    QLinearGradient gradient(0, 0, 0, 1);
    // In ObjectMode the 0–1 coordinates span the filled area, so the gradient covers the whole
    // height at any window size.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    QPalette p = window->palette();
    p.setBrush(QPalette::Window, QBrush(gradient));
    window->setPalette(p);
    // Without auto-fill the Window brush would not be painted behind the window's children.
    window->setAutoFillBackground(true);
}

} // namespace scaffaro
