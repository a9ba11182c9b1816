#include "app/command_line.h"
#include "app/desktop_services_ui.h"
#include "app/desktop_setup_ui.h"
#include "app/program_ui.h"
#include "app/start_window.h"
#include "media/cover_store.h"

#include <QApplication>
#include <QCoreApplication>

#include <csignal>
#include <unistd.h>

int main(int argc, char* argv[])
{
    // A file grown past the process's size limit is refused with EFBIG, which
    // every write reports as a full disk, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);

    // The command line is read before any window exists: an import runs
    // without a display, so no GUI application is created for it.
    {
        QStringList arguments;
        for (int i = 1; i < argc; ++i)
            arguments << scaffaro::ArgumentText(QByteArray(argv[i]));
        if (scaffaro::WantsCommandLine(arguments)) {
            QCoreApplication app(argc, argv);
            const scaffaro::CommandLineOutput output{stdout, stderr, ::isatty(STDOUT_FILENO) == 1};
            return scaffaro::RunCommandLine(arguments,
                                            QCoreApplication::applicationDirPath() + u'/', output);
        }
    }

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
