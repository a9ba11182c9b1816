#pragma once

#include "common/services.h"

#include <QDialog>
#include <QImage>

namespace scaffaro {

class Card;
class PictureWidget;

// The small window in front of the printed card: the print window and the
// preview window are this window with their own texts, one picture of their
// own and their own last step.
class CardReportWindow : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Print, Preview };

    static inline const QString kFailureMessage = QStringLiteral(
        "Attenzione: la visualizzazione dell'anteprima di stampa non è andata a buon "
        "fine.\n\r\n\rSi consiglia di ridurre le dimensioni della foto.");

    CardReportWindow(Kind kind, Services& services, const Card& card, QWidget* parent);

    // The cover this window prints (the copy taken when it was shown).
    QImage cover() const;

public slots:
    void btnAnnullaClick();
    void btnStampaClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Kind m_kind;
    Services& m_services;
    const Card& m_card;
    PictureWidget* m_imgLogo = nullptr;
    PictureWidget* m_imgTemp = nullptr;
};

} // namespace scaffaro
