#include "dewey/dewey_table.h"
#include "help/help_manual.h"
#include "help/help_topics.h"
#include "support/recording_services.h"

#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace scaffaro;

namespace {

TEST(HelpManualTest, CoverContentsAndTheTopicsAsChapters)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Guida.pdf"));
    QList<ManualChapter> chapters;
    {
        QPdfWriter writer(path);
        writer.setPageLayout(HelpManualLayout());
        writer.setResolution(300);
        chapters = PaintHelpManual(writer);
    }
    ASSERT_EQ(chapters.size(), 5);
    EXPECT_EQ(chapters[0].title, HelpTopicOf(HelpTopicId::Start).title);
    EXPECT_EQ(chapters[1].title, HelpTopicOf(HelpTopicId::Editor).title);
    EXPECT_EQ(chapters[2].title, HelpTopicOf(HelpTopicId::Export).title);
    EXPECT_EQ(chapters[3].title, HelpTopicOf(HelpTopicId::Lookup).title);
    EXPECT_EQ(chapters[4].title, HelpTopicOf(HelpTopicId::Loans).title);
    // The cover and the contents come first; each chapter opens a page of its own.
    EXPECT_EQ(chapters[0].firstPage, 3);
    EXPECT_GT(chapters[1].firstPage, chapters[0].firstPage);
    EXPECT_GT(chapters[2].firstPage, chapters[1].firstPage);
    EXPECT_GT(chapters[3].firstPage, chapters[2].firstPage);
    EXPECT_GT(chapters[4].firstPage, chapters[3].firstPage);
    EXPECT_GE(test::PdfPageCount(path), chapters[4].firstPage);

    QPdfWriter unwritable(QStringLiteral("/nonexistent-scaffaro-folder/Guida.pdf"));
    EXPECT_TRUE(PaintHelpManual(unwritable).isEmpty());
}

TEST(HelpManualTest, EditorChapterSaysWhereTheDeweyHeadingsComeFrom)
{
    EXPECT_EQ(ManualChapterParagraphs(HelpTopicId::Start),
              HelpTopicOf(HelpTopicId::Start).paragraphs);
    EXPECT_EQ(ManualChapterParagraphs(HelpTopicId::Export),
              HelpTopicOf(HelpTopicId::Export).paragraphs);

    // The editor's topic word for word, with one paragraph after the one that
    // mentions the built-in Dewey list.
    QStringList chapter = ManualChapterParagraphs(HelpTopicId::Editor);
    const QStringList topic = HelpTopicOf(HelpTopicId::Editor).paragraphs;
    ASSERT_EQ(chapter.size(), topic.size() + 1);
    qsizetype dewey = 0;
    while (dewey < topic.size() && !topic[dewey].contains(QStringLiteral("Dewey")))
        ++dewey;
    ASSERT_LT(dewey, topic.size());
    const QString note = chapter.takeAt(dewey + 1);
    EXPECT_EQ(chapter, topic);
    EXPECT_TRUE(note.contains(QStringLiteral("DDC 22")));

    // The note's example is a class the table marks with the words it quotes.
    EXPECT_TRUE(note.contains(QStringLiteral("la 291")));
    EXPECT_TRUE(note.contains(QString::fromUtf8("«NON PIU IN USO, VEDI»")));
    const QStringList& table = DeweyTable();
    EXPECT_TRUE(std::any_of(table.begin(), table.end(), [](const QString& entry) {
        return entry.startsWith(QStringLiteral("291 ")) &&
               entry.contains(QStringLiteral(" (NON PIU IN USO, VEDI "));
    }));
}

} // namespace
