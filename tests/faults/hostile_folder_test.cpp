// The Program folder as someone else may have left it (a catalogue copied
// from a stick, unpacked from a zip): at every name the program writes or
// reads, a link to a file or a folder elsewhere, a dangling link, a FIFO, a
// folder or a second name (hard link) of a file elsewhere. Nothing outside
// the folder may change, a read never waits, and what is no file of the
// program's is refused with the archive's message.
#include "archive/book_archive.h"
#include "card/card.h"
#include "catalogue/archive_grid.h"
#include "catalogue/catalogue_writer.h"
#include "editor/card_commands.h"
#include "editor/editor_window.h"
#include "faults/fault_support.h"
#include "media/attachments.h"
#include "media/cover_store.h"
#include "media/slideshow.h"
#include "support/recording_services.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace scaffaro;

namespace {

void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

void writeOneCardArchive(const QString& folder)
{
    BookArchive archive(folder + kArchiveFileName);
    archive.OpenArchive();
    BookRecord record;
    record.setField(Titolo, QStringLiteral("Il nome della rosa"));
    record.setField(Autore, QStringLiteral("Umberto Eco"));
    archive.AppendRecord(record);
    archive.CloseArchive();
}

bool makeFifo(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

bool isFifo(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

struct stat lstatOf(const QString& path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

// Every name below `root` with its kind, inode and bytes: what must not
// change outside the Program folder.
QStringList snapshot(const QString& root)
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const struct stat info = lstatOf(path);
        lines << QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(path)
                     .arg(info.st_mode, 0, 8)
                     .arg(info.st_ino)
                     .arg(info.st_size)
                     .arg(QString::fromLatin1(test::ReadFileBytes(path).toHex()));
    }
    lines.sort();
    return lines;
}

// What stands at the name instead of the program's file or folder.
enum class Thing { LinkToFile, LinkToFolder, DanglingLink, Fifo, Folder, HardLink };
const Thing kThings[] = {Thing::LinkToFile, Thing::LinkToFolder, Thing::DanglingLink,
                         Thing::Fifo,       Thing::Folder,       Thing::HardLink};
const char* nameOf(Thing thing)
{
    switch (thing) {
    case Thing::LinkToFile:
        return "link to a file elsewhere";
    case Thing::LinkToFolder:
        return "link to a folder elsewhere";
    case Thing::DanglingLink:
        return "dangling link";
    case Thing::Fifo:
        return "FIFO";
    case Thing::Folder:
        return "folder";
    case Thing::HardLink:
        return "hard link to a file elsewhere";
    }
    return "";
}

// The outside of the Program folder: a file and a folder of the user's.
struct Elsewhere {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("bersaglio.txt"));
    QString folder = dir.filePath(QStringLiteral("cartella"));
    Elsewhere()
    {
        writeAll(file, "file di un altro\n");
        writeAll(folder + QStringLiteral("/dentro.txt"), "dentro");
    }
};

bool place(Thing thing, const QString& at, const Elsewhere& elsewhere)
{
    QDir().mkpath(QFileInfo(at).absolutePath());
    const QByteArray name = QFile::encodeName(at);
    switch (thing) {
    case Thing::LinkToFile:
        return ::symlink(QFile::encodeName(elsewhere.file).constData(), name.constData()) == 0;
    case Thing::LinkToFolder:
        return ::symlink(QFile::encodeName(elsewhere.folder).constData(), name.constData()) == 0;
    case Thing::DanglingLink:
        return ::symlink(
                   QFile::encodeName(elsewhere.dir.filePath(QStringLiteral("nuovo"))).constData(),
                   name.constData()) == 0;
    case Thing::Fifo:
        return ::mkfifo(name.constData(), 0644) == 0;
    case Thing::Folder:
        return QDir().mkpath(at);
    case Thing::HardLink:
        return ::link(QFile::encodeName(elsewhere.file).constData(), name.constData()) == 0;
    }
    return false;
}

enum class Result { Done, Refused, Other };
const char* nameOf(Result result)
{
    return result == Result::Done ? "done" : result == Result::Refused ? "refused" : "other";
}

void fillCard(Card& card, int position)
{
    card.setText(Titolo, QStringLiteral("Il nome della rosa"));
    card.setText(Autore, QStringLiteral("Umberto Eco"));
    card.setPosition(position);
    QImage photo(60, 80, QImage::Format_RGB32);
    photo.fill(Qt::darkRed);
    card.setCover(photo);
}

Result saved(const SaveResult& result)
{
    if (result.outcome == SaveOutcome::ArchiveFailure)
        return result.failure == ArchiveFailure::Unusable ? Result::Refused : Result::Other;
    if (result.coverFailure == FileFailure::Unusable)
        return Result::Refused;
    return result.coverSaved ? Result::Done : Result::Other;
}

Result copied(AttachOutcome outcome)
{
    return outcome == AttachOutcome::Copied     ? Result::Done
           : outcome == AttachOutcome::Unusable ? Result::Refused
                                                : Result::Other;
}

Result exported(const QString& folder)
{
    ArchiveGrid grid;
    FillArchiveGrid(grid, folder + kArchiveFileName);
    FileFailure failure = FileFailure::None;
    WriteCatalogueFile(grid, folder + kCatalogueFileName, nullptr, &failure);
    return failure == FileFailure::None       ? Result::Done
           : failure == FileFailure::Unusable ? Result::Refused
                                              : Result::Other;
}

// A name the program writes or reads in the Program folder, how it writes
// there and how it reads.
struct Name {
    const char* what;
    QString relative;
    bool archiveFirst; // a one-card archive is there before the thing is placed
    Result (*write)(const QString& folder, const QString& chosen);
    // True when what the program read there is what it should be.
    bool (*read)(const QString& folder);
    // The program replaces a second name (it is no folder, and no archive).
    bool replacesHardLink;
    // The name is a folder of the program's: a folder there is what it should be.
    bool isFolder;
};

bool showsFirstCardWithPlaceholder(const QString& folder)
{
    Card card;
    return ShowFirstCard(card, folder) == MoveOutcome::Shown && card.position() == 1 &&
           card.cover() == PlaceholderCover() && !ReadSlideshowCover(folder, "1");
}

const Name kNames[] = {
    {"archive", kArchiveFileName, false,
     [](const QString& folder, const QString&) {
         Card card;
         fillCard(card, 0);
         return saved(SaveCard(card, folder));
     },
     [](const QString& folder) {
         Card card;
         ArchiveFailure failure = ArchiveFailure::ReadWrite;
         return ShowFirstCard(card, folder, &failure) == MoveOutcome::ArchiveFailure &&
                failure == ArchiveFailure::Unusable;
     },
     false, false},
    {"journal of an overwrite", QStringLiteral("Archivio_Libri.pro.journal"), true,
     [](const QString& folder, const QString&) {
         Card card;
         fillCard(card, 1);
         return saved(SaveCard(card, folder));
     },
     showsFirstCardWithPlaceholder, true, false},
    {"journal of an append", QStringLiteral("Archivio_Libri.pro.journal"), true,
     [](const QString& folder, const QString&) {
         Card card;
         fillCard(card, 0);
         return saved(SaveCard(card, folder));
     },
     showsFirstCardWithPlaceholder, true, false},
    {"cover", QStringLiteral("Copertine_Libri/Foto_1.jpg"), true,
     [](const QString& folder, const QString&) {
         Card card;
         fillCard(card, 1);
         return saved(SaveCard(card, folder));
     },
     showsFirstCardWithPlaceholder, true, false},
    {"attachment", QStringLiteral("Documenti_Allegati/libro.pdf"), true,
     [](const QString& folder, const QString& chosen) {
         return copied(CopyIntoAttachments(folder, chosen, [] { return true; }));
     },
     [](const QString& folder) {
         // Something other than a file there is never handed to the desktop.
         QFile copy;
         const bool regular =
             OpenProgramFile(copy, folder, QStringLiteral("Documenti_Allegati/libro.pdf")) ==
             OpenOutcome::Opened;
         return regular == AttachmentOpenCommand(folder, QStringLiteral("libro.pdf")).has_value();
     },
     true, false},
    {"export", kCatalogueFileName, true,
     [](const QString& folder, const QString&) { return exported(folder); }, nullptr, true, false},
    {"cover folder", QStringLiteral("Copertine_Libri"), true,
     [](const QString& folder, const QString&) {
         Card card;
         fillCard(card, 1);
         return saved(SaveCard(card, folder));
     },
     showsFirstCardWithPlaceholder, false, true},
    {"attachment folder", QStringLiteral("Documenti_Allegati"), true,
     [](const QString& folder, const QString& chosen) {
         return copied(CopyIntoAttachments(folder, chosen, [] { return true; }));
     },
     [](const QString& folder) {
         const bool realFolder =
             S_ISDIR(lstatOf(folder + QStringLiteral("Documenti_Allegati")).st_mode);
         return AttachmentOpenCommand(folder, QStringLiteral("dentro.txt")).has_value() ==
                realFolder;
     },
     false, true},
};

// Every name against every thing, in this process; the number of cases that
// went wrong, each told on stderr.
int tryEveryName()
{
    int wrong = 0;
    const auto check = [&wrong](bool ok, const std::string& what) {
        if (!ok) {
            std::fprintf(stderr, "wrong: %s\n", what.c_str());
            ++wrong;
        }
    };
    for (const Name& name : kNames) {
        for (const Thing thing : kThings) {
            const std::string what = std::string(name.what) + " / " + nameOf(thing);
            test::RecordingServices services;
            const QString folder = services.programFolder();
            const Elsewhere elsewhere;
            const QString chosen = services.path(QStringLiteral("scelto/libro.pdf"));
            writeAll(chosen, "%PDF scelto");
            if (name.archiveFirst)
                writeOneCardArchive(folder);
            const QString at = folder + name.relative;
            if (!place(thing, at, elsewhere)) {
                check(false, what + ": cannot be placed");
                continue;
            }
            const QStringList before = snapshot(elsewhere.dir.path());

            if (name.read)
                check(name.read(folder), what + ": read");
            const bool accepted = name.isFolder ? thing == Thing::Folder
                                                : thing == Thing::HardLink && name.replacesHardLink;
            const Result result = name.write(folder, chosen);
            const Result expected = accepted ? Result::Done : Result::Refused;
            check(result == expected,
                  what + ": write " + nameOf(result) + ", expected " + nameOf(expected));
            check(snapshot(elsewhere.dir.path()) == before, what + ": changed a file elsewhere");
            // What was there stays, unless it was a second name of a file
            // elsewhere: that one is replaced by a file of one name.
            const struct stat now = lstatOf(at);
            if (thing == Thing::HardLink && accepted)
                // (A journal's name is gone once the save is done.)
                check(now.st_nlink <= 1, what + ": not replaced");
            else if (thing == Thing::Fifo)
                check(S_ISFIFO(now.st_mode), what + ": FIFO gone");
            else if (thing == Thing::Folder)
                check(S_ISDIR(now.st_mode), what + ": folder gone");
            else if (thing != Thing::HardLink)
                check(S_ISLNK(now.st_mode), what + ": link gone");
        }
    }
    return wrong;
}

// Temporary files: a leftover of the program's own pattern, whatever it is,
// goes at the next write into its folder, and never takes a file elsewhere
// with it; a folder of that name stays.
int tryEveryLeftover()
{
    int wrong = 0;
    for (const Thing thing : kThings) {
        test::RecordingServices services;
        const QString folder = services.programFolder();
        const Elsewhere elsewhere;
        writeOneCardArchive(folder);
        const QString leftover = folder + QStringLiteral(".scaffaro_k1c2.tmp");
        place(thing, leftover, elsewhere);
        const QStringList before = snapshot(elsewhere.dir.path());
        const bool ok = exported(folder) == Result::Done &&
                        snapshot(elsewhere.dir.path()) == before &&
                        QFileInfo(leftover).isDir() == (thing == Thing::Folder) &&
                        (thing == Thing::Folder || !QFileInfo(leftover).isSymLink()) &&
                        (thing == Thing::Folder || !QFileInfo::exists(leftover));
        if (!ok) {
            std::fprintf(stderr, "wrong: temporary file / %s\n", nameOf(thing));
            ++wrong;
        }
    }
    return wrong;
}

// Makes openat2 answer ENOSYS in this process, as on a kernel before 5.6.
bool withoutOpenat2()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return false;
    return ::syscall(SYS_openat2, AT_FDCWD, ".", nullptr, 0) == -1 && errno == ENOSYS;
}

} // namespace

// Each run is a child that is ended should anything wait on a FIFO; the
// second one on a kernel without openat2, where the names are walked one by
// one.
TEST(HostileProgramFolder, NothingElsewhereChangesAndWhatIsNoFileOfTheProgramIsRefused)
{
    for (const bool walk : {false, true}) {
        SCOPED_TRACE(walk ? "component by component" : "openat2");
        const int code = test::RunWithTimeLimit(120, [walk] {
            if (walk && !withoutOpenat2())
                return 250;
            return std::min(tryEveryName() + tryEveryLeftover(), 249);
        });
        EXPECT_EQ(code, 0) << "cases gone wrong (listed above)";
    }
}

// The Program folder itself may be reached through a link: a catalogue kept
// on a stick and linked from the home folder works as any other.
TEST(HostileProgramFolder, TheProgramFolderItselfMayBeALink)
{
    QTemporaryDir home;
    const QString stick = home.filePath(QStringLiteral("chiavetta/Catalogo"));
    ASSERT_TRUE(QDir().mkpath(stick));
    const QString linked = home.filePath(QStringLiteral("Catalogo"));
    ASSERT_TRUE(QFile::link(stick, linked));
    const QString folder = linked + u'/';
    writeOneCardArchive(folder);
    Card card;
    fillCard(card, 1);
    const SaveResult result = SaveCard(card, folder);
    EXPECT_EQ(result.outcome, SaveOutcome::Overwritten);
    EXPECT_TRUE(result.coverSaved);
    EXPECT_EQ(exported(folder), Result::Done);
    const QString chosen = home.filePath(QStringLiteral("x.pdf"));
    writeAll(chosen, "%PDF");
    EXPECT_EQ(CopyIntoAttachments(folder, chosen, [] { return true; }), AttachOutcome::Copied);
    EXPECT_TRUE(QFileInfo(stick + QStringLiteral("/Copertine_Libri/Foto_1.jpg")).isFile());
    EXPECT_TRUE(QFileInfo(stick + u'/' + kCatalogueFileName).isFile());
    EXPECT_TRUE(QFileInfo(stick + QStringLiteral("/Documenti_Allegati/x.pdf")).isFile());
}

// Each step runs in a child that is ended if it hangs: opening a FIFO for
// reading waits for a writer that never comes.
TEST(SpecialFiles, AFifoInPlaceOfACoverOrAChosenFileNeverBlocks)
{
    test::RecordingServices services;
    const QString folder = services.programFolder();
    writeOneCardArchive(folder);
    const QString cover = CoverPhotoPath(folder, QStringLiteral("1"));
    ASSERT_TRUE(makeFifo(cover));
    const QString chosen = services.path(QStringLiteral("scelto/libro.pdf"));
    ASSERT_TRUE(makeFifo(chosen));

    // The editor shows the card with the placeholder.
    EXPECT_EQ(test::RunWithTimeLimit(20,
                                     [&] {
                                         TfrmLibri editor(services);
                                         editor.show();
                                         editor.cmdPrimoClick();
                                         CHILD_CHECK(editor.card().position() == 1);
                                         CHILD_CHECK(editor.card().cover() == PlaceholderCover());
                                         return 0;
                                     }),
              0);
    // The slideshow shows its start picture.
    EXPECT_EQ(test::RunWithTimeLimit(20,
                                     [&] {
                                         CHILD_CHECK(!ReadSlideshowCover(folder, "1"));
                                         return 0;
                                     }),
              0);
    // A FIFO chosen with "Carica foto" gives the placeholder.
    EXPECT_EQ(test::RunWithTimeLimit(20,
                                     [&] {
                                         Card card;
                                         card.setCover(QImage(5, 5, QImage::Format_RGB32));
                                         LoadPictureFile(card, chosen);
                                         CHILD_CHECK(card.cover() == PlaceholderCover());
                                         return 0;
                                     }),
              0);
    // A FIFO chosen as an attachment is not copied.
    EXPECT_EQ(test::RunWithTimeLimit(20,
                                     [&] {
                                         const AttachOutcome outcome = CopyIntoAttachments(
                                             folder, chosen, [] { return true; });
                                         CHILD_CHECK(outcome == AttachOutcome::Failed);
                                         return 0;
                                     }),
              0);
    EXPECT_FALSE(QFileInfo::exists(AttachmentFolder(folder) + QStringLiteral("/libro.pdf")));
    EXPECT_TRUE(isFifo(cover));
}
