// Whole-file writes and regular-file reads in a folder others may have
// filled: links, FIFOs, folders and read-only files where files are expected.
#include "common/program_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace scaffaro;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

bool writeText(const QString& path, const QByteArray& text, QString* error = nullptr)
{
    return WriteWholeFile(
        path, [&](QFileDevice& file) { return file.write(text) == text.size(); }, error);
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode;
}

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
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    EXPECT_TRUE(writeText(target, "nuovo"));
    EXPECT_EQ(readAll(target), "nuovo");
    EXPECT_EQ(modeOf(target) & 0777, 0640u);

    // A new file gets the usual permissions of a new file.
    const mode_t mask = ::umask(022);
    QFile::remove(target);
    EXPECT_TRUE(writeText(target, "nuovo"));
    EXPECT_EQ(modeOf(target) & 0777, 0644u);
    ::umask(mask);
}

TEST_F(ProgramFiles, FailedWriteLeavesTheEarlierFileAndNoTemporary)
{
    writeAll(target, "vecchio");
    QString error;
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
        EXPECT_EQ(file.isOpen(), c.outcome == OpenOutcome::Opened);
        if (file.isOpen()) {
            EXPECT_EQ(file.readAll(), "dati");
        }
    }
}
