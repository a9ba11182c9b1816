#include "print/print_preview_ui.h"

#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace scaffaro {

PrintOutcome ShowPrintPreview(const PrintJob& job, Services& services)
{
    Q_UNUSED(services);
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(job.layout);
    bool painted = true;
    QPrintPreviewDialog dialog(&printer, QApplication::activeWindow());
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&](QPrinter* p) { painted = job.paint(*p) && painted; });
    dialog.setWindowState(Qt::WindowMaximized);
    dialog.exec();
    return painted ? PrintOutcome::Printed : PrintOutcome::Failed;
}

} // namespace scaffaro
