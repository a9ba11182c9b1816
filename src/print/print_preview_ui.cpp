/*
 * Shows a print job in a modal preview dialog with a toolbar, a single-page main view and a hidden
 * thumbnail pane. Each view is a QPrintPreviewWidget with its own QPrinter set to the job's page
 * layout, and both repaint through the job's paint function. Only the main view's paint results
 * are recorded. ShowPrintPreview must call preparePages before exec: it resets m_painted, repaints
 * the main view and refuses to show the dialog if any paint failed or no page came out. Zoom
 * commands step through a fixed table, and showZoom writes the view's actual factor into the
 * combo. A click on a thumbnail selects the matching page in the main view.
 */
#include "print/print_preview_ui.h"

#include "common/widgets_ui.h"

#include <QApplication>
#include <QComboBox>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace scaffaro {

namespace {

// Factors the plus and minus buttons step through, listed in the combo after its two fit entries;
// combo entry index = step index + 2, so entry 5 is 1.25, shown as "125%".
constexpr std::array<double, 9> kZoomSteps{0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
// Entries of the zoom list before the percentages.
constexpr int kPageWidthEntry = 0;
constexpr int kWholePageEntry = 1;
constexpr int kFirstStepEntry = 2;

// Each preview widget needs a printer of its own; both take the job's page layout, so pages are
// cut as they will print.
std::unique_ptr<QPrinter> PreviewPrinter(const PrintJob& job)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPageLayout(job.layout);
    // Pages are only drawn on screen here; printing goes through the print dialog.
    printer->setOutputFormat(QPrinter::PdfFormat);
    return printer;
}

} // namespace

PrintPreviewDialog::PrintPreviewDialog(const PrintJob& job, Services& services, QWidget* parent)
    : QDialog(parent), m_job(job), m_services(services), m_printer(PreviewPrinter(job)),
      m_thumbPrinter(PreviewPrinter(job))
{
    setObjectName(QStringLiteral("frmAnteprima"));
    setWindowTitle(QStringLiteral(" Anteprima di stampa"));
    setModal(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(1024, 768);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("tbrComandi"));
    SetGradientBackground(m_toolbar, QColor(0xE0, 0xE9, 0xF1), QColor(0xC8, 0xD6, 0xE3));
    auto* bar = new QHBoxLayout(m_toolbar);
    bar->setContentsMargins(8, 4, 8, 4);
    bar->setSpacing(4);
    column->addWidget(m_toolbar);

    addCommand(QStringLiteral("btnStampa"), QStringLiteral("Stampa"),
               QStringLiteral("anteprima_stampa"), &PrintPreviewDialog::btnStampaClick);
    addCommand(QStringLiteral("btnZoomMeno"), QStringLiteral("Riduci"),
               QStringLiteral("anteprima_zoom_meno"), &PrintPreviewDialog::btnZoomMenoClick);
    // Editable with a read-only line edit so showZoom can display any percentage, including one
    // set by a fit mode that is not in the list, while the user cannot type one.
    m_zoom = new QComboBox(m_toolbar);
    m_zoom->setObjectName(QStringLiteral("cboZoom"));
    m_zoom->setEditable(true);
    m_zoom->lineEdit()->setReadOnly(true);
    m_zoom->setMinimumWidth(150);
    m_zoom->addItem(QStringLiteral("Larghezza pagina"));
    m_zoom->addItem(QStringLiteral("Pagina intera"));
    for (double step : kZoomSteps)
        m_zoom->addItem(QStringLiteral("%1%").arg(qRound(step * 100)));
    bar->addWidget(m_zoom);
    // activated fires only on a user's choice, not when showZoom rewrites the edit text.
    connect(m_zoom, &QComboBox::activated, this, &PrintPreviewDialog::cboZoomActivated);
    addCommand(QStringLiteral("btnZoomPiu"), QStringLiteral("Ingrandisci"),
               QStringLiteral("anteprima_zoom_piu"), &PrintPreviewDialog::btnZoomPiuClick);
    QToolButton* full = addCommand(
        QStringLiteral("btnSchermoIntero"), QStringLiteral("Schermo intero"),
        QStringLiteral("anteprima_schermo_intero"), &PrintPreviewDialog::btnSchermoInteroClick);
    // Checkable so its state can mirror full screen; btnSchermoInteroClick resets it from the real
    // window state.
    full->setCheckable(true);
    QToolButton* thumbs =
        addCommand(QStringLiteral("btnMiniature"), QStringLiteral("Miniature"),
                   QStringLiteral("anteprima_miniature"), &PrintPreviewDialog::btnMiniatureClick);
    thumbs->setCheckable(true);
    bar->addStretch(1);
    addCommand(QStringLiteral("btnChiudi"), QStringLiteral("Chiudi"),
               QStringLiteral("anteprima_chiudi"), &PrintPreviewDialog::btnChiudiClick);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    column->addLayout(row, 1);

    // All pages are shrunk to fit the fixed 220-pixel pane, which stays hidden until the
    // thumbnails button toggles it.
    m_thumbs = new QPrintPreviewWidget(m_thumbPrinter.get(), this);
    m_thumbs->setObjectName(QStringLiteral("panMiniature"));
    m_thumbs->setFixedWidth(220);
    m_thumbs->setViewMode(QPrintPreviewWidget::AllPagesView);
    m_thumbs->setZoomMode(QPrintPreviewWidget::FitInView);
    m_thumbs->hide();
    // The thumbnails' paint result is ignored; only the main view's result decides whether the
    // preview counts as painted.
    connect(m_thumbs, &QPrintPreviewWidget::paintRequested, this,
            [this](QPrinter* printer) { m_job.paint(*printer); });
    // The click handling needs the preview widget's internal graphics view; if none is found,
    // thumbnail clicks do nothing.
    if (auto* view = m_thumbs->findChild<QGraphicsView*>()) {
        // The page, shrunk to the pane's width, sits at its top.
        view->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // Mouse events land on the viewport, not on the view itself, so the filter is installed
        // there.
        view->viewport()->installEventFilter(this);
        view->viewport()->setCursor(Qt::PointingHandCursor);
    }
    row->addWidget(m_thumbs);

    m_view = new QPrintPreviewWidget(m_printer.get(), this);
    m_view->setObjectName(QStringLiteral("panPagine"));
    m_view->setViewMode(QPrintPreviewWidget::SinglePageView);
    m_view->setZoomFactor(1.0);
    connect(m_view, &QPrintPreviewWidget::paintRequested, this,
            [this](QPrinter* printer) { m_painted = m_job.paint(*printer) && m_painted; });
    // Keeps the combo's text in step with zoom changes the widget makes itself, such as after a
    // fit mode.
    connect(m_view, &QPrintPreviewWidget::previewChanged, this, &PrintPreviewDialog::showZoom);
    row->addWidget(m_view, 1);

    setWindowState(Qt::WindowMaximized);
    showZoom();
}

PrintPreviewDialog::~PrintPreviewDialog() = default;

// Creates a toolbar button wired to slot; the icon is rendered at 48×48 and shown at 24×24. The
// button is returned so callers can make it checkable.
QToolButton* PrintPreviewDialog::addCommand(const QString& name, const QString& text,
                                            const QString& icon, void (PrintPreviewDialog::*slot)())
{
    auto* button = new QToolButton(m_toolbar);
    button->setObjectName(name);
    button->setText(text);
    button->setIcon(QIcon(QPixmap::fromImage(
        RenderArtwork(QStringLiteral(":/print/%1.svg").arg(icon), QSize(48, 48)))));
    button->setIconSize(QSize(24, 24));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(12);
    button->setFont(font);
    m_toolbar->layout()->addWidget(button);
    connect(button, &QToolButton::clicked, this, slot);
    return button;
}

// updatePreview makes the view emit paintRequested, whose handler ANDs each paint result into the
// flag reset here. A run that produces zero pages also counts as a failure.
bool PrintPreviewDialog::preparePages()
{
    m_painted = true;
    m_view->updatePreview();
    return m_painted && m_view->pageCount() > 0;
}

void PrintPreviewDialog::showZoom()
{
    m_zoom->setEditText(QStringLiteral("%1%").arg(qRound(m_view->zoomFactor() * 100)));
}

// Success or cancellation leaves the preview open; only a failure records it and closes the dialog
// with reject.
void PrintPreviewDialog::btnStampaClick()
{
    if (m_services.print(m_job) == PrintOutcome::Failed) {
        m_printFailed = true;
        reject();
    }
}

// Takes the first step above the current factor; the 1e-6 tolerance keeps a factor sitting exactly
// on a step from picking that step again. At 1.0 it picks 1.25, at 1.1 also 1.25, and at 4.0 or
// above nothing changes.
void PrintPreviewDialog::btnZoomPiuClick()
{
    const double now = m_view->zoomFactor();
    const auto next = std::find_if(kZoomSteps.begin(), kZoomSteps.end(),
                                   [now](double step) { return step > now + 1e-6; });
    if (next != kZoomSteps.end())
        m_view->setZoomFactor(*next);
    showZoom();
}

// Searches the table backwards for the first step below the current factor: 1.0 gives 0.75, and at
// 0.25 or below nothing changes.
void PrintPreviewDialog::btnZoomMenoClick()
{
    const double now = m_view->zoomFactor();
    const auto previous = std::find_if(kZoomSteps.rbegin(), kZoomSteps.rend(),
                                       [now](double step) { return step < now - 1e-6; });
    if (previous != kZoomSteps.rend())
        m_view->setZoomFactor(*previous);
    showZoom();
}

// Index 0 fits the width, 1 fits the whole page, 2 to 10 pick kZoomSteps[index - 2]; any other
// index only refreshes the text.
void PrintPreviewDialog::cboZoomActivated(int index)
{
    if (index == kPageWidthEntry)
        m_view->fitToWidth();
    else if (index == kWholePageEntry)
        m_view->fitInView();
    else if (index >= kFirstStepEntry && index < kFirstStepEntry + int(kZoomSteps.size()))
        m_view->setZoomFactor(kZoomSteps[index - kFirstStepEntry]);
    showZoom();
}

// Toggles between full screen and maximized, never back to a normal window, then syncs the
// checkable button with the real state.
void PrintPreviewDialog::btnSchermoInteroClick()
{
    if (isFullScreen())
        showMaximized();
    else
        showFullScreen();
    if (auto* full = findChild<QToolButton*>(QStringLiteral("btnSchermoIntero")))
        full->setChecked(isFullScreen());
}

void PrintPreviewDialog::btnMiniatureClick()
{
    // The button's checked state is set from the pane's visibility, so the two cannot drift apart.
    m_thumbs->setVisible(!m_thumbs->isVisible());
    if (auto* thumbs = findChild<QToolButton*>(QStringLiteral("btnMiniature")))
        thumbs->setChecked(m_thumbs->isVisible());
}

void PrintPreviewDialog::btnChiudiClick()
{
    accept();
}

// Sorts every top-level scene item by y, then x, to get the pages in reading order. The clicked
// item's place in that order gives the page to show in the main view.
bool PrintPreviewDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A click on a thumbnail brings its page into the main view.
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* view = m_thumbs->findChild<QGraphicsView*>();
        if (view && watched == view->viewport()) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            QGraphicsItem* item = view->itemAt(mouse->position().toPoint());
            // A click may hit a child item, so it climbs to the top-level item that stands for the
            // whole page.
            while (item && item->parentItem())
                item = item->parentItem();
            if (item) {
                QList<QGraphicsItem*> pages;
                for (QGraphicsItem* i : view->scene()->items()) {
                    if (!i->parentItem())
                        pages << i;
                }
                std::sort(pages.begin(), pages.end(), [](QGraphicsItem* a, QGraphicsItem* b) {
                    return a->pos().y() != b->pos().y() ? a->pos().y() < b->pos().y()
                                                        : a->pos().x() < b->pos().x();
                });
                // indexOf counts from 0 and pages count from 1.
                m_view->setCurrentPage(int(pages.indexOf(item)) + 1);
            }
        }
    }
    // The event is always passed on and never consumed here.
    return QDialog::eventFilter(watched, event);
}

// Parented to whatever window is active. The dialog is never shown when painting fails, and
// closing it normally reports Printed even when nothing was printed.
PrintOutcome ShowPrintPreview(const PrintJob& job, Services& services)
{
    PrintPreviewDialog dialog(job, services, QApplication::activeWindow());
    if (!dialog.preparePages())
        return PrintOutcome::Failed;
    dialog.exec();
    return dialog.printFailed() ? PrintOutcome::Failed : PrintOutcome::Printed;
}

} // namespace scaffaro
