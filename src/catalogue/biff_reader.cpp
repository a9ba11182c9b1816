// Binary workbooks (.xls): FreeXL runs in a helper program of its own
// (xls_reader_main.cpp), under bounds on its memory and time; what it gives
// back is read here as hostile bytes, every length checked against what is
// left and against the reader's bounds.
#include "catalogue/biff_stream.h"
#include "catalogue/workbook_cells.h"
#include "catalogue/workbook_reader.h"
#include "common/build_settings.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#define SCAFFARO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCAFFARO_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef SCAFFARO_ADDRESS_SANITIZER
// Given 0 when neither sanitizer test matched, so the plain #if inside the child modifier always
// has a value to test.
#define SCAFFARO_ADDRESS_SANITIZER 0
#endif

namespace scaffaro {
namespace {

using namespace workbook;

// The generic message for any stream that breaks the expected form. failureText falls back to it
// for reasons it does not know.
QString unreadableBiff()
{
    return QStringLiteral(
        "Il file sembra una cartella di lavoro di Excel in formato binario (.xls), "
        "ma non si può leggere: è rovinato, o non è un foglio di calcolo.");
}

BiffHelper& biffHelper()
{
    // A function-local static, built on first use: the single setting that SetBiffHelper replaces,
    // CurrentBiffHelper returns and HelperProcess::start copies.
    static BiffHelper helper;
    return helper;
}

// The helper installed with the program: beside its executable (the build
// tree, the portable folder), else in the program's folder of helpers.
QString installedBiffHelper()
{
    // canonicalFilePath resolves links and is empty when the path cannot be resolved; then no
    // helper is found and start reports the reader as missing.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (executable.isEmpty())
        return QString();
    const QDir folder = QFileInfo(executable).dir();
    const QString name = QString::fromLatin1(XlsReaderName);
    // The folder beside the executable is tried first. The first candidate that is a regular,
    // executable file is used.
    for (const QString& candidate :
         {folder.filePath(name),
          QDir::cleanPath(folder.filePath(QString::fromLatin1(HelperFolder) + u'/' + name))}) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable())
            return candidate;
    }
    return QString();
}

// FreeXL gives "YYYY-MM-DD" and "YYYY-MM-DD HH:MM:SS": as an Italian sheet shows them.
QString biffDate(const QString& iso)
{
    // Only the first ten characters are parsed as an ISO date. When they fail, the text comes back
    // unchanged; otherwise whatever follows them, leading space included, is appended to the
    // dd/MM/yyyy form.
    const QDate date = QDate::fromString(iso.left(10), Qt::ISODate);
    if (!date.isValid())
        return iso;
    QString shown = date.toString(QStringLiteral("dd/MM/yyyy"));
    if (iso.size() > 10)
        shown += iso.mid(10);
    return shown;
}

// Where the helper's bytes come from.
class BiffSource {
public:
    virtual ~BiffSource() = default;
    // Up to `max` bytes, waiting for at least one; 0 at the end, -1 when
    // the stream cannot go on (the helper fell silent, or waiting() said stop).
    virtual qint64 read(char* into, qint64 max) = 0;
    // Tells the helper which sheet to read.
    virtual bool choose(quint16 sheet) = 0;
    // After the stream's end: the helper ended as it should.
    virtual bool endedWell() = 0;

    // Asked while waiting; false stops the reading.
    std::function<bool()> waiting;
};

// A stream already in memory, given out in pieces of 1 to `step` bytes
// (0: whole).
class MemoryBiffSource final : public BiffSource {
public:
    MemoryBiffSource(QByteArray bytes, int step) : m_bytes(std::move(bytes)), m_step(step) {}

    qint64 read(char* into, qint64 max) override
    {
        // At the end of the bytes n is 0, so read returns 0 as the end of the stream. This source
        // never calls waiting.
        qint64 n = std::min<qint64>(max, m_bytes.size() - m_at);
        // The piece cap depends on the offset. With step 3 the cap is 1 at offset 0, then 2 at
        // offset 1, then 1 at offset 3, and so on, so message headers and payloads arrive split
        // across reads.
        if (m_step > 0)
            n = std::min<qint64>(n, 1 + m_at % m_step);
        std::memcpy(into, m_bytes.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    // With no process behind it, the choice of sheet is accepted and ignored, and the end always
    // counts as good.
    bool choose(quint16) override { return true; }
    bool endedWell() override { return true; }

private:
    QByteArray m_bytes;
    int m_step;
    qint64 m_at = 0;
};

// A descriptor of the parent's moved above the standard ones and the
// workbook's, so the child's own can be set over them without loss.
int movedHigh(int fd)
{
    // A negative descriptor passes straight through, so a failed open() can be chained here. The
    // original is closed whether or not the copy succeeded, and -1 comes back when it did not.
    if (fd < 0)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

// The helper's process: the workbook on its descriptor 3, its standard
// output a pipe read here without Qt's buffering (so a helper gone wild
// cannot fill the program's memory), its standard error discarded.
class HelperProcess final : public BiffSource {
public:
    ~HelperProcess() override
    {
        // A helper still running is killed and waited for, so no child outlives its reader. The
        // pipe's read end is closed only after that.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(-1);
        }
        if (m_out >= 0)
            ::close(m_out);
    }

    bool start(const QByteArray& path, QString& error)
    {
        // The settings are copied once, so a SetBiffHelper during this run does not change its
        // program or bounds. An empty program means the installed helper.
        const BiffHelper helper = biffHelper();
        const QString program = helper.program.isEmpty() ? installedBiffHelper() : helper.program;
        m_quietMs = helper.quietMs;
        const QString missing =
            QStringLiteral("Il file è una cartella di lavoro di Excel in formato binario (.xls), "
                           "ma manca il programma che la legge (%1): reinstallare Scaffaro, o "
                           "salvare il file in formato CSV e importare quello.")
                .arg(QString::fromLatin1(XlsReaderName));
        if (program.isEmpty()) {
            error = missing;
            return false;
        }
        const int file = movedHigh(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (file < 0) {
            error = QStringLiteral("Il file non si può leggere per intero.");
            return false;
        }
        int pipe[2];
        // O_CLOEXEC keeps both ends out of any other child. dup2 in the helper's modifier clears
        // that flag on the copy placed on descriptor 1.
        if (::pipe2(pipe, O_CLOEXEC) != 0) {
            ::close(file);
            error = unreadableBiff();
            return false;
        }
        m_out = movedHigh(pipe[0]);
        const int sink = movedHigh(pipe[1]);
        // On failure the ends that were created are closed here, while a valid m_out is left for
        // the destructor.
        if (m_out < 0 || sink < 0) {
            ::close(file);
            if (sink >= 0)
                ::close(sink);
            error = unreadableBiff();
            return false;
        }

        const rlim_t memory = rlim_t(helper.memoryBytes);
        const rlim_t cpu = rlim_t(helper.cpuSeconds);
        // Qt keeps no read channel for the helper's output, so none of it is buffered in the
        // program; the modifier then puts the pipe on descriptor 1. Standard input stays Qt's
        // write channel, which choose uses.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        // In the child, before the helper starts: only async-signal-safe calls.
        m_process.setChildProcessModifier([file, sink, memory, cpu] {
            ::dup2(sink, STDOUT_FILENO);
            ::dup2(file, biff::kWorkbookDescriptor);
            // Nothing else of the program's reaches the helper.
            ::close_range(biff::kWorkbookDescriptor + 1, ~0U, CLOSE_RANGE_CLOEXEC);
            // Signals the program ignores end the helper as they end any program.
            struct sigaction plain = {};
            plain.sa_handler = SIG_DFL;
            for (const int signal : {SIGPIPE, SIGXCPU, SIGXFSZ})
                ::sigaction(signal, &plain, nullptr);
            // No core files. A file-size limit of 0 makes any write to a regular file raise
            // SIGXFSZ, which the default disposition restored above makes fatal; writes to the
            // pipe are not limited by it.
            const rlimit none = {0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
            ::setrlimit(RLIMIT_FSIZE, &none);
            // At the soft limit the helper gets SIGXCPU; one second later the hard limit ends it.
            const rlimit time = {cpu, cpu + 1};
            ::setrlimit(RLIMIT_CPU, &time);
#if !SCAFFARO_ADDRESS_SANITIZER // its shadow memory takes terabytes of addresses
            // Address space is capped at memoryBytes, so larger allocations in the helper fail.
            const rlimit space = {memory, memory};
            ::setrlimit(RLIMIT_AS, &space);
#else
            (void)memory;
#endif
        });
        // No arguments are passed: the workbook reaches the helper only through its descriptor.
        m_process.start(program, QStringList());
        // The child holds its own copies now: the pipe ends when it does.
        ::close(sink);
        ::close(file);
        // The quiet time also bounds start-up, and a helper that does not start is reported as a
        // missing reader.
        if (!m_process.waitForStarted(m_quietMs)) {
            error = missing;
            return false;
        }
        return true;
    }

    qint64 read(char* into, qint64 max) override
    {
        // The timer restarts on each call, so m_quietMs bounds the silence within one read, not
        // the whole run. Polling in 100 ms slices lets waiting be asked regularly.
        QElapsedTimer quiet;
        quiet.start();
        for (;;) {
            pollfd ready = {m_out, POLLIN, 0};
            const int n = ::poll(&ready, 1, 100);
            if (n < 0 && errno != EINTR)
                return -1;
            if (n > 0) {
                // 0 here means the helper closed its end of the pipe, which the caller takes as
                // the end of the stream.
                const ssize_t got = ::read(m_out, into, size_t(max));
                if (got >= 0)
                    return got;
                if (errno != EINTR && errno != EAGAIN)
                    return -1;
            }
            if ((waiting && !waiting()) || quiet.elapsed() > m_quietMs)
                return -1;
        }
    }

    bool choose(quint16 sheet) override
    {
        // The sheet number goes to the helper's standard input as two bytes, low byte first.
        const char bytes[2] = {char(sheet & 0xFF), char(sheet >> 8)};
        const bool written =
            m_process.write(bytes, 2) == 2 && m_process.waitForBytesWritten(m_quietMs);
        // The write channel is closed even after a failed write, so the helper sees its input end
        // after at most these two bytes.
        m_process.closeWriteChannel();
        return written;
    }

    bool endedWell() override
    {
        // Only an exit within the quiet time, normal and with code 0, counts as ending well.
        if (!m_process.waitForFinished(m_quietMs))
            return false;
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
    int m_out = -1;
    int m_quietMs = 0;
};

// Reads a message's payload, every length against what is left.
class PayloadReader {
public:
    // The reader points into `bytes`, which must stay alive and unchanged while it is used. Here
    // that is m_payload, read before the next readMessage.
    explicit PayloadReader(const QByteArray& bytes)
        : m_at(reinterpret_cast<const uchar*>(bytes.constData())), m_end(m_at + bytes.size())
    {
    }

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_at == m_end; }

    quint64 number(int bytes)
    {
        // A shortfall poisons the reader. Every later read also fails and returns 0 or an empty
        // text, so callers can check ok() once after a series of reads.
        if (m_end - m_at < bytes) {
            m_ok = false;
            m_at = m_end;
            return 0;
        }
        quint64 v = 0;
        // Little-endian: bytes 0x34 0x12 read with number(2) give 0x1234.
        for (int i = 0; i < bytes; ++i)
            v |= quint64(m_at[i]) << (8 * i);
        m_at += bytes;
        return v;
    }
    quint32 u8() { return quint32(number(1)); }
    quint32 u16() { return quint32(number(2)); }
    quint32 u32() { return quint32(number(4)); }

    // `length` bytes of UTF-8 text, no more than `bound`.
    QString text(quint64 length, qint64 bound)
    {
        // A text longer than `bound` fails even when its bytes are all present.
        if (qint64(length) > bound || quint64(m_end - m_at) < length) {
            m_ok = false;
            m_at = m_end;
            return QString();
        }
        const QString text =
            QString::fromUtf8(reinterpret_cast<const char*>(m_at), qsizetype(length));
        m_at += length;
        return text;
    }

private:
    const uchar* m_at;
    const uchar* m_end;
    bool m_ok = true;
};

class BiffSheet final : public WorkbookSheet {
public:
    explicit BiffSheet(std::unique_ptr<BiffSource> source) : m_source(std::move(source))
    {
        // While the source waits on the helper, a false result from report stops the read with -1.
        m_source->waiting = [this] { return report(m_done); };
    }

    // The exchange runs in order: magic, a Sheets message with the names, the choice sent back,
    // then a Sheet message with a u32 row count and a u16 column count. A Fault message at either
    // step yields the helper's own reason.
    bool open(QString& error)
    {
        char magic[sizeof biff::kMagic];
        if (!readExactly(magic, sizeof magic) ||
            std::memcmp(magic, biff::kMagic, sizeof magic) != 0 || !readMessage()) {
            error = unreadableBiff();
            return false;
        }
        if (m_kind == biff::Fault) {
            error = failureText();
            return false;
        }
        PayloadReader names(m_payload);
        // The count is read before the kind is checked; a payload too short for it gives 0, which
        // is rejected anyway.
        const quint32 count = names.u16();
        if (m_kind != biff::Sheets || count == 0) {
            error = unreadableBiff();
            return false;
        }
        quint16 chosen = 0;
        bool found = false;
        for (quint32 s = 0; s < count; ++s) {
            // A u16 length can never exceed 0xFFFF. A short payload is caught only by the ok()
            // check after the loop, and until then yields empty names.
            const QString sheet = names.text(names.u16(), 0xFFFF);
            if (s == 0)
                m_sheetName = sheet;
            // The first sheet named like a catalogue wins; with none, sheet 0 is read under its
            // own name.
            if (!found && namedLikeCatalogue(sheet)) {
                chosen = quint16(s);
                m_sheetName = sheet;
                found = true;
            }
        }
        // Names are checked to fill the payload exactly before any choice is sent to the helper.
        if (!names.ok() || !names.atEnd() || !m_source->choose(chosen) || !readMessage()) {
            error = unreadableBiff();
            return false;
        }
        if (m_kind == biff::Fault) {
            error = failureText();
            return false;
        }
        PayloadReader dimensions(m_payload);
        m_rows = dimensions.u32();
        m_columns = dimensions.u16();
        if (m_kind != biff::Sheet || !dimensions.ok() || !dimensions.atEnd() ||
            m_rows > quint32(kMaxRows) || m_columns > quint32(kMaxColumns)) {
            error = unreadableBiff();
            return false;
        }
        m_total = m_rows;
        return true;
    }

    QString description() const override
    {
        return QStringLiteral("cartella di lavoro di Excel 97-2003 (.xls), foglio \"%1\"")
            .arg(m_sheetName);
    }

    // Rows with no text are skipped. Any message kind other than Row, End or Fault ends the
    // reading with the generic error.
    bool next(SheetRow& row) override
    {
        while (!m_ended && !failed() && !m_cancelled) {
            if (!readMessage())
                return stop();
            switch (m_kind) {
            case biff::Row:
                if (!readRow(row))
                    return stop();
                if (anyText(row))
                    return true;
                break;
            case biff::End: {
                // Set before the checks, so every later call returns false at once.
                m_ended = true;
                // Nothing after the end, and a helper that ended well.
                char more;
                // The next read must give 0. An extra byte, or a stream that breaks off, fails, as
                // does a helper that did not end well.
                if (m_source->read(&more, 1) != 0 || !m_source->endedWell())
                    return stop();
                report(m_rows);
                return false;
            }
            case biff::Fault:
                return fail(failureText());
            default:
                return stop();
            }
        }
        return false;
    }

private:
    // An earlier, more specific error is kept. A cancelled reading is left with no error.
    bool stop()
    {
        if (!m_cancelled && m_error.isEmpty())
            m_error = unreadableBiff();
        return false;
    }

    // Reads from a pipe can return fewer bytes than asked, hence the loop. 0 (end) or -1 before
    // `size` is reached fails.
    bool readExactly(char* into, qint64 size)
    {
        while (size > 0) {
            const qint64 got = m_source->read(into, size);
            if (got <= 0)
                return false;
            into += got;
            size -= got;
        }
        return true;
    }

    bool readMessage()
    {
        // One kind byte, then a little-endian u32 length. The length is capped at kMaxMessage
        // before the buffer is resized, so a wild length cannot claim unbounded memory.
        char head[5];
        if (!readExactly(head, sizeof head))
            return false;
        m_kind = head[0];
        quint32 length = 0;
        for (int i = 0; i < 4; ++i)
            length |= quint32(uchar(head[1 + i])) << (8 * i);
        if (length > biff::kMaxMessage)
            return false;
        m_payload.resize(qsizetype(length));
        return readExactly(m_payload.data(), length);
    }

    bool readRow(SheetRow& row)
    {
        PayloadReader in(m_payload);
        const quint32 index = in.u32();
        // Indexes must be below the sheet's row count and strictly increasing. The first row given
        // may have any index, 0 included.
        if (!in.ok() || index >= m_rows || (m_rowsGiven > 0 && index <= m_lastRow))
            return false;
        m_lastRow = index;
        ++m_rowsGiven;
        // Progress is reported when the index has moved 256 past the last report. With m_reported
        // at 0, rows 0 to 255 report nothing, row 256 reports, and the next report comes at 512 or
        // later.
        if (index >= m_reported + 256) {
            m_reported = index;
            if (!report(index))
                return false;
        }
        row.clear();
        // Columns must be strictly increasing: nextColumn is the last column read plus one.
        qint64 nextColumn = 0;
        while (!in.atEnd()) {
            const quint32 column = in.u16();
            const quint32 type = in.u8();
            if (!in.ok() || column < nextColumn || column >= m_columns)
                return false;
            switch (type) {
            case biff::Int:
                m_text = QString::number(qint32(in.u32()));
                break;
            case biff::Double: {
                // The eight little-endian bytes are copied bit for bit into the double.
                const quint64 bits = in.number(8);
                double value;
                std::memcpy(&value, &bits, sizeof value);
                m_text = FormatSheetNumber(value, QString());
                break;
            }
            case biff::Text:
            case biff::Time:
                m_text = in.text(in.u32(), CatalogueReader::kMaxCellBytes);
                break;
            case biff::Date:
            case biff::DateTime:
                m_text = biffDate(in.text(in.u32(), CatalogueReader::kMaxCellBytes));
                break;
            default:
                return false;
            }
            if (!in.ok())
                return false;
            nextColumn = qint64(column) + 1;
            // An empty cell still advances nextColumn but adds nothing, so a row ends at its last
            // cell with text.
            if (m_text.isEmpty())
                continue;
            // column - row.size() is the gap before this column. With 1 cell held and column 4, it
            // is 3.
            putEmptyCells(row, column - row.size());
            putCell(row, m_text);
        }
        // Row numbers are 1-based: index 0 is row 1.
        row.number = int(index + 1);
        return true;
    }

    // A Fault payload is a reason byte; for a damaged cell it is followed by a u32 row and a u16
    // column, shown 1-based. An unknown reason or a short payload gives the generic message.
    QString failureText()
    {
        PayloadReader in(m_payload);
        switch (in.u8()) {
        case biff::Password:
            return QStringLiteral("La cartella di lavoro è protetta da una password: toglierla "
                                  "in Excel o LibreOffice e riprovare.");
        case biff::NoSheet:
            return damaged(QStringLiteral("non contiene alcun foglio"));
        case biff::SheetDamaged:
            return damaged(QStringLiteral("il foglio \"%1\" è rovinato").arg(m_sheetName));
        case biff::CellDamaged: {
            const quint32 row = in.u32();
            const quint32 column = in.u16();
            if (in.ok())
                return damaged(QStringLiteral("la cella %1 della riga %2 è rovinata")
                                   .arg(column + 1)
                                   .arg(quint64(row) + 1));
            break;
        }
        default:
            break;
        }
        return unreadableBiff();
    }

    std::unique_ptr<BiffSource> m_source;
    QString m_sheetName;
    char m_kind = 0;
    // Reused for every message. Each PayloadReader over it is finished before the next
    // readMessage.
    QByteArray m_payload;
    QString m_text;
    quint32 m_rows = 0;
    quint32 m_columns = 0;
    // Valid only once m_rowsGiven is above 0, which is why readRow tests both.
    quint32 m_lastRow = 0;
    quint32 m_reported = 0;
    qint64 m_rowsGiven = 0;
    bool m_ended = false;
};

} // namespace

// If open fails, the sheet is destroyed, and with it the helper process, which the destructor
// kills when it is still running.
std::unique_ptr<WorkbookSheet> OpenBiffWorkbook(const QByteArray& path, QString& error)
{
    error.clear();
    auto process = std::make_unique<HelperProcess>();
    if (!process->start(path, error))
        return nullptr;
    auto sheet = std::make_unique<BiffSheet>(std::move(process));
    if (!sheet->open(error))
        return nullptr;
    return sheet;
}

// The same parsing over bytes already in memory. `step` chooses how finely MemoryBiffSource splits
// them.
std::unique_ptr<WorkbookSheet> OpenBiffStream(QByteArray stream, QString& error, int step)
{
    error.clear();
    auto sheet =
        std::make_unique<BiffSheet>(std::make_unique<MemoryBiffSource>(std::move(stream), step));
    if (!sheet->open(error))
        return nullptr;
    return sheet;
}

// Only helpers started afterwards are affected, since start copies the setting when it begins.
void SetBiffHelper(BiffHelper helper)
{
    biffHelper() = std::move(helper);
}

BiffHelper CurrentBiffHelper()
{
    return biffHelper();
}

} // namespace scaffaro
