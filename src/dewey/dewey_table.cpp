/*
 * Loads the built-in Dewey table once from a compiled-in resource, keeping only its non-empty
 * lines, and gives it out as a list, as a line source, or as an entry's class number.
 */
#include "dewey/dewey_table.h"

#include <QFile>

namespace scaffaro {

const QStringList& DeweyTable()
{
    // The lambda runs on the first call only; if the resource fails to open, the table stays empty
    // for the rest of the program's run.
    static const QStringList table = [] {
        QStringList entries;
        QFile file(QStringLiteral(":/dewey/dewey_table.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return entries;
        // Latin-1 turns each byte into one character.
        const QString text = QString::fromLatin1(file.readAll());
        for (QStringView line : QStringView(text).split(u'\n')) {
            // Removing a trailing CR makes CRLF and LF files give the same entries.
            if (line.endsWith(u'\r'))
                line.chop(1);
            if (!line.isEmpty())
                entries.append(line.toString());
        }
        return entries;
    }();
    return table;
}

std::shared_ptr<const LineSource> DeweyLines()
{
    return std::make_shared<StringListSource>(DeweyTable(), true);
}

QString DeweyClassNumber(const QString& entry)
{
    return entry.left(3);
}

} // namespace scaffaro
