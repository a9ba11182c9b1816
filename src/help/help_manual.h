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

// Where the manual is: the catalogue folder's own Guida.pdf when it has one,
// else the one beside the program (a portable copy), else the one installed
// with the program (<prefix>/share/scaffaro beside <prefix>/bin). `programDir`
// is the executable's folder; the catalogue folder's path is returned when
// none exists, so the desktop tells the user it is missing.
QString ManualPath(const QString& catalogueFolder, const QString& programDir);

// Paints the whole manual on the device. Returns the chapters, or nothing
// when the device could not be painted on.
QList<ManualChapter> PaintHelpManual(QPagedPaintDevice& device);

} // namespace scaffaro
