// Any bytes as an archive file and, when the first byte says so, a leftover
// journal beside it: open (and with it the recovery), count, a sequential
// pass with every record put into a card, positioned reads, the decoding of
// every field, and a write of each kind afterwards.
//
// Input: flags, split, actions, then the archive's bytes followed by the
// journal's fields. The harness fills in the journal's checksum, so the
// recovery gets past it, and on request makes the journal fit the archive
// (its size, a position inside it, records made of the archive's bytes) so
// that undoing a torn overwrite or a cut-short append is reached too.
//
// With kHostile, the first byte of the archive's bytes puts a link (to a
// file or a folder elsewhere, or dangling), a FIFO, a folder or a second
// name of a file elsewhere at one of the names the program uses (the
// archive, its journal, the cover folder and a cover, the attachment folder
// and a copy, the export, a temporary file), and the covers, attachments and
// export are written too: nothing elsewhere may change.
#include "archive/archive_journal.h"
#include "archive/book_archive.h"
#include "archive/short_text.h"
#include "card/card.h"
#include "catalogue/archive_grid.h"
#include "catalogue/catalogue_writer.h"
#include "fuzz_support.h"
#include "media/attachments.h"
#include "media/cover_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace scaffaro;

enum Flag : uint8_t {
    kJournal = 1,       // a journal lies beside the archive
    kAppend = 2,        // it is an append journal (else an overwrite journal)
    kFitSize = 4,       // its size and position fit the archive
    kFromArchive = 8,   // its records are made of the archive's bytes
    kFitSum = 16,       // its checksum of the new bytes is right
    kCorrupt = 32,      // one byte of the encoded journal is changed afterwards
    kShortJournal = 64, // the journal file is cut short
};

enum Action : uint8_t {
    kOverwrite = 1,  // overwrite a record
    kAppendOne = 2,  // append one record
    kAppendMany = 4, // append several, cancelled part-way when bit 3 is set
    kCancel = 8,
    kFolderJournal = 16, // the journal's name is taken by a folder
    kLinkJournal = 32,   // ... or by a dangling link
    kHostile = 64,       // something else at one of the program's names (see above)
};

// The names the program writes or reads in its folder.
const char* const kNames[] = {
    "Archivio_Libri.pro",         "Archivio_Libri.pro.journal", "Copertine_Libri",
    "Copertine_Libri/Foto_1.jpg", "Documenti_Allegati",         "Documenti_Allegati/scelto.pdf",
    "Catalogo_Libri.xls",         ".scaffaro_fuzz.tmp",
};
enum class Thing { LinkToFile, LinkToFolder, DanglingLink, Fifo, Folder, HardLink };
constexpr int kThings = 6;

// Removes what stands at each name, never following a link: the files
// first, then the folders, which hold nothing else by then.
void clearNames(const QString& folder)
{
    for (auto name = std::rbegin(kNames); name != std::rend(kNames); ++name) {
        const QByteArray path = QFile::encodeName(folder + QLatin1String(*name));
        if (::unlink(path.constData()) != 0)
            ::rmdir(path.constData());
    }
}

// Outside the Program folder: a file and a folder of the user's, and what
// they must be after every run (a change of their entries changes the
// folders' times, one of the file's bytes its time).
struct Elsewhere {
    QString root;
    QString file;
    QString folder;
    QByteArray fileBytes = "file di un altro\n";
    struct stat fileBefore {
    }, rootBefore{}, folderBefore{};

    explicit Elsewhere(const QString& programFolder)
        : root(programFolder.chopped(1) + QStringLiteral("-altrove/")),
          file(root + QStringLiteral("bersaglio.txt")), folder(root + QStringLiteral("cartella"))
    {
        QDir(root).removeRecursively();
        QDir().mkpath(folder);
        fuzz::WriteFile(file, fileBytes);
        fuzz::WriteFile(folder + QStringLiteral("/dentro.txt"), "dentro");
        ::lstat(QFile::encodeName(file).constData(), &fileBefore);
        ::lstat(QFile::encodeName(root).constData(), &rootBefore);
        ::lstat(QFile::encodeName(folder).constData(), &folderBefore);
    }
    static bool same(const struct timespec& a, const struct timespec& b)
    {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }
    bool unchanged() const
    {
        struct stat now {
        }, rootNow{}, folderNow{};
        if (::lstat(QFile::encodeName(file).constData(), &now) != 0 || !S_ISREG(now.st_mode) ||
            now.st_ino != fileBefore.st_ino || now.st_size != fileBefore.st_size ||
            !same(now.st_mtim, fileBefore.st_mtim) ||
            ::lstat(QFile::encodeName(root).constData(), &rootNow) != 0 ||
            !same(rootNow.st_mtim, rootBefore.st_mtim) ||
            ::lstat(QFile::encodeName(folder).constData(), &folderNow) != 0 ||
            !same(folderNow.st_mtim, folderBefore.st_mtim))
            return false;
        QFile f(file);
        return f.open(QIODevice::ReadOnly) && f.readAll() == fileBytes;
    }
};

void place(Thing thing, const QString& at, const Elsewhere& elsewhere)
{
    QDir().mkpath(QFileInfo(at).absolutePath());
    const QByteArray name = QFile::encodeName(at);
    switch (thing) {
    case Thing::LinkToFile:
        (void)::symlink(QFile::encodeName(elsewhere.file).constData(), name.constData());
        break;
    case Thing::LinkToFolder:
        (void)::symlink(QFile::encodeName(elsewhere.folder).constData(), name.constData());
        break;
    case Thing::DanglingLink:
        (void)::symlink(QFile::encodeName(elsewhere.root + QStringLiteral("nuovo")).constData(),
                        name.constData());
        break;
    case Thing::Fifo:
        (void)::mkfifo(name.constData(), 0644);
        break;
    case Thing::Folder:
        QDir().mkpath(at);
        break;
    case Thing::HardLink:
        (void)::link(QFile::encodeName(elsewhere.file).constData(), name.constData());
        break;
    }
}

template <typename T> T take(const QByteArray& bytes, qsizetype at)
{
    T value{};
    if (at + qsizetype(sizeof value) <= bytes.size())
        std::memcpy(&value, bytes.constData() + at, sizeof value);
    return value;
}

BookRecord recordAt(const QByteArray& archive, qint64 offset)
{
    BookRecord record;
    if (offset >= 0 && offset < archive.size())
        std::memcpy(record.data(), archive.constData() + offset,
                    size_t(std::min<qint64>(kRecordSize, archive.size() - offset)));
    return record;
}

QByteArray makeJournal(uint8_t flags, uint8_t split, const QByteArray& payload,
                       const QByteArray& archive)
{
    const qint64 size = archive.size();
    const qint64 count = size / kRecordSize;
    ArchiveJournal j;
    j.kind = (flags & kAppend) ? ArchiveJournal::Kind::Append : ArchiveJournal::Kind::Overwrite;
    j.position = take<quint32>(payload, 0);
    j.records = take<quint32>(payload, 4);
    j.size = take<qint64>(payload, 8);
    j.newSum = take<quint64>(payload, 16);
    const BookRecord rawBefore = recordAt(payload, 24);
    const BookRecord rawAfter = recordAt(payload, 24 + kRecordSize);
    j.before = rawBefore;
    j.after = rawAfter;

    if (j.kind == ArchiveJournal::Kind::Overwrite) {
        if (flags & kFitSize) {
            j.size = size;
            j.records = 1;
            j.position = count > 0 ? quint32(j.position % quint32(count) + 1) : 1;
        }
        if (flags & kFromArchive) {
            // Each byte of the archive's record is the old or the new one.
            const BookRecord now = recordAt(archive, (qint64(j.position) - 1) * kRecordSize);
            for (int i = 0; i < kRecordSize; ++i) {
                const bool keepOld = rawBefore.data()[i] & 1;
                j.before.data()[i] = keepOld ? now.data()[i] : rawAfter.data()[i];
                j.after.data()[i] = keepOld ? rawAfter.data()[i] : now.data()[i];
            }
        }
        if (flags & kFitSum)
            j.newSum = JournalChecksum(j.after.data(), kRecordSize);
    } else {
        if (flags & kFitSize) {
            const qint64 back = count > 0 ? qint64(j.position % quint32(count + 1)) : 0;
            j.size = (count - back) * kRecordSize;
            j.position = quint32(count - back + 1);
            const qint64 needed = (size - j.size + kRecordSize - 1) / kRecordSize;
            j.records = quint32(std::max<qint64>(1, needed + j.records % 3));
        }
        if (flags & kFromArchive) {
            // A size from the input may be near the lowest qint64.
            j.before = recordAt(archive, j.size >= kRecordSize ? j.size - kRecordSize : -1);
            j.after = recordAt(archive, j.size);
        }
        if (flags & kFitSum) {
            const qint64 from = std::clamp<qint64>(j.size, 0, size);
            j.newSum = JournalChecksum(archive.constData() + from, size - from);
        }
    }
    QByteArray bytes = EncodeJournal(j);
    if (flags & kCorrupt)
        bytes[split % bytes.size()] = char(bytes[split % bytes.size()] ^ 0x5a);
    if (flags & kShortJournal)
        bytes.truncate(qsizetype(split) * bytes.size() / 256);
    return bytes;
}

void clearJournalPath(const QString& journal)
{
    const QByteArray name = QFile::encodeName(journal);
    if (::unlink(name.constData()) != 0)
        ::rmdir(name.constData());
}

bool isRegularFile(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// What the harness checks beyond "no crash": the recovery never grows the
// archive nor leaves a journal file behind, and the count is the size's.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString folder = fuzz::ScratchFolder();
    const QString path = folder + kArchiveFileName;
    const QString journal = path + QStringLiteral(".journal");

    const uint8_t flags = size > 0 ? data[0] : 0;
    const uint8_t split = size > 1 ? data[1] : 0;
    const uint8_t actions = size > 2 ? data[2] : 0;
    QByteArray bytes(reinterpret_cast<const char*>(data) + std::min<size_t>(size, 3),
                     qsizetype(size - std::min<size_t>(size, 3)));
    clearJournalPath(journal);
    static const Elsewhere elsewhere(folder);
    clearNames(folder);
    int hostile = -1;
    if ((actions & kHostile) && !bytes.isEmpty()) {
        hostile = uint8_t(bytes[0]);
        bytes.remove(0, 1);
    }
    if (flags & kJournal) {
        // The tail of the input holds the journal's fields, the rest is the archive.
        const qsizetype tail =
            std::min<qsizetype>(24 + 2 * kRecordSize, bytes.size() * split / 255);
        const QByteArray payload = bytes.right(tail);
        bytes.chop(tail);
        fuzz::WriteFile(journal, makeJournal(flags, split, payload, bytes));
    } else if (actions & kFolderJournal) {
        QDir().mkdir(journal);
    } else if (actions & kLinkJournal) {
        (void)::symlink("/nonexistent/scaffaro-fuzz-journal", QFile::encodeName(journal));
    }
    fuzz::WriteFile(path, bytes);
    const QString hostileName =
        hostile < 0 ? QString() : folder + QLatin1String(kNames[hostile % std::size(kNames)]);
    if (hostile >= 0) {
        const QByteArray name = QFile::encodeName(hostileName);
        if (::unlink(name.constData()) != 0)
            ::rmdir(name.constData());
        place(Thing((hostile / std::size(kNames)) % kThings), hostileName, elsewhere);
    }

    // Short texts straight from the input, at every capacity.
    for (const FieldInfo& f : kFields)
        if (bytes.size() > f.capacity)
            (void)DecodeShortText(bytes.constData(), f.capacity);

    Card card;
    try {
        BookArchive archive(path);
        // What the program writes beside the archive at the name taken, and
        // reads back.
        switch (hostile < 0 ? -1 : hostile % int(std::size(kNames))) {
        case 2:
        case 3:
            LoadCoverPhoto(card, folder);
            card.setPosition(1);
            card.setCover(QImage(4, 4, QImage::Format_RGB32));
            (void)SaveCoverPhoto(card, folder);
            LoadCoverPhoto(card, folder);
            break;
        case 4:
        case 5: {
            static const QString chosen = [&] {
                const QString path = folder.chopped(1) + QStringLiteral("-scelto.pdf");
                fuzz::WriteFile(path, "%PDF");
                return path;
            }();
            (void)CopyIntoAttachments(folder, chosen, [] { return true; });
            (void)AttachmentOpenCommand(folder, QStringLiteral("scelto.pdf"));
            break;
        }
        case 6:
        case 7: {
            ArchiveGrid grid;
            if (bytes.size() <= 16 * kRecordSize)
                FillArchiveGrid(grid, path);
            (void)WriteCatalogueFile(grid, folder + kCatalogueFileName);
            break;
        }
        default:
            break;
        }
        if (hostile >= 0)
            check(elsewhere.unchanged());
        archive.OpenArchive();
        const qint64 sizeAfterRecovery = QFileInfo(path).size();
        check(sizeAfterRecovery <= bytes.size());
        check(!isRegularFile(journal));
        const int count = archive.RecordCount();
        check(count == sizeAfterRecovery / kRecordSize);
        while (!archive.AtEnd()) {
            int position = 0;
            const BookRecord record = archive.ReadNext(position);
            // The card's texts of the first few: the rest only cost time.
            if (position <= 3) {
                RecordToCard(record, position, card);
                (void)CardToRecord(card);
            }
        }
        if (count > 0) {
            (void)archive.ReadRecord(count);
            (void)archive.ReadRecord(1);
        }
        BookRecord record;
        record.setField(Titolo, QStringLiteral("Scritto dal fuzzer"));
        int expected = count;
        if ((actions & kOverwrite) && count > 0)
            archive.WriteRecord(split % count + 1, record);
        if (actions & kAppendOne)
            check(archive.AppendRecord(record) == ++expected);
        if (actions & kAppendMany) {
            const std::vector<BookRecord> many(size_t(split % 70 + 1), record);
            const bool cancel = actions & kCancel;
            const int first = archive.AppendRecords(many, [&](int) { return !cancel; });
            check(first == (cancel ? 0 : expected + 1));
            if (!cancel)
                expected += int(many.size());
        }
        check(archive.RecordCount() == expected);
        archive.CloseArchive();
        check(!isRegularFile(journal));
        check(QFileInfo(path).size() >= qint64(expected) * kRecordSize);
        archive.OpenArchive();
        check(archive.RecordCount() == expected);
        if (expected > count)
            check(archive.ReadRecord(expected) == record);
        archive.CloseArchive();
    } catch (const ArchiveError&) {
    }
    check(elsewhere.unchanged());
    return 0;
}
