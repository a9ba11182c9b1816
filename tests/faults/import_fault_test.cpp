// An import that meets a full disk part-way, from the export window and from
// the command line: the user is told, and the archive is byte for byte what
// it was before, with nothing left beside it.
#include "app/command_line.h"
#include "archive/book_archive.h"
#include "catalogue/export_window.h"
#include "faults/fault_support.h"
#include "support/recording_services.h"

#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTableView>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace scaffaro;

namespace {

enum class Way { Window, CommandLine };

// The archive ends with its last record, or with a record torn by a crash,
// which the import writes over: both come back as they were.
struct ImportDiskFull : ::testing::TestWithParam<std::tuple<Way, bool>> {};

TEST_P(ImportDiskFull, ArchiveIsLeftAsItWas)
{
    const Way way = std::get<0>(GetParam());
    const bool torn = std::get<1>(GetParam());
    test::RecordingServices services;
    QTemporaryDir files;
    const QString archivePath = services.path(kArchiveFileName);
    {
        BookArchive archive(archivePath);
        archive.OpenArchive();
        for (int i = 1; i <= 5; ++i) {
            BookRecord r;
            r.setField(Titolo, QStringLiteral("Libro %1").arg(i));
            r.setField(Autore, QStringLiteral("Autore %1").arg(i));
            archive.AppendRecord(r);
        }
        archive.CloseArchive();
    }
    if (torn) {
        QFile file(archivePath);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QByteArray(100, 't'));
    }
    const QByteArray before = test::ReadFileBytes(archivePath);
    const QStringList folderBefore =
        QDir(services.programFolder())
            .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);

    QByteArray rows = "Titolo;Autore;Note\r\n";
    for (int i = 1; i <= 1000; ++i)
        rows += "Titolo " + QByteArray::number(i) + ";Autore;Una nota\r\n";
    const QString csv = files.filePath(QStringLiteral("mille.csv"));
    {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(rows);
    }

    // The disk fills up once about half of the new cards are written.
    const qint64 full = before.size() + 500 * qint64(kRecordSize) + 1234;
    const int code = test::RunWithFileSizeLimit(full, [&] {
        if (way == Way::CommandLine) {
            std::FILE* out = std::tmpfile();
            std::FILE* err = std::tmpfile();
            const int status = RunCommandLine({QStringLiteral("--import"), csv},
                                              services.programFolder(), {out, err, false});
            CHILD_CHECK(status == 1);
            return 0;
        }
        TfrmExpLibri window(services);
        window.show();
        QCoreApplication::processEvents();
        QWidget* grid = window.findChild<QTableView*>("grdRecords")->viewport();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(csv)});
        QDragEnterEvent enter(grid->rect().center(), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(grid, &enter);
        QDropEvent dropped(QPointF(grid->rect().center()), Qt::CopyAction, &data, Qt::LeftButton,
                           Qt::NoModifier);
        QCoreApplication::sendEvent(grid, &dropped);
        QCoreApplication::processEvents();
        CHILD_CHECK(services.messages.size() == 2);
        CHILD_CHECK(services.messages[1].kind == MessageKind::Error);
        CHILD_CHECK(services.messages[1].text ==
                    ArchiveFailureMessage(ArchiveFailure::ReadWrite) +
                        QStringLiteral("\r\n\r\nNessuna scheda è stata importata: l'archivio è "
                                       "rimasto com'era."));
        // The grid shows the archive as it is: the five cards.
        CHILD_CHECK(window.findChild<QTableView*>("grdRecords")->model()->rowCount() == 5);
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(test::ReadFileBytes(archivePath), before);
    EXPECT_EQ(QDir(services.programFolder())
                  .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              folderBefore);
    // The next archive action finds nothing to undo either.
    BookArchive archive(archivePath);
    archive.OpenArchive();
    EXPECT_EQ(archive.RecordCount(), 5);
    archive.CloseArchive();
    EXPECT_EQ(test::ReadFileBytes(archivePath), before);
}

INSTANTIATE_TEST_SUITE_P(
    Import, ImportDiskFull,
    ::testing::Combine(::testing::Values(Way::Window, Way::CommandLine), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Way, bool>>& info) {
        return std::string(std::get<0>(info.param) == Way::Window ? "Window" : "CommandLine") +
               (std::get<1>(info.param) ? "TornLastRecord" : "");
    });

} // namespace
