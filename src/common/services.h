#pragma once

#include <QDate>
#include <QPageLayout>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QPagedPaintDevice;

namespace scaffaro {

// The five message boxes. Warning, error and information carry OK and
// Cancel (their answer is never used); confirmation carries Yes and No; the
// plain box carries OK alone and no icon.
enum class MessageKind { Warning, Error, Information, Confirmation, Plain };
enum class Answer { Ok, Cancel, Yes, No };

struct FileDialogOptions {
    QString title;
    QStringList filters;   // "Immagine JPEG (*.jpg *.jpeg)", … ; the first is selected
    QString proposedName;  // save dialog only
    QString defaultSuffix; // added to a name typed without extension (save dialog)
};

// Pages to print or preview: the page layout and a painter of every page.
struct PrintJob {
    QPageLayout layout;
    // Paints all pages on the device (calling newPage() between pages);
    // returns false when painting failed.
    std::function<bool(QPagedPaintDevice& device)> paint;
};
enum class PrintOutcome { Printed, Cancelled, Failed };

// Everything the windows take from the platform. The program uses the
// desktop implementation; tests use a recorder that answers from a script.
class Services {
public:
    virtual ~Services() = default;

    // The catalogue folder, ending with a separator; every data file lives here.
    // The executable's folder for a portable copy (see app/catalogue_folder.h).
    virtual QString programFolder() const = 0;

    virtual Answer showMessage(MessageKind kind, const QString& text) = 0;

    // The chosen file's full path, or an empty text when the user cancelled.
    virtual QString getOpenFileName(const FileDialogOptions& options) = 0;
    // As above; the platform dialog asks before an existing file is replaced.
    virtual QString getSaveFileName(const FileDialogOptions& options) = 0;

    // Hands a document, mail link or web address to the desktop (TMisc::Open).
    virtual void open(const QString& command) = 0;

    // Print dialog (default printer, one copy, all pages), then the printer.
    virtual PrintOutcome print(const PrintJob& job) = 0;
    // A modal, maximized print preview at 100 %.
    virtual PrintOutcome preview(const PrintJob& job) = 0;

    // Shows a window modally and returns when it has closed.
    virtual void runModal(QDialog& window) = 0;

    virtual QSize screenSize() const = 0;
    virtual QDate today() const = 0;

    // The folder chosen in a folder dialog, or an empty text when the user cancelled.
    virtual QString getExistingFolder(const QString& title)
    {
        Q_UNUSED(title);
        return {};
    }
    // Starts another copy of this program with `arguments`, beside this one.
    virtual bool startProgram(const QStringList& arguments)
    {
        Q_UNUSED(arguments);
        return false;
    }
};

} // namespace scaffaro
