#pragma once

#include <QString>
#include <QStringList>

namespace scaffaro {

// The three help topics: the start window's, the record editor's, the export window's.
enum class HelpTopicId { Start, Editor, Export, Loans };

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
