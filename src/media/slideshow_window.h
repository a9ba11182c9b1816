#pragma once

#include "app/services.h"

#include <QDialog>

namespace scaffaro {


class TfrmSlideshow_Libri : public QDialog {
    Q_OBJECT
public:
    TfrmSlideshow_Libri(Services& services, QWidget* parent = nullptr);

private:
    Services& m_services;
};

void OpenSlideshowWindow(Services& services, QWidget* editor);

} // namespace scaffaro
