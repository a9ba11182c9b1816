#pragma once

#include "common/services.h"

namespace scaffaro {

// The text a message box shows: CR LF, LF CR, CR and LF each make one line
// break, so the messages whose sentences are joined by LF CR LF CR show one
// empty line between them, as those joined by CR LF CR LF do.
QString MessageBoxText(const QString& text);

// The services of the running program: Qt's message boxes, file dialogs,
// printer and desktop opener.
class DesktopServices : public Services {
public:
    // The catalogue in the executable's folder.
    DesktopServices();
    // `catalogueFolder` ends with a separator.
    explicit DesktopServices(QString catalogueFolder) : m_folder(std::move(catalogueFolder)) {}

    QString programFolder() const override { return m_folder; }
    Answer showMessage(MessageKind kind, const QString& text) override;
    QString getOpenFileName(const FileDialogOptions& options) override;
    QString getSaveFileName(const FileDialogOptions& options) override;
    void open(const QString& command) override;
    PrintOutcome print(const PrintJob& job) override;
    PrintOutcome preview(const PrintJob& job) override;
    void runModal(QDialog& window) override;
    QSize screenSize() const override;
    QDate today() const override;
    QString getExistingFolder(const QString& title) override;
    bool startProgram(const QStringList& arguments) override;

private:
    QString m_folder;
};

} // namespace scaffaro
