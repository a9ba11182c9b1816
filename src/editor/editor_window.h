#pragma once

#include "archive/book_record.h"
#include "card/card.h"
#include "common/services.h"
#include "editor/card_commands.h"
#include "loans/loan_book.h"

#include <QWidget>

#include <array>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace scaffaro {

class PictureWidget;

// The record editor: one card at a time, shown and hidden for the whole run.
// Its edits, hidden attachment labels, position label and cover picture are
// a view of the Card, bound both ways; the other windows work on the Card.
class TfrmLibri : public QWidget {
    Q_OBJECT
public:
    explicit TfrmLibri(Services& services, QWidget* parent = nullptr);

    Card& card() { return m_card; }
    // The window shown again when the editor closes.
    void setStartWindow(QWidget* start) { m_start = start; }

public slots:
    void FormShow();
    void FormMouseMove();

    void cmdNuovoClick();
    void cmdDuplicaClick();
    void cmdSalvaClick();
    void cmdTrovaClick();
    void cmdFileClick();
    void cmdAnteprimaClick();
    void cmdStampaClick();
    void cmdPrimoClick();
    void cmdIndietroClick();
    void cmdAvantiClick();
    void cmdUltimoClick();
    void cmdSlideshowClick();
    void cmdGuidaClick();
    void cmdEsciClick();

    void btnCaricaFotoClick();
    void btnSalvaFotoClick();
    void btnCancFotoClick();
    void btnZoomFotoClick();
    void btnDeweyClick();
    void btnCercaIsbnClick();
    void btnCatalogazioneRapidaClick();
    void btnFocusClick();
    void btnPrestaClick();
    void btnRestituitoClick();
    void btnPrestitiClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFrame();
    void buildCommands();
    void buildFields();
    void buildHiddenControls();
    void bindCard();
    void showText(int field);
    void showPosition();
    void showStarts();
    void buildLoanBand();
    // The card's loan state under the cover, read at every change of card.
    void showLoan();
    // Runs a navigation command and reports what it did.
    void reportMove(MoveOutcome (*command)(Card&, const QString&, ArchiveFailure*));

    Services& m_services;
    Card m_card;
    QWidget* m_start = nullptr;

    QWidget* m_panel = nullptr;
    std::array<QLineEdit*, kTextFieldCount> m_edits{};
    std::array<QLabel*, Card::kAttachmentCount> m_attachments{};
    QLabel* m_position = nullptr;
    QLabel* m_info = nullptr;
    QLabel* m_isbnWarning = nullptr;
    PictureWidget* m_cover = nullptr;
    QPushButton* m_focus = nullptr;
    // Made again when the Program folder changes.
    LoanBook& loans();
    std::unique_ptr<LoanBook> m_loans;
    QLabel* m_loanState = nullptr;
    QPushButton* m_lend = nullptr;
    QPushButton* m_giveBack = nullptr;
};

} // namespace scaffaro
