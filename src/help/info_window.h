#pragma once

#include "common/services.h"

#include <QDialog>

namespace scaffaro {

class LinkLabel;

// The about window: the information header and a link that writes a mail to
// the maker's support address.
class TfrmInfo : public QDialog {
    Q_OBJECT
public:
    TfrmInfo(Services& services, QWidget* parent = nullptr);

public slots:
    void btnChiudiClick();
    void lnkWebMouseDown();
    void lnkWebMouseUp();
    void lnkWebClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Services& m_services;
    LinkLabel* m_link = nullptr;
};

void OpenInfoWindow(Services& services, QWidget* owner);

} // namespace scaffaro
