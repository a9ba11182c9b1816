#pragma once

#include "common/services.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <functional>

namespace scaffaro::test {

struct RecordedMessage {
    MessageKind kind;
    QString text;
};

// Services for tests: a temporary Program folder, message boxes that are
// recorded and answered from a script, scripted file dialogs, a recorded
// opener, printing into PDF files, and modal windows driven by a callback.
class RecordingServices : public Services {
public:
    RecordingServices();

    QString programFolder() const override { return m_folder; }
    Answer showMessage(MessageKind kind, const QString& text) override;
    QString getOpenFileName(const FileDialogOptions& options) override;
    QString getSaveFileName(const FileDialogOptions& options) override;
    void open(const QString& command) override { opened << command; }
    PrintOutcome print(const PrintJob& job) override;
    PrintOutcome preview(const PrintJob& job) override;
    void runModal(QDialog& window) override;
    QSize screenSize() const override { return screen; }
    QDate today() const override { return date; }
    QString getExistingFolder(const QString& title) override;
    bool startProgram(const QStringList& arguments) override;

    // The Program folder joined with a file name.
    QString path(const QString& name) const { return m_folder + name; }
    void setProgramFolder(const QString& folder) { m_folder = folder; }

    // Script and record.
    std::deque<Answer> answers; // next answers; Yes/Ok when empty
    QList<RecordedMessage> messages;
    std::deque<QString> fileNames;        // next dialog results; "" = cancel
    QList<FileDialogOptions> fileDialogs; // what each dialog was asked
    QStringList opened;                   // TMisc::Open calls
    std::deque<QString> folderNames;      // next folder dialog results; "" = cancel
    QStringList folderDialogs;            // the title of each folder dialog
    QList<QStringList> startedPrograms;   // arguments of each copy of the program started
    bool startFails = false;              // starting another copy fails
    QSize screen{1920, 1080};
    QDate date{2026, 12, 16};

    // Printing: each print or preview renders the job into a new PDF file.
    bool cancelPrint = false;
    QStringList printedPdfs;
    QStringList previewedPdfs;
    QList<QPageLayout> printedLayouts;

    // Called with each modal window once it is shown; the window is closed
    // afterwards if the callback left it open.
    std::function<void(QDialog&)> onModal;
    QList<QString> modalWindows; // object names, in order of opening

    // Convenience for assertions.
    QString lastMessage() const { return messages.isEmpty() ? QString() : messages.last().text; }

private:
    PrintOutcome renderPdf(const PrintJob& job, QStringList& into);

    QTemporaryDir m_dir;
    QString m_folder;
    int m_pdfCount = 0;
};

// Renders a page job into a PDF at `path`; true when painting succeeded.
bool RenderJobToPdf(const PrintJob& job, const QString& path);
// Number of pages of a PDF written by QPdfWriter.
int PdfPageCount(const QString& path);

// Runs `body` in a child process that cannot bypass file permissions (as
// root it drops to the "nobody" user first). Returns the child's exit code,
// or -1 when it did not exit normally.
int RunUnprivileged(const std::function<int()>& body);
// Runs `body` in a child process whose files may not grow beyond `bytes`
// (writes past it fail as on a full disk, the first one cut short). Returns
// the child's exit code, or -1 when it did not exit normally.
int RunWithFileSizeLimit(qint64 bytes, const std::function<int()>& body);
// Runs `body` in a child process that is ended after `seconds` of real time,
// so that something that must never hang fails instead of stopping the
// tests. Returns the child's exit code, or -1 when it did not exit normally.
int RunWithTimeLimit(int seconds, const std::function<int()>& body);

} // namespace scaffaro::test
