#pragma once

#include "app/services.h"

#include <QDialog>

namespace scaffaro {


class TfrmSplash : public QDialog {
    Q_OBJECT
public:
    TfrmSplash(Services& services, QWidget* parent = nullptr);

private:
    Services& m_services;
};

void OpenSplashWindow(Services& services, QWidget* owner);

} // namespace scaffaro
