#pragma once

#include "app/services.h"

#include <QDialog>

namespace scaffaro {

class Card;

class TfrmStampaLibri : public QDialog {
    Q_OBJECT
public:
    TfrmStampaLibri(Services& services, const Card& card, QWidget* parent = nullptr);

private:
    Services& m_services;
};

void OpenCardPrintWindow(Services& services, const Card& card, QWidget* editor);

} // namespace scaffaro
