#pragma once

#include "common/services.h"

#include <QDialog>

class QListWidget;

namespace scaffaro {

// "Apri un altro catalogo…": the catalogue folders opened before, most recent
// first, and a folder dialog for another one. The chosen catalogue opens in a
// new copy of the program, beside the one already open, so a parish library
// and a private one can be kept side by side.
class TfrmCataloghi : public QDialog {
    Q_OBJECT
public:
    // `defaultFolder` is the default catalogue folder, which keeps the list.
    TfrmCataloghi(Services& services, const QString& defaultFolder, QWidget* parent = nullptr);

public slots:
    void cmdApriClick();
    void cmdSfogliaClick();

private:
    bool openCatalogue(const QString& folder);

    Services& m_services;
    QListWidget* m_list = nullptr;
};

void OpenCatalogueChoice(Services& services, const QString& defaultFolder, QWidget* owner);

} // namespace scaffaro
