#pragma once

#include "app/services.h"

#include <QDialog>

namespace scaffaro {

class Card;

class TfrmTrovaLibri : public QDialog {
    Q_OBJECT
public:
    TfrmTrovaLibri(Services& services, Card& card, QWidget* parent = nullptr);

private:
    Services& m_services;
};

void OpenSearchWindow(Services& services, Card& card, QWidget* editor);

} // namespace scaffaro
