#pragma once

#include "help/help_topics.h"

#include <QList>
#include <QPageLayout>
#include <QString>

class QPagedPaintDevice;

namespace scaffaro {

// A chapter of the manual and the page it starts on (the cover is page 1).
struct ManualChapter {
    QString title;
    int firstPage;
};

// The PDF manual, Guida.pdf: a cover, a contents page and the help topics
// as chapters, with page numbers. A4 portrait.
QPageLayout HelpManualLayout();

// The paragraphs of a topic's chapter: the topic's own, and in the record
// editor's chapter a note on where the Dewey table's headings come from.
QStringList ManualChapterParagraphs(HelpTopicId id);

// Paints the whole manual on the device. Returns the chapters, or nothing
// when the device could not be painted on.
QList<ManualChapter> PaintHelpManual(QPagedPaintDevice& device);

} // namespace scaffaro
