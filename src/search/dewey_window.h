/*
 * Declares the Dewey code table dialog, which holds the program's services by reference, and the
 * call that opens it modally.
 */
#pragma once

#include "app/services.h"

#include <QDialog>

namespace scaffaro {

class Card;

class TfrmCodici_Dewey : public QDialog {
    Q_OBJECT
public:
    TfrmCodici_Dewey(Services& services, Card& card, QWidget* parent = nullptr);

private:
    Services& m_services;
};

void OpenDeweyWindow(Services& services, Card& card, QWidget* editor);

} // namespace scaffaro
