#pragma once

#include <QString>

#include <benchmark/benchmark.h>

namespace scaffaro::bench {

// Seconds on a steady clock.
double Now();

// Reads the whole file in 64 KiB blocks and throws the bytes away: the floor
// of any pass over an archive. Returns the seconds it took.
double TimeRawRead(const QString& path);

// Writes `bytes` bytes of filler to `path` in 64 KiB writes, then
// fdatasync as QSaveFile does at commit: the time of the disk alone.
double TimePlainWrite(const QString& path, qint64 bytes);

// Resident memory in kB: now (VmRSS) and the peak since ResetPeak (VmHWM).
long ResidentKb();
long PeakKb();
// Gives freed memory back to the system and starts a new peak from the
// present resident size.
void ResetPeak();

// Adds a "min" line to the aggregates of repeated runs (--benchmark_repetitions).
void AddMin(benchmark::internal::Benchmark* b);

} // namespace scaffaro::bench
