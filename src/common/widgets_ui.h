#pragma once

#include "common/artwork.h"

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QWidget>

class QGridLayout;
class QLineEdit;
class QPushButton;

namespace scaffaro {

// A rectangle filled with a vertical gradient (or a plain colour when both
// ends are equal), with an optional border. Reports mouse moves, so the
// large windows can empty their status strip over their background.
class ShapeWidget : public QWidget {
    Q_OBJECT
public:
    ShapeWidget(QWidget* parent, const QString& name, const QRect& geometry, QColor top,
                QColor bottom = QColor(), QColor border = QColor());
    void setColors(QColor top, QColor bottom = QColor(), QColor border = QColor());

signals:
    void mouseMoved();
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor m_top, m_bottom, m_border;
};

// A picture: drawn stretched to its box, or shown with the fitting rule
// (shrunk to fit keeping proportions, never enlarged, centred). Clickable
// pictures carry the hand cursor. Artwork named by a resource is drawn at the
// widget's first size when it is first needed (painted or asked for), so the
// windows that are made and never shown cost nothing for their pictures.
class PictureWidget : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Stretch, Fit };
    PictureWidget(QWidget* parent, const QString& name, const QRect& geometry,
                  const QString& resource = QString(), bool clickable = false);
    void setImage(const QImage& image);
    QImage image() const;
    // The compiled-in artwork it was made with, and the size it is drawn at.
    const QString& artwork() const { return m_artworkName; }
    QSize artworkSize() const { return m_artworkSize; }
    void setMode(Mode mode);
    // The rectangle the picture takes inside the widget.
    QRect pictureRect() const;

signals:
    void clicked();
    void pressed();
    void released();
    void mouseMoved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    const QImage& drawn() const;

    mutable QImage m_image;
    QString m_artworkName;
    QSize m_artworkSize;
    mutable bool m_drawn = true; // false while the artwork waits for its first use
    Mode m_mode = Mode::Stretch;
};

// An underlined Tahoma 14 text link: dark blue at rest, orange while the
// mouse button is held on it (or on its picture, see attachPicture).
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    static inline const QColor kRest = QColor(0x00, 0x00, 0x8B);
    static inline const QColor kHeld = QColor(0xFF, 0xA5, 0x00);

    LinkLabel(QWidget* parent, const QString& name, const QPoint& at, const QString& text);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    // The picture beside the link acts as the link.
    void attachPicture(PictureWidget* picture);

    // lnkWebMouseDown / lnkWebMouseUp / lnkWebClick of the windows.
    void press();
    void release();

signals:
    void activated();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor m_color;
};

// Puts a fixed-size panel in the middle of `window`, where it stays when the
// window is resized. Returns the panel; its children are placed in pixels.
QWidget* AddCentredPanel(QWidget* window, const QSize& size, const QString& name = "panContainer");

// A plain text label at a place, in the given font family and pixel size.
QLabel* AddLabel(QWidget* parent, const QString& name, const QPoint& at, const QString& text,
                 const QString& family = "Verdana", int pixelSize = 12, bool bold = false,
                 QColor color = Qt::black);

// A push button in Verdana 12, with the hand cursor unless told otherwise.
QPushButton* AddButton(QWidget* parent, const QString& name, const QRect& place,
                       const QString& text, bool handCursor = true);
// A one-line edit in bold Verdana 12, showing its text from the start
// (ShowTextFromStart).
QLineEdit* AddEdit(QWidget* parent, const QString& name, const QRect& place);

// A text longer than its edit shows its beginning whenever the program puts
// it in, and again when the user leaves the edit: a long name or note is read
// from its first word, never from the middle. Typing keeps its cursor, and a
// menu or another window taking the focus for a while leaves it where it was.
void ShowTextFromStart(QLineEdit* edit);

// Window background: a vertical gradient over the whole client area.
void SetGradientBackground(QWidget* window, QColor top, QColor bottom);

} // namespace scaffaro
