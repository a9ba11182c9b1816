// Any bytes as a cover file: the editor's load, the cover of a record and
// the fitting rule must never crash nor take unbounded memory.
#include "card/card.h"
#include "fuzz_support.h"
#include "media/cover_store.h"

#include <QDir>
#include <QImageReader>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace scaffaro;
    static const QString folder = fuzz::ScratchFolder();
    static const bool made = QDir().mkpath(CoverFolder(folder));
    (void)made;
    const QString path = CoverPhotoPath(folder, QStringLiteral("1"));
    fuzz::WriteFile(path, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));

    // Pictures up to the program's limit (100 megapixels) are legitimate and
    // take seconds to decode; the tests cover that size. Here, small claimed
    // sizes keep the fuzzer exploring the decoders' parsing instead.
    QImageReader probe(path);
    probe.setDecideFormatFromContent(true);
    const QSize claimed = probe.size();
    if (claimed.isValid() && qint64(claimed.width()) * claimed.height() > 262'144)
        return 0;

    Card card;
    card.setPosition(QStringLiteral("1"));
    LoadCoverPhoto(card, folder);
    (void)FitRect(card.cover().size(), QSize(307, 409));
    return 0;
}
