#pragma once

#include "catalogue/archive_grid.h"

#include <QAbstractTableModel>

namespace scaffaro {

// Shows an ArchiveGrid in a table view: the column headers, and typing into
// the columns that are not read-only. What is typed changes the grid only.
class ArchiveGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ArchiveGridModel(ArchiveGrid& grid, QObject* parent = nullptr);

    // FillArchiveGrid, with the view told that every row may have changed.
    FillOutcome fill(const QString& archivePath);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    ArchiveGrid& m_grid;
};

} // namespace scaffaro
