/*
 * Tests the catalogue-folder helpers and the window that opens another catalogue. The helpers
 * covered are: taking --folder out of the argument list, choosing the default folder by whether
 * the program folder can be written, creating the covers and attachments subfolders, and keeping a
 * bounded, most-recent-first list of opened catalogues. The window is driven through
 * RecordingServices, whose callbacks click its buttons and record the programs it starts. A final
 * test copies the built program into a fake usr/bin and runs it under a fresh home, checking every
 * entry it leaves there.
 */
#include "app/catalogue_choice_window.h"
#include "app/catalogue_folder.h"
#include "app/start_window.h"
#include "archive/book_archive.h"
#include "support/recording_services.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace scaffaro;

namespace {

// The helper is void so that ASSERT_TRUE can be used. A failed assertion ends only this helper,
// not the calling test.
void makeFolder(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
}

} // namespace

TEST(CatalogueFolder, FolderOptionIsTakenOutOfTheArguments)
{
    // The folder field is the expected normalised path, which may differ from the text given. The
    // error field means that a non-empty message is expected. The left field is what must remain
    // in the list once the option is taken out.
    struct Case {
        QStringList arguments;
        std::optional<QString> folder;
        bool error;
        QStringList left;
    };
    // Covered cases: a path with ".." resolves ("/srv/x/../casa/" gives "/srv/casa/"), the option
    // can appear anywhere, and an empty or missing value is an error, as is a second --folder.
    const Case cases[] = {
        {{}, std::nullopt, false, {}},
        {{"--import", "a.csv"}, std::nullopt, false, {"--import", "a.csv"}},
        {{"--folder", "/srv/parrocchia", "--import", "a.csv"},
         "/srv/parrocchia/",
         false,
         {"--import", "a.csv"}},
        {{"--import", "a.csv", "--folder=/srv/x/../casa/"},
         "/srv/casa/",
         false,
         {"--import", "a.csv"}},
        {{"--folder"}, std::nullopt, true, {}},
        {{"--folder="}, std::nullopt, true, {}},
        {{"--folder", "/a", "--folder", "/b"}, std::nullopt, true, {}},
    };
    for (const Case& c : cases) {
        // TakeFolderOption edits the list in place, so each case works on a copy.
        QStringList arguments = c.arguments;
        QString error;
        const std::optional<QString> folder = TakeFolderOption(arguments, error);
        const std::string what = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(!error.isEmpty(), c.error) << what;
        EXPECT_EQ(folder, c.folder) << what;
        // The remaining arguments are checked only on success; after an error this test does not
        // fix what they should be.
        if (!c.error) {
            EXPECT_EQ(arguments, c.left) << what;
        }
    }
}

TEST(CatalogueFolder, PortableWhereThePortableCopyCanKeepIt)
{
    QTemporaryDir root;
    const QString program = root.filePath(QStringLiteral("programma"));
    const QString documents = root.filePath(QStringLiteral("Documenti"));
    makeFolder(program);
    // Writable: the program's folder, as it always was.
    EXPECT_EQ(DefaultCatalogueFolder(program, documents), program + u'/');

    // Not writable (an installed program): the documents folder's Scaffaro,
    // unless the program's folder already holds an archive. Checked as a user
    // who cannot bypass the folder's rights.
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    ::chmod(QFile::encodeName(program).constData(), 0555);
    // The lambda turns the comparison into a status, 0 on a match, so the result of the check made
    // under RunUnprivileged comes back as a plain number.
    EXPECT_EQ(test::RunUnprivileged([&] {
                  return DefaultCatalogueFolder(program, documents) ==
                                 documents + QStringLiteral("/Scaffaro/")
                             ? 0
                             : 1;
              }),
              0);
    ::chmod(QFile::encodeName(program).constData(), 0755);
    // The program folder is made writable for a moment only to create this empty archive. It is
    // then closed again, so the next check shows that an existing archive keeps the program folder
    // as the default even though it is read-only.
    QFile archive(program + u'/' + QLatin1String(kArchiveFileName));
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    archive.close();
    ::chmod(QFile::encodeName(program).constData(), 0555);
    EXPECT_EQ(test::RunUnprivileged([&] {
                  return DefaultCatalogueFolder(program, documents) == program + u'/' ? 0 : 1;
              }),
              0);
    ::chmod(QFile::encodeName(program).constData(), 0755);
}

TEST(CatalogueFolder, PreparedWithItsCoversAndAttachmentsFolders)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Documenti/Scaffaro/"));
    QString error;
    // The parent "Documenti" does not exist yet, so the call must create the whole path as well as
    // the two subfolders checked next.
    ASSERT_TRUE(PrepareCatalogueFolder(folder, error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("Copertine_Libri")).isDir());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("Documenti_Allegati")).isDir());
    // Again: nothing to do, nothing fails.
    EXPECT_TRUE(PrepareCatalogueFolder(folder, error));

    // A file where the folder should be: an Italian reason, no folder.
    QFile blocker(root.filePath(QStringLiteral("occupato")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Adding '/' to the path of an existing plain file asks for a folder that cannot be made
    // there.
    EXPECT_FALSE(PrepareCatalogueFolder(blocker.fileName() + u'/', error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Impossibile creare"))) << error.toStdString();
}

TEST(CatalogueFolder, OpenedCataloguesMostRecentFirstAndBounded)
{
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("predefinito/"));
    makeFolder(home);
    QStringList folders;
    // Three more folders are remembered than the bound allows, so the three oldest must fall off
    // the list.
    for (int i = 0; i < kOpenedCataloguesKept + 3; ++i) {
        folders << root.filePath(QStringLiteral("catalogo%1/").arg(i));
        makeFolder(folders.last());
        ASSERT_TRUE(RememberCatalogue(home, folders.last()));
    }
    // The default folder is never listed; one opened again moves to the top.
    ASSERT_TRUE(RememberCatalogue(home, home));
    ASSERT_TRUE(RememberCatalogue(home, folders[5]));
    QStringList expected{folders[5]};
    // Builds the expected list: folder 5 first, then the others from the newest down, skipping 5,
    // until the bound is reached. With a bound of 10, say, this gives 5, 12, 11, 10, 9, 8, 7, 6,
    // 4, 3.
    for (int i = kOpenedCataloguesKept + 2; expected.size() < kOpenedCataloguesKept; --i)
        if (i != 5)
            expected << folders[i];
    EXPECT_EQ(OpenedCatalogues(home), expected);

    // A folder that has gone is not offered.
    ASSERT_TRUE(QDir(folders[5]).removeRecursively());
    // The missing folder is dropped without an older, forgotten one filling its place, so the list
    // is one shorter than the bound.
    expected.removeFirst();
    EXPECT_EQ(OpenedCatalogues(home), expected);
}

TEST(CatalogueChoiceWindow, OpensTheChosenCatalogueInAnotherCopy)
{
    test::RecordingServices services;
    QTemporaryDir root;
    // Both paths are put through NormalCatalogueFolder so they match the form in which the code
    // under test stores and starts folders.
    const QString home = NormalCatalogueFolder(root.filePath(QStringLiteral("predefinito")));
    const QString parish = NormalCatalogueFolder(root.filePath(QStringLiteral("parrocchia")));
    makeFolder(home);
    makeFolder(parish);
    ASSERT_TRUE(RememberCatalogue(home, parish));
    // The copy appears to be running on the parish folder, so only the default catalogue may be
    // offered.
    services.setProgramFolder(parish); // this copy has the parish library open

    // Listed: the default catalogue (the open one is not offered); Apri starts it.
    services.onModal = [&](QDialog& window) {
        // The checks run inside the callback given the modal dialog; ASSERT there returns only
        // from the lambda.
        auto* list = window.findChild<QListWidget*>(QStringLiteral("lstCataloghi"));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->text(), QDir::toNativeSeparators(home));
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cmdApri")),
                          Qt::LeftButton);
    };
    OpenCatalogueChoice(services, home, nullptr);
    ASSERT_EQ(services.startedPrograms.size(), 1);
    // Opening another catalogue means starting a program with "--folder" and the folder, not
    // switching this copy.
    EXPECT_EQ(services.startedPrograms[0], QStringList({QStringLiteral("--folder"), home}));

    // Sfoglia: the folder chosen in the dialog; a failed start is told.
    const QString other = root.filePath(QStringLiteral("casa"));
    // The browse answer is queued and the start is set to fail. The folder "casa" is never
    // created.
    services.folderNames.push_back(other);
    services.startFails = true;
    services.onModal = [&](QDialog& window) {
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cmdSfoglia")),
                          Qt::LeftButton);
    };
    OpenCatalogueChoice(services, home, nullptr);
    ASSERT_EQ(services.startedPrograms.size(), 2);
    // The raw browse answer is passed on in normalised form.
    EXPECT_EQ(services.startedPrograms[1],
              QStringList({QStringLiteral("--folder"), NormalCatalogueFolder(other)}));
    // The failure message shows the normalised folder with the platform's native separators.
    EXPECT_EQ(services.lastMessage(),
              QStringLiteral("Impossibile aprire il catalogo della cartella %1.")
                  .arg(QDir::toNativeSeparators(NormalCatalogueFolder(other))));
}

TEST(CatalogueChoiceWindow, OpenedFromTheStartWindow)
{
    test::RecordingServices services;
    TfrmAvvio start(services, [] {});
    auto* link = start.findChild<QWidget*>(QStringLiteral("lnkCataloghi"));
    ASSERT_NE(link, nullptr);
    QTest::mouseClick(link, Qt::LeftButton);
    // The link shows exactly one modal window, the one named "frmCataloghi".
    EXPECT_EQ(services.modalWindows, QList<QString>({QStringLiteral("frmCataloghi")}));
}

// The installed program, run as a user with a new home: the catalogue goes
// to the documents folder's Scaffaro and nothing else appears in the home.
TEST(InstalledProgram, KeepsItsCatalogueInTheDocumentsFolder)
{
    QTemporaryDir root;
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    // Two users share root's tree, so root is opened to everyone (0755) so that a user other than
    // the owner can reach the copied program and the home inside it.
    const QString bin = root.filePath(QStringLiteral("usr/bin"));
    const QString home = root.filePath(QStringLiteral("home/lettore"));
    makeFolder(bin);
    makeFolder(home + QStringLiteral("/.config"));
    const QString program = bin + QStringLiteral("/scaffaro");
    ASSERT_TRUE(QFile::copy(QStringLiteral(SCAFFARO_PROGRAM), program));
    // The desktop's own name for the documents folder.
    QFile dirs(home + QStringLiteral("/.config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // The XDG user-dirs file names "Documenti" as the documents folder. $HOME is expanded from the
    // HOME set for the child.
    dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Documenti\"\n");
    dirs.close();
    QFile csv(root.filePath(QStringLiteral("libri.csv")));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("Titolo;Autore\nIl barone rampante;Italo Calvino\n");
    csv.close();

    // Run as a user who cannot write the program's folder (root drops to nobody).
    const bool root_ = ::geteuid() == 0;
    // Root bypasses permission bits, so a read-only bin would not stop it. As root, the home is
    // instead given to nobody and the program runs as that user through setpriv. Otherwise making
    // bin read-only is enough.
    if (root_) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("chown"),
                                    {QStringLiteral("-R"), QStringLiteral("nobody"),
                                     root.filePath(QStringLiteral("home"))}),
                  0);
    } else {
        ::chmod(QFile::encodeName(bin).constData(), 0555);
    }
    // The child gets only HOME, PATH and ASAN_OPTIONS, with the home as its working folder, so
    // nothing from the test's own environment picks the catalogue. Leak detection is off so that a
    // leak report cannot change the exit code.
    const auto run = [&](const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home);
        if (root_)
            process.start(QStringLiteral("setpriv"),
                          QStringList{QStringLiteral("--reuid=nobody"),
                                      QStringLiteral("--regid=nogroup"),
                                      QStringLiteral("--clear-groups"), program} +
                              arguments);
        else
            process.start(program, arguments);
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void and this
        // lambda returns the exit code and standard output.
        EXPECT_TRUE(process.waitForFinished(60000));
        return std::make_pair(process.exitCode(),
                              QString::fromUtf8(process.readAllStandardOutput()));
    };

    const auto [versionStatus, version] = run({QStringLiteral("--version")});
    EXPECT_EQ(versionStatus, 0);
    EXPECT_TRUE(version.startsWith(QStringLiteral("Scaffaro "))) << version.toStdString();
    // --version must leave the home untouched, without even creating the documents folder.
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/Documenti")))
        << "--version made a folder";

    EXPECT_EQ(run({QStringLiteral("--import"), csv.fileName()}).first, 0);
    const QString catalogue = home + QStringLiteral("/Documenti/Scaffaro/");
    EXPECT_TRUE(QFileInfo(catalogue + QLatin1String(kArchiveFileName)).isFile());
    EXPECT_TRUE(QFileInfo(catalogue + QStringLiteral("Copertine_Libri")).isDir());
    EXPECT_TRUE(QFileInfo(catalogue + QStringLiteral("Documenti_Allegati")).isDir());
    // With no --folder the import goes to Documenti/Scaffaro, and nothing is written next to the
    // program.
    EXPECT_FALSE(QFileInfo::exists(bin + u'/' + QLatin1String(kArchiveFileName)));

    // Another catalogue, named on the command line.
    const QString other = home + QStringLiteral("/Parrocchia");
    // The --folder target does not exist beforehand; the import creates it with its archive.
    EXPECT_EQ(
        run({QStringLiteral("--folder"), other, QStringLiteral("--import"), csv.fileName()}).first,
        0);
    EXPECT_TRUE(QFileInfo(other + u'/' + QLatin1String(kArchiveFileName)).isFile());

    // Nothing else in the home: no settings, no caches.
    QStringList found;
    // Lists every entry, hidden ones included, at every depth. mid() strips the home path and its
    // slash, and the list is sorted for a stable comparison.
    QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next().mid(home.size() + 1);
    found.sort();
    EXPECT_EQ(
        found,
        QStringList({QStringLiteral(".config"), QStringLiteral(".config/user-dirs.dirs"),
                     QStringLiteral("Documenti"), QStringLiteral("Documenti/Scaffaro"),
                     QStringLiteral("Documenti/Scaffaro/Archivio_Libri.pro"),
                     QStringLiteral("Documenti/Scaffaro/Copertine_Libri"),
                     QStringLiteral("Documenti/Scaffaro/Documenti_Allegati"),
                     QStringLiteral("Documenti/Scaffaro/UltimaImportazione.txt"),
                     QStringLiteral("Parrocchia"), QStringLiteral("Parrocchia/Archivio_Libri.pro"),
                     QStringLiteral("Parrocchia/Copertine_Libri"),
                     QStringLiteral("Parrocchia/Documenti_Allegati"),
                     QStringLiteral("Parrocchia/UltimaImportazione.txt")}));
    ::chmod(QFile::encodeName(bin).constData(), 0755);
}
