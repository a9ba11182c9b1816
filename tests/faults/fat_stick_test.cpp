// A catalogue on a USB stick formatted FAT, which keeps no permissions: the
// system refuses to set them (through FUSE with ENOSYS, through the kernel's
// driver with EPERM), and that must not fail a write. A real FAT image, made
// with mkfs.vfat and mounted with the kernel's vfat driver where that works,
// else with fusefat; the test is skipped, saying why, where neither can be.
#include "archive/book_archive.h"
#include "card/card.h"
#include "catalogue/archive_grid.h"
#include "catalogue/catalogue_writer.h"
#include "editor/card_commands.h"
#include "faults/fault_support.h"
#include "media/attachments.h"
#include "media/cover_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace scaffaro;

namespace {

bool run(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ok = process.waitForFinished(30000) &&
                    process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return ok;
}

dev_t deviceOf(const QString& path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_dev;
}

// A FAT image mounted for the length of a test.
class FatStick {
public:
    FatStick()
    {
        m_image = m_dir.filePath(QStringLiteral("chiavetta.img"));
        m_mount = m_dir.filePath(QStringLiteral("chiavetta"));
        QDir().mkpath(m_mount);
        if (QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat")).isEmpty()) {
            m_why = QStringLiteral("mkfs.vfat is missing (dosfstools)");
            return;
        }
        QFile image(m_image);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(32 << 20)) {
            m_why = QStringLiteral("cannot make the image file");
            return;
        }
        image.close();
        QString said;
        if (!run(QStringLiteral("mkfs.vfat"), {m_image}, &said)) {
            m_why = QStringLiteral("mkfs.vfat failed: ") + said;
            return;
        }
        const dev_t before = deviceOf(m_mount);
        QString kernelSaid;
        if (run(QStringLiteral("mount"), {"-t", "vfat", "-o", "loop", m_image, m_mount},
                &kernelSaid)) {
            m_how = QStringLiteral("kernel vfat");
            return;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("fusefat")).isEmpty()) {
            m_why = QStringLiteral("the kernel's vfat cannot be mounted (") + kernelSaid +
                    QStringLiteral(") and fusefat is missing");
            return;
        }
        // In the foreground, so that it is this test's child and ends by its pid.
        m_fuse.start(QStringLiteral("fusefat"), {"-f", "-o", "rw+", m_image, m_mount});
        for (int i = 0; i < 200 && deviceOf(m_mount) == before; ++i) {
            if (m_fuse.waitForFinished(25))
                break;
        }
        if (deviceOf(m_mount) == before) {
            m_why = QStringLiteral("neither the kernel's vfat (") + kernelSaid +
                    QStringLiteral(") nor fusefat (") +
                    QString::fromLocal8Bit(m_fuse.readAll()).trimmed() +
                    QStringLiteral(") could mount the image");
            stopFuse();
            return;
        }
        m_how = QStringLiteral("fusefat");
    }
    ~FatStick()
    {
        if (m_how == QLatin1String("kernel vfat"))
            run(QStringLiteral("umount"), {m_mount});
        else if (m_how == QLatin1String("fusefat"))
            run(QStringLiteral("fusermount"), {"-u", m_mount});
        stopFuse();
    }

    bool mounted() const { return !m_how.isEmpty(); }
    QString how() const { return m_how; }
    QString whyNot() const { return m_why; }
    QString path(const QString& name) const { return m_mount + u'/' + name; }

private:
    void stopFuse()
    {
        if (m_fuse.state() != QProcess::NotRunning && !m_fuse.waitForFinished(5000)) {
            m_fuse.kill();
            m_fuse.waitForFinished(5000);
        }
    }

    QTemporaryDir m_dir;
    QString m_image, m_mount, m_how, m_why;
    QProcess m_fuse;
};

} // namespace

// Exported twice, a cover saved and saved again, an attachment copied over
// its earlier copy: each second write replaces a file whose permissions the
// file system cannot take over.
TEST(FatStick, RepeatedExportsCoversAndCopiesSucceed)
{
    const FatStick stick;
    if (!stick.mounted())
        GTEST_SKIP() << "no FAT image can be mounted here: " << stick.whyNot().toStdString();
    std::printf("FAT image mounted with %s\n", qPrintable(stick.how()));
    RecordProperty("fat_mount", stick.how().toStdString());

    const QString folder = stick.path(QStringLiteral("Catalogo/"));
    ASSERT_TRUE(QDir().mkpath(folder));
    test::WriteNumberedArchive(folder + kArchiveFileName, 3);
    const QString chosen = stick.path(QStringLiteral("scelto.pdf"));
    {
        QFile file(chosen);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF scelto");
    }

    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time == 1 ? "first time" : "second time");
        ArchiveGrid grid;
        ASSERT_EQ(FillArchiveGrid(grid, folder + kArchiveFileName), FillOutcome::Filled);
        QString error;
        EXPECT_TRUE(WriteCatalogueFile(grid, folder + kCatalogueFileName, &error))
            << error.toStdString();

        Card card;
        ASSERT_EQ(ShowFirstCard(card, folder), MoveOutcome::Shown);
        QImage photo(40, 60, QImage::Format_RGB32);
        photo.fill(time == 1 ? Qt::red : Qt::blue);
        card.setCover(photo);
        const SaveResult saved = SaveCard(card, folder);
        EXPECT_EQ(saved.outcome, SaveOutcome::Overwritten);
        EXPECT_TRUE(saved.coverSaved);

        EXPECT_EQ(CopyIntoAttachments(folder, chosen, [] { return true; }), AttachOutcome::Copied);
    }
    EXPECT_GT(QFileInfo(folder + kCatalogueFileName).size(), 0);
    const std::optional<QImage> cover = ReadPicture(CoverPhotoPath(folder, QStringLiteral("1")));
    ASSERT_TRUE(cover);
    EXPECT_GT(qBlue(cover->pixel(20, 30)), 200);
    EXPECT_EQ(test::ReadFileBytes(folder + QStringLiteral("Documenti_Allegati/scelto.pdf")),
              "%PDF scelto");
    // Nothing of the writes is left behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList({kArchiveFileName, kCatalogueFileName}));
}
