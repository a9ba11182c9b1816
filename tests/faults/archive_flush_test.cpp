// The archive's flushes to the disk, watched and made to fail. This program
// puts its own fsync() in front of the C library's: it notes which file or
// folder each flush was for (and whether the journal was there at that
// moment), and fails the archive's own flushes while a test asks it to, as a
// disk that reports an error on its write-back would. Its renameat() notes
// each rename among the flushes, so their order shows.
#include "archive/book_archive.h"
#include "common/program_files.h"
#include "editor/editor_window.h"
#include "faults/fault_support.h"
#include "support/recording_services.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Flush {
    std::string path;
    bool folder;
    bool journalThere;   // for a folder: its Archivio_Libri.pro.journal existed
    bool rename = false; // no flush: a rename to `path`
};

std::atomic<bool> g_failArchiveFlush{false};
std::atomic<bool> g_watch{false};
std::mutex g_mutex;
std::vector<Flush> g_flushes;

std::string pathOf(int fd)
{
    char buffer[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

extern "C" int fsync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    if (g_watch || g_failArchiveFlush) {
        const std::string path = pathOf(fd);
        struct stat st {};
        const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        if (g_watch) {
            struct stat journal {};
            const std::string journalPath = path + "/Archivio_Libri.pro.journal";
            const std::lock_guard<std::mutex> lock(g_mutex);
            g_flushes.push_back(
                {path, folder, folder && ::lstat(journalPath.c_str(), &journal) == 0});
        }
        if (g_failArchiveFlush && endsWith(path, "/Archivio_Libri.pro")) {
            errno = EIO;
            return -1;
        }
    }
    return real(fd);
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    static const auto real =
        reinterpret_cast<int (*)(int, const char*, int, const char*)>(dlsym(RTLD_NEXT, "renameat"));
    const int result = real(fromFolder, from, toFolder, to);
    if (g_watch && result == 0) {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_flushes.push_back({pathOf(toFolder) + "/" + to, false, false, true});
    }
    return result;
}

extern "C" int rename(const char* from, const char* to)
{
    static const auto real =
        reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    const int result = real(from, to);
    if (g_watch && result == 0) {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_flushes.push_back({to, false, false, true});
    }
    return result;
}

using namespace scaffaro;

namespace {

std::vector<Flush> watch(const std::function<void()>& action)
{
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_flushes.clear();
    }
    g_watch = true;
    action();
    g_watch = false;
    const std::lock_guard<std::mutex> lock(g_mutex);
    return g_flushes;
}

} // namespace

// A save whose flush fails is reported with the archive message and leaves
// no trace: a new card stays new and is appended once when saved again; a
// stored card keeps its old record.
TEST(ArchiveFlushFailure, SaveLeavesNoTraceAndANewCardIsAppendedOnce)
{
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwrite" : "append");
        test::RecordingServices services;
        const QString path = services.path(kArchiveFileName);
        test::WriteNumberedArchive(path, 3);
        const QByteArray before = test::ReadFileBytes(path);

        TfrmLibri editor(services);
        editor.show();
        if (overwrite) {
            editor.cmdPrimoClick();
            ASSERT_EQ(editor.card().position(), 1);
        }
        editor.card().setText(Titolo, QStringLiteral("Nuovo titolo"));
        editor.card().setText(Autore, QStringLiteral("Nuovo autore"));
        services.messages.clear();
        g_failArchiveFlush = true;
        editor.cmdSalvaClick();
        g_failArchiveFlush = false;
        ASSERT_EQ(services.messages.size(), 1);
        EXPECT_EQ(services.messages[0].kind, MessageKind::Error);
        EXPECT_EQ(services.messages[0].text, ArchiveFailureMessage(ArchiveFailure::ReadWrite));
        EXPECT_EQ(editor.card().position(), overwrite ? 1 : 0);
        EXPECT_EQ(test::ReadFileBytes(path), before);

        // Saved again with a disk that works: once, where it belongs.
        services.messages.clear();
        editor.cmdSalvaClick();
        ASSERT_GE(services.messages.size(), 1);
        EXPECT_EQ(services.messages[0].kind, MessageKind::Information);
        EXPECT_EQ(editor.card().position(), overwrite ? 1 : 4);
        BookArchive archive(path);
        archive.OpenArchive();
        EXPECT_EQ(archive.RecordCount(), overwrite ? 3 : 4);
        EXPECT_EQ(archive.ReadRecord(overwrite ? 1 : 4).field(Titolo),
                  QStringLiteral("Nuovo titolo"));
        archive.CloseArchive();
        EXPECT_FALSE(QFile::exists(path + ".journal"));
    }
}

// Many records appended in one action, the flush failing: cut back whole.
TEST(ArchiveFlushFailure, AppendOfManyIsCutBack)
{
    test::RecordingServices services;
    const QString path = services.path(kArchiveFileName);
    test::WriteNumberedArchive(path, 2);
    const QByteArray before = test::ReadFileBytes(path);
    BookRecord r;
    r.setField(Titolo, QStringLiteral("Importato"));
    BookArchive archive(path);
    archive.OpenArchive();
    EXPECT_EQ(archive.AppendRecords(std::vector<BookRecord>(300, r)), 3);
    g_failArchiveFlush = true;
    EXPECT_THROW(archive.CloseArchive(), ArchiveError);
    g_failArchiveFlush = false;
    EXPECT_EQ(test::ReadFileBytes(path), before);
    // The cut back could not be flushed either: the journal stays for the
    // next action, which finds nothing left to undo.
    archive.OpenArchive();
    EXPECT_EQ(archive.RecordCount(), 2);
    archive.CloseArchive();
    EXPECT_EQ(test::ReadFileBytes(path), before);
    EXPECT_FALSE(QFile::exists(path + ".journal"));
}

// The folder is flushed where a lost change of its entries would lose a
// reported save: after a new archive is created, and after the journal of
// a save is removed (else a power cut could bring the journal back).
TEST(ArchiveFolderFlush, FolderIsFlushedAfterCreationAndAfterTheJournalGoes)
{
    test::RecordingServices services;
    const QString path = services.path(kArchiveFileName);
    const std::string folder = QDir(services.programFolder()).canonicalPath().toStdString();

    const std::vector<Flush> created = watch([&] {
        BookArchive archive(path);
        archive.OpenArchive();
        archive.CloseArchive();
    });
    ASSERT_TRUE(QFile::exists(path));
    bool folderFlushed = false;
    for (const Flush& f : created)
        folderFlushed = folderFlushed || (f.folder && f.path == folder);
    EXPECT_TRUE(folderFlushed) << "the new archive's folder was not flushed";

    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwrite" : "append");
        const std::vector<Flush> saved = watch([&] {
            BookArchive archive(path);
            archive.OpenArchive();
            BookRecord r;
            r.setField(Titolo, QStringLiteral("Salvato"));
            if (overwrite)
                archive.WriteRecord(1, r);
            else
                archive.AppendRecord(r);
            archive.CloseArchive();
        });
        // After the archive's last flush: the folder, with the journal gone.
        int lastArchiveFlush = -1;
        for (int i = 0; i < int(saved.size()); ++i)
            if (endsWith(saved[size_t(i)].path, "/Archivio_Libri.pro"))
                lastArchiveFlush = i;
        ASSERT_GE(lastArchiveFlush, 0);
        bool flushedWithoutJournal = false;
        for (size_t i = size_t(lastArchiveFlush) + 1; i < saved.size(); ++i)
            flushedWithoutJournal =
                flushedWithoutJournal ||
                (saved[i].folder && saved[i].path == folder && !saved[i].journalThere);
        EXPECT_TRUE(flushedWithoutJournal) << "the journal's removal was not flushed";
    }
}

// A whole file written in place of another (the export, a cover, a cover
// saved where the user chose) is renamed into place: the rename reaches the
// disk only with its folder, so the folder is flushed after it, or a file
// reported as saved could come back old after a power cut.
TEST(WholeFileFolderFlush, TheFolderIsFlushedAfterTheRename)
{
    test::RecordingServices services;
    const QString folder = services.programFolder();
    QDir().mkpath(folder + QStringLiteral("Copertine_Libri"));
    QDir().mkpath(folder + QStringLiteral("scelta"));
    const auto write = [](QFileDevice& file) { return file.write("contenuto") == 9; };
    const struct {
        const char* what;
        QString file;
        std::function<bool()> save;
    } cases[] = {
        {"export", QStringLiteral("Catalogo_Libri.xls"),
         [&] {
             return WriteProgramFile(folder, QStringLiteral("Catalogo_Libri.xls"), write) ==
                    FileFailure::None;
         }},
        {"cover", QStringLiteral("Copertine_Libri/Foto_1.jpg"),
         [&] {
             return WriteProgramFile(folder, QStringLiteral("Copertine_Libri/Foto_1.jpg"), write) ==
                    FileFailure::None;
         }},
        {"chosen file", QStringLiteral("scelta/Foto.jpg"),
         [&] { return WriteWholeFile(folder + QStringLiteral("scelta/Foto.jpg"), write); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int time = 0; time < 2; ++time) { // new, then replacing
            bool saved = false;
            const std::vector<Flush> events = watch([&] { saved = c.save(); });
            ASSERT_TRUE(saved);
            const std::string target = QFileInfo(folder + c.file).canonicalFilePath().toStdString();
            const std::string itsFolder = QFileInfo(folder + c.file).canonicalPath().toStdString();
            int renamed = -1;
            for (int i = 0; i < int(events.size()); ++i)
                if (events[size_t(i)].rename && events[size_t(i)].path == target)
                    renamed = i;
            ASSERT_GE(renamed, 0) << "no rename into place";
            bool flushedAfter = false;
            for (size_t i = size_t(renamed) + 1; i < events.size(); ++i)
                flushedAfter = flushedAfter || (events[i].folder && events[i].path == itsFolder);
            EXPECT_TRUE(flushedAfter) << "the folder was not flushed after the rename";
        }
    }
}

// A folder where the journal would go: browsing works, a save shows the
// archive message and the folder stays.
TEST(ArchiveJournalInTheWay, FolderNamedLikeTheJournalStopsOnlyTheSave)
{
    test::RecordingServices services;
    const QString path = services.path(kArchiveFileName);
    test::WriteNumberedArchive(path, 2);
    ASSERT_TRUE(QDir().mkdir(path + ".journal"));
    const QByteArray before = test::ReadFileBytes(path);

    TfrmLibri editor(services);
    editor.show();
    services.messages.clear();
    editor.cmdPrimoClick();
    EXPECT_TRUE(services.messages.isEmpty());
    EXPECT_EQ(editor.card().position(), 1);
    editor.cmdUltimoClick();
    EXPECT_EQ(editor.card().text(Titolo), QStringLiteral("Libro 2"));
    for (bool overwrite : {true, false}) {
        if (!overwrite)
            editor.cmdNuovoClick();
        editor.card().setText(Titolo, QStringLiteral("Nuovo titolo"));
        editor.card().setText(Autore, QStringLiteral("Nuovo autore"));
        services.messages.clear();
        editor.cmdSalvaClick();
        ASSERT_EQ(services.messages.size(), 1);
        EXPECT_EQ(services.messages[0].kind, MessageKind::Error);
        EXPECT_EQ(services.messages[0].text, ArchiveFailureMessage(ArchiveFailure::Unusable));
    }
    EXPECT_EQ(test::ReadFileBytes(path), before);
    EXPECT_TRUE(QFileInfo(path + ".journal").isDir());
}
