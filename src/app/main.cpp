#include "app/desktop_services_ui.h"
#include "app/desktop_setup_ui.h"
#include "app/program_ui.h"
#include "app/start_window.h"
#include "media/cover_store.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Scaffaro"));
    // Closing the hidden editor or a dialog must not end the program: only the
    // start window's exit and close do.
    QApplication::setQuitOnLastWindowClosed(false);
    scaffaro::SetUpDesktop();
    scaffaro::SetPictureMemoryLimit();

    scaffaro::DesktopServices services;
    scaffaro::Program program(services);
    program.startWindow().show();
    return QApplication::exec();
}
