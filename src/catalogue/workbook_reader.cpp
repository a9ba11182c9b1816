/*
 * Reads spreadsheet workbooks stored as zip archives, either OpenDocument (.ods) or Office Open
 * XML (.xlsx), one row at a time for the import. OpenZipWorkbook keeps the whole file in a
 * ZipArchive, picks the format from the archive's entries, and opens an OdsSheet or XlsxSheet,
 * wrapped in a ReadAheadSheet. A sheet parses its XML through XmlStream, which pulls inflated
 * pieces from an InflatingEntry: a thread running ZipEntry, with its size and expansion bounds.
 * Progress goes through WorkbookSheet::report, whose callback can cancel. Number cells become text
 * via FormatSheetNumber and the cell's format code.
 */
#include "catalogue/workbook_reader.h"

#include "catalogue/catalogue_reader.h"
#include "catalogue/workbook_cells.h"

#include <QByteArrayMatcher>
#include <QDate>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QTime>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace scaffaro {
namespace {

using namespace workbook;

// Read from an entry at a time: the progress is told after each.
constexpr qint64 kChunk = qint64(1) << 20;

// Namespace processing is on, so elements are matched by these URIs rather than by prefix; a file
// that uses other prefixes for the same namespaces still reads.
const QString kTableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kTextNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kOfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kConfigNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:config:1.0");

// The whole of the zip archive, held in memory; entries are inflated from it
// and never written anywhere.
class ZipArchive {
public:
    // After zip_open_from_source succeeds, the zip handle owns the source, so discarding the
    // handle frees both and nothing is written back.
    ~ZipArchive()
    {
        if (m_zip)
            zip_discard(m_zip);
    }

    // The buffer source is created over m_bytes without copying it, so the bytes are kept as a
    // member for as long as the handle lives. On failure the source is still the caller's, which
    // is why it is freed by hand here.
    bool open(QByteArray bytes, QString& error)
    {
        m_bytes = std::move(bytes);
        zip_error_t zipError;
        zip_error_init(&zipError);
        zip_source_t* source = zip_source_buffer_create(m_bytes.constData(),
                                                        zip_uint64_t(m_bytes.size()), 0, &zipError);
        // ZIP_RDONLY opens for reading only; ZIP_CHECKCONS has libzip check the archive's
        // consistency while opening, so a damaged directory fails here rather than later.
        if (source)
            m_zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zipError);
        if (!m_zip) {
            if (source)
                zip_source_free(source);
            zip_error_fini(&zipError);
            error = damaged(QStringLiteral("l'archivio compresso è incompleto o rovinato"));
            return false;
        }
        zip_error_fini(&zipError);
        return true;
    }

    zip_t* handle() const { return m_zip; }
    // The raw bytes let XlsxSheet open a second, independent handle over the same buffer for its
    // other thread.
    const QByteArray& bytes() const { return m_bytes; }
    // The entry of that exact name (the names are compared as stored: an
    // entry named "../x" is only ever an entry, never a path).
    zip_int64_t locate(const char* name) const
    {
        // Returns -1 when no entry has the name, which callers treat as "absent" rather than as
        // damage.
        return zip_name_locate(m_zip, name, ZIP_FL_ENC_RAW);
    }

private:
    QByteArray m_bytes;
    zip_t* m_zip = nullptr;
};

// An entry inflated piece by piece, refused as soon as it declares, or
// turns out to hold, more than its bound.
class ZipEntry {
public:
    ~ZipEntry()
    {
        if (m_file)
            zip_fclose(m_file);
    }

    // A size the entry does not declare counts as 0, so it passes this first test; read() then
    // enforces the bound on the bytes actually inflated. An unknown compressed size also reads as
    // 0 and makes the ratio test in read() refuse any entry past kRatioFrom.
    bool open(const ZipArchive& archive, zip_int64_t index, qint64 bound, QString& error)
    {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.handle(), zip_uint64_t(index), 0, &stat) != 0) {
            error = damaged(QStringLiteral("l'archivio compresso è rovinato"));
            return false;
        }
        m_bound = bound;
        // Clamped to INT64_MAX so that converting an oversized unsigned value to qint64 cannot
        // turn negative.
        m_compressed = (stat.valid & ZIP_STAT_COMP_SIZE)
                           ? qint64(std::min<zip_uint64_t>(stat.comp_size, INT64_MAX))
                           : 0;
        m_declared =
            (stat.valid & ZIP_STAT_SIZE) ? qint64(std::min<zip_uint64_t>(stat.size, INT64_MAX)) : 0;
        if (m_declared > bound) {
            error = tooBig();
            return false;
        }
        m_file = zip_fopen_index(archive.handle(), zip_uint64_t(index), 0);
        if (!m_file) {
            error = damaged(QStringLiteral("una parte dell'archivio compresso non si può aprire "
                                           "(cifrata o compressa in un modo sconosciuto)"));
            return false;
        }
        return true;
    }

    // Bytes read into `into` (replaced); 0 at the end, -1 on a failure.
    qint64 read(QByteArray& into, QString& error)
    {
        // The buffer is grown to a full chunk for zip_fread and then shrunk to the bytes actually
        // read, so one QByteArray is reused across calls.
        into.resize(kChunk);
        const zip_int64_t got = zip_fread(m_file, into.data(), zip_uint64_t(kChunk));
        if (got < 0) {
            error = damaged(QStringLiteral("l'archivio compresso è incompleto o rovinato"));
            return -1;
        }
        into.resize(qsizetype(got));
        m_read += got;
        // m_read counts every byte inflated so far and is tested after each chunk, so at most one
        // chunk past the bound is ever held before the entry is refused.
        if (m_read > m_bound) {
            error = tooBig();
            return -1;
        }
        // A workbook's XML shrinks some tens of times; past a few megabytes,
        // a hundredfold growth is an archive made to exhaust the reader.
        if (m_read > kRatioFrom && m_read / kMaxRatio > m_compressed) {
            // Reached once more than 16 MiB has been inflated and the output exceeds 100 times the
            // compressed size. For example, an entry of 100,000 compressed bytes is refused at 17
            // MiB, since 17,825,792 / 100 = 178,257 > 100,000.
            error = QStringLiteral("Il file non si può importare: una sua parte compressa si "
                                   "espande più di %1 volte, come solo un file costruito per "
                                   "bloccare i programmi fa.")
                        .arg(kMaxRatio);
            return -1;
        }
        return got;
    }

    qint64 declared() const { return m_declared; }

private:
    QString tooBig() const
    {
        // The bound is shown in whole mebibytes, rounded down by the shift.
        return QStringLiteral("Il file non si può importare: una sua parte compressa, una volta "
                              "estratta, supererebbe %1 MB.")
            .arg(m_bound >> 20);
    }

    static constexpr qint64 kRatioFrom = qint64(16) << 20;
    static constexpr qint64 kMaxRatio = 100;

    zip_file_t* m_file = nullptr;
    qint64 m_bound = 0;
    qint64 m_compressed = 0;
    qint64 m_declared = 0;
    qint64 m_read = 0;
};

// An entry inflated on a thread of its own, a few pieces ahead of its
// reader: on two cores the reader never waits for zlib. The thread alone
// touches the archive until it ends.
class InflatingEntry {
public:
    // The stop flag is set under the mutex so the inflating thread, waiting for room, cannot miss
    // it. That thread then returns without pushing its piece, and the join finishes before any
    // member goes.
    ~InflatingEntry()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    bool open(const ZipArchive& archive, zip_int64_t index, qint64 bound, QString& error)
    {
        if (!m_entry.open(archive, index, bound, error))
            return false;
        // The thread starts only after the entry opened; on failure there is nothing to join and
        // the destructor skips it.
        m_thread = std::thread([this] { inflate(); });
        return true;
    }

    // As ZipEntry::read; past the end or a failure, the same again.
    qint64 read(QByteArray& into, QString& error)
    {
        // Once the final piece (size 0 or -1) has been taken, the thread has ended and pushes
        // nothing more; later calls replay the end or the error rather than wait forever.
        if (m_last.size <= 0 && m_taken) {
            into.clear();
            if (m_last.size < 0)
                error = m_last.error;
            return m_last.size;
        }
        std::unique_lock lock(m_mutex);
        // The wait has no stop condition because the inflating thread keeps pushing until it has
        // pushed a final piece, so a waiting reader always gets one.
        m_changed.wait(lock, [this] { return !m_pieces.empty(); });
        Piece piece = std::move(m_pieces.front());
        m_pieces.pop_front();
        lock.unlock();
        // Wakes the inflating thread if it was waiting for room in the queue.
        m_changed.notify_all();
        m_taken = true;
        m_last.size = piece.size;
        if (piece.size < 0)
            error = m_last.error = piece.error;
        into = std::move(piece.bytes);
        return piece.size;
    }

    qint64 declared() const { return m_entry.declared(); }

private:
    struct Piece {
        QByteArray bytes;
        qint64 size = 0;
        QString error;
    };
    // With 1 MiB chunks, at most four pieces wait in the queue, plus the one the thread holds
    // while waiting for room.
    static constexpr size_t kAhead = 4;

    void inflate()
    {
        for (;;) {
            Piece piece;
            // Inflating happens outside the lock: only this thread touches m_entry while it runs.
            piece.size = m_entry.read(piece.bytes, piece.error);
            // A size of 0 (end) or -1 (failure) is the last piece pushed; the reader relies on it
            // to stop waiting.
            const bool last = piece.size <= 0;
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop || m_pieces.size() < kAhead; });
            if (m_stop)
                return;
            m_pieces.push_back(std::move(piece));
            lock.unlock();
            m_changed.notify_all();
            if (last)
                return;
        }
    }

    ZipEntry m_entry;
    // Keeps the size and error of the last piece taken, so the end or failure can be replayed.
    Piece m_last; // the reader's last piece, without its bytes
    bool m_taken = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Piece> m_pieces;
    bool m_stop = false;
    std::thread m_thread; // last: it ends before the members it uses go
};

// A document type declaration is the one place entities could be declared.
QString dtdRefused()
{
    return damaged(QStringLiteral("contiene una dichiarazione di tipo di documento (DTD), che un "
                                  "foglio di calcolo non usa"));
}

// XML read as its entry inflates. Every token passes through next(), which
// feeds the reader the next piece when it needs one and refuses a document
// type declaration (the one place entities could be declared).
class XmlStream {
public:
    bool open(const ZipArchive& archive, zip_int64_t index, qint64 bound, QString& error)
    {
        if (!m_entry.open(archive, index, bound, error))
            return false;
        // Turned on so namespaceUri() carries the URI that the element checks compare against.
        m_xml.setNamespaceProcessing(true);
        return true;
    }

    // The next token; Invalid (with `error`) on a failure, EndDocument at the end.
    QXmlStreamReader::TokenType next(QString& error)
    {
        for (;;) {
            // Data is fed incrementally. When the reader runs out it reports
            // PrematureEndOfDocumentError, which addData can recover from; only after m_end is set
            // is that error taken as a real fault.
            const QXmlStreamReader::TokenType token = m_xml.readNext();
            if (token == QXmlStreamReader::DTD) {
                error = dtdRefused();
                return QXmlStreamReader::Invalid;
            }
            if (token != QXmlStreamReader::Invalid)
                return token;
            // An error already held in `error` is kept rather than replaced by the XML reader's
            // message.
            if (m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || m_end) {
                if (error.isEmpty())
                    error = damaged(QStringLiteral("il suo XML non è valido (%1, riga %2)")
                                        .arg(m_xml.errorString())
                                        .arg(m_xml.lineNumber()));
                return QXmlStreamReader::Invalid;
            }
            const qint64 got = m_entry.read(m_piece, error);
            if (got < 0)
                return QXmlStreamReader::Invalid;
            if (got == 0) {
                // No data is added. The next readNext then reports either the true end of the
                // document or a final PrematureEndOfDocumentError, which the test above turns into
                // a damaged-file message.
                m_end = true;
                // The reader says what was left unfinished.
                continue;
            }
            m_xml.addData(m_piece);
            m_done += got;
            // The callback receives the inflated bytes so far. A false answer is a cancel, not a
            // fault: the error is cleared and m_stopped set so ZipXmlSheet::stop can tell the two
            // apart.
            if (m_tell && !m_tell(m_done)) {
                error.clear();
                m_stopped = true;
                return QXmlStreamReader::Invalid;
            }
        }
    }

    // Passes over the element just started, whole.
    bool skip(QString& error)
    {
        // The depth starts at 1 for the element already started and returns at its matching end.
        // Hitting the end of the document or an error first gives false.
        int depth = 1;
        while (depth > 0) {
            switch (next(error)) {
            case QXmlStreamReader::StartElement:
                ++depth;
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            case QXmlStreamReader::Invalid:
            case QXmlStreamReader::EndDocument:
                return false;
            default:
                break;
            }
        }
        return true;
    }

    // The text of the element just started, markup inside dropped.
    bool text(QString& into, QString& error)
    {
        // Appends to `into` rather than replacing it, so callers clear it first; Characters inside
        // nested elements are kept too.
        int depth = 1;
        while (depth > 0) {
            switch (next(error)) {
            case QXmlStreamReader::StartElement:
                ++depth;
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            case QXmlStreamReader::Characters:
                into.append(m_xml.text());
                break;
            case QXmlStreamReader::Invalid:
            case QXmlStreamReader::EndDocument:
                return false;
            default:
                break;
            }
        }
        return true;
    }

    QXmlStreamReader& xml() { return m_xml; }
    qint64 declared() const { return m_entry.declared(); }
    bool stopped() const { return m_stopped; }
    void tell(std::function<bool(qint64)> tell) { m_tell = std::move(tell); }

private:
    InflatingEntry m_entry;
    QXmlStreamReader m_xml;
    QByteArray m_piece;
    bool m_end = false;
    bool m_stopped = false;
    qint64 m_done = 0;
    std::function<bool(qint64)> m_tell;
};

// A small entry read whole, with its bound.
bool readEntry(const ZipArchive& archive, const char* name, qint64 bound, QByteArray& into,
               QString& error)
{
    // An absent entry gives false with `error` left empty; callers use that to tell a missing
    // entry from a damaged or oversized one. The bytes are appended to `into`.
    const zip_int64_t index = archive.locate(name);
    if (index < 0)
        return false;
    ZipEntry entry;
    if (!entry.open(archive, index, bound, error))
        return false;
    QByteArray piece;
    for (;;) {
        const qint64 got = entry.read(piece, error);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        into.append(piece);
    }
}

// Gives the fallback when the attribute is missing, not a number, zero or negative. For example, a
// number-rows-repeated of "0" reads as 1.
qint64 attributeNumber(const QXmlStreamAttributes& attributes, const QString& ns, const char* name,
                       qint64 fallback)
{
    const QStringView value = attributes.value(ns, QLatin1String(name));
    if (value.isEmpty())
        return fallback;
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    return ok && n > 0 ? n : fallback;
}

QString tooManyRows()
{
    return QStringLiteral("Il foglio ha testo oltre la riga %1, l'ultima che un programma di "
                          "fogli di calcolo gestisce: il file non si può importare.")
        .arg(WorkbookSheet::kMaxRows);
}

// What the two sheets made of XML in a zip archive share: the archive, the
// sheet's XML read in pieces as it inflates, the progress through it, and
// how a stop of that reading is told apart.
class ZipXmlSheet : public WorkbookSheet {
protected:
    // Reads the sheet's entry from now on.
    bool startSheet(zip_int64_t index, QString& error)
    {
        // Progress is measured in inflated bytes against the declared size. When that size is
        // unknown (0), report() uses the bytes done as the total.
        if (!m_xml.open(*m_archive, index, kMaxEntryBytes, error))
            return false;
        m_total = m_xml.declared();
        m_xml.tell([this](qint64 done) { return report(done); });
        return true;
    }

    // The XML stopped: the user cancelled, or the file is at fault.
    bool stop()
    {
        // Always returns false, so callers can write `return stop();` to end next(). Only a fault
        // gets the generic message, and only when no more specific one is held.
        if (m_xml.stopped()) {
            m_cancelled = true;
            return false;
        }
        if (m_error.isEmpty())
            m_error = damaged(QStringLiteral("il suo XML non è valido"));
        return false;
    }

    std::unique_ptr<ZipArchive> m_archive;
    XmlStream m_xml;
    bool m_ended = false; // the sheet's rows are all read
};

// ---------------------------------------------------------------- OpenDocument

class OdsSheet final : public ZipXmlSheet {
public:
    // The steps run in order. settings.xml is optional and may name the sheet. content.xml is
    // required. When settings held no table list, the content is first scanned for sheet names, so
    // it is inflated twice. startSheet then begins the streamed read.
    bool open(std::unique_ptr<ZipArchive> archive, QString& error)
    {
        m_archive = std::move(archive);
        // LibreOffice lists the sheets' names in its settings: the one to
        // read is known before the content is.
        QByteArray settings;
        bool listed = false;
        // A missing settings.xml leaves `error` empty and is not a failure; a damaged or oversized
        // one stops the open on the next line.
        if (readEntry(*m_archive, "settings.xml", kMaxHeldBytes, settings, error))
            m_wanted = catalogueSheetFromSettings(settings, listed);
        if (!error.isEmpty())
            return false;
        const zip_int64_t content = m_archive->locate("content.xml");
        if (content < 0) {
            error = damaged(QStringLiteral("manca il contenuto del foglio di calcolo"));
            return false;
        }
        // Without the list (a file made by a conversion), the sheets' names
        // are looked for in the content's bytes, before it is read.
        if (!listed && !scanTableNames(content, error))
            return false;
        return startSheet(content, error);
    }

    QString description() const override
    {
        return QStringLiteral("foglio di calcolo OpenDocument (.ods), foglio \"%1\"")
            .arg(m_sheetName);
    }

    // Rows repeated by number-rows-repeated are handed out from m_held before any more XML is
    // read, each with the next row number.
    bool next(SheetRow& row) override
    {
        if (m_repeatLeft > 0) {
            --m_repeatLeft;
            row = m_held;
            row.number = m_heldNumber++;
            return true;
        }
        // The loop ends, returning false, at the end of the sheet, on a failure, or on a cancel.
        while (!m_ended && !failed() && !m_cancelled) {
            const QXmlStreamReader::TokenType token = m_xml.next(m_error);
            if (token == QXmlStreamReader::Invalid)
                return stop();
            if (token == QXmlStreamReader::EndDocument) {
                // The document ended without reaching any table: an error. If tables were seen but
                // all were skipped because none had the wanted name, the sheet simply has no rows.
                if (!m_inTable && m_tables == 0)
                    return fail(damaged(QStringLiteral("non contiene alcun foglio")));
                m_ended = true;
                break;
            }
            QXmlStreamReader& xml = m_xml.xml();
            // The end of the chosen table ends the sheet; any later tables are never read.
            if (token == QXmlStreamReader::EndElement && m_inTable && xml.name() == u"table" &&
                xml.namespaceUri() == kTableNs) {
                m_ended = true;
                break;
            }
            if (token != QXmlStreamReader::StartElement || xml.namespaceUri() != kTableNs)
                continue;
            if (xml.name() == u"table") {
                ++m_tables;
                const QString name =
                    xml.attributes().value(kTableNs, QLatin1String("name")).toString();
                // A table nested inside the chosen one, or a table with a name other than the
                // wanted one, is passed over whole.
                if (m_inTable || (!m_wanted.isEmpty() && name != m_wanted)) {
                    if (!m_xml.skip(m_error))
                        return stop();
                    continue;
                }
                m_inTable = true;
                m_sheetName = name;
            } else if (m_inTable && xml.name() == u"table-row") {
                // For example, a row repeated 3 times when m_row is 5 gives rows 5, 6 and 7. Row 5
                // is returned now and the other two come from m_held.
                const qint64 repeated =
                    attributeNumber(xml.attributes(), kTableNs, "number-rows-repeated", 1);
                const int number = m_row;
                if (!readRow(row))
                    return stop();
                // m_row is capped at kMaxRows + 1, so a huge repeat count, as on trailing empty
                // rows, cannot overflow the int.
                m_row = int(std::min<qint64>(qint64(m_row) + repeated, qint64(kMaxRows) + 1));
                // Rows without text are dropped but still advance m_row, so the numbers given out
                // stay the sheet's own.
                if (!anyText(row))
                    continue;
                // Only rows with text that reach past the last row fail the sheet; empty rows
                // repeated beyond it are allowed.
                if (qint64(number) + repeated - 1 > kMaxRows)
                    return fail(tooManyRows());
                row.number = number;
                if (repeated > 1) {
                    m_held = row;
                    m_heldNumber = number + 1;
                    m_repeatLeft = repeated - 1;
                }
                return true;
            }
        }
        return false;
    }

private:
    // A byte search for the literal "<table:table " that runs before any XML is parsed. Unlike
    // next(), it depends on that exact prefix. It returns true, with m_wanted unchanged, when no
    // name looks like the catalogue.
    bool scanTableNames(zip_int64_t index, QString& error)
    {
        ZipEntry entry;
        if (!entry.open(*m_archive, index, kMaxEntryBytes, error))
            return false;
        static const QByteArrayMatcher tag("<table:table ");
        QByteArray piece, tail;
        for (;;) {
            const qint64 got = entry.read(piece, error);
            if (got < 0)
                return false;
            if (got == 0)
                return true;
            const QByteArray text = tail + piece;
            qsizetype at = 0, consumed = 0;
            while ((at = tag.indexIn(text, at)) >= 0) {
                const qsizetype end = text.indexOf('>', at);
                if (end < 0)
                    break;
                const QByteArray element = text.mid(at, end - at);
                const qsizetype name = element.indexOf("table:name=\"");
                if (name >= 0) {
                    const qsizetype close = element.indexOf('"', name + 12);
                    // The raw attribute value is parsed as a one-element document, so its entity
                    // references become the characters they stand for before the name is compared.
                    QXmlStreamReader unescape("<n v=\"" +
                                              element.mid(name + 12, close - name - 12) + "\"/>");
                    unescape.readNextStartElement();
                    const QString sheet =
                        unescape.attributes().value(QLatin1String("v")).toString();
                    if (namedLikeCatalogue(sheet)) {
                        m_wanted = sheet;
                        return true;
                    }
                }
                at = end;
                consumed = end;
            }
            // Keeps whichever is later: the bytes after the last element found, or the last 4096
            // bytes. A tag cut by a chunk boundary is found whole in the next round, and a found
            // one is not found twice.
            tail = text.mid(std::max(consumed, text.size() - 4096));
        }
    }

    // Looks inside the map named "Tables" for a direct child entry named like the catalogue.
    // `listed` turns true as soon as the map is seen, even if no entry matches; then no scan
    // follows and the first table is read. A DTD gives an empty name.
    static QString catalogueSheetFromSettings(const QByteArray& settings, bool& listed)
    {
        QXmlStreamReader xml(settings);
        bool inTables = false;
        int depth = 0;
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::DTD)
                return QString();
            if (token == QXmlStreamReader::StartElement) {
                // The depth counts elements opened inside the Tables map, so its entries are the
                // ones at depth 1; an end tag at depth 0 is the map's own and leaves it.
                if (inTables)
                    ++depth;
                const QStringView name = xml.attributes().value(kConfigNs, QLatin1String("name"));
                if (!inTables && xml.name() == u"config-item-map-named" && name == u"Tables") {
                    inTables = true;
                    listed = true;
                    depth = 0;
                } else if (inTables && depth == 1 && xml.name() == u"config-item-map-entry" &&
                           namedLikeCatalogue(name)) {
                    return name.toString();
                }
            } else if (token == QXmlStreamReader::EndElement && inTables) {
                if (depth == 0)
                    inTables = false;
                else
                    --depth;
            }
        }
        return QString();
    }

    // A row's cells, from just after its start to its end.
    bool readRow(SheetRow& row)
    {
        // Empty cells are only counted, and written only once text follows them. For example,
        // cells "a", three empty, "b", then a thousand empty give the row a, "", "", "", b.
        row.clear();
        QXmlStreamReader& xml = m_xml.xml();
        qsizetype column = 0;
        qsizetype emptyBefore = 0; // empty cells not yet written: after the last text, never
        for (;;) {
            const QXmlStreamReader::TokenType token = m_xml.next(m_error);
            if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument)
                return false;
            if (token == QXmlStreamReader::EndElement)
                return true; // the row's own end: a cell reads to its end itself
            if (token != QXmlStreamReader::StartElement)
                continue;
            // A covered cell is one hidden under a merged cell; it is read like any other cell.
            const bool covered = xml.name() == u"covered-table-cell";
            if (xml.namespaceUri() != kTableNs || (!covered && xml.name() != u"table-cell")) {
                if (!m_xml.skip(m_error))
                    return false;
                continue;
            }
            const QXmlStreamAttributes attributes = xml.attributes();
            const qint64 repeated =
                attributeNumber(attributes, kTableNs, "number-columns-repeated", 1);
            const qint64 rowsSpanned =
                attributeNumber(attributes, kTableNs, "number-rows-spanned", 1);
            m_cell.truncate(0);
            if (!readCell(attributes))
                return false;
            // An empty covered cell takes the text of a cell merged down from a row above in the
            // same column, while rows of that merge remain. The `from < m_row` test keeps cells
            // covered sideways in the merged row itself empty.
            if (covered && m_cell.isEmpty()) {
                // Under a cell merged over the rows above: its text.
                const auto carried = m_carried.find(int(column));
                if (carried != m_carried.end() && carried->rows > 0 && carried->from < m_row) {
                    m_cell = carried->text;
                    --carried->rows;
                }
            }
            // A cell spanning rows leaves its text for the next rowsSpanned - 1 rows of its
            // column; a later span in the same column replaces it.
            if (rowsSpanned > 1 && !m_cell.isEmpty() && column < kMaxColumns)
                m_carried.insert(int(column),
                                 {m_cell, int(std::min<qint64>(rowsSpanned - 1, kMaxRows)), m_row});
            // Columns from kMaxColumns on are dropped: `count` becomes 0 there, though the column
            // still advances.
            const qint64 room = std::max<qint64>(0, kMaxColumns - column);
            const qint64 count = std::min(repeated, room);
            if (m_cell.isEmpty()) {
                emptyBefore += count;
            } else {
                putEmptyCells(row, emptyBefore);
                emptyBefore = 0;
                for (qint64 i = 0; i < count; ++i)
                    putCell(row, m_cell);
            }
            column += count;
        }
    }

    // A cell's text: its paragraphs joined by line breaks; a cell without
    // paragraphs shows its value.
    bool readCell(const QXmlStreamAttributes& attributes)
    {
        // Paragraphs (text:p, text:h) are joined by line breaks. Inside them, text:s adds its
        // count of spaces (at most 1000), and tabs and line breaks become their characters.
        // Annotations, notes and ruby text are passed over. The size limit compares the UTF-16
        // length with kMaxCellBytes.
        QXmlStreamReader& xml = m_xml.xml();
        int paragraphs = 0;
        int depth = 1;
        int inParagraph = 0; // depth of the paragraph being read, 0 outside
        while (depth > 0) {
            const QXmlStreamReader::TokenType token = m_xml.next(m_error);
            switch (token) {
            case QXmlStreamReader::Invalid:
            case QXmlStreamReader::EndDocument:
                return false;
            case QXmlStreamReader::StartElement: {
                ++depth;
                const bool text = xml.namespaceUri() == kTextNs;
                // skip() consumes the element's end tag, so the depth raised for its start is
                // taken back here.
                if (xml.namespaceUri() == kOfficeNs && xml.name() == u"annotation") {
                    // A comment on the cell is not its text.
                    if (!m_xml.skip(m_error))
                        return false;
                    --depth;
                } else if (text && (xml.name() == u"p" || xml.name() == u"h") && !inParagraph) {
                    // A line break goes before each paragraph after the first, never before the
                    // first one.
                    if (paragraphs++ > 0)
                        m_cell.append(u'\n');
                    // The paragraph's depth is recorded so that spans nested in it do not end it;
                    // only the end tag at that same depth does.
                    inParagraph = depth;
                } else if (text && inParagraph && xml.name() == u"s") {
                    const qint64 spaces = attributeNumber(xml.attributes(), kTextNs, "c", 1);
                    m_cell.append(QString(qsizetype(std::min<qint64>(spaces, 1000)), u' '));
                } else if (text && inParagraph && xml.name() == u"tab") {
                    m_cell.append(u'\t');
                } else if (text && inParagraph && xml.name() == u"line-break") {
                    m_cell.append(u'\n');
                } else if (text && (xml.name() == u"note" || xml.name() == u"ruby-text")) {
                    if (!m_xml.skip(m_error))
                        return false;
                    --depth;
                }
                break;
            }
            case QXmlStreamReader::EndElement:
                if (depth == inParagraph)
                    inParagraph = 0;
                --depth;
                break;
            case QXmlStreamReader::Characters:
                if (inParagraph) {
                    // The length is tested before appending, so a cell never grows past the limit.
                    if (m_cell.size() + xml.text().size() > CatalogueReader::kMaxCellBytes)
                        return fail(QStringLiteral("Una cella della riga %1 del foglio è più lunga "
                                                   "di %2 KB: il file non si può importare.")
                                        .arg(m_row)
                                        .arg(CatalogueReader::kMaxCellBytes >> 10));
                    m_cell.append(xml.text());
                }
                break;
            default:
                break;
            }
        }
        // A cell without paragraphs shows its first non-empty value attribute, in this order. For
        // example, a number cell with no text:p shows office:value as written, unformatted.
        if (paragraphs == 0) {
            static const QLatin1String kValues[] = {
                QLatin1String("string-value"), QLatin1String("value"), QLatin1String("date-value"),
                QLatin1String("time-value"), QLatin1String("boolean-value")};
            for (const QLatin1String name : kValues) {
                const QStringView value = attributes.value(kOfficeNs, name);
                if (!value.isEmpty()) {
                    m_cell = value.toString();
                    break;
                }
            }
        }
        return true;
    }

    struct Carried {
        QString text;
        int rows = 0; // still to fill
        int from = 0; // the row of the merged cell itself
    };

    QString m_wanted;
    QString m_sheetName;
    bool m_inTable = false;
    int m_tables = 0;
    // The sheet row being read, counted from 1.
    int m_row = 1;
    QString m_cell;
    QHash<int, Carried> m_carried;
    SheetRow m_held;
    int m_heldNumber = 0;
    qint64 m_repeatLeft = 0;
};

// ---------------------------------------------------------------- Office Open XML

// Decimal digits alone, as a spreadsheet writes a number it counts with,
// held to `cap`; -1 for anything else.
qint64 decimal(QStringView digits, qint64 cap)
{
    // The result is held to the cap: once another digit would pass it, the result is the cap. For
    // example, with cap 100, "123" goes 1, 12 and then, since 12 > (100 - 3) / 10 = 9, gives 100.
    if (digits.isEmpty())
        return -1;
    qint64 n = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        if (u < u'0' || u > u'9')
            return -1;
        n = n > (cap - (u - u'0')) / 10 ? cap : n * 10 + (u - u'0');
    }
    return n;
}

// "AB12" → column 27 (0-based) and row 12; -1 where absent.
void cellReference(QStringView ref, int& column, int& row)
{
    // Letters count in base 26 with A as 1: "AB" is 1 × 26 + 2 = 28, so column 27. The column is
    // capped at kMaxColumns, one past the last kept. A row of "0" or no digits gives -1.
    qint64 c = 0;
    qsizetype i = 0;
    for (; i < ref.size(); ++i) {
        const char16_t letter = ref[i].unicode() | 0x20; // an ASCII capital as small
        if (letter < u'a' || letter > u'z')
            break;
        c = std::min<qint64>(c * 26 + (letter - u'a' + 1), WorkbookSheet::kMaxColumns + 1);
    }
    column = i > 0 ? int(c - 1) : -1;
    const qint64 r = decimal(ref.sliced(i), qint64(WorkbookSheet::kMaxRows) + 1);
    row = r > 0 ? int(r) : -1;
}

// Gives the format code for the number-format ids that a styles part uses without defining them.
// Unlisted ids give an empty code, which FormatSheetNumber treats as General.
QString builtinFormat(int id)
{
    switch (id) {
    case 1:
        return QStringLiteral("0");
    case 2:
        return QStringLiteral("0.00");
    case 3:
        return QStringLiteral("#,##0");
    case 4:
        return QStringLiteral("#,##0.00");
    case 9:
        return QStringLiteral("0%");
    case 10:
        return QStringLiteral("0.00%");
    case 11:
        return QStringLiteral("0.00E+00");
    case 14:
        return QStringLiteral("dd/mm/yyyy"); // the short date of an Italian system
    case 15:
        return QStringLiteral("d-mmm-yy");
    case 16:
        return QStringLiteral("d-mmm");
    case 17:
        return QStringLiteral("mmm-yy");
    case 18:
        return QStringLiteral("h:mm AM/PM");
    case 19:
        return QStringLiteral("h:mm:ss AM/PM");
    case 20:
        return QStringLiteral("h:mm");
    case 21:
        return QStringLiteral("h:mm:ss");
    case 22:
        return QStringLiteral("dd/mm/yyyy h:mm");
    case 37:
        return QStringLiteral("#,##0 ;(#,##0)");
    case 38:
        return QStringLiteral("#,##0 ;[Red](#,##0)");
    case 39:
        return QStringLiteral("#,##0.00;(#,##0.00)");
    case 40:
        return QStringLiteral("#,##0.00;[Red](#,##0.00)");
    case 45:
        return QStringLiteral("mm:ss");
    case 46:
        return QStringLiteral("[h]:mm:ss");
    case 47:
        return QStringLiteral("mm:ss.0");
    case 48:
        return QStringLiteral("##0.0E+0");
    case 49:
        return QStringLiteral("@");
    default:
        return QString(); // General
    }
}

class XlsxSheet final : public ZipXmlSheet {
public:
    // The steps run in order. xl/workbook.xml is required: it gives the sheet list and the 1904
    // flag, and the sheet named like the catalogue is chosen, or else the first. The relations
    // then give that sheet's entry and the strings and styles paths, with defaults when absent.
    // Merged ranges are scanned on a second thread while strings and styles are read. The sheet's
    // streamed read starts last.
    bool open(std::unique_ptr<ZipArchive> archive, QString& error)
    {
        m_archive = std::move(archive);
        QByteArray workbook;
        if (!readEntry(*m_archive, "xl/workbook.xml", kMaxHeldBytes, workbook, error)) {
            if (error.isEmpty())
                error =
                    damaged(QStringLiteral("manca l'elenco dei fogli della cartella di lavoro"));
            return false;
        }
        // The sheets in their order, and the relation naming each one's entry.
        QString firstId, wantedId;
        {
            QXmlStreamReader xml(workbook);
            while (!xml.atEnd()) {
                const QXmlStreamReader::TokenType token = xml.readNext();
                if (token == QXmlStreamReader::DTD) {
                    error = dtdRefused();
                    return false;
                }
                if (token != QXmlStreamReader::StartElement)
                    continue;
                if (xml.name() == u"workbookPr") {
                    const QStringView d = xml.attributes().value(QLatin1String("date1904"));
                    // With date1904, date serials count from 1904-01-01 instead of 1899-12-30 (see
                    // dateText).
                    m_date1904 = d == u"1" || d == u"true";
                } else if (xml.name() == u"sheet") {
                    QString id;
                    // The id attribute is matched by local name alone, whatever prefix it carries.
                    for (const QXmlStreamAttribute& a : xml.attributes())
                        if (a.name() == u"id")
                            id = a.value().toString();
                    const QString name = xml.attributes().value(QLatin1String("name")).toString();
                    if (firstId.isEmpty()) {
                        firstId = id;
                        m_sheetName = name;
                    }
                    if (wantedId.isEmpty() && namedLikeCatalogue(name)) {
                        wantedId = id;
                        m_sheetName = name;
                    }
                }
            }
            if (xml.hasError()) {
                error = damaged(QStringLiteral("l'elenco dei fogli non è valido"));
                return false;
            }
        }
        const QString sheetId = wantedId.isEmpty() ? firstId : wantedId;
        QByteArray relations;
        // A missing relations part is not an error: the defaults below apply. A damaged or
        // oversized one stops the open.
        readEntry(*m_archive, "xl/_rels/workbook.xml.rels", kMaxHeldBytes, relations, error);
        if (!error.isEmpty())
            return false;
        QString sheetPath, stringsPath = QStringLiteral("xl/sharedStrings.xml"),
                           stylesPath = QStringLiteral("xl/styles.xml");
        {
            QXmlStreamReader xml(relations);
            while (!xml.atEnd()) {
                if (xml.readNext() != QXmlStreamReader::StartElement ||
                    xml.name() != u"Relationship")
                    continue;
                const QXmlStreamAttributes a = xml.attributes();
                QString target = a.value(QLatin1String("Target")).toString();
                // Targets are relative to "xl/" unless they start with "/". For example,
                // "worksheets/sheet2.xml" becomes "xl/worksheets/sheet2.xml", and "/xl/x.xml"
                // becomes "xl/x.xml".
                target = target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
                const QStringView type = a.value(QLatin1String("Type"));
                if (a.value(QLatin1String("Id")) == sheetId)
                    sheetPath = target;
                else if (type.endsWith(u"/sharedStrings"))
                    stringsPath = target;
                else if (type.endsWith(u"/styles"))
                    stylesPath = target;
            }
        }
        if (sheetPath.isEmpty())
            sheetPath = QStringLiteral("xl/worksheets/sheet1.xml");
        const zip_int64_t index = m_archive->locate(sheetPath.toUtf8().constData());
        if (index < 0) {
            error = damaged(QStringLiteral("manca il foglio \"%1\"").arg(m_sheetName));
            return false;
        }
        // The merged ranges are looked for on a thread of its own, with a
        // handle of its own, while the strings and styles are read.
        ZipArchive second;
        if (!second.open(m_archive->bytes(), error))
            return false;
        QString mergesError;
        bool merges = false;
        // No return may come between this line and the join: destroying a joinable std::thread
        // ends the program. The lambda also uses `second`, `merges` and `mergesError` by
        // reference. m_merges is written only on this thread until the join.
        std::thread scan([&] { merges = readMerges(second, index, mergesError); });
        const bool read =
            readStrings(stringsPath.toUtf8(), error) && readStyles(stylesPath.toUtf8(), error);
        scan.join();
        if (!read)
            return false;
        if (!merges) {
            error = mergesError;
            return false;
        }
        return startSheet(index, error);
    }

    QString description() const override
    {
        return QStringLiteral("cartella di lavoro di Excel (.xlsx), foglio \"%1\"")
            .arg(m_sheetName);
    }

    // A row's "r" attribute gives its number; without one, the row after the last. m_row is set
    // before the row is read, so fillMerged and cell-size messages use it.
    bool next(SheetRow& row) override
    {
        QXmlStreamReader& xml = m_xml.xml();
        while (!m_ended && !failed() && !m_cancelled) {
            const QXmlStreamReader::TokenType token = m_xml.next(m_error);
            if (token == QXmlStreamReader::Invalid)
                return stop();
            if (token == QXmlStreamReader::EndDocument) {
                m_ended = true;
                break;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"row") {
                int column = -1, number = -1;
                cellReference(xml.attributes().value(QLatin1String("r")), column, number);
                if (number < 0)
                    number = m_row + 1;
                m_row = number;
                if (!readRow(row))
                    return stop();
                // Merged text is filled in before the emptiness test, so a row whose only text
                // comes from a merge above is kept.
                fillMerged(row);
                if (!anyText(row))
                    continue;
                if (number > kMaxRows)
                    return fail(tooManyRows());
                row.number = number;
                return true;
            } else if (xml.name() == u"mergeCells") {
                m_ended = true; // nothing after the rows is read
            }
        }
        return false;
    }

private:
    // A missing strings part is not an error, and there are then no shared strings. Each <si> adds
    // one string: the concatenation of its <t> texts outside phonetic runs. Cells refer to a
    // string by its position in the list.
    bool readStrings(const QByteArray& path, QString& error)
    {
        QByteArray bytes;
        if (!readEntry(*m_archive, path.constData(), kMaxHeldBytes, bytes, error))
            return error.isEmpty();
        QXmlStreamReader xml(bytes);
        QString text;
        int inItem = 0, inPhonetic = 0;
        bool inText = false;
        while (!xml.atEnd()) {
            switch (xml.readNext()) {
            case QXmlStreamReader::DTD:
                error = dtdRefused();
                return false;
            case QXmlStreamReader::StartElement:
                if (xml.name() == u"si") {
                    inItem = 1;
                    text.clear();
                } else if (xml.name() == u"rPh") {
                    ++inPhonetic;
                } else if (xml.name() == u"t") {
                    // A <t> inside an <rPh> is a phonetic reading and is not part of the string.
                    inText = inItem && !inPhonetic;
                }
                break;
            case QXmlStreamReader::EndElement:
                if (xml.name() == u"si") {
                    inItem = 0;
                    m_strings.append(text);
                } else if (xml.name() == u"rPh") {
                    --inPhonetic;
                } else if (xml.name() == u"t") {
                    inText = false;
                }
                break;
            case QXmlStreamReader::Characters:
                if (inText)
                    text.append(xml.text());
                break;
            default:
                break;
            }
        }
        if (xml.hasError()) {
            error = damaged(QStringLiteral("le sue stringhe condivise non sono XML valido"));
            return false;
        }
        return true;
    }

    // Maps each style index to a format code. The n-th <xf> inside <cellXfs> names a numFmtId,
    // which resolves to a custom <numFmt> of that id, or else a built-in code. For example, s="3"
    // takes the fourth xf; with numFmtId 14 that gives "dd/mm/yyyy". Other xf lists are not
    // counted.
    bool readStyles(const QByteArray& path, QString& error)
    {
        QByteArray bytes;
        if (!readEntry(*m_archive, path.constData(), kMaxHeldBytes, bytes, error))
            return error.isEmpty();
        QXmlStreamReader xml(bytes);
        QHash<int, QString> custom;
        bool inCellXfs = false;
        QList<int> formatIds;
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::DTD) {
                error = dtdRefused();
                return false;
            }
            if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs")
                inCellXfs = false;
            if (token != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamAttributes a = xml.attributes();
            if (xml.name() == u"numFmt")
                custom.insert(a.value(QLatin1String("numFmtId")).toInt(),
                              a.value(QLatin1String("formatCode")).toString());
            else if (xml.name() == u"cellXfs")
                inCellXfs = true;
            else if (inCellXfs && xml.name() == u"xf")
                formatIds.append(a.value(QLatin1String("numFmtId")).toInt());
        }
        for (const int id : formatIds)
            m_formats.append(custom.contains(id) ? custom.value(id) : builtinFormat(id));
        return true;
    }

    // The merged ranges come after the rows: they are found first, in a
    // pass over the bytes that reads no XML.
    bool readMerges(const ZipArchive& archive, zip_int64_t index, QString& error)
    {
        ZipEntry entry;
        if (!entry.open(archive, index, kMaxEntryBytes, error))
            return false;
        static const QByteArrayMatcher tag("<mergeCell ");
        QByteArray piece, tail;
        for (;;) {
            const qint64 got = entry.read(piece, error);
            if (got < 0)
                return false;
            if (got == 0)
                break;
            QByteArray text = tail + piece;
            qsizetype at = 0, consumed = 0;
            while ((at = tag.indexIn(text, at)) >= 0) {
                const qsizetype end = text.indexOf('>', at);
                if (end < 0)
                    break;
                addMerge(QString::fromUtf8(text.mid(at, end - at)));
                at = end;
                consumed = end;
            }
            tail = text.mid(std::max(consumed, text.size() - 512));
        }
        return true;
    }

    void addMerge(const QString& element)
    {
        const qsizetype at = element.indexOf(QStringLiteral("ref=\""));
        // At most 100000 ranges are kept; further ones are ignored.
        if (at < 0 || m_merges.size() >= 100000)
            return;
        const qsizetype end = element.indexOf(u'"', at + 5);
        const QStringList corners = element.mid(at + 5, end - at - 5).split(u':');
        if (corners.size() != 2)
            return;
        Merge m;
        cellReference(corners[0], m.column, m.top);
        int lastColumn = 0;
        cellReference(corners[1], lastColumn, m.bottom);
        // Only ranges spanning more than one row are kept, and only their left column is filled; a
        // range across columns alone is dropped.
        if (m.column >= 0 && m.top > 0 && m.bottom > m.top)
            m_merges.append(m);
    }

    // A cell merged over rows gives its text to the rows beneath it.
    void fillMerged(SheetRow& row)
    {
        // Every range is checked for every row. On its top row a range records that row's text in
        // its column. On the rows below, a missing or empty cell in that column gets the text. The
        // row is rebuilt because SheetRow is only ever appended to.
        for (Merge& m : m_merges) {
            if (m_row == m.top) {
                // An empty top cell clears the text, so an empty merged cell fills nothing below
                // it.
                m.text = m.column < row.size() ? row.cell(m.column).toString() : QString();
            } else if (m_row > m.top && m_row <= m.bottom && !m.text.isEmpty() &&
                       (m.column >= row.size() || row.cell(m.column).isEmpty())) {
                SheetRow filled;
                for (qsizetype c = 0; c < std::max<qsizetype>(row.size(), m.column + 1); ++c)
                    putCell(filled, c == m.column ? QStringView(m.text)
                                                  : (c < row.size() ? row.cell(c) : QStringView()));
                row = filled;
            }
        }
    }

    // Cells are appended in column order, with gaps filled by empty cells. A cell without "r"
    // takes the next column. Empty cells, cells that go back to an earlier column, and cells at or
    // past kMaxColumns are dropped.
    bool readRow(SheetRow& row)
    {
        row.clear();
        QXmlStreamReader& xml = m_xml.xml();
        int nextColumn = 0;
        for (;;) {
            const QXmlStreamReader::TokenType token = m_xml.next(m_error);
            if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument)
                return false;
            if (token == QXmlStreamReader::EndElement)
                return true;
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() != u"c") {
                if (!m_xml.skip(m_error))
                    return false;
                continue;
            }
            // One pass over the cell's attributes, their texts left where they are.
            const QXmlStreamAttributes attributes = xml.attributes();
            int column = -1, ignored = 0;
            CellType type = CellType::Number;
            qint64 style = 0;
            for (const QXmlStreamAttribute& a : attributes) {
                const QStringView name = a.qualifiedName();
                if (name == u"r")
                    cellReference(a.value(), column, ignored);
                else if (name == u"t")
                    type = cellType(a.value());
                else if (name == u"s")
                    style = std::max<qint64>(0, decimal(a.value(), INT_MAX));
            }
            if (column < 0)
                column = nextColumn;
            QStringView shown;
            if (!readCell(type, int(style), shown))
                return false;
            if (shown.isEmpty() || column < nextColumn || column >= kMaxColumns)
                continue; // an empty cell, or one out of order or beyond the last column
            // row.size() equals nextColumn here, since each written cell sets it. For example,
            // after B (nextColumn 2), a cell at E (column 4) is preceded by two empty cells.
            putEmptyCells(row, column - row.size());
            putCell(row, shown);
            nextColumn = column + 1;
        }
    }

    enum class CellType { Number, Shared, Inline, Boolean, Text };

    static CellType cellType(QStringView t)
    {
        if (t == u"s")
            return CellType::Shared;
        if (t == u"inlineStr")
            return CellType::Inline;
        if (t == u"b")
            return CellType::Boolean;
        if (t == u"str" || t == u"e" || t == u"d")
            return CellType::Text;
        return CellType::Number;
    }

    // The text the cell shows, in `shown` (valid until the next cell).
    bool readCell(CellType type, int style, QStringView& shown)
    {
        // Collects the cell's <v> into m_value and an inline <is> into m_cell, passing over other
        // children. `shown` points into m_cell, m_value, m_formatted or m_strings, so it is valid
        // only until the next call.
        QXmlStreamReader& xml = m_xml.xml();
        m_cell.truncate(0);
        m_value.truncate(0);
        bool hasValue = false;
        int depth = 1;
        while (depth > 0) {
            const QXmlStreamReader::TokenType token = m_xml.next(m_error);
            if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument)
                return false;
            if (token == QXmlStreamReader::EndElement) {
                --depth;
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"v") {
                hasValue = true;
                if (!m_xml.text(m_value, m_error))
                    return false;
            } else if (xml.name() == u"is") {
                if (!readInline())
                    return false;
            } else if (!m_xml.skip(m_error)) {
                return false;
            }
        }
        if (m_cell.size() > CatalogueReader::kMaxCellBytes ||
            m_value.size() > CatalogueReader::kMaxCellBytes)
            return fail(QStringLiteral("Una cella della riga %1 del foglio è più lunga di %2 KB: "
                                       "il file non si può importare.")
                            .arg(m_row)
                            .arg(CatalogueReader::kMaxCellBytes >> 10));
        shown = m_cell;
        // Without a <v>, or for an inline string, the cell shows its inline text, which may be
        // empty.
        if (!hasValue || type == CellType::Inline)
            return true;
        switch (type) {
        case CellType::Shared: {
            const qint64 i = decimal(m_value, INT64_MAX);
            // An index outside the shared strings falls back to m_cell, which is normally empty,
            // so the cell is dropped as empty.
            shown = i >= 0 && i < m_strings.size() ? QStringView(m_strings[qsizetype(i)])
                                                   : QStringView(m_cell);
            break;
        }
        case CellType::Boolean:
            m_formatted = QStringView(m_value).trimmed() == u"1" ? QStringLiteral("VERO")
                                                                 : QStringLiteral("FALSO");
            shown = m_formatted;
            break;
        case CellType::Text:
            shown = m_value;
            break;
        default: {
            bool ok = false;
            const double number = QStringView(m_value).toDouble(&ok);
            if (ok) {
                // m_formats.value gives an empty code (General) for a style index past the end of
                // the list.
                m_formatted = FormatSheetNumber(number, m_formats.value(style), m_date1904);
                shown = m_formatted;
            } else {
                // A number cell whose value does not parse as a number is shown exactly as
                // written.
                shown = m_value;
            }
            break;
        }
        }
        return true;
    }

    // An inline string: its texts, runs and all, without phonetic hints.
    bool readInline()
    {
        // Each <t> appends its text to m_cell, and runs are entered by raising the depth. Phonetic
        // runs are passed over whole.
        QXmlStreamReader& xml = m_xml.xml();
        int depth = 1;
        while (depth > 0) {
            const QXmlStreamReader::TokenType token = m_xml.next(m_error);
            if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument)
                return false;
            if (token == QXmlStreamReader::EndElement) {
                --depth;
            } else if (token == QXmlStreamReader::StartElement) {
                if (xml.name() == u"t") {
                    if (!m_xml.text(m_cell, m_error))
                        return false;
                } else if (xml.name() == u"rPh") {
                    if (!m_xml.skip(m_error))
                        return false;
                } else {
                    ++depth;
                }
            }
        }
        return true;
    }

    struct Merge {
        int column = -1;
        int top = 0;
        int bottom = 0;
        QString text;
    };

    QString m_sheetName;
    bool m_date1904 = false;
    int m_row = 0;
    QList<QString> m_strings;
    QList<QString> m_formats; // by style index
    QList<Merge> m_merges;
    QString m_cell;      // an inline string
    QString m_value;     // a cell's <v>
    QString m_formatted; // a number or truth value as the sheet shows it
};

// ---------------------------------------------------------------- reading ahead

// A workbook's sheet read on a thread of its own, some rows ahead of its
// reader: on two cores the import's work on each row (and zlib, on a third
// thread) costs the XML reading nothing. Rows pass in batches, so the two
// threads meet once every few dozen rows. The progress is told, and a
// cancel heard, on the reader's thread alone, at least every 50 ms while it
// waits.
class ReadAheadSheet final : public WorkbookSheet {
public:
    // The wrapped sheet's progress callback runs on the reading thread and only stores into
    // atomics; it answers false once m_stop is set, which stops that sheet. Four batches of 64
    // rows are made up front and reused, so row buffers circulate instead of being allocated per
    // row.
    explicit ReadAheadSheet(std::unique_ptr<WorkbookSheet> sheet) : m_sheet(std::move(sheet))
    {
        m_total = m_sheet->size();
        m_description = m_sheet->description();
        m_sheet->setProgress([this](qint64 done, qint64 total) {
            m_position.store(done, std::memory_order_relaxed);
            m_size.store(total, std::memory_order_relaxed);
            return !m_stop.load(std::memory_order_relaxed);
        });
        m_empty.resize(kBatches);
        for (Batch& batch : m_empty)
            batch.rows.resize(kBatchRows);
        m_thread = std::thread([this] { readAhead(); });
    }

    ~ReadAheadSheet() override { stopReading(); }

    bool next(SheetRow& row) override
    {
        if (failed() || m_cancelled)
            return false;
        // The current batch is spent. It returns to the empty pool carrying the rows the caller
        // swapped in, and the next full one is awaited.
        if (m_at == m_current.count) {
            std::unique_lock lock(m_mutex);
            // The batch is empty only on the first call (a default Batch), so no hollow batch
            // enters the pool.
            if (!m_current.rows.empty())
                m_empty.push_back(std::move(m_current)); // the caller's rows, their room kept
            m_current = Batch();
            m_changed.notify_all();
            // While waiting, progress is told at least every 50 ms, and a cancel heard then ends
            // the read.
            while (m_full.empty() && !m_ended) {
                lock.unlock();
                if (!tell(true))
                    return false;
                lock.lock();
                m_changed.wait_for(lock, std::chrono::milliseconds(50),
                                   [this] { return !m_full.empty() || m_ended; });
            }
            if (!m_latestDescription.isEmpty())
                m_description = m_latestDescription;
            // No full batch and the reading ended: the inner sheet's failure, if any, becomes this
            // sheet's, and the final position is told.
            if (m_full.empty()) {
                lock.unlock();
                stopReading();
                if (m_sheet->failed())
                    fail(m_sheet->errorString());
                tell(false);
                return false;
            }
            m_current = std::move(m_full.front());
            m_full.pop_front();
            m_at = 0;
        }
        // A swap rather than a copy: the caller gets the batch's row and leaves its old row in the
        // batch for reuse.
        std::swap(row, m_current.rows[m_at++]);
        return tell(false);
    }

    QString description() const override { return m_description; }

private:
    struct Batch {
        std::vector<SheetRow> rows;
        size_t count = 0;
    };
    static constexpr size_t kBatches = 4;
    static constexpr size_t kBatchRows = 64;

    // The position reached, told when it moved (while waiting, in any case).
    bool tell(bool waiting)
    {
        // Only a position that moved is reported, except while waiting, when every call reports.
        const qint64 done = m_position.load(std::memory_order_relaxed);
        if (!waiting && done == m_done)
            return true;
        // The total only ever grows, up to the largest size the inner sheet told.
        m_total = std::max(m_total, m_size.load(std::memory_order_relaxed));
        if (report(done))
            return true;
        stopReading();
        return false;
    }

    // Safe to call more than once: after the first join the thread is no longer joinable. The flag
    // is set under the mutex so readAhead's wait cannot miss it.
    void stopReading()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop.store(true, std::memory_order_relaxed);
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Takes an empty batch, fills up to 64 rows from the inner sheet, and queues it if it holds
    // any. The loop ends when the inner sheet runs out or fails, or when a stop is asked.
    void readAhead()
    {
        bool first = true;
        bool got = true;
        while (got) {
            Batch batch;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] {
                    return m_stop.load(std::memory_order_relaxed) || !m_empty.empty();
                });
                if (m_stop.load(std::memory_order_relaxed))
                    break;
                batch = std::move(m_empty.back());
                m_empty.pop_back();
            }
            batch.count = 0;
            // `got` is set inside the condition. A full batch leaves it true, and another round
            // follows.
            while (batch.count < batch.rows.size() &&
                   (got = m_sheet->next(batch.rows[batch.count])))
                ++batch.count;
            // An .ods sheet is named once its table is found.
            const QString description = first || !got ? m_sheet->description() : QString();
            first = false;
            {
                const std::lock_guard lock(m_mutex);
                if (!description.isEmpty())
                    m_latestDescription = description;
                if (batch.count > 0)
                    m_full.push_back(std::move(batch));
            }
            m_changed.notify_all();
        }
        {
            const std::lock_guard lock(m_mutex);
            // m_ended is set under the lock after the last batch was queued, so the reader takes
            // every full batch before it sees the end.
            m_ended = true;
        }
        m_changed.notify_all();
    }

    std::unique_ptr<WorkbookSheet> m_sheet;
    QString m_description;
    Batch m_current; // being given out, on the reader's thread
    size_t m_at = 0;
    std::atomic<qint64> m_position{0};
    std::atomic<qint64> m_size{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_full;
    std::vector<Batch> m_empty;
    QString m_latestDescription;
    bool m_ended = false;
    std::thread m_thread; // last: it starts once the rest is made
};

// ---------------------------------------------------------------- number formats

// The part of a format that applies to the value: "pos;neg;zero;text".
QString formatSection(const QString& code, double value, bool& negativeSection)
{
    // Sections are split at semicolons outside quotes and not after a backslash. A zero takes the
    // third section when there are at least three. A negative takes the second when there are at
    // least two, with negativeSection set. For example, -5 under "#,##0;(#,##0)" selects
    // "(#,##0)". The fourth section is never chosen.
    QStringList sections;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"')
            quoted = !quoted;
        if (c == u'\\' && i + 1 < code.size()) {
            current += c;
            current += code[++i];
            continue;
        }
        if (c == u';' && !quoted) {
            sections << current;
            current.clear();
            continue;
        }
        current += c;
    }
    sections << current;
    negativeSection = value < 0 && sections.size() > 1;
    if (value == 0 && sections.size() > 2)
        return sections[2];
    return negativeSection ? sections[1] : sections[0];
}

// Whole numbers below 10^15 are shown as integers. Others get 15 significant digits with a decimal
// comma, such as 1234.5 giving "1234,5" and 1e20 giving "1E+20". There is no thousands grouping.
QString generalNumber(double value)
{
    if (std::isnan(value) || std::isinf(value))
        return QStringLiteral("#NUM!");
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    QString text = QString::number(value, 'g', 15);
    text.replace(u'.', u',');
    text.replace(u'e', u'E');
    return text;
}

// A dot every three digits from the right: "1234567" becomes "1.234.567".
QString groupThousands(const QString& digits)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += u'.';
        out += digits[i];
    }
    return out;
}

// The whole part counts days from the base day; the fraction becomes seconds, rounded. For
// example, 1.25 is one day after the base day at 06:00:00. A fraction that rounds up to a full day
// moves to the next day at midnight. Each run of one letter is a single field.
QString dateText(double value, const QString& pattern, bool date1904)
{
    const qint64 days = qint64(std::floor(value));
    qint64 seconds = qint64(std::llround((value - double(days)) * 86400.0));
    QDate date = date1904 ? QDate(1904, 1, 1).addDays(days) : QDate(1899, 12, 30).addDays(days);
    if (seconds >= 86400) {
        date = date.addDays(1);
        seconds -= 86400;
    }
    const QTime time = QTime(0, 0).addSecs(int(seconds));
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    QString out;
    bool afterHour = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i].toLower();
        qsizetype n = 1;
        while (i + n < pattern.size() && pattern[i + n].toLower() == c)
            ++n;
        // One or two y's give a two-digit year; three or more give four digits.
        if (c == u'y') {
            out += n <= 2 ? date.toString(QStringLiteral("yy"))
                          : date.toString(QStringLiteral("yyyy"));
        } else if (c == u'd') {
            // One to four d's give the day, its two-digit form, or the short or full Italian
            // weekday name.
            out += italian.toString(date, n == 1   ? QStringLiteral("d")
                                          : n == 2 ? QStringLiteral("dd")
                                          : n == 3 ? QStringLiteral("ddd")
                                                   : QStringLiteral("dddd"));
        } else if (c == u'm') {
            // Minutes after hours or before seconds, else the month.
            qsizetype k = i + n;
            // Letters are looked for past any separators, so in "mm:ss" the next letter is s and
            // mm means minutes.
            while (k < pattern.size() && !pattern[k].isLetter())
                ++k;
            // An m run means minutes right after an hour or just before seconds. For example,
            // "h:mm" and "mm:ss" read minutes, while "dd/mm/yyyy" reads the month.
            const bool minutes = afterHour || (k < pattern.size() && pattern[k].toLower() == u's');
            if (minutes)
                out += time.toString(n == 1 ? QStringLiteral("m") : QStringLiteral("mm"));
            else if (n == 5)
                out += italian.monthName(date.month(), QLocale::NarrowFormat);
            else
                out += italian.toString(date, n == 1   ? QStringLiteral("M")
                                              : n == 2 ? QStringLiteral("MM")
                                              : n == 3 ? QStringLiteral("MMM")
                                                       : QStringLiteral("MMMM"));
            afterHour = false;
        } else if (c == u'h') {
            // Hours are always 24-hour: FormatSheetNumber drops AM/PM from the pattern.
            out += time.toString(n == 1 ? QStringLiteral("H") : QStringLiteral("HH"));
            afterHour = true;
        } else if (c == u's') {
            out += time.toString(n == 1 ? QStringLiteral("s") : QStringLiteral("ss"));
        } else {
            // Any other character, and any letter outside these fields, is copied as it stands.
            out += pattern.mid(i, n);
        }
        i += n;
    }
    return out;
}

} // namespace

WorkbookSheet::~WorkbookSheet() = default;

// Returns false so callers can write `return fail(...)`.
bool WorkbookSheet::fail(const QString& error)
{
    m_error = error;
    return false;
}

// The total passed is never below `done`, so the progress cannot exceed its whole. A false answer
// from the callback marks a cancel.
bool WorkbookSheet::report(qint64 done)
{
    m_done = done;
    if (m_progress && !m_progress(done, std::max(m_total, done))) {
        m_cancelled = true;
        return false;
    }
    return true;
}

std::unique_ptr<WorkbookSheet> OpenZipWorkbook(QByteArray bytes, QString& error)
{
    // The mimetype entry is read for detection only: any error it causes is cleared, and a missing
    // one is allowed.
    error.clear();
    auto archive = std::make_unique<ZipArchive>();
    if (!archive->open(std::move(bytes), error))
        return nullptr;
    QByteArray mimetype;
    readEntry(*archive, "mimetype", 256, mimetype, error);
    error.clear();
    // OpenDocument is recognised by its mimetype, or by content.xml when there is no mimetype. An
    // archive with a different mimetype falls through to the xlsx test and then to the error.
    if (mimetype.trimmed() == "application/vnd.oasis.opendocument.spreadsheet" ||
        (mimetype.isEmpty() && archive->locate("content.xml") >= 0)) {
        auto sheet = std::make_unique<OdsSheet>();
        if (!sheet->open(std::move(archive), error))
            return nullptr;
        return std::make_unique<ReadAheadSheet>(std::move(sheet));
    }
    if (archive->locate("xl/workbook.xml") >= 0) {
        auto sheet = std::make_unique<XlsxSheet>();
        if (!sheet->open(std::move(archive), error))
            return nullptr;
        return std::make_unique<ReadAheadSheet>(std::move(sheet));
    }
    error = QStringLiteral("Il file è un archivio compresso ma non un foglio di calcolo che il "
                           "programma sa leggere (.ods, .xlsx): aprirlo con il suo programma e "
                           "salvarlo come foglio di calcolo o in formato CSV.");
    return nullptr;
}

// Works in steps. The section for the value is picked, then read: quoted and backslash-escaped
// text becomes literal, bracketed parts and "*" fills are dropped, "_" leaves a space, and date
// letters and digit placeholders are gathered. Literal text before the first placeholder is the
// prefix, and text after it the suffix. Numbers use a decimal comma and dot grouping.
QString FormatSheetNumber(double value, const QString& formatCode, bool date1904)
{
    if (formatCode.isEmpty()) // General, the format of most cells
        return generalNumber(value);
    bool negativeSection = false;
    const QString section = formatSection(formatCode, value, negativeSection);
    const QString trimmed = section.trimmed();
    if (trimmed.isEmpty() || trimmed.compare(u"General", Qt::CaseInsensitive) == 0 ||
        trimmed.compare(u"Standard", Qt::CaseInsensitive) == 0 || trimmed == u"@")
        return generalNumber(value);

    // Literal text kept, brackets ([Red], [$-410]) and fill characters dropped.
    QString pattern; // placeholders and letters, with literal text as it shows
    QString prefix, suffix;
    bool date = false, seenPlaceholder = false;
    QString placeholders; // 0 # ? . , % E+ in order
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        QString literal;
        if (c == u'"') {
            const qsizetype end = section.indexOf(u'"', i + 1);
            literal = section.mid(i + 1, (end < 0 ? section.size() : end) - i - 1);
            i = end < 0 ? section.size() : end;
        } else if (c == u'\\' && i + 1 < section.size()) {
            literal = section[++i];
        } else if (c == u'[') {
            const qsizetype end = section.indexOf(u']', i);
            i = end < 0 ? section.size() : end;
            continue;
        } else if (c == u'_' || c == u'*') {
            ++i;
            if (c == u'_')
                literal = QStringLiteral(" ");
        } else if (QStringLiteral("ymdhsYMDHS").contains(c)) {
            date = true;
            pattern += c;
            continue;
        } else if (c == u'A' && section.mid(i, 5).compare(u"AM/PM", Qt::CaseInsensitive) == 0) {
            i += 4;
            continue;
        } else if (QStringLiteral("0#?.,%").contains(c) ||
                   ((c == u'E' || c == u'e') && i + 1 < section.size() &&
                    (section[i + 1] == u'+' || section[i + 1] == u'-'))) {
            if (c == u'E' || c == u'e') {
                placeholders += u'E';
                ++i;
            } else {
                placeholders += c;
            }
            seenPlaceholder = true;
            pattern += c;
            continue;
        } else {
            literal = c;
        }
        pattern += literal;
        (seenPlaceholder ? suffix : prefix) += literal;
    }
    // Any date or time letter makes the whole section a date, and its literal text is kept in the
    // pattern.
    if (date)
        return dateText(value, pattern, date1904);
    // A section with no placeholders shows only its literal text: "n/a" in quotes shows n/a for
    // any number.
    if (placeholders.isEmpty())
        return prefix + suffix;

    // In a negative section the sign is dropped, since that section's own text shows it. With one
    // section, the sign is kept and put in front at the end.
    double v = negativeSection ? std::fabs(value) : value;
    // A % anywhere among the placeholders multiplies the value by 100 once.
    const bool percent = placeholders.contains(u'%');
    if (percent)
        v *= 100;
    const qsizetype ePos = placeholders.indexOf(u'E');
    const QString mantissa = ePos >= 0 ? placeholders.left(ePos) : placeholders;
    const qsizetype point = mantissa.indexOf(u'.');
    const QString integerPart = point >= 0 ? mantissa.left(point) : mantissa;
    const QString decimalPart = point >= 0 ? mantissa.mid(point + 1) : QString();
    // For example, "0.00" needs one integer digit and exactly two decimals. "#.##" needs no
    // integer digit and shows up to two decimals, trailing zeros dropped.
    const int minInteger = int(integerPart.count(u'0'));
    const int minDecimals = int(decimalPart.count(u'0'));
    const int maxDecimals =
        int(decimalPart.count(u'0') + decimalPart.count(u'#') + decimalPart.count(u'?'));
    // A comma between integer placeholders groups thousands; trailing ones scale.
    qsizetype lastDigit = -1;
    for (qsizetype i = 0; i < integerPart.size(); ++i)
        if (integerPart[i] != u',' && integerPart[i] != u'%')
            lastDigit = i;
    // Commas before the last integer digit placeholder group thousands, as in "#,##0". Each comma
    // after it divides by 1000: 7000000 under "0,," shows 7.
    const bool thousands = integerPart.left(lastDigit).contains(u',');
    for (qsizetype i = lastDigit + 1; i < integerPart.size(); ++i)
        if (integerPart[i] == u',')
            v /= 1000;

    int exponent = 0;
    // The exponent leaves as many integer digits as the mantissa has 0 and # placeholders. For
    // example, 12345 under "0.00E+00" gets exponent 4, and 1.2345 shows as "1,23E+04".
    if (ePos >= 0 && v != 0) {
        const int integerDigits =
            std::max(1, int(integerPart.count(u'0') + integerPart.count(u'#')));
        exponent = int(std::floor(std::log10(std::fabs(v)))) - (integerDigits - 1);
        v /= std::pow(10.0, exponent);
    }
    const bool negative = v < 0;
    // The value is rounded to the most decimals allowed, then trailing zeros are trimmed down to
    // the minimum. For example, 3.5 under "0.0#" gives "3.50", then "3,5".
    QString digits = QString::number(std::fabs(v), 'f', maxDecimals);
    QString integer = digits.section(u'.', 0, 0);
    QString decimals = digits.section(u'.', 1);
    while (decimals.size() > minDecimals && decimals.endsWith(u'0'))
        decimals.chop(1);
    // With no required integer digit, a leading zero is dropped: 0.5 under "#.##" shows ",5".
    if (integer == u"0" && minInteger == 0)
        integer.clear();
    while (integer.size() < minInteger)
        integer.prepend(u'0');
    if (thousands)
        integer = groupThousands(integer);
    QString number = integer;
    if (!decimals.isEmpty())
        number += u',' + decimals;
    if (ePos >= 0) {
        const QString exponentPart = placeholders.mid(ePos + 1);
        const int expDigits = std::max(1, int(exponentPart.count(u'0')));
        number += (exponent < 0 ? QStringLiteral("E-") : QStringLiteral("E+")) +
                  QStringLiteral("%1").arg(std::abs(exponent), expDigits, 10, QLatin1Char('0'));
    }
    // A % sign is added unless the literal suffix already shows one, since % placeholders never
    // enter the suffix.
    if (percent && !suffix.contains(u'%'))
        number += u'%';
    // The minus sign goes before the prefix: -5 under a format with a quoted prefix "Lit. " and 0
    // shows "-Lit. 5".
    return (negative ? QStringLiteral("-") : QString()) + prefix + number + suffix;
}

} // namespace scaffaro
