#pragma once

#include "common/services.h"

#include <QDialog>

namespace scaffaro {

class LinkLabel;

// The splash window: the maker's logo and a link to the maker's web site.
class TfrmSplash : public QDialog {
    Q_OBJECT
public:
    TfrmSplash(Services& services, QWidget* parent = nullptr);

public slots:
    void btnChiudiClick();
    void lnkWebMouseDown();
    void lnkWebMouseUp();
    void lnkWebClick();

private:
    Services& m_services;
    LinkLabel* m_link = nullptr;
};

void OpenSplashWindow(Services& services, QWidget* owner);

} // namespace scaffaro
