#pragma once

#include "common/services.h"
#include "media/attachments.h"

#include <QDialog>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

namespace scaffaro {

class Card;

// The three attached files of the editor's card: names and descriptions are
// edited here and written back into the card's hidden labels; files are
// copied into the attachment folder at once.
class TfrmAllegaCartella : public QDialog {
    Q_OBJECT
public:
    TfrmAllegaCartella(Services& services, Card& card, QWidget* parent = nullptr);

    // What the editor's cmdFile does before showing the window.
    void setOpenerKey(const QString& key);
    void fillSlots(const AttachmentSlots& entries);
    AttachmentSlots entries() const;

public slots:
    void btnSfoglia01Click() { browse(0); }
    void btnSfoglia02Click() { browse(1); }
    void btnSfoglia03Click() { browse(2); }
    void btnApri01Click() { openCopy(0); }
    void btnApri02Click() { openCopy(1); }
    void btnApri03Click() { openCopy(2); }
    void imgCancella01Click() { clearName(0); }
    void imgCancella02Click() { clearName(1); }
    void imgCancella03Click() { clearName(2); }
    void txtFile01Change() { nameChanged(0); }
    void txtFile02Change() { nameChanged(1); }
    void txtFile03Change() { nameChanged(2); }
    void btnApplicaClick();
    void btnAnnullaClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildFrame();
    // One attachment's frame, name, buttons and description; returns the last
    // widget of the tab order so far.
    QWidget* buildSlot(QWidget* panel, int k, QWidget* previous);
    void buildCommands(QWidget* panel, QWidget* previous);

    void browse(int slot);
    void openCopy(int slot);
    void clearName(int slot);
    void nameChanged(int slot);

    Services& m_services;
    Card& m_card;
    std::array<QLineEdit*, kAttachmentSlots> m_names{};
    std::array<QLineEdit*, kAttachmentSlots> m_descriptions{};
    std::array<QPushButton*, kAttachmentSlots> m_open{};
    QLabel* m_memory = nullptr;
};

// The editor's cmdFile: a window with the editor's key and the card's
// attachments, shown modally and destroyed when it closes.
void OpenAttachmentsWindow(Services& services, Card& card, QWidget* editor);

} // namespace scaffaro
