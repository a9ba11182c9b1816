#pragma once

#include "archive/book_record.h"

#include <QString>

namespace scaffaro::bench {

// A realistic card: Italian titles, authors, publishers and cities, drawn
// from small word lists by a deterministic generator.
BookRecord MakeCard(int index);
// Writes an archive of `count` such cards to `path` (replacing it).
bool WriteArchive(const QString& path, int count);

} // namespace scaffaro::bench
