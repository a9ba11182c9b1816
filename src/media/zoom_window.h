#pragma once

#include "app/services.h"

#include <QDialog>

namespace scaffaro {


class TfrmZoom : public QDialog {
    Q_OBJECT
public:
    TfrmZoom(Services& services, QWidget* parent = nullptr);

private:
    Services& m_services;
};

void OpenZoomWindow(Services& services, const QImage& cover, QWidget* editor);

} // namespace scaffaro
