// Every action that writes, under the faults a real disk and folder give:
// no permission, a folder where the file should be, a full disk (the file
// size limit hit part-way, the first write cut short). Each must end with
// the program's own message (or its silence), leave every other record as
// it was, and never put a truncated cover or export over a good one.
//
// Each fault runs in a child process (limits and rights are per process);
// the child drives the real window and returns 0 when it saw what it should.
#include "archive/book_archive.h"
#include "card/card.h"
#include "catalogue/export_window.h"
#include "editor/editor_window.h"
#include "faults/fault_support.h"
#include "media/attachments.h"
#include "media/cover_store.h"
#include "support/recording_services.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace scaffaro;

namespace {

void setMode(const QString& path, int mode)
{
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

struct Fault {
    const char* name;
    enum Kind { ReadOnlyFolder, ReadOnlyFile, FolderInTheWay, DiskFull } kind;
};

// Applies the fault to `file` in the Program folder and runs the body in a
// child under it.
int runUnder(const Fault& fault, const QString& folder, const QString& file, qint64 fullAt,
             const std::function<int()>& body)
{
    switch (fault.kind) {
    case Fault::ReadOnlyFolder:
        setMode(folder, 0555);
        return test::RunUnprivileged(body);
    case Fault::ReadOnlyFile:
        setMode(file, 0444);
        return test::RunUnprivileged(body);
    case Fault::FolderInTheWay:
        QFile::remove(file);
        QDir().mkpath(file);
        return body();
    case Fault::DiskFull:
        return test::RunWithFileSizeLimit(fullAt, body);
    }
    return -1;
}

struct FaultTest : ::testing::TestWithParam<Fault> {
    test::RecordingServices services;
    QString folder = services.programFolder();

    void SetUp() override
    {
        // The child drops root's rights: the folders must be reachable.
        setMode(QFileInfo(folder).absolutePath(), 0755);
        setMode(folder, 0777);
    }
    void TearDown() override { setMode(folder, 0777); }

    // After a failed write the target is as it was: the folder in the way is
    // still a folder, a file keeps its old bytes.
    static void expectTargetKept(const Fault& fault, const QString& target,
                                 const QByteArray& before)
    {
        if (fault.kind == Fault::FolderInTheWay)
            EXPECT_TRUE(QFileInfo(target).isDir()) << fault.name;
        else
            EXPECT_EQ(test::ReadFileBytes(target), before) << fault.name;
    }

    void writeArchive(int records)
    {
        test::WriteNumberedArchive(services.path(kArchiveFileName), records);
        setMode(services.path(kArchiveFileName), 0666);
    }
};

std::string faultName(const ::testing::TestParamInfo<Fault>& info)
{
    return info.param.name;
}

const Fault kAllFaults[] = {
    {"ReadOnlyFolder", Fault::ReadOnlyFolder},
    {"ReadOnlyFile", Fault::ReadOnlyFile},
    {"FolderInTheWay", Fault::FolderInTheWay},
    {"DiskFull", Fault::DiskFull},
};

} // namespace

using ArchiveSaveFault = FaultTest;

// Appending a new card and overwriting a stored one: the archive access
// message, the card keeps its state, and no whole record changes.
TEST_P(ArchiveSaveFault, SaveReportsTheArchiveMessageAndChangesNoOtherRecord)
{
    const Fault fault = GetParam();
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwrite" : "append");
        const QString path = services.path(kArchiveFileName);
        // In a read-only folder the new card's save is the one that creates the archive.
        const bool noArchive = fault.kind == Fault::ReadOnlyFolder && !overwrite;
        if (!noArchive)
            writeArchive(3);
        const QByteArray before = test::ReadFileBytes(path);
        // Full disk: an append is cut short after 1000 bytes; an overwrite cannot
        // even keep its copy of the old record.
        const qint64 fullAt = overwrite ? 1000 : before.size() + 1000;
        // The card to overwrite is shown before the fault: the move must not
        // be what fails.
        TfrmLibri editor(services);
        editor.show();
        if (overwrite) {
            editor.cmdPrimoClick();
            ASSERT_EQ(editor.card().position(), 1) << fault.name;
        }
        services.messages.clear();
        const int code = runUnder(fault, folder, path, fullAt, [&] {
            editor.card().setText(Titolo, QStringLiteral("Nuovo titolo"));
            editor.card().setText(Autore, QStringLiteral("Nuovo autore"));
            const int position = editor.card().position();
            editor.cmdSalvaClick();
            CHILD_CHECK(services.messages.size() == 1);
            CHILD_CHECK(services.messages[0].kind == MessageKind::Error);
            // A folder in the archive's place is no archive; the others are refusals.
            CHILD_CHECK(services.messages[0].text ==
                        ArchiveFailureMessage(fault.kind == Fault::FolderInTheWay
                                                  ? ArchiveFailure::Unusable
                                                  : ArchiveFailure::ReadWrite));
            CHILD_CHECK(editor.card().position() == position); // a new card stays new
            return 0;
        });
        EXPECT_EQ(code, 0) << fault.name;
        setMode(folder, 0777);
        if (fault.kind == Fault::FolderInTheWay) {
            QDir(path).removeRecursively();
            continue;
        }
        if (noArchive) {
            EXPECT_FALSE(QFile::exists(path));
            continue;
        }
        setMode(path, 0666);
        // Every byte as it was: a cut-short append is cut back.
        EXPECT_EQ(test::ReadFileBytes(path), before) << fault.name;
        BookArchive archive(path);
        archive.OpenArchive();
        EXPECT_EQ(archive.RecordCount(), 3);
        archive.CloseArchive();
        EXPECT_FALSE(QFile::exists(path + ".journal"));
        QFile::remove(path);
    }
}
INSTANTIATE_TEST_SUITE_P(Faults, ArchiveSaveFault, ::testing::ValuesIn(kAllFaults), faultName);

using CoverSaveFault = FaultTest;

// The record is saved, the cover is not: the program's warning, and the
// earlier cover file stays whole.
TEST_P(CoverSaveFault, CardIsSavedAndTheOldCoverStaysWhole)
{
    const Fault fault = GetParam();
    writeArchive(1);
    const QString covers = CoverFolder(folder);
    ASSERT_TRUE(QDir().mkpath(covers));
    setMode(covers, 0777);
    const QString cover = CoverPhotoPath(folder, QStringLiteral("1"));
    QImage old(40, 30, QImage::Format_RGB32);
    old.fill(Qt::darkGreen);
    ASSERT_TRUE(WriteJpeg(old, cover));
    setMode(cover, 0666);
    const QByteArray before = test::ReadFileBytes(cover);

    // A large, noisy picture: its JPEG is far bigger than the space left.
    QImage photo(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb((x * 7 + y * 13) % 256, (x * y) % 256, (x ^ y) % 256));

    const QString faultFolder = fault.kind == Fault::ReadOnlyFolder ? covers : folder;
    const int code = runUnder(fault, faultFolder, cover, 20000, [&] {
        TfrmLibri editor(services);
        editor.show();
        editor.cmdPrimoClick();
        editor.card().setCover(photo);
        services.messages.clear();
        editor.cmdSalvaClick();
        CHILD_CHECK(services.messages.size() == 2);
        CHILD_CHECK(services.messages[0].kind == MessageKind::Information);
        // A folder in the cover's place is no cover file: the archive's
        // message for it; the other faults are plain failures to write.
        if (fault.kind == Fault::FolderInTheWay) {
            CHILD_CHECK(services.messages[1].kind == MessageKind::Error);
            CHILD_CHECK(services.messages[1].text ==
                        ArchiveFailureMessage(ArchiveFailure::Unusable));
        } else {
            CHILD_CHECK(services.messages[1].kind == MessageKind::Warning);
            CHILD_CHECK(services.messages[1].text.startsWith(
                "Attenzione: non è stato possibile salvare la foto della copertina.\n\r\n\r"));
        }
        CHILD_CHECK(editor.card().cover().size() == photo.size()); // the picture is kept
        return 0;
    });
    EXPECT_EQ(code, 0) << fault.name;
    setMode(covers, 0777);
    expectTargetKept(fault, cover, before);
}
INSTANTIATE_TEST_SUITE_P(Faults, CoverSaveFault, ::testing::ValuesIn(kAllFaults), faultName);

using AttachmentCopyFault = FaultTest;

// Attaching is silent on failure; an earlier copy of that name stays whole.
TEST_P(AttachmentCopyFault, FailedCopyIsSilentAndKeepsTheEarlierCopy)
{
    const Fault fault = GetParam();
    const QString attachments = AttachmentFolder(folder);
    ASSERT_TRUE(QDir().mkpath(attachments));
    setMode(attachments, 0777);
    const QString target = attachments + QStringLiteral("/libro.pdf");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("copia precedente");
    }
    setMode(target, 0666);
    const QString source = folder + QStringLiteral("libro.pdf");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100000, 'x'));
    }
    setMode(source, 0644);

    const QString faultFolder = fault.kind == Fault::ReadOnlyFolder ? attachments : folder;
    const int code = runUnder(fault, faultFolder, target, 30000, [&] {
        int asked = 0;
        const AttachOutcome outcome = CopyIntoAttachments(folder, source, [&] {
            ++asked;
            return true;
        });
        CHILD_CHECK(outcome == (fault.kind == Fault::FolderInTheWay ? AttachOutcome::Unusable
                                                                    : AttachOutcome::Failed));
        CHILD_CHECK(asked <= 1);
        return 0;
    });
    EXPECT_EQ(code, 0) << fault.name;
    setMode(attachments, 0777);
    expectTargetKept(fault, target, QByteArray("copia precedente"));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(attachments).entryList(QDir::Files | QDir::Hidden).size(),
              fault.kind == Fault::FolderInTheWay ? 0 : 1);
}
INSTANTIATE_TEST_SUITE_P(Faults, AttachmentCopyFault, ::testing::ValuesIn(kAllFaults), faultName);

using ExportFault = FaultTest;

// The export shows its plain box, asks nothing more and leaves the earlier
// catalogue byte for byte.
TEST_P(ExportFault, FailedExportShowsThePlainBoxAndKeepsTheOldFile)
{
    const Fault fault = GetParam();
    writeArchive(200);
    const QString catalogue = services.path(QStringLiteral("Catalogo_Libri.xls"));
    {
        QFile f(catalogue);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html>catalogo precedente</html>");
    }
    setMode(catalogue, 0666);
    const QByteArray before = test::ReadFileBytes(catalogue);

    const int code = runUnder(fault, folder, catalogue, 50000, [&] {
        TfrmExpLibri window(services);
        window.show();
        services.messages.clear();
        window.cmdEsportaClick();
        CHILD_CHECK(services.messages.size() == 2);
        CHILD_CHECK(services.messages[0].kind == MessageKind::Confirmation);
        CHILD_CHECK(services.messages[1].kind == MessageKind::Plain);
        CHILD_CHECK(
            services.messages[1].text ==
            (fault.kind == Fault::FolderInTheWay
                 ? ArchiveFailureMessage(ArchiveFailure::Unusable)
                 : QStringLiteral("Attenzione: il sistema non permette di esportare i dati.\n\r\n\r"
                                  "Accertarsi che il file di Excel non sia già aperto.")));
        CHILD_CHECK(services.opened.isEmpty());
        return 0;
    });
    EXPECT_EQ(code, 0) << fault.name;
    setMode(folder, 0777);
    expectTargetKept(fault, catalogue, before);
}
INSTANTIATE_TEST_SUITE_P(Faults, ExportFault, ::testing::ValuesIn(kAllFaults), faultName);
