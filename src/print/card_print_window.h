#pragma once

#include "print/card_report_window.h"

namespace scaffaro {

class Card;

// Prints the editor's card through the print dialog.
class TfrmStampaLibri : public CardReportWindow {
    Q_OBJECT
public:
    TfrmStampaLibri(Services& services, const Card& card, QWidget* parent = nullptr);
};

// cmdStampaClick of the editor: a new print window owned by the editor, shown
// modally and destroyed when it closes.
void OpenCardPrintWindow(Services& services, const Card& card, QWidget* editor);

} // namespace scaffaro
