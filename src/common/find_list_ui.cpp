/*
 * Builds the find strip and line list of a search window and wires up their keys and clicks. The
 * constructor lays out the children and installs this widget as the event filter of both the key
 * field and the list, so Enter reaches eventFilter before either child handles it. A double-click
 * on the list is passed on as lineChosen. findNext hands the list's source and selection to
 * FindNextInList, and print hands its lines to the window's printer, reporting only failures
 * through Services.
 */
#include "common/find_list_ui.h"

#include "common/find_next.h"
#include "common/line_list_ui.h"
#include "common/widgets_ui.h"
#include "common/window_look_ui.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace scaffaro {

namespace {

// The list's frame reaches down to this y, and the hints line begins here.
constexpr int kHintsTop = 481;

bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool isEnter(const QEvent* event)
{
    return event->type() == QEvent::KeyPress &&
           isEnter(static_cast<const QKeyEvent*>(event)->key());
}

} // namespace

FindList::FindList(Services& services, QWidget* parent, int top, Printer printer)
    : QWidget(parent), m_services(services), m_printer(std::move(printer))
{
    setObjectName(QStringLiteral("panTrova"));
    // Children are placed in the parent's pixels, less this frame's corner.
    const QPoint origin(8, top);
    // The frame runs from (8, top) to just above the hints line; each child rect below is given in
    // the parent's coordinates and shifted by `at`.
    setGeometry(QRect(origin, QPoint(825, kHintsTop - 1)));
    const auto at = [&](int x, int y, int w, int h) {
        // With top 100, for example, at(96, 100, 729, 57) lands at (88, 0) inside this frame.
        return QRect(QPoint(x, y) - origin, QSize(w, h));
    };

    // The white shape is created before the picture, so the magnifier, a later sibling, paints
    // over it.
    new ShapeWidget(this, QStringLiteral("shpLente"), at(8, top, 81, 57), Qt::white);
    new PictureWidget(this, QStringLiteral("imgLente"), at(8, top, 81, 57),
                      QStringLiteral(":/common/img_lente.svg"));
    new ShapeWidget(this, QStringLiteral("shpSfondo"), at(96, top, 729, 57), kMidBlue, kPaleBlue);
    m_txtTrova = AddEdit(this, QStringLiteral("txtTrova"), at(112, top + 18, 593, 22));
    m_btnTrova = AddButton(this, QStringLiteral("btnTrova"), at(710, top + 13, 105, 30),
                           QStringLiteral("Trova"));
    const int listTop = top + 64;
    new ShapeWidget(this, QStringLiteral("shpLista"), at(8, listTop, 817, kHintsTop - listTop),
                    kMidBlue, kPaleBlue);
    m_lstRecords = new LineListBox(this, QStringLiteral("lstRecords"),
                                   at(16, listTop + 8, 801, 449 - (listTop + 8)));

    m_lblMemory = new QLabel(QStringLiteral("lblMemory"), this);
    m_lblMemory->setObjectName(QStringLiteral("lblMemory"));
    // Kept hidden: the label only carries the opener key for setOpenerKey and openerKey.
    m_lblMemory->hide();

    m_txtTrova->installEventFilter(this);
    m_lstRecords->installEventFilter(this);
    connect(m_lstRecords, &LineListBox::listDoubleClicked, this, &FindList::lineChosen);
}

void FindList::findNext(QString& rememberedKey)
{
    if (m_lstRecords->count() == 0) {
        m_services.showMessage(MessageKind::Plain,
                               QStringLiteral("Ricerca non applicabile: la lista non contiene "
                                              "nessuna voce."));
        return;
    }
    // FindNextInList updates rememberedKey itself; with a non-empty list it always returns a row
    // in range, so the selection is never cleared here.
    m_lstRecords->setItemIndex(FindNextInList(m_lstRecords->source(), m_txtTrova->text(),
                                              m_lstRecords->itemIndex(), rememberedKey));
}

void FindList::print(const QString& title, QWidget* waitLabel)
{
    const PrintOutcome outcome = m_printer(title, m_lstRecords->lines());
    // Hidden whatever the outcome, before any failure message.
    if (waitLabel)
        waitLabel->hide();
    if (outcome == PrintOutcome::Failed)
        m_services.showMessage(MessageKind::Error, QStringLiteral("La stampa non è riuscita."));
}

void FindList::setOpenerKey(const QString& key)
{
    m_lblMemory->setText(key);
}

QString FindList::openerKey() const
{
    return m_lblMemory->text();
}

void FindList::txtTrovaKeyDown(int key)
{
    if (isEnter(key))
        m_btnTrova->setFocus();
}

bool FindList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_txtTrova && isEnter(event)) {
        txtTrovaKeyDown(static_cast<QKeyEvent*>(event)->key());
        // Enter is consumed here, so the key field itself never receives it.
        return true;
    }
    // Enter with no line selected falls through to the list's own handling.
    if (watched == m_lstRecords && isEnter(event) && m_lstRecords->itemIndex() >= 0) {
        emit lineChosen();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace scaffaro
