#pragma once

#include "app/services.h"

#include <QDialog>

namespace scaffaro {

class Card;

class TfrmAllegaCartella : public QDialog {
    Q_OBJECT
public:
    TfrmAllegaCartella(Services& services, Card& card, QWidget* parent = nullptr);

private:
    Services& m_services;
};

void OpenAttachmentsWindow(Services& services, Card& card, QWidget* editor);

} // namespace scaffaro
