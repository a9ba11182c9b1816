#pragma once

#include "app/services.h"

#include <QDialog>

namespace scaffaro {

class Card;

class TfrmAnteprimaLibri : public QDialog {
    Q_OBJECT
public:
    TfrmAnteprimaLibri(Services& services, const Card& card, QWidget* parent = nullptr);

private:
    Services& m_services;
};

void OpenCardPreviewWindow(Services& services, const Card& card, QWidget* editor);

} // namespace scaffaro
