/*
 * A maximized dialog that steps through the covers: a six-second timer clicks a hidden button,
 * whose handler runs one AdvanceSlideshow step on the counter kept as the text of a hidden label,
 * then shows the chosen cover, or the start picture in its place. The label's text is the counter
 * carried from one step to the next. A left click on the picture or its panel closes the dialog,
 * and hiding it stops the timer. OpenSlideshowWindow runs one step beforehand, so a catalogue with
 * no cover at all gets a message instead of a window.
 */
#include "media/slideshow_window.h"

#include "archive/book_archive.h"
#include "common/locale_settings.h"
#include "common/widgets_ui.h"
#include "media/slideshow.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

namespace scaffaro {

namespace {

const QString kNoCoversMessage =
    QStringLiteral("Nessuna scheda del catalogo ha una foto di copertina: lo slide show non "
                   "ha niente da mostrare.");

} // namespace

TfrmSlideshow_Libri::TfrmSlideshow_Libri(Services& services, QWidget* parent)
    : QDialog(parent), m_services(services)
{
    setObjectName(QStringLiteral("frmSlideshow_Libri"));
    setWindowTitle(QStringLiteral(" Slide Show Archivio Libri"));
    ApplyLocaleSettings();
    setWindowState(Qt::WindowMaximized);
    SetGradientBackground(this, QColor(0x46, 0x82, 0xB4), Qt::white); // steel blue

    // Built at the start picture's size; FormShow resizes it to the screen on each show.
    m_panel = AddCentredPanel(this, QSize(689, 529));
    m_panel->installEventFilter(this);
    m_picture = new PictureWidget(m_panel, QStringLiteral("imgFoto"), QRect(0, 0, 689, 529),
                                  QString(), true);
    m_picture->setMode(PictureWidget::Mode::Fit);
    connect(m_picture, &PictureWidget::clicked, this, &TfrmSlideshow_Libri::imgFotoClick);

    // Never shown: it only holds the start image that FormShow and subApriFoto copy into the
    // visible picture.
    m_startPicture = new PictureWidget(m_panel, QStringLiteral("imgBianco"), QRect(0, 0, 689, 529));
    m_startPicture->setImage(SlideshowStartPicture());
    m_startPicture->hide();

    // Hidden; its text is the slideshow counter, empty at first, which the step reads as "0".
    m_counter = new QLabel(m_panel);
    m_counter->setObjectName(QStringLiteral("lblPosizione"));
    m_counter->hide();

    // Hidden; the timer reaches the step through its click(), so the step runs on the button's
    // clicked signal.
    m_next = new QPushButton(m_panel);
    m_next->setObjectName(QStringLiteral("cmdAvanti"));
    m_next->hide();
    connect(m_next, &QPushButton::clicked, this, &TfrmSlideshow_Libri::cmdAvantiClick);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer"));
    m_timer->setInterval(6000);
    connect(m_timer, &QTimer::timeout, this, &TfrmSlideshow_Libri::TimerTimer);
}

void TfrmSlideshow_Libri::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system; only the application's own show resets
    // the picture and starts the timer.
    if (!event->spontaneous())
        FormShow();
}

void TfrmSlideshow_Libri::hideEvent(QHideEvent* event)
{
    // A closed slideshow takes no further steps.
    m_timer->stop();
    QDialog::hideEvent(event);
}

void TfrmSlideshow_Libri::FormShow()
{
    const QSize screen = m_services.screenSize();
    const QSize area(screen.width() - 60, screen.height() - 90);
    m_panel->setFixedSize(area);
    m_picture->setGeometry(QRect(QPoint(0, 0), area));
    // Each show starts from the start picture; the counter is not reset, so the slideshow resumes
    // where it stopped.
    m_picture->setImage(m_startPicture->image());
    // The first cover comes after the six-second interval, not at once.
    m_timer->start();
}

void TfrmSlideshow_Libri::TimerTimer()
{
    m_next->click();
}

void TfrmSlideshow_Libri::cmdAvantiClick()
{
    // Ticks that fall while the error box is open are dropped; the next one tries again.
    if (m_errorShown)
        return;
    // The cover folder is listed afresh on every step, so covers added or removed while the
    // slideshow runs are seen at the next tick.
    const SlideshowStep step =
        AdvanceSlideshow(m_services.programFolder() + QLatin1String(kArchiveFileName),
                         m_counter->text(), CoveredPositions(m_services.programFolder()));
    // Set for every kind, including Failed, which hands back the counter it was given.
    m_counter->setText(step.counter);
    switch (step.kind) {
    case SlideshowStep::Kind::ShowCover:
        subApriFoto();
        break;
    case SlideshowStep::Kind::Wrap:
    case SlideshowStep::Kind::Unchanged:
        break;
    case SlideshowStep::Kind::Empty:
        // The timer is stopped before the modal message, whose event loop would otherwise keep
        // delivering ticks.
        m_timer->stop();
        m_services.showMessage(MessageKind::Information,
                               QStringLiteral("L'archivio non contiene nessuna scheda."));
        close();
        break;
    case SlideshowStep::Kind::NoCovers:
        // The covers went while the slideshow ran.
        m_timer->stop();
        m_services.showMessage(MessageKind::Information, kNoCoversMessage);
        close();
        break;
    case SlideshowStep::Kind::Failed:
        // The flag stays set while the modal error box runs its event loop, so ticks arriving
        // meanwhile return at the top of this slot.
        m_errorShown = true;
        m_services.showMessage(MessageKind::Error, ArchiveFailureMessage(step.failure));
        m_errorShown = false;
        break;
    }
}

void TfrmSlideshow_Libri::subApriFoto()
{
    const auto cover = ReadSlideshowCover(m_services.programFolder(), m_counter->text());
    // A cover that is missing or unreadable shows the start picture for that step.
    m_picture->setImage(cover ? *cover : m_startPicture->image());
}

void TfrmSlideshow_Libri::imgFotoClick()
{
    close();
}

void TfrmSlideshow_Libri::panContainerClick()
{
    close();
}

bool TfrmSlideshow_Libri::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release that ends inside the panel closes the dialog.
    if (watched == m_panel && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            m_panel->rect().contains(mouse->position().toPoint()))
            panContainerClick();
    }
    // The event is always passed on, never consumed here.
    return QDialog::eventFilter(watched, event);
}

void OpenSlideshowWindow(Services& services, QWidget* editor)
{
    // A catalogue whose cards all lack a cover has nothing to show: one
    // message instead of the start picture, card after card.
    const SlideshowStep first =
        AdvanceSlideshow(services.programFolder() + QLatin1String(kArchiveFileName), QString(),
                         CoveredPositions(services.programFolder()));
    // Only NoCovers is acted on here; Empty and Failed still open the window, whose first tick
    // reports them.
    if (first.kind == SlideshowStep::Kind::NoCovers) {
        services.showMessage(MessageKind::Information, kNoCoversMessage);
        return;
    }
    // A local window, destroyed when this function returns.
    TfrmSlideshow_Libri window(services, editor);
    services.runModal(window);
}

} // namespace scaffaro
