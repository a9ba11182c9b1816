/*
 * Backs the line list with a model that reads each row from a shared LineSource only when asked,
 * and gives every row one fixed size. LineListBox owns the model as a child and forwards lines,
 * selection and row width to it. setSource and setItemWidth reset the model, so the view drops its
 * selection and lays itself out afresh. Selection is single-row and is read back from the view's
 * selection model.
 */
#include "common/line_list_ui.h"

#include <QAbstractListModel>
#include <QFontMetrics>
#include <QMouseEvent>

namespace scaffaro {

class LineListModel : public QAbstractListModel {
public:
    explicit LineListModel(QObject* parent) : QAbstractListModel(parent)
    {
        m_font = QFont(QStringLiteral("Courier New"));
        m_font.setStyleHint(QFont::TypeWriter);
        m_font.setPixelSize(12);
        const QFontMetrics metrics(m_font);
        // The width of "M" stands for every character, which holds for a fixed-pitch font.
        m_charWidth = metrics.horizontalAdvance(QLatin1Char('M'));
        m_rowHeight = metrics.height() + 4;
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // A flat list: any valid parent index has no children.
        return parent.isValid() ? 0 : m_source->count();
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_source->count())
            return {};
        switch (role) {
        case Qt::DisplayRole:
            return m_source->line(index.row());
        case Qt::FontRole:
            return m_font;
        case Qt::ForegroundRole:
            return QColor(Qt::black);
        case Qt::SizeHintRole:
            // Every row reports the same size, which the view's uniform-size mode relies on.
            return QSize(m_rowWidth, m_rowHeight);
        default:
            return {};
        }
    }

    void setSource(std::shared_ptr<const LineSource> source)
    {
        beginResetModel();
        m_source = std::move(source);
        // A fixed-pitch font: the longest line is the widest.
        m_longest = m_source->longestLine();
        updateRowWidth();
        endResetModel();
    }

    const LineSource& source() const { return *m_source; }

    void setItemWidth(int width)
    {
        beginResetModel();
        m_itemWidth = width;
        updateRowWidth();
        endResetModel();
    }
    int itemWidth() const { return m_itemWidth; }

private:
    // The larger of the width asked for and the longest line plus 8 pixels: 100 characters of
    // width 7 give 708, so an item width of 600 still yields 708.
    void updateRowWidth() { m_rowWidth = std::max(m_itemWidth, m_longest * m_charWidth + 8); }

    // Starts on an empty source, so count and line never meet a null pointer before the first
    // setSource.
    std::shared_ptr<const LineSource> m_source = std::make_shared<StringListSource>(QStringList());
    QFont m_font;
    int m_charWidth = 7;
    int m_rowHeight = 18;
    int m_itemWidth = 0;
    int m_longest = 0;
    int m_rowWidth = 0;
};

LineListBox::LineListBox(QWidget* parent, const QString& name, const QRect& geometry)
    : QListView(parent), m_model(new LineListModel(this))
{
    setObjectName(name);
    setGeometry(geometry);
    setModel(m_model);
    // Lets the view take one row's size for all of them instead of measuring each.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Per-pixel horizontal scrolling, since rows can be wider than the view.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideNone);
    setWordWrap(false);
}

void LineListBox::setLines(QStringList lines)
{
    m_model->setSource(std::make_shared<StringListSource>(std::move(lines)));
}

void LineListBox::setSource(std::shared_ptr<const LineSource> source)
{
    m_model->setSource(std::move(source));
}

const LineSource& LineListBox::source() const
{
    return m_model->source();
}

QStringList LineListBox::lines() const
{
    // A source of ready-made lines hands back its list as is; any other source builds every line
    // now.
    if (const auto* made = dynamic_cast<const StringListSource*>(&source()))
        return made->lines();
    return source().allLines();
}

int LineListBox::itemIndex() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    // With single selection, the first selected index is the only one.
    return selected.isEmpty() ? -1 : selected.first().row();
}

void LineListBox::setItemIndex(int index)
{
    // An index out of range, -1 included, clears the selection and leaves the current index as it
    // was.
    if (index < 0 || index >= count()) {
        clearSelection();
        return;
    }
    const QModelIndex item = m_model->index(index);
    // The current index is set first, so keyboard moves start from this row; select then makes it
    // the only selected row.
    setCurrentIndex(item);
    selectionModel()->select(item, QItemSelectionModel::ClearAndSelect);
    scrollTo(item);
}

void LineListBox::setItemWidth(int width)
{
    m_model->setItemWidth(width);
}

int LineListBox::itemWidth() const
{
    return m_model->itemWidth();
}

void LineListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The view's own handling runs first; only a left-button double-click is passed on.
    QListView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit listDoubleClicked();
}

} // namespace scaffaro
