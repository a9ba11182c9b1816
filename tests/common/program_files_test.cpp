// Whole-file writes and regular-file reads in a folder others may have
// filled: links, FIFOs, folders and read-only files where files are expected.
#include "common/program_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace scaffaro;

namespace {

// Returns "<missing>" when the file cannot be opened, so a missing file never compares equal to an
// empty one.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A failed ASSERT here only returns from this helper; the calling test carries on after it.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Reports success only when every byte of text was written; if error is given, it receives
// WriteWholeFile's failure text.
bool writeText(const QString& path, const QByteArray& text, QString* error = nullptr)
{
    return WriteWholeFile(
        path, [&](QFileDevice& file) { return file.write(text) == text.size(); }, error);
}

// Uses lstat, so for a link the mode is the link's own, not its target's. If the call fails, the
// zero-initialised mode is returned.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode;
}

// Each test gets a fresh temporary directory holding programma, where files are written, and
// altrove, which stands outside it. target is programma/file.dat.
struct ProgramFiles : ::testing::Test {
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("programma"));
    QString elsewhere = dir.filePath(QStringLiteral("altrove"));
    QString target = folder + QStringLiteral("/file.dat");

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
    }
    // Nothing but the target is left in the folder.
    QStringList leftovers() const
    {
        // Hidden and system entries are listed too, so a dot-prefixed temporary left behind by a
        // write is counted.
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                   QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral("file.dat"));
        return names;
    }
};

} // namespace

TEST_F(ProgramFiles, WriteReplacesALinkAndNeverWritesThroughIt)
{
    const QString outside = elsewhere + QStringLiteral("/foto.jpg");
    writeAll(outside, "originale");
    const QString dangling = elsewhere + QStringLiteral("/nuovo.jpg");
    // Runs once for a link to an existing file and once for a dangling link. Each time the write
    // must replace the link itself with a regular file, while the pointed-to place stays unchanged
    // or still absent.
    for (const QString& pointsAt : {outside, dangling}) {
        SCOPED_TRACE(pointsAt.toStdString());
        QFile::remove(target);
        ASSERT_TRUE(QFile::link(pointsAt, target));
        EXPECT_TRUE(writeText(target, "nuovo contenuto"));
        EXPECT_FALSE(QFileInfo(target).isSymLink());
        EXPECT_EQ(readAll(target), "nuovo contenuto");
    }
    EXPECT_EQ(readAll(outside), "originale");
    EXPECT_FALSE(QFileInfo::exists(dangling));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
}

TEST_F(ProgramFiles, WriteReplacesAFileWholeKeepingItsPermissions)
{
    writeAll(target, "vecchio");
    // The file's mode is set to 0640 before the write and checked after it, so the replacing file
    // must carry the replaced file's mode.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    EXPECT_TRUE(writeText(target, "nuovo"));
    EXPECT_EQ(readAll(target), "nuovo");
    EXPECT_EQ(modeOf(target) & 0777, 0640u);

    // A new file gets the usual permissions of a new file.
    const mode_t mask = ::umask(022);
    // With umask 022, a newly created file is expected at 0644, which is 0666 with group and other
    // write cleared. The earlier umask is restored afterwards.
    QFile::remove(target);
    EXPECT_TRUE(writeText(target, "nuovo"));
    EXPECT_EQ(modeOf(target) & 0777, 0644u);
    ::umask(mask);
}

TEST_F(ProgramFiles, FailedWriteLeavesTheEarlierFileAndNoTemporary)
{
    writeAll(target, "vecchio");
    QString error;
    // The callback writes part of the data and then returns false. The call must fail, the old
    // content must remain, and no temporary may be left in the folder.
    EXPECT_FALSE(WriteWholeFile(
        target,
        [](QFileDevice& file) {
            file.write("mezzo");
            return false;
        },
        &error));
    EXPECT_EQ(readAll(target), "vecchio");
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();

    // A folder in the way stays a folder.
    ASSERT_TRUE(QFile::remove(target));
    // target is now a directory. The write must fail with a message and must neither remove nor
    // replace the directory.
    ASSERT_TRUE(QDir().mkpath(target));
    EXPECT_FALSE(writeText(target, "nuovo", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
}

TEST_F(ProgramFiles, OnlyRegularFilesAreOpenedForReading)
{
    const QString outside = elsewhere + QStringLiteral("/dati.txt");
    writeAll(outside, "dati");
    const QString fifo = folder + QStringLiteral("/fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString link = folder + QStringLiteral("/collegamento");
    ASSERT_TRUE(QFile::link(outside, link));
    const QString dangling = folder + QStringLiteral("/spezzato");
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/niente"), dangling));
    const QString linkToFifo = folder + QStringLiteral("/verso_fifo");
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));

    // Each path is paired with the outcome OpenRegularFile must give. Links are followed to
    // regular files, and a missing or dangling target is Missing. Anything that is not a regular
    // file, including a FIFO reached through a link, a folder and a device, is Unreadable.
    const struct {
        QString path;
        OpenOutcome outcome;
    } cases[] = {
        {outside, OpenOutcome::Opened},
        {link, OpenOutcome::Opened},
        {folder + QStringLiteral("/manca"), OpenOutcome::Missing},
        {dangling, OpenOutcome::Missing},
        {fifo, OpenOutcome::Unreadable},
        {linkToFifo, OpenOutcome::Unreadable},
        {folder, OpenOutcome::Unreadable},
        {QStringLiteral("/dev/null"), OpenOutcome::Unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QFile file;
        EXPECT_EQ(OpenRegularFile(file, c.path), c.outcome);
        // The file is left open exactly when the outcome is Opened, so a refused path leaves no
        // open handle.
        EXPECT_EQ(file.isOpen(), c.outcome == OpenOutcome::Opened);
        if (file.isOpen()) {
            EXPECT_EQ(file.readAll(), "dati");
        }
    }
}

// A write cut short by a kill (an export of hundreds of megabytes) leaves
// its temporary file; the next write of the same kind, into the same folder,
// removes it. One still being written by another copy (it holds its lock),
// another folder's, and files not of that pattern stay.
TEST_F(ProgramFiles, LeftoverTemporaryFilesGoAtTheNextWriteOfTheSameKind)
{
    // Set-up: a 1 MiB leftover matching the temporary pattern, a second leftover that another
    // writer will lock, one in the covers subfolder, and three names outside the pattern (capital
    // letters, no leading dot, an extra suffix).
    const QString covers = folder + QStringLiteral("/Copertine_Libri");
    ASSERT_TRUE(QDir().mkpath(covers));
    const QString killed = folder + QStringLiteral("/.scaffaro_3k9x2m.tmp");
    writeAll(killed, QByteArray(1 << 20, 'x'));
    const QString live = folder + QStringLiteral("/.scaffaro_7a7a.tmp");
    writeAll(live, "in corso");
    const QString otherKind = covers + QStringLiteral("/.scaffaro_5q.tmp");
    writeAll(otherKind, "copertina interrotta");
    const QStringList others = {folder + QStringLiteral("/.scaffaro_ABC.tmp"),
                                folder + QStringLiteral("/scaffaro_1.tmp"),
                                folder + QStringLiteral("/.scaffaro_1.tmp.bak")};
    for (const QString& path : others)
        writeAll(path, "altro");
    // Another copy in the middle of its write holds its file's lock.
    const int writer = ::open(QFile::encodeName(live).constData(), O_RDWR);
    ASSERT_GE(writer, 0);
    // An exclusive flock on a separate descriptor stands for the other writer. The cleanup must
    // leave this file alone, and the descriptor is closed only after the checks.
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    // Writing Catalogo_Libri.xls in the folder removes only the unlocked leftover of that folder.
    // The covers subfolder's leftover stays until a write goes into that subfolder.
    ASSERT_EQ(WriteProgramFile(folder, QStringLiteral("Catalogo_Libri.xls"),
                               [](QFileDevice& file) { return file.write("nuovo") == 5; }),
              FileFailure::None);
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_TRUE(QFileInfo::exists(live));
    EXPECT_TRUE(QFileInfo::exists(otherKind));
    for (const QString& path : others)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    ::close(writer);

    // The cover's leftover goes with the next cover.
    ASSERT_EQ(WriteProgramFile(folder, QStringLiteral("Copertine_Libri/Foto_1.jpg"),
                               [](QFileDevice& file) { return file.write("jpeg") == 4; }),
              FileFailure::None);
    EXPECT_FALSE(QFileInfo::exists(otherKind));
    // After the cover write the subfolder holds only the new file, hidden entries included, so
    // neither the old leftover nor this write's own temporary remains.
    EXPECT_EQ(QDir(covers).entryList(QDir::Files | QDir::Hidden), QStringList({"Foto_1.jpg"}));
}

// A file system that keeps no permissions (FAT) refuses to set them: that is
// no failure of the write. Any other refusal is.
TEST(ProgramFilesModes, OnlyAFileSystemWithoutPermissionsMayRefuseThem)
{
    // The errno values are passed in directly, with no file system involved, so only the mapping
    // from error to outcome is tested.
    EXPECT_TRUE(KeepsNoPermissions(ENOSYS));
    EXPECT_TRUE(KeepsNoPermissions(EPERM));
    EXPECT_TRUE(KeepsNoPermissions(EOPNOTSUPP));
    EXPECT_FALSE(KeepsNoPermissions(EIO));
    EXPECT_FALSE(KeepsNoPermissions(EROFS));
}

// Below the Program folder no name may be a link, whichever way the kernel
// resolves it; the folder itself may be reached through one.
TEST_F(ProgramFiles, NothingBelowTheFolderIsReachedThroughALink)
{
    // Set-up: programma/collegata is a link out to altrove, and programma_collegato is a link to
    // programma itself.
    writeAll(elsewhere + QStringLiteral("/dentro.txt"), "fuori");
    ASSERT_TRUE(QFile::link(elsewhere, folder + QStringLiteral("/collegata")));
    const QString linkedFolder = dir.filePath(QStringLiteral("programma_collegato"));
    ASSERT_TRUE(QFile::link(folder, linkedFolder));
    writeAll(folder + QStringLiteral("/vero.txt"), "dentro");

    // Reaching the folder through a link is allowed. A link used as a folder below it, a link as
    // the final name, or .. climbing out all give Unreadable; only a plain absent name gives
    // Missing.
    const struct {
        QString folder;
        QString relative;
        OpenOutcome outcome;
    } cases[] = {
        {folder, QStringLiteral("vero.txt"), OpenOutcome::Opened},
        {linkedFolder, QStringLiteral("vero.txt"), OpenOutcome::Opened},
        {folder, QStringLiteral("collegata/dentro.txt"), OpenOutcome::Unreadable},
        {folder, QStringLiteral("collegata"), OpenOutcome::Unreadable},
        {folder, QStringLiteral("../altrove/dentro.txt"), OpenOutcome::Unreadable},
        {folder, QStringLiteral("manca.txt"), OpenOutcome::Missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative.toStdString());
        QFile file;
        EXPECT_EQ(OpenProgramFile(file, c.folder, c.relative), c.outcome);
        if (file.isOpen()) {
            EXPECT_EQ(file.readAll(), "dentro");
        }
    }
    // Writing and making a folder through collegata must both give Unusable. altrove must still
    // hold only dentro.txt afterwards, so nothing was created through the link.
    EXPECT_EQ(WriteProgramFile(folder, QStringLiteral("collegata/nuovo.txt"),
                               [](QFileDevice& file) { return file.write("x") == 1; }),
              FileFailure::Unusable);
    EXPECT_EQ(MakeProgramFolder(folder, QStringLiteral("collegata/sotto")), FileFailure::Unusable);
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"dentro.txt"}));
}
