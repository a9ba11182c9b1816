#pragma once

// What the fault tests share: checks inside a forked child, the bytes of a
// file before and after, and a small archive to damage.

#include "archive/book_archive.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>

// A check inside a forked child, where the test framework's assertions do not
// reach the parent: a failure prints itself and ends the child with a status
// made from its line.
#define CHILD_CHECK(cond)                                                                          \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "child check failed: %s (line %d)\n", #cond, __LINE__);           \
            return __LINE__ % 250 + 1;                                                             \
        }                                                                                          \
    } while (0)

namespace scaffaro::test {

// The file's bytes; nothing when it cannot be read.
inline QByteArray ReadFileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An archive of `records` cards, "Libro i" by "Autore i".
inline void WriteNumberedArchive(const QString& path, int records)
{
    BookArchive archive(path);
    archive.OpenArchive();
    for (int i = 1; i <= records; ++i) {
        BookRecord r;
        r.setField(Titolo, QStringLiteral("Libro %1").arg(i));
        r.setField(Autore, QStringLiteral("Autore %1").arg(i));
        archive.AppendRecord(r);
    }
    archive.CloseArchive();
}

} // namespace scaffaro::test
