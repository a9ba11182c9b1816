/*
 * Tests the archive layer: records of kRecordSize bytes, each field a length byte followed by
 * capacity bytes of Windows-1252 text as laid out in kFields. BookArchive is opened around each
 * action and every failure throws an ArchiveError that carries a kind, with an Italian message for
 * each kind. A trailing partial record is ignored and overwritten by the next append. Overwrites
 * keep a journal that the next open uses to undo a write left torn by a crash. Permission cases
 * run in a child without root's rights, and the crash cases run in a child created with fork.
 */
#include "archive/book_archive.h"
#include "archive/short_text.h"
#include "support/recording_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace scaffaro;

namespace {

QString archivePath(const QTemporaryDir& dir)
{
    // The archive's file name inside the temporary folder, which is also where BookArchive keeps
    // its journal as the file name plus .journal.
    return dir.filePath(kArchiveFileName);
}

BookRecord recordWithTitle(const QString& title)
{
    BookRecord r;
    r.setField(Titolo, title);
    // The author is derived from the title, so two records compare equal only when their titles
    // do.
    r.setField(Autore, QStringLiteral("Autore di ") + title);
    return r;
}

void writeFileOfSize(const QString& path, qint64 size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Zero bytes everywhere, except at each record start, whole or partial, which gets title
    // length 1 and the letter for its index. With sizes 6300, 6301 and 9449 the records hold A and
    // B, and 9449 adds a C fragment. A later test expects 9450 after a third record, so the
    // fragment is not a whole record.
    QByteArray bytes(size, '\0');
    for (qint64 i = 0; i < size; i += kRecordSize)
        bytes[i + 1] = 'A' + char(i / kRecordSize); // first title character
    for (qint64 i = 0; i < size; i += kRecordSize)
        bytes[i] = 1; // title length 1
    f.write(bytes);
}

// Open file descriptors of this process, to prove nothing stays open.
int openDescriptorCount()
{
    // Linux lists one entry per open descriptor in /proc/self/fd. Reading that folder opens one
    // more descriptor, but it does so on every call, so differences between counts remain exact.
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                   .size());
}

} // namespace

TEST(FieldTable, FieldsLieBackToBackAndFillTheRecord)
{
    int offset = 0;
    for (const FieldInfo& f : kFields) {
        // Each field takes its capacity plus one length byte, and each starts where the previous
        // one ends.
        EXPECT_EQ(f.offset, offset) << f.name;
        offset += f.capacity + 1;
    }
    // The fields fill the record exactly, with no spare bytes at its end.
    EXPECT_EQ(offset, kRecordSize);
}

TEST(ShortText, StoresTextCutAtCapacityAndTrimmed)
{
    struct Case {
        QString text;
        int capacity;
        QString stored;
    } cases[] = {
        {QString(121, u'x'), 120, QString(120, u'x')},
        {QString(120, u'y'), 120, QString(120, u'y')},
        {QStringLiteral("  \t Il mare \r\n"), 120, QStringLiteral("Il mare")},
        {QString(), 50, QString()},
        {QStringLiteral("\x01\x1f spazi interni  restano \x20"), 50,
         QStringLiteral("spazi interni  restano")},
    };
    for (const Case& c : cases) {
        BookRecord r;
        r.setField(Titolo, c.text);
        EXPECT_EQ(r.field(Titolo), c.stored) << c.text.toStdString();
        // Titolo sits at offset 0, so data()[0] is its length byte, and it equals the stored
        // length after trimming and cutting.
        EXPECT_EQ(static_cast<unsigned char>(r.data()[0]), c.stored.size());
    }
}

TEST(ShortText, DamagedLengthByteReadsAsCapacity)
{
    BookRecord r;
    // Dewey holds 12 characters, so 14 are cut to the first 12.
    r.setField(Dewey, QStringLiteral("945.1234567890")); // 14 characters into 12
    EXPECT_EQ(r.field(Dewey), QStringLiteral("945.12345678"));
    // A length byte above the capacity, here 200, reads as the capacity instead of running into
    // the next field.
    r.data()[kFields[Dewey].offset] = char(200);
    EXPECT_EQ(r.field(Dewey).size(), 12);
    EXPECT_EQ(r.field(Dewey), QStringLiteral("945.12345678"));
}

TEST(ShortText, Windows1252WithBestFitAndQuestionMark)
{
    struct Case {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {QStringLiteral("Città è È €"), QByteArray("Citt\xe0 \xe8 \xc8 \x80")},
        {QStringLiteral("Łódź"), QByteArray("L\xf3"
                                            "dz")},
        {QStringLiteral("Ćosić"), QByteArray("Cosic")},
        {QStringLiteral("中文"), QByteArray("??")},
        {QStringLiteral("a😀b"), QByteArray("a?b")}, // one character outside the BMP, one "?"
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeCp1252(c.text), c.bytes) << c.text.toStdString();
        const QByteArray field = EncodeShortText(c.text, 50);
        // A short-text field gives back exactly what decoding the code-page bytes gives.
        EXPECT_EQ(DecodeShortText(field.constData(), 50),
                  DecodeCp1252(c.bytes.constData(), c.bytes.size()));
    }
    // Every byte decodes to the character that encodes back to it.
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        // The round trip holds for all 256 byte values.
        EXPECT_EQ(EncodeCp1252(DecodeCp1252(&byte, 1)), QByteArray(1, byte)) << b;
    }
}

TEST(BookRecord, StoredAndTrimmedBytesAreTheFieldAsKeptAndAsShown)
{
    struct Case {
        const char* what;
        QByteArray field; // Dewey's length byte and bytes as on disk
        std::string_view stored;
        std::string_view trimmed;
    } cases[] = {
        {"empty", QByteArray(1, '\0'), "", ""},
        {"blanks and control codes round",
         "\x08 \x01"
         "ab c\t\x1f",
         " \x01"
         "ab c\t\x1f",
         "ab c"},
        {"only blanks", "\x03   ", "   ", ""},
        {"bytes after the length are no part of it",
         "\x02"
         "abXYZ",
         "ab", "ab"},
        {"a no-break space is no blank", "\x03\xa0\xe8 ", "\xa0\xe8 ", "\xa0\xe8"},
        {"damaged length byte",
         "\xc8"
         "945.12345678",
         "945.12345678", "945.12345678"},
    };
    for (const Case& c : cases) {
        BookRecord r;
        std::copy(c.field.begin(), c.field.end(), r.data() + kFields[Dewey].offset);
        EXPECT_EQ(r.storedBytes(Dewey), c.stored) << c.what;
        EXPECT_EQ(r.trimmedBytes(Dewey), c.trimmed) << c.what;
        const std::string_view trimmed = r.trimmedBytes(Dewey);
        // Trimming the bytes and then decoding agrees with decoding and then trimming the text.
        EXPECT_EQ(DecodeCp1252(trimmed.data(), qsizetype(trimmed.size())), TrimText(r.field(Dewey)))
            << c.what;
        // Only Dewey's bytes were written, so the title stays empty in every case.
        EXPECT_TRUE(r.storedBytes(Titolo).empty()) << c.what;
    }
}

TEST(BookRecord, TextIsStoredAsTheCodePageStoresItAsciiOrNot)
{
    QList<QString> texts;
    // Every ASCII code, control codes included, placed between a and b, checks which of them the
    // field keeps inside a text.
    for (char16_t code = 0; code < 0x80; ++code)
        texts << QStringLiteral("a") + QChar(code) + QStringLiteral("b");
    texts << QString(30, u'x')                            // cut at the capacity
          << QStringLiteral("  978-88 \t")                // trimmed
          << QStringLiteral("abc\u20ac")                  // € is 0x80
          << QString(20, u'a') + QStringLiteral("\u20ac") // a non-ASCII character cut off
          << QStringLiteral("\u00e9") + QString(25, u'a') // a non-ASCII one first
          << QStringLiteral("a\U0001F600b")               // a pair of surrogates: one "?"
          << QString();
    for (const QString& text : texts) {
        BookRecord r;
        // A 21-character text is written first. Comparing the whole field, length byte included,
        // against EncodeShortText proves that a shorter text clears the bytes the longer one left.
        r.setField(ISBN, QStringLiteral("un testo di venti car")); // what a shorter one must clear
        r.setField(ISBN, text);
        const QByteArray expected = EncodeShortText(TrimText(text), kFields[ISBN].capacity);
        EXPECT_EQ(QByteArray(r.data() + kFields[ISBN].offset, kFields[ISBN].capacity + 1), expected)
            << text.toStdString();
    }
}

TEST(BookArchive, ReadActionInEmptyFolderCreatesEmptyArchive)
{
    QTemporaryDir dir;
    BookArchive archive(archivePath(dir));
    // Opening in an empty folder creates the archive as a zero-byte file that has no records.
    archive.OpenArchive();
    EXPECT_EQ(archive.RecordCount(), 0);
    EXPECT_TRUE(archive.AtEnd());
    archive.CloseArchive();
    EXPECT_TRUE(QFile::exists(archivePath(dir)));
    EXPECT_EQ(QFileInfo(archivePath(dir)).size(), 0);
}

TEST(BookArchive, TrailingFragmentIsIgnoredAndOverwrittenByAppend)
{
    for (qint64 size : {6300, 6301, 9449}) {
        QTemporaryDir dir;
        writeFileOfSize(archivePath(dir), size);
        BookArchive archive(archivePath(dir));
        archive.OpenArchive();
        // All three sizes count two records; the fragment is no record.
        EXPECT_EQ(archive.RecordCount(), 2) << size;
        QStringList titles;
        while (!archive.AtEnd()) {
            int position = 0;
            titles << archive.ReadNext(position).field(Titolo);
            // ReadNext numbers records from 1 and sets position to the number of the record it
            // returned.
            EXPECT_EQ(position, titles.size());
        }
        EXPECT_EQ(titles, QStringList({"A", "B"}));
        // The append writes at offset 2 times the record size, over the fragment, so the file ends
        // at exactly three records: 9450 bytes.
        EXPECT_EQ(archive.AppendRecord(recordWithTitle("Terzo")), 3);
        archive.CloseArchive();
        EXPECT_EQ(QFileInfo(archivePath(dir)).size(), 9450);

        archive.OpenArchive();
        EXPECT_EQ(archive.ReadRecord(3).field(Titolo), QStringLiteral("Terzo"));
        EXPECT_EQ(archive.ReadRecord(1).field(Titolo), QStringLiteral("A"));
        archive.CloseArchive();
    }
}

TEST(BookArchive, WriteOverwritesOnlyItsRecord)
{
    QTemporaryDir dir;
    BookArchive archive(archivePath(dir));
    archive.OpenArchive();
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(archive.AppendRecord(recordWithTitle(QString::number(i))), i);
    archive.CloseArchive();
    QFile f(archivePath(dir));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    archive.OpenArchive();
    // WriteRecord returns the number it wrote. Numbers run from 1 to RecordCount, so 5 on four
    // records and 0 both throw.
    EXPECT_EQ(archive.WriteRecord(3, recordWithTitle("nuovo")), 3);
    EXPECT_THROW(archive.WriteRecord(5, recordWithTitle("oltre")), ArchiveError);
    EXPECT_THROW(archive.ReadRecord(0), ArchiveError);
    archive.CloseArchive();

    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    ASSERT_EQ(after.size(), before.size());
    for (int i = 0; i < after.size(); ++i) {
        // Only the bytes of record 3, from 2 to 3 times kRecordSize, may differ.
        if (i >= 2 * kRecordSize && i < 3 * kRecordSize)
            continue;
        ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
    EXPECT_NE(after.mid(2 * kRecordSize, kRecordSize), before.mid(2 * kRecordSize, kRecordSize));
}

TEST(BookArchive, FailsWithoutMessageWhereItCannotWrite)
{
    // As root the checks run in a child without that right.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("ro"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("rofile"));
    const QString roFolder = dir.filePath("ro");
    const QString roFileFolder = dir.filePath("rofile");
    // A 3150-byte file, the size the later tests treat as one record.
    writeFileOfSize(roFileFolder + "/" + kArchiveFileName, 3150);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(roFolder).constData(), 0555);
    ::chmod(QFile::encodeName(roFileFolder + "/" + kArchiveFileName).constData(), 0444);

    // The top folder is opened to everyone so that the child can reach it. One folder refuses new
    // files and the other holds a read-only archive, so both opens have to throw. The child
    // returns 0 only if both threw and no file was created.
    const int code = test::RunUnprivileged([&] {
        int failures = 0;
        for (const QString& path :
             {roFolder + "/" + kArchiveFileName, roFileFolder + "/" + kArchiveFileName}) {
            BookArchive archive(path);
            try {
                archive.OpenArchive();
            } catch (const ArchiveError&) {
                ++failures;
            }
        }
        return failures == 2 && !QFile::exists(roFolder + "/" + kArchiveFileName) ? 0 : 1;
    });
    EXPECT_EQ(code, 0);

    // An archive path that is a folder fails for everyone.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("dir/") + kArchiveFileName));
    BookArchive archive(dir.filePath(QStringLiteral("dir/") + kArchiveFileName));
    // A folder at the archive's name is refused even with root's rights, and the failed open
    // leaves the archive closed.
    EXPECT_THROW(archive.OpenArchive(), ArchiveError);
    EXPECT_FALSE(archive.isOpen());
}

TEST(BookArchive, FileIsClosedOnEveryPath)
{
    QTemporaryDir dir;
    const int before = openDescriptorCount();
    {
        BookArchive archive(archivePath(dir));
        archive.OpenArchive();
        archive.AppendRecord(recordWithTitle("uno"));
        // The archive and its folder, from which its journal is reached.
        EXPECT_EQ(openDescriptorCount(), before + 2);
        archive.CloseArchive();
        EXPECT_EQ(openDescriptorCount(), before);
    }
    {
        // A failure in the middle of an action closes the file.
        BookArchive archive(archivePath(dir));
        archive.OpenArchive();
        // These throws are out of range (7 on one record, 2 on one record), and no CloseArchive
        // follows them. The count below shows that the failure itself released both descriptors.
        EXPECT_THROW(archive.ReadRecord(7), ArchiveError);
        EXPECT_THROW(archive.WriteRecord(2, recordWithTitle("due")), ArchiveError);
    }
    EXPECT_EQ(openDescriptorCount(), before);
    {
        // Leaving the scope without CloseArchive (an exception elsewhere) closes it too.
        BookArchive archive(archivePath(dir));
        archive.OpenArchive();
        // The destructor closes what the scope left open.
        archive.RecordCount();
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST(BookArchive, EveryOperationFailsAfterTheClose)
{
    QTemporaryDir dir;
    BookArchive archive(archivePath(dir));
    archive.OpenArchive();
    for (const char* title : {"uno", "due", "tre"})
        archive.AppendRecord(recordWithTitle(title));
    archive.CloseArchive();
    // A sequential pass reads ahead: records 2 and 3 are in memory at the close.
    archive.OpenArchive();
    int position = 0;
    // position becomes 1 here and must stay 1 after the failed reads below.
    archive.ReadNextInPlace(position);
    archive.CloseArchive();

    const BookRecord record = recordWithTitle("quattro");
    const struct {
        const char* name;
        std::function<void()> call;
    } operations[] = {
        {"RecordCount", [&] { archive.RecordCount(); }},
        {"ReadRecord", [&] { archive.ReadRecord(1); }},
        {"ReadRecordHead",
         [&] {
             BookRecord r;
             archive.ReadRecordHead(1, Titolo, r);
         }},
        {"Stamp", [&] { archive.Stamp(); }},
        {"WriteRecord", [&] { archive.WriteRecord(1, record); }},
        {"AppendRecord", [&] { archive.AppendRecord(record); }},
        {"AppendRecords", [&] { archive.AppendRecords(std::vector<BookRecord>()); }},
        {"AtEnd", [&] { archive.AtEnd(); }},
        {"ReadNext", [&] { archive.ReadNext(position); }},
        {"ReadNextInPlace", [&] { archive.ReadNextInPlace(position); }},
    };
    for (const auto& operation : operations)
        EXPECT_THROW(operation.call(), ArchiveError) << operation.name;
    EXPECT_EQ(position, 1);
    // The failed appends wrote nothing: the file still holds three records.
    EXPECT_EQ(QFileInfo(archivePath(dir)).size(), 3 * kRecordSize);
}

// The head of a record: its fields up to the one asked for, the bytes after
// them left as they were; the read position after the record.
TEST(BookArchive, ReadsTheHeadOfARecordAlone)
{
    QTemporaryDir dir;
    BookArchive archive(archivePath(dir));
    archive.OpenArchive();
    for (const char* title : {"uno", "due", "tre"})
        archive.AppendRecord(recordWithTitle(title));
    const struct {
        Field last;
        QString author; // what the author's field shows after the reading
    } cases[] = {
        {Titolo, QStringLiteral("segno")},
        {Autore, QStringLiteral("Autore di due")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kFields[c.last].name);
        BookRecord record;
        // Every byte of the record is 0x01 and the author reads segno, so the test can tell which
        // bytes the head read replaced.
        std::fill(record.data(), record.data() + kRecordSize, '\x01');
        record.setField(Autore, QStringLiteral("segno"));
        archive.ReadRecordHead(2, c.last, record);
        EXPECT_EQ(record.field(Titolo), QStringLiteral("due"));
        // Reading up to Titolo leaves the author as it was, while reading up to Autore replaces
        // it; the record's last byte is never touched.
        EXPECT_EQ(record.field(Autore), c.author);
        EXPECT_EQ(record.data()[kRecordSize - 1], '\x01');
        int position = 0;
        // The next sequential read gives record 3, so a head read leaves the position after its
        // record, as if the whole record had been read.
        EXPECT_EQ(archive.ReadNext(position).field(Titolo), QStringLiteral("tre"));
    }
    BookRecord record;
    for (int n : {0, 4})
        EXPECT_THROW(archive.ReadRecordHead(n, Titolo, record), ArchiveError) << n;
    archive.CloseArchive();
}

// The stamp tells the file and its last change: the open archive's and the
// one looked at by its name agree; a record added, another file renamed in
// its place or a link at its name give another; no file gives none.
TEST(BookArchive, StampTellsAnotherStateOfTheFile)
{
    QTemporaryDir dir;
    const QString path = archivePath(dir);
    // A path with no file gives no stamp.
    EXPECT_FALSE(BookArchive::StampAt(path));
    BookArchive archive(path);
    archive.OpenArchive();
    archive.AppendRecord(recordWithTitle("uno"));
    archive.CloseArchive();
    archive.OpenArchive();
    const FileStamp first = archive.Stamp();
    archive.CloseArchive();
    // The stamp of the open archive equals the one taken by path once it is closed.
    EXPECT_EQ(BookArchive::StampAt(path), first);

    archive.OpenArchive();
    archive.AppendRecord(recordWithTitle("due"));
    archive.CloseArchive();
    const std::optional<FileStamp> grown = BookArchive::StampAt(path);
    ASSERT_TRUE(grown);
    EXPECT_NE(*grown, first);
    // The stamp carries the file's size, here two records after the append.
    EXPECT_EQ(grown->size, 2 * kRecordSize);

    const QString aside = dir.filePath(QStringLiteral("altro"));
    ASSERT_TRUE(QFile::copy(path, aside));
    // A copy renamed over the path has the same content but another inode, so the stamp changes.
    ASSERT_EQ(::rename(QFile::encodeName(aside), QFile::encodeName(path)), 0);
    const std::optional<FileStamp> renamed = BookArchive::StampAt(path);
    ASSERT_TRUE(renamed);
    EXPECT_NE(renamed->inode, grown->inode);

    const QString link = dir.filePath(QStringLiteral("collegamento"));
    // QFile::link makes a symbolic link, and the stamp taken through it differs from the one of
    // the file it points to.
    ASSERT_TRUE(QFile::link(path, link));
    EXPECT_NE(BookArchive::StampAt(link), renamed);
}

TEST(BookArchive, AccessMessageSeparatesSentencesWithLfCrLfCr)
{
    const QString text = ArchiveFailureMessage(ArchiveFailure::ReadWrite);
    // The sentences are joined by LF CR LF CR, which MessageBoxText turns into one empty line.
    EXPECT_TRUE(text.startsWith(
        "Attenzione: il sistema non permette di accedere all'archivio.\n\r\n\rAccertarsi"));
    EXPECT_TRUE(text.endsWith("nella cartella di installazione del programma."));
}

// Each way an archive action fails, made for real, is told apart, and each
// kind has its own Italian message: a busy archive is not a matter of rights.
TEST(BookArchive, EachFailureHasItsKindAndItsOwnMessage)
{
    QTemporaryDir dir, elsewhere;
    // Each case gets a folder of its own, and fresh returns the archive path inside it.
    const auto fresh = [&](const QString& name) {
        const QString folder = dir.filePath(name);
        QDir().mkpath(folder);
        return folder + u'/' + kArchiveFileName;
    };
    // kindOf opens, runs the action and closes, and returns the kind of the ArchiveError thrown,
    // or nothing if none was. The wait is handed to the archive as its lock wait.
    const auto kindOf = [](const QString& path, const std::function<void(BookArchive&)>& action,
                           std::chrono::milliseconds wait = kArchiveLockWait) {
        BookArchive archive(path, wait);
        try {
            archive.OpenArchive();
            action(archive);
            archive.CloseArchive();
        } catch (const ArchiveError& e) {
            return std::optional<ArchiveFailure>(e.kind());
        }
        return std::optional<ArchiveFailure>();
    };
    const auto nothing = [](BookArchive&) {};

    const QString folder = fresh("cartella");
    QDir().mkpath(folder);
    const QString link = fresh("collegamento");
    writeFileOfSize(elsewhere.filePath("fuori"), 3150);
    // A symbolic link, and also a second hard name to a file outside, both count as Unusable.
    ASSERT_TRUE(QFile::link(elsewhere.filePath("fuori"), link));
    const QString hardLink = fresh("secondo_nome");
    ASSERT_EQ(::link(QFile::encodeName(elsewhere.filePath("fuori")).constData(),
                     QFile::encodeName(hardLink).constData()),
              0);
    const QString locked = fresh("occupato");
    writeFileOfSize(locked, 3150);
    const QString good = fresh("buono");
    writeFileOfSize(good, 3150);

    EXPECT_EQ(kindOf(folder, nothing), ArchiveFailure::Unusable);
    EXPECT_EQ(kindOf(link, nothing), ArchiveFailure::Unusable);
    EXPECT_EQ(kindOf(hardLink, nothing), ArchiveFailure::Unusable);
    // A missing parent folder is Missing rather than a matter of rights.
    EXPECT_EQ(kindOf(dir.filePath("manca/") + kArchiveFileName, nothing), ArchiveFailure::Missing);
    // The file holds one record, so record 2 is OutOfRange.
    EXPECT_EQ(kindOf(good, [](BookArchive& a) { a.ReadRecord(2); }), ArchiveFailure::OutOfRange);
    {
        // Another copy of the program in the middle of its action.
        const int other = ::open(QFile::encodeName(locked).constData(), O_RDONLY);
        // flock locks taken through two separate opens conflict even inside one process, which is
        // enough to play the other copy of the program. The 20 ms wait keeps the test short.
        ASSERT_EQ(::flock(other, LOCK_EX), 0);
        EXPECT_EQ(kindOf(locked, nothing, std::chrono::milliseconds(20)), ArchiveFailure::Locked);
        ::close(other);
    }
    // A folder without the right to create the archive, for a user without
    // root's rights.
    const QString readOnly = fresh("sola_lettura");
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(QFileInfo(readOnly).absolutePath()).constData(), 0555);
    EXPECT_EQ(test::RunUnprivileged(
                  [&] { return kindOf(readOnly, nothing) == ArchiveFailure::ReadWrite ? 0 : 1; }),
              0);
    // The refused archives wrote nothing through the links: the file outside still holds 3150
    // bytes.
    EXPECT_EQ(QFileInfo(elsewhere.filePath("fuori")).size(), 3150);

    QSet<QString> messages;
    for (const ArchiveFailure kind :
         {ArchiveFailure::Locked, ArchiveFailure::Unusable, ArchiveFailure::Missing,
          ArchiveFailure::ReadWrite, ArchiveFailure::OutOfRange, ArchiveFailure::TooLarge}) {
        const QString text = ArchiveFailureMessage(kind);
        messages.insert(text);
        // No message contains the English word archive.
        EXPECT_FALSE(text.contains(QLatin1String("archive "))) << text.toStdString();
    }
    // Six kinds and six different texts.
    EXPECT_EQ(messages.size(), 6);
    EXPECT_EQ(ArchiveFailureMessage(ArchiveFailure::Locked),
              QStringLiteral("L'archivio è in uso da un'altra copia del programma: riprovare "
                             "fra poco."));
}

TEST(BookArchive, InterruptedOverwriteIsUndoneAtTheNextOpen)
{
    QTemporaryDir dir;
    {
        BookArchive archive(archivePath(dir));
        archive.OpenArchive();
        for (const char* title : {"uno", "due", "tre"})
            archive.AppendRecord(recordWithTitle(title));
        archive.CloseArchive();
    }
    // The child overwrites record 2 and dies before the action closes.
    const auto crashDuringOverwrite = [&](const QString& title) {
        // The child opens the archive, overwrites record 2 and leaves with _exit, which skips
        // destructors and the close. It ends like a killed process, and its journal stays on disk.
        const pid_t pid = fork();
        if (pid == 0) {
            BookArchive archive(archivePath(dir));
            archive.OpenArchive();
            archive.WriteRecord(2, recordWithTitle(title));
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(QFile::exists(archivePath(dir) + ".journal"));
    };
    crashDuringOverwrite("mai salvato");
    {
        // The kill cut the write short: the record's tail is still the old one.
        QFile f(archivePath(dir));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Record 2 starts at kRecordSize. Restoring its old bytes from offset 4 onward leaves a
        // record that is new only in its first four bytes, as a write cut short would leave it.
        ASSERT_TRUE(f.seek(kRecordSize + 4));
        f.write(recordWithTitle("due").data() + 4, kRecordSize - 4);
    }
    BookArchive archive(archivePath(dir));
    archive.OpenArchive();
    // The next open uses the journal to bring the whole record back, leaves record 3 untouched and
    // removes the journal.
    EXPECT_EQ(archive.ReadRecord(2), recordWithTitle("due"));
    EXPECT_EQ(archive.ReadRecord(3), recordWithTitle("tre"));
    archive.CloseArchive();
    EXPECT_FALSE(QFile::exists(archivePath(dir) + ".journal"));

    // A write the kill did not cut short is whole: it is kept.
    crashDuringOverwrite("scritto intero");
    archive.OpenArchive();
    // A whole new record is kept even when its journal was left behind.
    EXPECT_EQ(archive.ReadRecord(2), recordWithTitle("scritto intero"));
    archive.CloseArchive();
    EXPECT_FALSE(QFile::exists(archivePath(dir) + ".journal"));

    // A completed overwrite leaves no journal and keeps the new record.
    archive.OpenArchive();
    // A write that closes normally leaves no journal.
    archive.WriteRecord(2, recordWithTitle("salvato"));
    archive.CloseArchive();
    EXPECT_FALSE(QFile::exists(archivePath(dir) + ".journal"));
    archive.OpenArchive();
    EXPECT_EQ(archive.ReadRecord(2), recordWithTitle("salvato"));
    archive.CloseArchive();
}
