// scaffaro-xls-reader: reads one sheet of a binary Excel workbook (.xls)
// through FreeXL and gives its cells to the program in the stream of
// biff_stream.h. FreeXL has faulted on damaged files; here such a fault
// ends this process alone, and the program turns it into a refusal.
// The workbook comes on descriptor 3, the index of the sheet to read on the
// standard input once the names are given; the program limits this
// process's memory and time before it starts.
#include "catalogue/biff_stream.h"

#include <freexl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using namespace scaffaro::biff;

// The most rows a sheet is read for: no spreadsheet program has more.
constexpr unsigned int kMaxRows = 1u << 20;

// Collects the stream in memory and writes it to standard output in batches; once a write fails,
// every later flush reports failure.
class Output {
public:
    void raw(const char* data, std::size_t size)
    {
        m_buffer.append(data, size);
        // Batches of 64 KiB or more go out at once, so the buffer stays small however many rows a
        // sheet has.
        if (m_buffer.size() >= (std::size_t(1) << 16))
            flush();
    }

    void message(Kind kind, const std::string& payload)
    {
        // A message is a kind byte, then the payload's length in four bytes, lowest first, then
        // the payload; a 300-byte payload gets the length bytes 0x2C, 0x01, 0, 0.
        char head[5] = {kind};
        const auto length = std::uint32_t(payload.size());
        for (int i = 0; i < 4; ++i)
            head[1 + i] = char((length >> (8 * i)) & 0xFF);
        raw(head, sizeof head);
        raw(payload.data(), payload.size());
    }

    bool flush()
    {
        std::size_t at = 0;
        while (at < m_buffer.size()) {
            const ssize_t n = ::write(STDOUT_FILENO, m_buffer.data() + at, m_buffer.size() - at);
            // A write cut short by a signal is tried again; any other error, or a write of
            // nothing, marks the output failed.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_failed = true;
                break;
            }
            at += std::size_t(n);
        }
        // The buffer is emptied even after a failure, so nothing is sent twice.
        m_buffer.clear();
        return !m_failed;
    }

    bool failed() const { return m_failed; }

private:
    std::string m_buffer;
    bool m_failed = false;
};

// Numbers go out lowest byte first: put16 of 0x1234 appends 0x34 then 0x12.
void put16(std::string& out, unsigned int v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void putText(std::string& out, const char* text)
{
    // A null text goes out as an empty one, with length 0.
    const std::size_t length = text ? std::strlen(text) : 0;
    put32(out, std::uint32_t(length));
    out.append(text ? text : "", length);
}

int fail(Output& out, Failure failure, std::uint32_t row = 0, unsigned int column = 0)
{
    // Only CellDamaged carries a place: the 32-bit row and 16-bit column of the cell.
    std::string payload(1, char(failure));
    if (failure == CellDamaged) {
        put32(payload, row);
        put16(payload, column);
    }
    out.message(Fault, payload);
    // A fault that reached the program exits with 0, because the message itself tells the program
    // what went wrong; exit 1 means the stream could not be written.
    return out.flush() ? 0 : 1;
}

// The cell's value as the stream holds it; false when it holds nothing.
bool putCell(std::string& out, unsigned int column, const FreeXL_CellValue& value)
{
    CellType type;
    switch (value.type) {
    case FREEXL_CELL_INT:
        // The column goes into `out` only in the branches that return true, so a row never holds a
        // column with no value after it.
        put16(out, column);
        out += char(Int);
        // A negative integer goes out as its 32-bit two's complement.
        put32(out, std::uint32_t(value.value.int_value));
        return true;
    case FREEXL_CELL_DOUBLE: {
        put16(out, column);
        out += char(Double);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value.value.double_value, sizeof bits);
        // The double's eight bytes go out as two 32-bit words, the low word first.
        put32(out, std::uint32_t(bits));
        put32(out, std::uint32_t(bits >> 32));
        return true;
    }
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
        type = Text;
        break;
    case FREEXL_CELL_DATE:
        type = Date;
        break;
    case FREEXL_CELL_DATETIME:
        type = DateTime;
        break;
    case FREEXL_CELL_TIME:
        type = Time;
        break;
    default:
        return false;
    }
    // A text, date or time with no text is treated like an empty cell.
    if (!value.value.text_value || !*value.value.text_value)
        return false;
    put16(out, column);
    out += char(type);
    putText(out, value.value.text_value);
    return true;
}

bool readChoice(unsigned int& sheet)
{
    unsigned char bytes[2];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // The program answers the sheet names with two bytes, lowest first; if the input ends
        // before both arrive, no sheet is read.
        const ssize_t n = ::read(STDIN_FILENO, bytes + got, sizeof bytes - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += std::size_t(n);
    }
    sheet = bytes[0] | (unsigned(bytes[1]) << 8);
    return true;
}

int readWorkbook(const void* handle, Output& out)
{
    unsigned int info = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
        info == FREEXL_BIFF_OBFUSCATED)
        return fail(out, Password);
    unsigned int sheets = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
        return fail(out, NoSheet);
    // The sheet count and each name's length are capped at 0xFFFF so they fit their 16-bit fields.
    if (sheets > 0xFFFF)
        sheets = 0xFFFF;
    std::string names;
    put16(names, sheets);
    for (unsigned int s = 0; s < sheets; ++s) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(s), &name) != FREEXL_OK)
            name = nullptr;
        std::size_t length = name ? std::strlen(name) : 0;
        if (length > 0xFFFF)
            length = 0xFFFF;
        put16(names, unsigned(length));
        names.append(name ? name : "", length);
    }
    // The whole list of names must fit in one message, or the workbook is refused.
    if (names.size() > kMaxMessage)
        return fail(out, Unreadable);
    out.message(Sheets, names);
    // The names must reach the program before this process waits for its choice; if they stayed in
    // the buffer, both sides would wait on each other.
    if (!out.flush())
        return 1;

    unsigned int chosen = 0;
    // A missing or out-of-range choice exits with 2 and sends no fault message.
    if (!readChoice(chosen) || chosen >= sheets)
        return 2;
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_select_active_worksheet(handle, static_cast<unsigned short>(chosen)) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK)
        return fail(out, SheetDamaged);
    if (rows > kMaxRows)
        rows = kMaxRows;
    std::string sheet;
    put32(sheet, rows);
    put16(sheet, columns);
    out.message(Sheet, sheet);

    std::string row;
    for (unsigned int r = 0; r < rows && !out.failed(); ++r) {
        row.clear();
        // Each row message starts with its 32-bit row index, counted from 0, followed by the cells
        // that hold something.
        put32(row, r);
        bool any = false;
        for (unsigned int c = 0; c < columns; ++c) {
            FreeXL_CellValue value;
            if (freexl_get_cell_value(handle, r, static_cast<unsigned short>(c), &value) !=
                FREEXL_OK)
                return fail(out, CellDamaged, r, c);
            // putCell comes first so it runs for every column; written the other way round, the ||
            // would skip every cell after the first non-empty one.
            any = putCell(row, c, value) || any;
        }
        // A row with no cells is not sent at all. A row too large for one message is refused as
        // damaged at column 0.
        if (any && row.size() <= kMaxMessage)
            out.message(Row, row);
        else if (any)
            return fail(out, CellDamaged, r, 0);
    }
    out.message(End, std::string());
    return out.flush() ? 0 : 1;
}

} // namespace

int main()
{
    Output out;
    // The stream starts with the magic bytes even when the workbook cannot be opened, so a fault
    // message always follows them.
    out.raw(kMagic, sizeof kMagic);
    const void* handle = nullptr;
    // FreeXL opens files by path, so the descriptor it was given is reached through its /proc
    // entry.
    const std::string workbook = "/proc/self/fd/" + std::to_string(kWorkbookDescriptor);
    if (freexl_open(workbook.c_str(), &handle) != FREEXL_OK)
        return fail(out, Unreadable);
    const int status = readWorkbook(handle, out);
    freexl_close(handle);
    return status;
}
