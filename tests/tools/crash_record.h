#pragma once

#include "archive/book_record.h"

#include <QString>

namespace scaffaro::test {

// The card the crash saver writes as `version` of record `position`: every
// field differs between versions, so a torn or mixed record cannot pass.
inline BookRecord CrashRecord(int position, long long version)
{
    BookRecord record;
    const QString tag = QStringLiteral("%1/%2").arg(position).arg(version);
    for (int i = 0; i < kFieldCount; ++i)
        record.setField(i,
                        QStringLiteral("%1 %2 %3").arg(kFields[i].name, tag).arg(i).repeated(20));
    return record;
}

} // namespace scaffaro::test
