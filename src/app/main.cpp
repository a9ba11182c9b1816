#include "app/catalogue_folder.h"
#include "app/command_line.h"
#include "app/desktop_services_ui.h"
#include "app/desktop_setup_ui.h"
#include "app/program_ui.h"
#include "app/start_window.h"
#include "media/cover_store.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace {

// The catalogue folder: the one asked for with --folder, else the default
// one (the program's folder when portable, the documents folder's Scaffaro
// when installed).
QString catalogueFolder(const std::optional<QString>& asked)
{
    const QString defaultFolder = scaffaro::DefaultCatalogueFolder(
        QCoreApplication::applicationDirPath(), scaffaro::UserDocumentsFolder());
    if (!asked)
        return defaultFolder;
    return *asked;
}

} // namespace

int main(int argc, char* argv[])
{
    // A file grown past the process's size limit is refused with EFBIG, which
    // every write reports as a full disk, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << scaffaro::ArgumentText(QByteArray(argv[i]));
    QString folderError;
    const std::optional<QString> askedFolder = scaffaro::TakeFolderOption(arguments, folderError);

    // The command line is read before any window exists: an import runs
    // without a display, so no GUI application is created for it.
    if (!folderError.isEmpty() || scaffaro::WantsCommandLine(arguments)) {
        QCoreApplication app(argc, argv);
        const scaffaro::CommandLineOutput output{stdout, stderr, ::isatty(STDOUT_FILENO) == 1};
        if (!folderError.isEmpty()) {
            std::fprintf(stderr, "scaffaro: %s\n", folderError.toUtf8().constData());
            return 2;
        }
        const QString folder = catalogueFolder(askedFolder);
        if (!scaffaro::CommandLineOnlyTells(arguments)) {
            QString error;
            if (!scaffaro::PrepareCatalogueFolder(folder, error)) {
                std::fprintf(stderr, "scaffaro: %s\n", error.toUtf8().constData());
                return 1;
            }
        }
        return scaffaro::RunCommandLine(arguments, folder, output);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Scaffaro"));
    // Closing the hidden editor or a dialog must not end the program: only the
    // start window's exit and close do.
    QApplication::setQuitOnLastWindowClosed(false);
    scaffaro::SetUpDesktop();
    scaffaro::SetPictureMemoryLimit();

    const QString folder = catalogueFolder(askedFolder);
    QString error;
    if (!scaffaro::PrepareCatalogueFolder(folder, error)) {
        QMessageBox::critical(nullptr, QStringLiteral(" Scaffaro"), error);
        return 1;
    }
    if (askedFolder) {
        const QString defaultFolder = catalogueFolder(std::nullopt);
        if (scaffaro::PrepareCatalogueFolder(defaultFolder, error))
            scaffaro::RememberCatalogue(defaultFolder, folder);
    }

    scaffaro::DesktopServices services(folder);
    scaffaro::Program program(services);
    program.startWindow().setDefaultCatalogueFolder(catalogueFolder(std::nullopt));
    if (askedFolder)
        program.startWindow().showCatalogueName(folder);
    program.startWindow().show();
    // A file handed over by the desktop ("Apri con"): imported as if dropped
    // on the export window's grid. Qt has taken its own options out of argv.
    QStringList files;
    for (int i = 1; i < argc; ++i)
        files << QString::fromLocal8Bit(argv[i]);
    scaffaro::TakeFolderOption(files, error);
    if (!files.isEmpty() && !files.constFirst().startsWith(u'-')) {
        const QString file = files.constFirst();
        QTimer::singleShot(0, &program.startWindow(),
                           [&program, file] { program.startWindow().importFile(file); });
    }
    return QApplication::exec();
}
