/*
 * Builds the export dialog and runs the export from it. The constructor lays out the panel in
 * three parts: a heading with three picture commands, the archive grid on its section, and a
 * status strip with the loan-column box and the undo-import button. Each non-spontaneous show
 * fills the model from the archive file in the program folder. Export commits any open cell
 * editor, then writes m_grid through WriteCatalogueFile, with the loan state as an extra column
 * when asked. Spreadsheets dropped on the grid are imported once the drop is over, and the grid is
 * then refilled. Mouse moves over the commands set the status text; moves elsewhere clear it.
 */
#include "catalogue/export_window.h"

#include "catalogue/loan_column.h"

#include "catalogue/archive_grid_model.h"
#include "catalogue/catalogue_import_ui.h"
#include "catalogue/catalogue_writer.h"
#include "common/locale_settings.h"
#include "common/widgets_ui.h"
#include "help/help_window.h"

#include "archive/book_archive.h"

#include <QAbstractItemDelegate>
#include <QCheckBox>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <algorithm>

namespace scaffaro {
namespace {

// kBlue is the top of the gradient background and the container frame's colour; kSection fills and
// borders the grid's section.
const QColor kBlue(0x42, 0x7A, 0xA8);
const QColor kSection(0xC8, 0xD6, 0xE3);

} // namespace

TfrmExpLibri::TfrmExpLibri(Services& services, QWidget* parent)
    : QDialog(parent), m_services(services)
{
    setObjectName(QStringLiteral("frmExpLibri"));
    setWindowTitle(QStringLiteral(" Scaffaro - Esportazione in Excel"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    ApplyLocaleSettings();
    resize(1016, 713);
    // The size set just before is the one the window returns to when it leaves the maximised
    // state.
    setWindowState(Qt::WindowMaximized);
    setMouseTracking(true);
    SetGradientBackground(this, kBlue, Qt::white);

    QWidget* panel = AddCentredPanel(this, QSize(994, 692));
    // Pictures and shapes: those of the background empty the status strip;
    // the others keep mouse moves to themselves.
    QList<QWidget*> background = buildHeading(panel);
    background << buildGrid(panel);
    buildStatusStrip(panel);
    // Every widget directly on the panel stops mouse moves from reaching the dialog. This includes
    // the grid, the box and the button. So the dialog's mouseMoveEvent sees only moves outside the
    // panel, and the background pieces report theirs through mouseMoved instead.
    for (QObject* child : panel->children()) {
        if (auto* w = qobject_cast<QWidget*>(child))
            w->setAttribute(Qt::WA_NoMousePropagation);
    }
    for (QWidget* w : background) {
        if (auto* shape = qobject_cast<ShapeWidget*>(w))
            connect(shape, &ShapeWidget::mouseMoved, this, &TfrmExpLibri::FormMouseMove);
        else if (auto* picture = qobject_cast<PictureWidget*>(w))
            connect(picture, &PictureWidget::mouseMoved, this, &TfrmExpLibri::FormMouseMove);
    }
}

// The frame, the logo and the three commands; returns the background pieces.
QList<QWidget*> TfrmExpLibri::buildHeading(QWidget* panel)
{
    QList<QWidget*> background;
    background << new ShapeWidget(panel, QStringLiteral("shpContainer"), QRect(8, 8, 978, 675),
                                  kBlue, Qt::white, Qt::white);
    background << new ShapeWidget(panel, QStringLiteral("sfoLibro"), QRect(16, 16, 138, 65),
                                  Qt::white);
    // Unlike the pieces collected in `background`, this icon and icoHand are connected to nothing,
    // so moving over them neither sets nor clears the status text.
    new PictureWidget(panel, QStringLiteral("icoLibro"), QRect(22, 21, 126, 54),
                      QStringLiteral(":/catalogue/ico_libro.svg"));
    background << new ShapeWidget(panel, QStringLiteral("shpSfondo"), QRect(160, 16, 818, 65),
                                  Qt::white);
    background << new PictureWidget(panel, QStringLiteral("imgLogo"), QRect(165, 21, 505, 55),
                                    QStringLiteral(":/catalogue/img_logo.svg"));
    new PictureWidget(panel, QStringLiteral("icoHand"), QRect(676, 32, 31, 25),
                      QStringLiteral(":/catalogue/ico_hand.svg"));
    auto* cmdEsporta =
        new PictureWidget(panel, QStringLiteral("cmdEsporta"), QRect(714, 23, 49, 50),
                          QStringLiteral(":/catalogue/cmd_esporta.svg"), true);
    auto* cmdGuida = new PictureWidget(panel, QStringLiteral("cmdGuida"), QRect(820, 21, 50, 55),
                                       QStringLiteral(":/catalogue/cmd_guida.svg"), true);
    auto* cmdEsci = new PictureWidget(panel, QStringLiteral("cmdEsci"), QRect(926, 23, 40, 50),
                                      QStringLiteral(":/catalogue/cmd_esci.svg"), true);
    // Each command has two connections: a click runs its action, and a mouse move over it puts its
    // description in the status strip.
    connect(cmdEsporta, &PictureWidget::clicked, this, &TfrmExpLibri::cmdEsportaClick);
    connect(cmdGuida, &PictureWidget::clicked, this, &TfrmExpLibri::cmdGuidaClick);
    connect(cmdEsci, &PictureWidget::clicked, this, &TfrmExpLibri::cmdEsciClick);
    connect(cmdEsporta, &PictureWidget::mouseMoved, this, &TfrmExpLibri::cmdEsportaMouseMove);
    connect(cmdGuida, &PictureWidget::mouseMoved, this, &TfrmExpLibri::cmdGuidaMouseMove);
    connect(cmdEsci, &PictureWidget::mouseMoved, this, &TfrmExpLibri::cmdEsciMouseMove);
    return background;
}

// The grid of the archive on its section; returns the section, a background piece.
QWidget* TfrmExpLibri::buildGrid(QWidget* panel)
{
    auto* section = new ShapeWidget(panel, QStringLiteral("shpSezione01"), QRect(16, 88, 962, 546),
                                    kSection, kSection, Qt::white);
    // The model shows m_grid, which the dialog owns. The export later writes that same grid, so
    // edits made in the view reach the file.
    m_model = new ArchiveGridModel(m_grid, this);
    m_view = new QTableView(panel);
    m_view->setObjectName(QStringLiteral("grdRecords"));
    m_view->setGeometry(24, 96, 946, 529);
    m_view->setModel(m_model);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(21);
    m_view->horizontalHeader()->setHighlightSections(false);
    m_view->setAlternatingRowColors(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_view->setWordWrap(false);
    QFont gridFont(QStringLiteral("Verdana"));
    gridFont.setPixelSize(12);
    m_view->setFont(gridFont);
    m_view->setStyleSheet(QStringLiteral(
        "QTableView { gridline-color: #C8D6E3; alternate-background-color: #E0E9F1;"
        " selection-background-color: #6792B7; selection-color: white; }"
        "QHeaderView::section { background-color: #E0E9F1; color: #2F4F6F; border: none;"
        " border-right: 1px solid #C8D6E3; border-bottom: 1px solid #6792B7; padding: 3px 4px;"
        " font-weight: bold; }"));
    for (int c = 0; c < kGridColumnCount; ++c)
        m_view->setColumnWidth(c, kGridColumns[c].gridWidth);
    // The numbers of a large archive's cards need more than the column's
    // own width: it grows to show the last one whole.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // A zero for each digit of the row count: 12,345 rows give "00000", whose width plus 12
        // pixels of padding is kept unless the column's own width is larger.
        const QString last(QString::number(m_model->rowCount()).size(), u'0');
        const int needed = m_view->fontMetrics().horizontalAdvance(last) + 12;
        m_view->setColumnWidth(0, std::max(kGridColumns[0].gridWidth, needed));
    });
    // Mouse moves on any of these three clear the status strip through eventFilter. Only the
    // viewport's drag and drop events are handled there.
    for (QWidget* w : {static_cast<QWidget*>(m_view), m_view->viewport(),
                       m_view->horizontalHeader()->viewport()}) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
    // A spreadsheet dropped on the grid is imported into the archive.
    m_view->viewport()->setAcceptDrops(true);
    return section;
}

// The black strip at the foot that tells what the mouse is over.
void TfrmExpLibri::buildStatusStrip(QWidget* panel)
{
    new ShapeWidget(panel, QStringLiteral("shpInfo"), QRect(16, 642, 962, 32), Qt::black);
    m_status = AddLabel(panel, QStringLiteral("panInfo"), QPoint(22, 650),
                        QStringLiteral("Pronto per esportare l'archivio in Excel..."),
                        QStringLiteral("Tahoma"), 12, false, Qt::white);
    m_status->setFixedSize(470, 17);
    // Off unless asked: the usual export keeps its columns.
    m_loanColumn = new QCheckBox(QStringLiteral("Aggiungi lo stato del prestito"), panel);
    m_loanColumn->setObjectName(QStringLiteral("chkPrestito"));
    m_loanColumn->setGeometry(500, 647, 262, 22);
    m_loanColumn->setStyleSheet(QStringLiteral("QCheckBox { color: white; }"));
    // The last import can be taken back while its cards are the archive's last.
    auto* undo = new QPushButton(QStringLiteral("Annulla l'ultima importazione"), panel);
    undo->setObjectName(QStringLiteral("cmdAnnullaImportazione"));
    undo->setGeometry(768, 646, 204, 24);
    connect(undo, &QPushButton::clicked, this, &TfrmExpLibri::cmdAnnullaImportazioneClick);
}

TfrmExpLibri::~TfrmExpLibri()
{
    // An open cell editor hands its text to the grid when it loses the focus,
    // which must happen while the grid still exists.
    hide();
}

void TfrmExpLibri::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Only a show by the program refills the grid from the archive.
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmExpLibri::FormShow()
{
    // A TooLarge fill is remembered: the export then writes nothing and shows the generic refusal.
    m_archiveTooLarge = m_model->fill(m_services.programFolder() +
                                      QLatin1String(kArchiveFileName)) == FillOutcome::TooLarge;
}

void TfrmExpLibri::takeTypedText()
{
    // Text still in an open cell editor belongs to the grid the user sees.
    const QModelIndex current = m_view->currentIndex();
    if (QWidget* editor = m_view->indexWidget(current))
        m_view->itemDelegateForIndex(current)->setModelData(editor, m_model, current);
}

void TfrmExpLibri::cmdEsportaClick()
{
    const QString ask = QStringLiteral(
        "L'esportazione dei dati in Excel pu\u00f2 richiedere diversi minuti a seconda del numero "
        "di schede presenti in archivio.\r\n\r\nSi vuole esportare i dati adesso?");
    // Any answer other than No goes on with the export.
    if (m_services.showMessage(MessageKind::Confirmation, ask) == Answer::No)
        return;

    takeTypedText();
    const QString path = m_services.programFolder() + QLatin1String(kCatalogueFileName);
    FileFailure failure = FileFailure::None;
    // A loan column that reports a failure is still used after the warning; without the box
    // checked, no extra column is passed and the output is the plain catalogue.
    std::optional<LoanStateColumn> loans;
    if (m_loanColumn->isChecked()) {
        loans.emplace(m_services.programFolder(), m_services.today());
        if (!loans->failureMessage().isEmpty())
            m_services.showMessage(MessageKind::Warning, loans->failureMessage());
    }
    // Three outcomes are possible. An archive too large skips the write and falls to the generic
    // message below. A write refused with Unusable shows the archive-failure message and stops
    // here. Any other failure also reaches the generic message. `failure` stays None only when
    // nothing went wrong.
    if (!m_archiveTooLarge &&
        !WriteCatalogueFile(m_grid, path, nullptr, &failure, loans ? &loans->column() : nullptr) &&
        failure == FileFailure::Unusable) {
        m_services.showMessage(MessageKind::Plain, ArchiveFailureMessage(ArchiveFailure::Unusable));
        return;
    }
    if (m_archiveTooLarge || failure != FileFailure::None) {
        m_services.showMessage(
            MessageKind::Plain,
            QStringLiteral("Attenzione: il sistema non permette di esportare i dati.\n\r\n\r"
                           "Accertarsi che il file di Excel non sia gi\u00e0 aperto."));
        return;
    }

    const QString done =
        QStringLiteral("Le schede in archivio sono state esportate con successo.\r\n\r\n"
                       "Si vuole aprire il file di Excel?");
    // Any answer but No opens the written file.
    if (m_services.showMessage(MessageKind::Confirmation, done) != Answer::No)
        m_services.open(u'"' + path + u'"');
}

void TfrmExpLibri::grdRecordsDropFile(const QString& path)
{
    // The grid is filled again only when the import reports success, so a refused or failed import
    // leaves the view as it was.
    if (ImportCatalogueFile(m_services, this, path))
        FormShow();
}

void TfrmExpLibri::cmdAnnullaImportazioneClick()
{
    if (!UndoLastImportAsked(m_services))
        return;
    // The archive shrank: the grid starts again as a new one (an emptied
    // archive keeps a grid's rows when filled).
    m_grid.setRowCount(0);
    // Emptying the grid to 0 rows first discards every old row, so the 10 rows set here start
    // blank before FormShow fills them from the shrunken archive.
    m_grid.setRowCount(10);
    FormShow();
}

void TfrmExpLibri::cmdGuidaClick()
{
    ShowHelpTopic(m_services, this, HelpTopicId::Export);
}

void TfrmExpLibri::cmdEsciClick()
{
    close();
}

void TfrmExpLibri::cmdEsportaMouseMove()
{
    m_status->setText(QStringLiteral("Esporta l'archivio in formato Microsoft Excel."));
}

void TfrmExpLibri::cmdGuidaMouseMove()
{
    m_status->setText(QStringLiteral("Visualizza la pagina della guida sensibile al contesto."));
}

void TfrmExpLibri::cmdEsciMouseMove()
{
    m_status->setText(QStringLiteral("Esci da questo ambiente di lavoro."));
}

void TfrmExpLibri::FormMouseMove()
{
    m_status->clear();
}

void TfrmExpLibri::mouseMoveEvent(QMouseEvent* event)
{
    // Moves over the dialog outside the panel are the only ones that arrive here; see the
    // constructor.
    FormMouseMove();
    QDialog::mouseMoveEvent(event);
}

bool TfrmExpLibri::eventFilter(QObject* watched, QEvent* event)
{
    // A mouse move anywhere on the watched grid widgets clears the status strip. The event is not
    // consumed and still reaches the view.
    if (event->type() == QEvent::MouseMove)
        FormMouseMove();
    if (watched == m_view->viewport() &&
        (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
         event->type() == QEvent::Drop)) {
        auto* drop = static_cast<QDropEvent*>(event);
        // Drops that carry no local files are refused and consumed, so the view's own drag
        // handling never sees them.
        if (!CarriesLocalFiles(drop->mimeData())) {
            drop->ignore();
            return true;
        }
        // An empty result still accepts the drop, so that the drag completes; the user is told
        // after it that the files cannot be imported.
        const QString file = ImportableFile(drop->mimeData());
        drop->acceptProposedAction();
        // The questions and the progress are shown once the drop is over,
        // so that the program the file came from is not kept waiting.
        if (event->type() == QEvent::Drop)
            QMetaObject::invokeMethod(
                this,
                [this, file] {
                    if (file.isEmpty())
                        RefuseDroppedFiles(m_services);
                    else
                        grdRecordsDropFile(file);
                },
                Qt::QueuedConnection);
        // All three drag events on the viewport stop here, and none reaches the view's own drop
        // handling.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void OpenExportWindow(Services& services, QWidget* owner, const QString& importPath)
{
    TfrmExpLibri window(services, owner);
    // The zero timer is parented to the window, so it is dropped with it. The import therefore
    // runs from the event loop that runModal starts, not before the window is run.
    if (!importPath.isEmpty())
        QTimer::singleShot(0, &window,
                           [&window, importPath] { window.grdRecordsDropFile(importPath); });
    services.runModal(window);
}

} // namespace scaffaro
