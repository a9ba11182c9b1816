#pragma once

#include "common/services.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace scaffaro {

class TfrmAvvio;
class TfrmLibri;

// The thirteen windows of the program, created once at start-up in a fixed
// order, the start window first. Only the start window and the record editor
// are ever shown; every other window is opened as a fresh instance by the
// window that needs it.
class Program {
public:
    explicit Program(Services& services, std::function<void()> terminate = {});
    ~Program();

    TfrmAvvio& startWindow() { return *m_start; }
    TfrmLibri& editor() { return *m_editor; }
    // Object names of the windows in the order they were created.
    QStringList creationOrder() const;

private:
    std::vector<std::unique_ptr<QWidget>> m_windows;
    TfrmAvvio* m_start = nullptr;
    TfrmLibri* m_editor = nullptr;
};

} // namespace scaffaro
