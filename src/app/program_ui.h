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
//
// The start window is made at once; the twelve others right after it has
// first been painted (or as soon as one of them is asked for), so the user
// sees the program before the windows that are never shown are built.
class Program {
public:
    explicit Program(Services& services, std::function<void()> terminate = {});
    ~Program();

    TfrmAvvio& startWindow() { return *m_start; }
    TfrmLibri& editor();
    // Makes the twelve windows after the start window, once.
    void createOtherWindows();
    // Windows made so far (1 after construction, 13 once all are made).
    int createdWindowCount() const { return int(m_windows.size()); }
    // Object names of all thirteen windows in the order they were created.
    QStringList creationOrder();

private:
    Services& m_services;
    std::vector<std::unique_ptr<QWidget>> m_windows;
    TfrmAvvio* m_start = nullptr;
    TfrmLibri* m_editor = nullptr;
};

} // namespace scaffaro
