#include "app/desktop_services_ui.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace scaffaro;

TEST(MessageBoxText, EachPairOfLineEndsIsOneBreak)
{
    struct Case {
        const char* stored;
        const char* shown;
    };
    const Case cases[] = {
        {"Uno.\n\r\n\rDue.", "Uno.\n\nDue."},
        {"Uno.\r\n\r\nDue.", "Uno.\n\nDue."},
        {"Uno.\r\nDue.", "Uno.\nDue."},
        {"Uno.\n\rDue.", "Uno.\nDue."},
        {"Uno.\n\nDue.", "Uno.\n\nDue."},
        {"Uno.\r\rDue.", "Uno.\n\nDue."},
        {"Uno.\n\r\rDue.", "Uno.\n\nDue."},
        {"\r\nUno.\n", "\nUno.\n"},
        {"Nessuna interruzione.", "Nessuna interruzione."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageBoxText(QString::fromLatin1(c.stored)), QString::fromLatin1(c.shown))
            << QByteArray(c.stored).toPercentEncoding().constData();
}

// The real program's services in a session of their own, whose $HOME is a
// fresh empty folder: every dialog comes up (in Italian) and the folder is
// still empty afterwards.
TEST(DesktopSession, EveryDialogSpeaksItalianAndTheUsersProfileStaysUntouched)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString folder = dir.filePath(QStringLiteral("programma"));
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(QDir().mkpath(folder));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    // Without these Qt and the libraries below it fall back on $HOME.
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // An Italian desktop: Qt takes the file list's dates and sizes from it.
    environment.remove(QStringLiteral("LC_ALL"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("it_IT.UTF-8"));
    QProcess session;
    session.setProcessEnvironment(environment);
    session.setProcessChannelMode(QProcess::MergedChannels);
    session.start(QStringLiteral(SCAFFARO_DIALOG_SESSION), {folder});
    ASSERT_TRUE(session.waitForFinished(60000));
    const QString out = QString::fromUtf8(session.readAll());
    EXPECT_EQ(session.exitCode(), 0) << out.toStdString();

    QStringList written;
    QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        written << it.next();
    EXPECT_EQ(written, QStringList()) << out.toStdString();

    // Qt's own texts come from its Italian translation.
    EXPECT_TRUE(out.contains(QStringLiteral("file dialog: Cerca in:"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("esiste già"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("print dialog: Stampa"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("saved as: ") + folder + QStringLiteral("/Foto.jpg")))
        << out.toStdString();
    // Every text of the print dialog (each tab), of its printer's properties
    // and of the file dialog's list is Italian: none of Qt's English words
    // that its own catalogue leaves untranslated, nor any other of these.
    const char* const english[] = {
        "Pages",     "Double Sided",  "Off",      "Long side", "Short side", "Advanced",
        "Folder",    "Drive",         "Options",  "Copies",    "Print",      "Cancel",
        "Color",     "Grayscale",     "Preview",  "Printer",   "Properties", "Paper",
        "Margins",   "Orientation",   "Portrait", "Landscape", "Name",       "Size",
        "Type",      "Date Modified", "Look in",  "File name", "Open",       "Save",
        "conflicts", "Specify",       "Collate",  "Reverse",   "Job",        "Page",
        "bytes"};
    int dialogsRead = 0;
    for (const QString& line : out.split(u'\n')) {
        if (!line.contains(QStringLiteral(" texts: ")))
            continue;
        ++dialogsRead;
        for (const char* word : english) {
            const QRegularExpression whole(QStringLiteral("\\b%1\\b").arg(QLatin1String(word)));
            EXPECT_FALSE(whole.match(line).hasMatch()) << word << " in " << line.toStdString();
        }
    }
    EXPECT_GE(dialogsRead, 4) << out.toStdString();
    for (const char* italian :
         {"Stampa fronte-retro", "Rilegatura sul lato lungo", "Avanzate", "Cartella|", "Pagine|"})
        EXPECT_TRUE(out.contains(QString::fromUtf8(italian))) << italian << out.toStdString();

    // A message joined by LF CR LF CR shows one empty line; the buttons are Italian.
    EXPECT_TRUE(
        out.contains(QStringLiteral("message: Prima frase.\n\nSeconda frase. [OK|Annulla]")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("message: Prima frase.\n\nSeconda frase. [Sì|No]")))
        << out.toStdString();
}
