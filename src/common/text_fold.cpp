#include "common/text_fold.h"

namespace scaffaro {

namespace {

char16_t foldLower(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return char16_t(c + 0x20);
    switch (c) {
    case 0x160: // Š
    case 0x152: // Œ
    case 0x17D: // Ž
        return char16_t(c + 1);
    case 0x178: // Ÿ
        return 0xFF;
    default:
        return c;
    }
}

} // namespace

QString FoldLower(QStringView text)
{
    QString out = text.toString();
    for (QChar& c : out)
        c = QChar(foldLower(c.unicode()));
    return out;
}

QString FoldUpper(QStringView text)
{
    QString out = text.toString();
    for (QChar& c : out)
        if (c.unicode() >= u'a' && c.unicode() <= u'z')
            c = QChar(c.unicode() - 32);
    return out;
}

} // namespace scaffaro
