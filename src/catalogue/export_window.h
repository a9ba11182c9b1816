#pragma once

#include "catalogue/archive_grid.h"
#include "common/services.h"

#include <QDialog>

class QCheckBox;

class QLabel;
class QTableView;

namespace scaffaro {

class ArchiveGridModel;

// The export window: the whole archive as a grid, written on request to
// Catalogo_Libri.xls in the Program folder. Typing into the grid's editable
// columns changes what the next export from this window writes, never the
// archive.
class TfrmExpLibri : public QDialog {
    Q_OBJECT
public:
    TfrmExpLibri(Services& services, QWidget* parent = nullptr);
    ~TfrmExpLibri() override;

    ArchiveGrid& grid() { return m_grid; }

public slots:
    void FormShow();
    void cmdEsportaClick();
    void cmdGuidaClick();
    void cmdEsciClick();
    void cmdAnnullaImportazioneClick();
    void cmdEsportaMouseMove();
    void cmdGuidaMouseMove();
    void cmdEsciMouseMove();
    void FormMouseMove();
    // Imports the spreadsheet dropped on the grid, then shows the archive again.
    void grdRecordsDropFile(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QWidget*> buildHeading(QWidget* panel);
    QWidget* buildGrid(QWidget* panel);
    void buildStatusStrip(QWidget* panel);
    void takeTypedText();

    Services& m_services;
    ArchiveGrid m_grid;
    ArchiveGridModel* m_model = nullptr;
    QTableView* m_view = nullptr;
    QLabel* m_status = nullptr;
    // The archive holds more cards than memory could put into the grid: an
    // export would not be the archive, so it is refused.
    bool m_archiveTooLarge = false;
    QCheckBox* m_loanColumn = nullptr;
};

// Opens the export window; `importPath`, when given, is imported once the
// window shows, as a file dropped on its grid would be.
void OpenExportWindow(Services& services, QWidget* owner, const QString& importPath = {});

} // namespace scaffaro
