/*
 * Decides where a catalogue lives, keeps folder paths in one normal form, makes a catalogue folder
 * ready, takes the --folder option out of the command line and keeps the list of catalogues opened
 * before. Every folder that is compared or stored passes through NormalCatalogueFolder first, so
 * OpenedCatalogues, RememberCatalogue and TakeFolderOption agree on one spelling of each folder.
 * The list is a UTF-8 text file, one folder per line, in the default catalogue folder, read and
 * written through the program-file helpers.
 */
#include "app/catalogue_folder.h"

#include "archive/book_archive.h"
#include "common/program_files.h"
#include "media/attachments.h"
#include "media/cover_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace scaffaro {

namespace {

bool isWritableFolder(const QString& dir)
{
    // access needs both write and search permission: a folder that can be written but not entered
    // counts as not writable.
    return ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0;
}

} // namespace

QString NormalCatalogueFolder(const QString& folder)
{
    // Example: "docs/../lib" with /home/u as working folder gives "/home/u/docs/../lib", cleaned
    // to "/home/u/lib", then "/home/u/lib/"; the root "/" already ends with '/' and gets none
    // added.
    QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    if (!clean.endsWith(u'/'))
        clean += u'/';
    return clean;
}

QString DefaultCatalogueFolder(const QString& programDir, const QString& documentsDir)
{
    // An archive already there keeps the catalogue in the program folder even when that folder can
    // no longer be written.
    if (QFileInfo::exists(programDir + u'/' + QLatin1String(kArchiveFileName)) ||
        isWritableFolder(programDir))
        return NormalCatalogueFolder(programDir);
    return NormalCatalogueFolder(documentsDir + QStringLiteral("/Scaffaro"));
}

QString UserDocumentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

bool PrepareCatalogueFolder(const QString& folder, QString& error)
{
    QDir dir(folder);
    // mkpath makes the folder and any missing parents, and also succeeds when the folder already
    // exists.
    if (!dir.mkpath(QStringLiteral("."))) {
        error = QStringLiteral("Impossibile creare la cartella del catalogo %1.")
                    .arg(QDir::toNativeSeparators(folder));
        return false;
    }
    // Made only where nothing stands under the name: a link or a file there is
    // left as it is, and the program's own checks refuse it when it is used.
    // Beneath the folder, never through a link: a link or a file under either
    // name is left as it is, and refused when it is used.
    const QString root = NormalCatalogueFolder(folder);
    // MakeProgramFolder takes the root and the part of the path below it, so each sub-folder's
    // name is cut off after the root's length.
    for (const QString& sub : {CoverFolder(root), AttachmentFolder(root)}) {
        if (MakeProgramFolder(root, sub.mid(root.size())) == FileFailure::Failed) {
            error = QStringLiteral("Impossibile creare la cartella %1.")
                        .arg(QDir::toNativeSeparators(sub));
            return false;
        }
    }
    return true;
}

std::optional<QString> TakeFolderOption(QStringList& arguments, QString& error)
{
    error.clear();
    std::optional<QString> folder;
    // Matched arguments are removed in place, so i moves on only past arguments that are kept.
    for (qsizetype i = 0; i < arguments.size();) {
        const QString& a = arguments[i];
        QString value;
        if (a == QLatin1String("--folder")) {
            // The next argument is taken as the folder whatever it holds: "--folder --import"
            // gives a folder named "--import".
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                error = QStringLiteral("dopo --folder va indicata la cartella del catalogo.");
                return std::nullopt;
            }
            value = arguments[i + 1];
            arguments.remove(i, 2);
        } else if (a.startsWith(QLatin1String("--folder="))) {
            // 9 is the length of "--folder=".
            value = a.mid(9);
            arguments.remove(i);
            if (value.isEmpty()) {
                error = QStringLiteral("dopo --folder va indicata la cartella del catalogo.");
                return std::nullopt;
            }
        } else {
            ++i;
            continue;
        }
        // A second occurrence in either form is an error, e.g. "--folder a --folder=b".
        if (folder) {
            error = QStringLiteral("--folder si può indicare una volta sola.");
            return std::nullopt;
        }
        folder = NormalCatalogueFolder(value);
    }
    // No option at all gives nullopt with an empty error; callers tell this from a failure by the
    // error.
    return folder;
}

QStringList OpenedCatalogues(const QString& defaultFolder)
{
    QFile file;
    if (OpenProgramFile(file, defaultFolder, QLatin1String(kOpenedCataloguesFileName)) !=
        OpenOutcome::Opened)
        return {};
    // A short list of folders: anything longer is not ours.
    const QByteArray bytes = file.read(64 * 1024);
    QStringList folders;
    for (const QString& line : QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts)) {
        const QString folder = line.trimmed();
        // Kept in file order: only absolute paths of existing directories, each once, and no more
        // than kOpenedCataloguesKept of them.
        if (folder.startsWith(u'/') && QFileInfo(folder).isDir() &&
            !folders.contains(NormalCatalogueFolder(folder)) &&
            folders.size() < kOpenedCataloguesKept)
            folders << NormalCatalogueFolder(folder);
    }
    return folders;
}

bool RememberCatalogue(const QString& defaultFolder, const QString& folder)
{
    const QString normal = NormalCatalogueFolder(folder);
    // Nothing is written for the default folder, and that counts as success.
    if (normal == NormalCatalogueFolder(defaultFolder))
        return true;
    QStringList folders = OpenedCatalogues(defaultFolder);
    // Removing before prepending moves a known folder to the front instead of listing it twice:
    // remembering A in [B, A] gives [A, B].
    folders.removeAll(normal);
    folders.prepend(normal);
    while (folders.size() > kOpenedCataloguesKept)
        folders.removeLast();
    // The final newline is dropped again on reading, as empty parts are skipped.
    const QByteArray bytes = (folders.join(u'\n') + u'\n').toUtf8();
    // True only when every byte was written and the program-file write reported no failure.
    return WriteProgramFile(defaultFolder, QLatin1String(kOpenedCataloguesFileName),
                            [&](QFileDevice& out) { return out.write(bytes) == bytes.size(); }) ==
           FileFailure::None;
}

} // namespace scaffaro
