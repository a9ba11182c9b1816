#pragma once

// What the readers of workbooks share: the zip and XML ones
// (workbook_reader.cpp) and the one of the binary workbook helper's stream
// (biff_reader.cpp).

#include "catalogue/catalogue_reader.h"

#include <QString>
#include <QStringView>

#include <algorithm>

namespace scaffaro::workbook {

inline QString damaged(const QString& what)
{
    return QStringLiteral("Il file non si può leggere: %1.").arg(what);
}

// "Catalogo Libri", "catalogo_libri", "CATALOGO-LIBRI" alike.
inline bool namedLikeCatalogue(QStringView name)
{
    QString letters;
    for (const QChar c : name)
        if (c.isLetter())
            letters.append(c.toLower());
    return letters == u"catalogolibri";
}

// Writes one cell's text into the row.
inline void putCell(SheetRow& row, QStringView text)
{
    QChar* out = row.room(text.size());
    std::copy(text.begin(), text.end(), out);
    row.endCell(out + text.size());
}

inline void putEmptyCells(SheetRow& row, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i)
        row.endCell(row.room(0));
}

inline bool anyText(const SheetRow& row)
{
    for (qsizetype c = 0; c < row.size(); ++c)
        if (!row.cell(c).trimmed().isEmpty())
            return true;
    return false;
}

} // namespace scaffaro::workbook
