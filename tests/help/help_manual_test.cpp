#include "help/help_manual.h"
#include "help/help_topics.h"
#include "support/recording_services.h"

#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace scaffaro;

namespace {

TEST(HelpManualTest, CoverContentsAndTheThreeTopicsAsChapters)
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
    ASSERT_EQ(chapters.size(), 3);
    EXPECT_EQ(chapters[0].title, HelpTopicOf(HelpTopicId::Start).title);
    EXPECT_EQ(chapters[1].title, HelpTopicOf(HelpTopicId::Editor).title);
    EXPECT_EQ(chapters[2].title, HelpTopicOf(HelpTopicId::Export).title);
    // The cover and the contents come first; each chapter opens a page of its own.
    EXPECT_EQ(chapters[0].firstPage, 3);
    EXPECT_GT(chapters[1].firstPage, chapters[0].firstPage);
    EXPECT_GT(chapters[2].firstPage, chapters[1].firstPage);
    EXPECT_GE(test::PdfPageCount(path), chapters[2].firstPage);

    QPdfWriter unwritable(QStringLiteral("/nonexistent-scaffaro-folder/Guida.pdf"));
    EXPECT_TRUE(PaintHelpManual(unwritable).isEmpty());
}

} // namespace
