// Any bytes as an archive file (and, when the first byte says so, as a
// leftover overwrite journal beside it): open, count, a sequential pass with
// every record put into a card, positioned reads, and the decoding of every
// field.
#include "archive/book_archive.h"
#include "archive/short_text.h"
#include "card/card.h"
#include "fuzz_support.h"

#include <QFile>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace scaffaro;
    static const QString folder = fuzz::ScratchFolder();
    const QString path = folder + kArchiveFileName;
    const QString journal = path + QStringLiteral(".journal");

    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QFile::remove(journal);
    if (!bytes.isEmpty() && (uint8_t(bytes[0]) & 1)) {
        // The tail of the input becomes a journal, the rest the archive.
        const qsizetype cut = bytes.size() / 2;
        fuzz::WriteFile(journal, bytes.mid(cut));
        bytes.truncate(cut);
    }
    fuzz::WriteFile(path, bytes);

    // Short texts straight from the input, at every capacity.
    for (const FieldInfo& f : kFields)
        if (bytes.size() > f.capacity)
            (void)DecodeShortText(bytes.constData(), f.capacity);

    Card card;
    try {
        BookArchive archive(path);
        archive.OpenArchive();
        const int count = archive.RecordCount();
        while (!archive.AtEnd()) {
            int position = 0;
            RecordToCard(archive.ReadNext(position), position, card);
            (void)CardToRecord(card);
        }
        if (count > 0) {
            (void)archive.ReadRecord(count);
            (void)archive.ReadRecord(1);
        }
        archive.CloseArchive();
    } catch (const ArchiveError&) {
    }
    return 0;
}
