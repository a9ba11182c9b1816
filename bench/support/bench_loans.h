#pragma once

#include <QString>

namespace scaffaro::bench {

// Writes Prestiti_Libri.db into `programFolder`: `loans` loans of `readers`
// readers spread over cards 1 … `cards`, the last `open` of them still out
// (about a fifth of those overdue on 16/12/2026). One transaction.
bool WriteLoans(const QString& programFolder, int cards, int loans, int open, int readers = 500);

} // namespace scaffaro::bench
