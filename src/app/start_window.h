#pragma once

#include "common/services.h"

#include <QWidget>

#include <functional>

namespace scaffaro {

class TfrmLibri;

// The start window: the program's main window and launcher.
class TfrmAvvio : public QWidget {
    Q_OBJECT
public:
    // `terminate` ends the program (the application's quit by default).
    explicit TfrmAvvio(Services& services, std::function<void()> terminate = {},
                       QWidget* parent = nullptr);

    void setEditor(TfrmLibri* editor) { m_editor = editor; }

public slots:
    void imgArchivioLibriClick();
    void imgEsportaInExcelClick();
    void imgInfoClick();
    void imgCopyrightClick();
    void imgGuidaClick();
    void imgSitoClick();
    void imgEsciClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Services& m_services;
    std::function<void()> m_terminate;
    TfrmLibri* m_editor = nullptr;
};

} // namespace scaffaro
