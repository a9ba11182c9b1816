#pragma once

#include "app/services.h"

#include <QDialog>

namespace scaffaro {

// The three help topics: the start window's, the record editor's, the export window's.
enum class HelpTopicId { Start, Editor, Export };

class TfrmGuida : public QDialog {
    Q_OBJECT
public:
    TfrmGuida(Services& services, QWidget* parent = nullptr);

private:
    Services& m_services;
};

// Creates a help window owned by `owner` showing the topic, shows it modally,
// destroys it when it closes.
void ShowHelpTopic(Services& services, QWidget* owner, HelpTopicId topic);

} // namespace scaffaro
