#pragma once

#include "common/services.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QTimer;

namespace scaffaro {

class Card;
class FindList;
class LineListBox;

// The built-in Dewey table: find an entry by words, copy the class of a
// double-clicked entry into the editor's Dewey field, print the table.
class TfrmCodici_Dewey : public QDialog {
    Q_OBJECT
public:
    TfrmCodici_Dewey(Services& services, Card& card, QWidget* parent = nullptr);

    // The key of the previous "Trova": one for the whole run, shared by
    // every opening of the window.
    static QString& rememberedKey();

    // The hidden opener label; the editor writes kEditorOpenerKey there.
    void setOpenerKey(const QString& key);

public slots:
    void FormShow();
    void timCaricaTimer();
    void btnTrovaClick();
    void lstRecordsDblClick();
    void btnStampaMouseDown();
    void btnStampaClick();
    void btnChiudiClick();
    void FormClose();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    Services& m_services;
    Card& m_card;
    FindList* m_find = nullptr;
    QLineEdit* m_txtTrova = nullptr;
    LineListBox* m_lstRecords = nullptr;
    QWidget* m_panDewey = nullptr;
    QLabel* m_lblAttendere = nullptr;
    QTimer* m_timCarica = nullptr;
};

void OpenDeweyWindow(Services& services, Card& card, QWidget* editor);

} // namespace scaffaro
