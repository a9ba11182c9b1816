#pragma once

#include "print/card_report_window.h"

namespace scaffaro {

class Card;

// Shows the editor's card in the print preview.
class TfrmAnteprimaLibri : public CardReportWindow {
    Q_OBJECT
public:
    TfrmAnteprimaLibri(Services& services, const Card& card, QWidget* parent = nullptr);
};

// cmdAnteprimaClick of the editor: a new preview window owned by the editor,
// shown modally and destroyed when it closes.
void OpenCardPreviewWindow(Services& services, const Card& card, QWidget* editor);

} // namespace scaffaro
