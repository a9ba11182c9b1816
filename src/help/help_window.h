#pragma once

#include "common/services.h"
#include "help/help_topics.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace scaffaro {

class LinkLabel;

// The help window: a topic's title and text, and a link to the PDF manual.
class TfrmGuida : public QDialog {
    Q_OBJECT
public:
    TfrmGuida(Services& services, QWidget* parent = nullptr);

    // Puts the topic's title into lblTitolo and its text into txtGuida.
    void showTopic(const HelpTopic& topic);

public slots:
    void btnChiudiClick();
    void lnkWebClick();

private:
    Services& m_services;
    QLabel* m_title = nullptr;
    QPlainTextEdit* m_text = nullptr;
    LinkLabel* m_link = nullptr;
};

// Creates a help window owned by `owner` showing the topic, shows it modally,
// destroys it when it closes.
void ShowHelpTopic(Services& services, QWidget* owner, HelpTopicId topic);

} // namespace scaffaro
