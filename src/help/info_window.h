#pragma once

#include "app/services.h"

#include <QDialog>

namespace scaffaro {


class TfrmInfo : public QDialog {
    Q_OBJECT
public:
    TfrmInfo(Services& services, QWidget* parent = nullptr);

private:
    Services& m_services;
};

void OpenInfoWindow(Services& services, QWidget* owner);

} // namespace scaffaro
