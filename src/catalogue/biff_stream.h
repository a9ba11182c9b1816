#pragma once

// The stream in which the helper program (xls_reader_main.cpp) hands a
// binary workbook's cells to the program. Plain C++ on both sides: the
// helper links FreeXL and nothing of Qt.
//
// The helper reads the workbook from descriptor 3 and writes to its
// standard output the magic bytes, then messages: a kind byte, the length
// of what follows (4 bytes, little-endian, at most kMaxMessage) and that
// many bytes. All numbers are little-endian.
//   'W' sheets   u16 count, then count times: u16 length, the name (UTF-8)
//       ... the helper then reads the sheet to give from its standard
//       input: u16 index ...
//   'S' sheet    u32 rows, u16 columns: its dimensions
//   'R' row      u32 row (from 0), then its cells that hold something,
//                columns rising: u16 column, u8 CellType, the value
//                (Int: i32; Double: the 8 bytes of an IEEE double; the
//                others: u32 length, then the text, UTF-8)
//   'E' end      nothing: every row was given
//   'F' failure  u8 Failure; a damaged cell adds u32 row, u16 column
// Rows without any cell are left out. Nothing follows 'E' or 'F'.

#include <cstdint>

namespace scaffaro::biff {

inline constexpr char kMagic[8] = {'S', 'C', 'A', 'F', 'B', 'I', 'F', '1'};
inline constexpr std::uint32_t kMaxMessage = std::uint32_t(8) << 20;
// The descriptor the workbook is given on.
inline constexpr int kWorkbookDescriptor = 3;

enum Kind : char { Sheets = 'W', Sheet = 'S', Row = 'R', End = 'E', Fault = 'F' };

enum CellType : std::uint8_t { Int = 1, Double = 2, Text = 3, Date = 4, DateTime = 5, Time = 6 };

enum Failure : std::uint8_t {
    Unreadable = 1,   // not a workbook FreeXL can open
    Password = 2,     // protected by a password
    NoSheet = 3,      // no worksheet at all
    SheetDamaged = 4, // the chosen sheet cannot be selected or measured
    CellDamaged = 5,  // a cell cannot be read
};

} // namespace scaffaro::biff
