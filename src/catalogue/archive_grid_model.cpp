/*
 * Adapts an ArchiveGrid to Qt's table model. Row and column counts come from the grid and
 * kGridColumnCount, and a cell's display and edit text is the grid's cell text. Edits go back
 * through setCell. The readOnly flag in kGridColumns decides editability in both flags and
 * setData. Filling goes through fill, which wraps FillArchiveGrid in a model reset.
 */
#include "catalogue/archive_grid_model.h"

namespace scaffaro {

ArchiveGridModel::ArchiveGridModel(ArchiveGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), m_grid(grid)
{
}

FillOutcome ArchiveGridModel::fill(const QString& archivePath)
{
    // The reset has to begin before the grid changes. FillArchiveGrid may change the row count,
    // and an attached view must not read rows through indexes that are out of date while that
    // happens.
    beginResetModel();
    const FillOutcome outcome = FillArchiveGrid(m_grid, archivePath);
    endResetModel();
    return outcome;
}

int ArchiveGridModel::rowCount(const QModelIndex& parent) const
{
    // In a flat table only the invisible root has children, so a valid parent has no rows; the
    // same holds for columnCount.
    return parent.isValid() ? 0 : m_grid.rowCount();
}

int ArchiveGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kGridColumnCount;
}

QVariant ArchiveGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return m_grid.cell(index.column(), index.row());
}

bool ArchiveGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // readOnly is checked here as well as in flags, because setData can be called directly and not
    // only from an editor the view opened.
    if (!index.isValid() || role != Qt::EditRole || kGridColumns[index.column()].readOnly)
        return false;
    m_grid.setCell(index.column(), index.row(), value.toString());
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags ArchiveGridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && !kGridColumns[index.column()].readOnly)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant ArchiveGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kGridColumnCount)
        return QVariant();
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(kGridColumns[section].header);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return QVariant();
}

} // namespace scaffaro
