#pragma once

#include "common/services.h"
#include "search/archive_search.h"

#include <QDialog>

#include <array>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;

namespace scaffaro {

class Card;
class FindList;
class LineListBox;
class ShapeWidget;

// Finds cards by up to ten fields and opens a chosen one in the editor. Two
// faces in one place: the filters (panAvvio), then the results (panContainer).
class TfrmTrovaLibri : public QDialog {
    Q_OBJECT
public:
    TfrmTrovaLibri(Services& services, Card& card, QWidget* parent = nullptr);

    // The hidden opener label; the editor writes kEditorOpenerKey there.
    void setOpenerKey(const QString& key);
    // The key of the previous "Trova", already folded.
    const QString& rememberedKey() const { return m_rememberedKey; }

public slots:
    void FormShow();
    void FormClose();
    void btnCercaMouseDown();
    void btnCercaClick();
    void btnAnnullaClick();
    void btnChiudiClick();
    void btnTrovaClick();
    void btnStampaClick();
    void lstRecordsDblClick();
    // The focus entering or leaving filter i (0 = txtTitolo … 9 = txtNote),
    // and a key pressed in it.
    void filterEnter(int filter);
    void filterExit(int filter);
    void filterKeyDown(int filter, int key);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFilterPanel(const QRect& place);
    void buildResultsPanel(const QRect& place);
    QString archivePath() const;

    Services& m_services;
    Card& m_card;
    QWidget* m_panAvvio = nullptr;
    QWidget* m_panContainer = nullptr;
    std::array<QLineEdit*, kFilterCount> m_filters{};
    std::array<ShapeWidget*, kFilterCount> m_highlights{};
    QLabel* m_lblAttendere = nullptr;
    QLabel* m_lblConta = nullptr;
    QComboBox* m_cboPrestito = nullptr;
    QLabel* m_lblTrovate = nullptr;
    FindList* m_find = nullptr;
    QLineEdit* m_txtTrova = nullptr;
    LineListBox* m_lstRecords = nullptr;
    // The listed cards: the list's lines and the record each was built from.
    std::shared_ptr<const ResultList> m_found;
    QString m_rememberedKey;
};

void OpenSearchWindow(Services& services, Card& card, QWidget* editor);

} // namespace scaffaro
