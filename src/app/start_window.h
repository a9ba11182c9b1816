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

    // Where the record editor comes from: it is made after the start window
    // has been painted, and asked for only when it is opened.
    void setEditor(std::function<TfrmLibri*()> editor) { m_editor = std::move(editor); }
    // The default catalogue folder, which keeps the list of catalogues opened;
    // the open catalogue's folder unless told.
    void setDefaultCatalogueFolder(const QString& folder) { m_defaultFolder = folder; }
    // Names the open catalogue in the title, when it is not the default one.
    void showCatalogueName(const QString& folder);
    // Imports a spreadsheet handed over by the desktop, as a drop on the export
    // window's grid does.
    void importFile(const QString& path);

signals:
    // The window has been painted for the first time.
    void firstPainted();

public slots:
    void imgArchivioLibriClick();
    void imgEsportaInExcelClick();
    void imgCatalogazioneRapidaClick();
    void imgInfoClick();
    void imgCopyrightClick();
    void imgGuidaClick();
    void imgSitoClick();
    void imgEsciClick();
    void lnkCataloghiClick();
    void lnkPrestitiClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Services& m_services;
    std::function<void()> m_terminate;
    std::function<TfrmLibri*()> m_editor;
    QString m_defaultFolder;
    bool m_painted = false;
};

} // namespace scaffaro
