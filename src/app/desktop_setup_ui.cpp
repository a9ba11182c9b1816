#include "app/desktop_setup_ui.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

namespace scaffaro {

namespace {

bool installQtTranslation()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_it"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    if (!QCoreApplication::installTranslator(translator))
        return false;
    // The words Qt's catalogue leaves in English in the print and file
    // dialogs; installed last, so asked first.
    auto* extra = new QTranslator(QCoreApplication::instance());
    if (!extra->load(QStringLiteral(":/translations/qt_extra_it.qm"))) {
        delete extra;
        return false;
    }
    return QCoreApplication::installTranslator(extra);
}

// Qt's file dialog saves its state (folder history, column widths) into the
// user-scope settings file QtProject.conf in ~/.config whenever it closes; the
// program keeps nothing outside its own folder. The user scope is pointed at
// a folder that cannot exist (below a device file), so Qt finds no settings
// there and every save is refused before anything is written.
void keepSettingsOutOfProfile()
{
    const QString nowhere = QStringLiteral("/dev/null");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
}

} // namespace

bool SetUpDesktop()
{
    keepSettingsOutOfProfile();
    return installQtTranslation();
}

} // namespace scaffaro
