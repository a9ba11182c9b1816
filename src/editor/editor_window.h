#pragma once

#include "app/services.h"
#include "editor/card.h"

#include <QWidget>

namespace scaffaro {

// The record editor: one card at a time, shown and hidden for the whole run.
class TfrmLibri : public QWidget {
    Q_OBJECT
public:
    explicit TfrmLibri(Services& services, QWidget* parent = nullptr);

    Card& card() { return m_card; }
    // The window shown again when the editor closes.
    void setStartWindow(QWidget* start) { m_start = start; }

public slots:
    void cmdEsciClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    Services& m_services;
    Card m_card;
    QWidget* m_start = nullptr;
};

} // namespace scaffaro
