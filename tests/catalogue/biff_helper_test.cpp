// Binary workbooks are read by a helper program in a process of its own.
// Whatever that process does (crash, exit with a failure, fall silent,
// write bytes out of form, be missing) the file is refused with a sentence
// and the program goes on; the helper runs under its bounds, with the
// workbook and nothing else of the program's; and the reader takes nothing
// of the helper's stream on trust.

#include "catalogue/biff_stream.h"
#include "catalogue/catalogue_import.h"
#include "catalogue/catalogue_reader.h"
#include "catalogue/workbook_reader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace scaffaro;

namespace {

// Every test of this program reads binary workbooks with the helper of its build.
[[maybe_unused]] const bool kHelperOfThisBuild = [] {
    SetBiffHelper({QStringLiteral(SCAFFARO_XLS_READER)});
    return true;
}();

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

const char* const kUnreadable = "in formato binario (.xls), ma non si può leggere";

void put(QByteArray& out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// A helper's stream written out as biff_stream.h describes it.
struct Stream {
    QByteArray bytes = QByteArray(biff::kMagic, sizeof biff::kMagic);

    Stream& message(char kind, const QByteArray& payload, qint64 claimed = -1)
    {
        bytes.append(kind);
        put(bytes, quint64(claimed >= 0 ? claimed : payload.size()), 4);
        bytes.append(payload);
        return *this;
    }
    Stream& sheets(const std::vector<const char*>& names)
    {
        QByteArray payload;
        put(payload, names.size(), 2);
        for (const char* name : names) {
            put(payload, std::strlen(name), 2);
            payload.append(name);
        }
        return message(biff::Sheets, payload);
    }
    Stream& sheet(quint64 rows, quint64 columns)
    {
        QByteArray payload;
        put(payload, rows, 4);
        put(payload, columns, 2);
        return message(biff::Sheet, payload);
    }
    Stream& row(quint32 index, const QByteArray& cells)
    {
        QByteArray payload;
        put(payload, index, 4);
        return message(biff::Row, payload + cells);
    }
    Stream& end() { return message(biff::End, QByteArray()); }
};

QByteArray text(quint16 column, const char* utf8, quint8 type = biff::Text)
{
    QByteArray cell;
    put(cell, column, 2);
    put(cell, type, 1);
    put(cell, std::strlen(utf8), 4);
    return cell + utf8;
}

QByteArray integer(quint16 column, qint32 value)
{
    QByteArray cell;
    put(cell, column, 2);
    put(cell, biff::Int, 1);
    put(cell, quint32(value), 4);
    return cell;
}

QByteArray number(quint16 column, double value)
{
    QByteArray cell;
    put(cell, column, 2);
    put(cell, biff::Double, 1);
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    put(cell, bits, 8);
    return cell;
}

// The names, the sheet and a heading row: what comes before the books.
Stream opening()
{
    Stream stream;
    stream.sheets({"Foglio1", "Catalogo Libri"})
        .sheet(10, 4)
        .row(0, text(0, "Titolo") + text(1, "Autore") + text(3, "Anno"));
    return stream;
}

const QByteArray kBook =
    text(0, "Il barone rampante") + text(1, "Italo Calvino") + integer(3, 1957);

struct Reading {
    bool opened = false;
    std::vector<QStringList> rows; // the row's number first
    QString description;
    QString error;
};

Reading readStream(const QByteArray& bytes, int step)
{
    Reading reading;
    const std::unique_ptr<WorkbookSheet> sheet = OpenBiffStream(bytes, reading.error, step);
    if (!sheet)
        return reading;
    reading.opened = true;
    reading.description = sheet->description();
    SheetRow row;
    while (sheet->next(row))
        reading.rows.push_back(QStringList{QString::number(row.number)} + row.cells());
    reading.error = sheet->errorString();
    return reading;
}

bool writeFile(const QString& path, const QByteArray& bytes,
               QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() &&
           f.setPermissions(permissions);
}

} // namespace

// A stream as the helper writes it gives the rows of the sheet named like
// the export, every kind of value as the sheet shows it, whether it comes
// whole or a few bytes at a time.
TEST(BiffHelperTest, TheHelpersStreamGivesTheSheetsRows)
{
    const QByteArray bytes = opening()
                                 .row(2, text(0, "Città & «virgolette»") + number(1, 12.5) +
                                             text(2, "1988-10-01", biff::Date) +
                                             text(3, "1988-10-01 18:00:00", biff::DateTime))
                                 .row(9, text(1, "solo l'autore") + integer(2, -4))
                                 .end()
                                 .bytes;
    for (const int step : {0, 1, 7}) {
        SCOPED_TRACE(step);
        const Reading r = readStream(bytes, step);
        ASSERT_TRUE(r.opened) << r.error.toStdString();
        EXPECT_EQ(r.description, s("cartella di lavoro di Excel 97-2003 (.xls), foglio "
                                   "\"Catalogo Libri\""));
        const std::vector<QStringList> expected = {
            {s("1"), s("Titolo"), s("Autore"), QString(), s("Anno")},
            {s("3"), s("Città & «virgolette»"), s("12,5"), s("01/10/1988"),
             s("01/10/1988 18:00:00")},
            {s("10"), QString(), s("solo l'autore"), s("-4")},
        };
        EXPECT_EQ(r.rows, expected);
        EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    }
}

// What a helper gone wrong, or taken over by a crafted file, could send:
// each refused with the sentence for a workbook that cannot be read (or
// the helper's own reason), never a row beyond what the sheet declares.
TEST(BiffHelperTest, AStreamOutOfFormIsRefused)
{
    const QByteArray whole = opening().row(1, kBook).end().bytes;
    Stream tooLong = opening();
    tooLong.message(biff::Row, QByteArray(16, 'x'), qint64(biff::kMaxMessage) + 1);
    Stream textPastItsMessage = opening();
    QByteArray cut = text(0, "Il barone rampante");
    cut.chop(5);
    textPastItsMessage.row(1, cut).end();
    Stream cellTooLong = opening();
    cellTooLong.row(1, text(0, QByteArray(CatalogueReader::kMaxCellBytes + 1, 'a').constData()))
        .end();
    QByteArray unknownType = integer(0, 1);
    unknownType[2] = 9;

    struct Case {
        const char* name;
        QByteArray bytes;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"another program's output", "Il barone rampante;Italo Calvino\n", kUnreadable},
        {"nothing at all", QByteArray(), kUnreadable},
        {"no sheet named", Stream().sheets({}).bytes, kUnreadable},
        {"the stream cut inside a row", whole.left(whole.size() - 12), kUnreadable},
        {"no end: the helper stopped", opening().row(1, kBook).bytes, kUnreadable},
        {"bytes after the end", whole + "R", kUnreadable},
        {"a message past the bound", tooLong.bytes, kUnreadable},
        {"a text longer than its message", textPastItsMessage.bytes, kUnreadable},
        {"a cell longer than any", cellTooLong.bytes, kUnreadable},
        {"a cell of no known kind", opening().row(1, unknownType).end().bytes, kUnreadable},
        {"a row going back", opening().row(3, kBook).row(2, kBook).end().bytes, kUnreadable},
        {"the same row twice", opening().row(3, kBook).row(3, kBook).end().bytes, kUnreadable},
        {"a row past the sheet's rows", opening().row(10, kBook).end().bytes, kUnreadable},
        {"a column past the sheet's columns", opening().row(1, text(4, "x")).end().bytes,
         kUnreadable},
        {"columns going back", opening().row(1, text(2, "x") + text(1, "y")).end().bytes,
         kUnreadable},
        {"a sheet larger than any spreadsheet",
         Stream().sheets({"Foglio1"}).sheet(quint64(WorkbookSheet::kMaxRows) + 1, 4).end().bytes,
         kUnreadable},
        {"a second list of sheets", opening().sheets({"Altro"}).end().bytes, kUnreadable},
        {"the helper's password", Stream().message(biff::Fault, "\x02").bytes, "password"},
        {"the helper's damaged cell",
         opening().message(biff::Fault, QByteArray("\x05\x06\0\0\0\x02\0", 7)).bytes,
         "la cella 3 della riga 7 è rovinata"},
    };
    for (const Case& c : cases) {
        for (const int step : {0, 3}) {
            SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << step);
            const Reading r = readStream(c.bytes, step);
            EXPECT_TRUE(r.error.contains(s(c.said))) << r.error.toStdString();
            for (const QStringList& row : r.rows)
                EXPECT_LE(row.first().toInt(), 10);
        }
    }
}

// The workbook that made FreeXL write below its stack: the program refuses
// it with the usual sentence, and goes on.
TEST(BiffHelperTest, AWorkbookThatFaultsFreeXlIsRefused)
{
    ImportPlan plan;
    QString error;
    EXPECT_EQ(PrepareImport(QStringLiteral(SCAFFARO_TEST_DATA "/catalogue/workbooks/"
                                                              "rovinato_codifica.xls"),
                            plan, error),
              ImportStatus::Failed);
    EXPECT_TRUE(error.contains(s(kUnreadable))) << error.toStdString();
}

// Helpers that fail in each way a process can, run for real on a real
// workbook: the file is refused, quickly, even after every row came. The helper
// that does its work checks its own bounds: the program's limits, and the
// workbook on descriptor 3.
TEST(BiffHelperTest, EveryFailureOfTheHelpersProcessRefusesTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString workbook = QStringLiteral(SCAFFARO_TEST_DATA "/catalogue/workbooks/misto.xls");
    const Stream names = Stream().sheets({"Catalogo Libri"});
    Stream rows;
    rows.bytes.clear();
    rows.sheet(10, 4).row(0, text(0, "Titolo") + text(1, "Autore")).row(1, kBook).end();
    const QString first = dir.filePath(QStringLiteral("nomi"));
    const QString rest = dir.filePath(QStringLiteral("righe"));
    ASSERT_TRUE(writeFile(first, names.bytes));
    ASSERT_TRUE(writeFile(rest, rows.bytes));

    const BiffHelper bounds = {QString(), 300, 7, qint64(256) << 20};
    const QByteArray memory = kAddressSanitizer ? "unlimited" : "262144";
    // The first half, the choice of sheet read, the second half.
    const QByteArray works =
        "cat '" + first.toUtf8() + "'; head -c 2 >/dev/null; cat '" + rest.toUtf8() + "'";
    struct Case {
        const char* name;
        QByteArray script;
        const char* said; // nullptr: the import is done
    };
    const std::vector<Case> cases = {
        {"does its work within its bounds",
         "[ \"$(ulimit -c)\" = 0 ] && [ \"$(ulimit -f)\" = 0 ] && [ \"$(ulimit -t)\" = 7 ] && "
         "[ \"$(ulimit -v)\" = " +
             memory + " ] && cmp -s '" + workbook.toUtf8() + "' - <&3 || exit 9\n" + works,
         nullptr},
        {"crashes", "cat '" + first.toUtf8() + "'; kill -SEGV $$", kUnreadable},
        {"exits with a failure after its whole stream", works + "; exit 3", kUnreadable},
        {"writes on past its end", works + "; printf R", kUnreadable},
        {"falls silent", "cat '" + first.toUtf8() + "'; head -c 2 >/dev/null; exec sleep 60",
         kUnreadable},
        {"falls silent before a word", "exec sleep 60", kUnreadable},
        {"gives the workbook back", "exec cat <&3", kUnreadable},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString helper = dir.filePath(QStringLiteral("helper%1").arg(++n));
        ASSERT_TRUE(writeFile(helper, "#!/bin/sh\n" + c.script + "\n",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        BiffHelper settings = bounds;
        settings.program = helper;
        SetBiffHelper(settings);
        ImportPlan plan;
        QString error;
        QElapsedTimer timer;
        timer.start();
        const ImportStatus status = PrepareImport(workbook, plan, error);
        SetBiffHelper({QStringLiteral(SCAFFARO_XLS_READER)});
        if (!c.said) {
            ASSERT_EQ(status, ImportStatus::Done) << error.toStdString();
            ASSERT_EQ(plan.records.size(), 1u);
            EXPECT_EQ(plan.records[0].field(Titolo), s("Il barone rampante"));
            continue;
        }
        EXPECT_EQ(status, ImportStatus::Failed);
        EXPECT_TRUE(error.contains(s(c.said))) << error.toStdString();
        EXPECT_LT(timer.elapsed(), 10000) << "a silent helper is stopped";
    }

    // No helper where it should be: the user is told what is missing.
    SetBiffHelper({dir.filePath(QStringLiteral("assente"))});
    ImportPlan plan;
    QString error;
    EXPECT_EQ(PrepareImport(workbook, plan, error), ImportStatus::Failed);
    SetBiffHelper({QStringLiteral(SCAFFARO_XLS_READER)});
    EXPECT_TRUE(error.contains(u"manca il programma che la legge (scaffaro-xls-reader)"))
        << error.toStdString();
}

// The real helper held to a memory bound FreeXL cannot work in: refused,
// not waited for.
TEST(BiffHelperTest, TheHelperIsHeldToItsMemory)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer's shadow memory needs an address space without bound";
    SetBiffHelper({QStringLiteral(SCAFFARO_XLS_READER), 30000, 60, qint64(4) << 20});
    ImportPlan plan;
    QString error;
    const ImportStatus status = PrepareImport(
        QStringLiteral(SCAFFARO_TEST_DATA "/catalogue/workbooks/misto.xls"), plan, error);
    SetBiffHelper({QStringLiteral(SCAFFARO_XLS_READER)});
    EXPECT_EQ(status, ImportStatus::Failed);
    EXPECT_TRUE(error.contains(s(kUnreadable))) << error.toStdString();
}
