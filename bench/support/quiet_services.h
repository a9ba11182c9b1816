#pragma once

#include "common/services.h"

namespace scaffaro::bench {

// Just enough platform for the windows under measurement: the Program folder
// holds the archive, nothing is asked, nothing is printed.
class QuietServices : public Services {
public:
    explicit QuietServices(QString folder) : m_folder(std::move(folder)) {}
    QString programFolder() const override { return m_folder; }
    Answer showMessage(MessageKind, const QString&) override { return Answer::Ok; }
    QString getOpenFileName(const FileDialogOptions&) override { return {}; }
    QString getSaveFileName(const FileDialogOptions&) override { return {}; }
    void open(const QString&) override {}
    PrintOutcome print(const PrintJob&) override { return PrintOutcome::Cancelled; }
    PrintOutcome preview(const PrintJob&) override { return PrintOutcome::Cancelled; }
    void runModal(QDialog&) override {}
    QSize screenSize() const override { return {1920, 1080}; }
    QDate today() const override { return QDate(2026, 1, 1); }

private:
    QString m_folder;
};

} // namespace scaffaro::bench
