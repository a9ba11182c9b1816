#pragma once

#include <QString>
#include <QStringList>

namespace scaffaro {

// The help topics: the start window's, the record editor's, the export
// window's, the look-up in the library catalogues (with quick cataloguing),
// and the loans.
enum class HelpTopicId { Start, Editor, Export, Lookup, Loans };

// A title of one line and paragraphs of one line each.
struct HelpTopic {
    QString title;
    QStringList paragraphs;
};

// The built-in topic; the topics share some paragraphs word for word.
const HelpTopic& HelpTopicOf(HelpTopicId id);

// The text the help window shows: the paragraphs joined by CR LF CR LF, so an
// empty line stands between two of them.
QString HelpTopicText(const HelpTopic& topic);

} // namespace scaffaro
