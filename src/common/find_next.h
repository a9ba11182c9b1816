#pragma once

#include <QString>
#include <QStringList>

#include "common/line_source.h"

namespace scaffaro {

// Find-next over the lines of a list. `rememberedKey` is the key of the
// previous find (already folded); it becomes this find's key, hit or not.
// The key, not trimmed, is looked for anywhere in each line as FindKey finds
// it (blind to case and to the accents the key leaves out; to all accents when
// the lines drop them); an empty key never hits. The remembered key is the
// typed one folded with FoldLower. A key that differs from
// the remembered one starts at the first line; the same key again starts after
// `selected` and wraps, ending at `selected` itself. Returns the index to
// select: the hit, else the selection unchanged, where no selection (-1)
// becomes the first line. An empty list gives -1 and keeps the remembered key.
int FindNextInList(const LineSource& lines, const QString& typedKey, int selected,
                   QString& rememberedKey);
int FindNextInList(const QStringList& lines, const QString& typedKey, int selected,
                   QString& rememberedKey);

} // namespace scaffaro
