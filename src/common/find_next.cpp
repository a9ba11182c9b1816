/*
 * Chooses the row that a find-next moves to, over any LineSource; the QStringList overload wraps
 * the lines in a StringListSource first.
 */
#include "common/find_next.h"

#include "common/text_fold.h"

namespace scaffaro {

int FindNextInList(const QStringList& lines, const QString& typedKey, int selected,
                   QString& rememberedKey)
{
    return FindNextInList(StringListSource(lines), typedKey, selected, rememberedKey);
}

int FindNextInList(const LineSource& lines, const QString& typedKey, int selected,
                   QString& rememberedKey)
{
    const int count = lines.count();
    if (count == 0)
        return -1;
    if (selected < 0 || selected >= count)
        selected = 0;
    const QString key = FoldLower(typedKey);
    const FindKey find(typedKey, lines.accentsDropped() ? FindKey::Accents::Dropped
                                                        : FindKey::Accents::Written);
    const auto hits = [&](int i) { return find.foundIn(lines.line(i)); };

    int found = -1;
    const bool newKey = key != rememberedKey;
    const int start = newKey ? 0 : selected;
    if (newKey && hits(0))
        found = 0;
    // With 5 lines, the same key and selection 2, the loop tries 3, 4, 0, 1, 2 and stops; a hit
    // only on 2 finds that same line again.
    for (int i = start; found < 0;) {
        i = (i + 1) % count;
        if (hits(i))
            found = i;
        if (i == start)
            break;
    }
    rememberedKey = key;
    return found >= 0 ? found : selected;
}

} // namespace scaffaro
