#pragma once

#include "common/services.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QPrintPreviewWidget;
class QPrinter;
class QToolButton;

namespace scaffaro {

// The program's print preview: modal, maximized, at 100 %, with the
// commands print, zoom, full screen, page thumbnails and close, and nothing
// that changes, exports or sets up the pages.
class PrintPreviewDialog : public QDialog {
    Q_OBJECT
public:
    PrintPreviewDialog(const PrintJob& job, Services& services, QWidget* parent = nullptr);
    ~PrintPreviewDialog() override;

    // Lays the pages out; false when they could not be painted.
    bool preparePages();
    // True when printing from the preview failed (the preview then closed).
    bool printFailed() const { return m_printFailed; }

    QPrintPreviewWidget* pages() const { return m_view; }
    QPrintPreviewWidget* thumbnails() const { return m_thumbs; }

public slots:
    void btnStampaClick();
    void btnZoomPiuClick();
    void btnZoomMenoClick();
    void cboZoomActivated(int index);
    void btnSchermoInteroClick();
    void btnMiniatureClick();
    void btnChiudiClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* addCommand(const QString& name, const QString& text, const QString& icon,
                            void (PrintPreviewDialog::*slot)());
    void showZoom();

    PrintJob m_job;
    Services& m_services;
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<QPrinter> m_thumbPrinter;
    QPrintPreviewWidget* m_view = nullptr;
    QPrintPreviewWidget* m_thumbs = nullptr;
    QWidget* m_toolbar = nullptr;
    QComboBox* m_zoom = nullptr;
    bool m_painted = true;
    bool m_printFailed = false;
};

// Shows the pages in the preview until the user closes it. Failed when the
// pages could not be painted or printing from the preview failed.
PrintOutcome ShowPrintPreview(const PrintJob& job, Services& services);

} // namespace scaffaro
