/*
 * Checks the printed manual. PaintHelpManual paints onto a QPdfWriter set up with HelpManualLayout
 * at 300 dpi and returns one ManualChapter per help topic, each with a title and a first page. The
 * tests compare these chapters with HelpTopicOf and with the PDF's page count.
 * ManualChapterParagraphs must be a topic's paragraphs plus one added paragraph, placed at the end
 * for Export and after the Dewey paragraph for Editor. Pictures handed to PaintHelpManual are
 * found in the written PDF by their pixel sizes, which the pdfimages tool lists.
 */
#include "dewey/dewey_table.h"
#include "help/help_manual.h"
#include "help/help_topics.h"
#include "support/recording_services.h"

#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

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
    // The PDF must hold the last chapter's first page, so every page number returned points at a
    // page that exists.
    EXPECT_GE(test::PdfPageCount(path), chapters[4].firstPage);

    // The folder does not exist, so the writer cannot open its file; the test expects no chapters
    // back.
    QPdfWriter unwritable(QStringLiteral("/nonexistent-scaffaro-folder/Guida.pdf"));
    EXPECT_TRUE(PaintHelpManual(unwritable).isEmpty());
}

TEST(HelpManualTest, EditorChapterSaysWhereTheDeweyHeadingsComeFrom)
{
    // Start gets no added paragraph: its chapter is the topic exactly.
    EXPECT_EQ(ManualChapterParagraphs(HelpTopicId::Start),
              HelpTopicOf(HelpTopicId::Start).paragraphs);
    // The import chapter ends saying which files can be brought in.
    QStringList exporting = ManualChapterParagraphs(HelpTopicId::Export);
    ASSERT_EQ(exporting.size(), HelpTopicOf(HelpTopicId::Export).paragraphs.size() + 1);
    // Taking the added paragraph off the end leaves what must equal the topic.
    const QString files = exporting.takeLast();
    EXPECT_EQ(exporting, HelpTopicOf(HelpTopicId::Export).paragraphs);
    for (const char* named :
         {"CSV", "Catalogo_Libri.xls", "HTML", "UTF-8", "Windows-1252", "XLSX", "ODS"})
        EXPECT_TRUE(files.contains(QString::fromUtf8(named))) << named;

    // The editor's topic word for word, with one paragraph after the one that
    // mentions the built-in Dewey list.
    QStringList chapter = ManualChapterParagraphs(HelpTopicId::Editor);
    const QStringList topic = HelpTopicOf(HelpTopicId::Editor).paragraphs;
    ASSERT_EQ(chapter.size(), topic.size() + 1);
    // Finds the first topic paragraph naming Dewey. If topic paragraph 2 is that one, the note is
    // chapter[3], and taking it out leaves chapter equal to topic.
    qsizetype dewey = 0;
    while (dewey < topic.size() && !topic[dewey].contains(QStringLiteral("Dewey")))
        ++dewey;
    // Stops here if no paragraph names Dewey, so the takeAt below stays in range.
    ASSERT_LT(dewey, topic.size());
    const QString note = chapter.takeAt(dewey + 1);
    EXPECT_EQ(chapter, topic);
    EXPECT_TRUE(note.contains(QStringLiteral("DDC 22")));

    // The note's example is a class the table marks with the words it quotes.
    EXPECT_TRUE(note.contains(QStringLiteral("la 291")));
    EXPECT_TRUE(note.contains(QString::fromUtf8("«NON PIU IN USO, VEDI»")));
    // The table must hold a class 291 entry carrying the same words the note quotes, so the note's
    // example agrees with the list.
    const QStringList& table = DeweyTable();
    EXPECT_TRUE(std::any_of(table.begin(), table.end(), [](const QString& entry) {
        return entry.startsWith(QStringLiteral("291 ")) &&
               entry.contains(QStringLiteral(" (NON PIU IN USO, VEDI "));
    }));
}

TEST(HelpManualTest, EachPictureStandsInItsOwnChapterAtItsOwnSize)
{
    // Pictures told apart by their sizes, two in one chapter.
    const auto filled = [](int width, int height) {
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        return picture;
    };
    // All six sizes differ, so a size found in the PDF names one picture. Editor gets two pictures
    // to show that both land in its chapter.
    const QList<ManualPicture> pictures = {
        {HelpTopicId::Editor, filled(1000, 700), QStringLiteral("scheda")},
        {HelpTopicId::Start, filled(640, 480), QStringLiteral("avvio")},
        {HelpTopicId::Export, filled(700, 500), QStringLiteral("griglia")},
        {HelpTopicId::Editor, filled(860, 560), QStringLiteral("trova")},
        {HelpTopicId::Lookup, filled(900, 600), QStringLiteral("rapida")},
        {HelpTopicId::Loans, filled(800, 520), QStringLiteral("prestiti")},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Guida.pdf"));
    QList<ManualChapter> chapters;
    {
        QPdfWriter writer(path);
        writer.setPageLayout(HelpManualLayout());
        writer.setResolution(300);
        chapters = PaintHelpManual(writer, pictures);
    }
    ASSERT_EQ(chapters.size(), 5);
    const int pages = test::PdfPageCount(path);

    // "page num type width height ..." for each picture the PDF holds.
    QProcess list;
    list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    ASSERT_TRUE(list.waitForFinished(30000));
    // Keyed by (width, height); if two rows had one size, the later row's page would win.
    std::map<std::pair<int, int>, int> pageOfSize;
    for (const QString& row : QString::fromUtf8(list.readAllStandardOutput()).split(u'\n')) {
        const QStringList cells = row.simplified().split(u' ');
        // Rows whose third cell is not "image", such as the header, its dashed line and mask rows,
        // are skipped, and short rows never reach the cells[4] index.
        if (cells.size() > 4 && cells[2] == QStringLiteral("image"))
            pageOfSize[{cells[3].toInt(), cells[4].toInt()}] = cells[0].toInt();
    }
    // Returns the last chapter whose first page is at or before the page, or -1 for the cover and
    // contents. With first pages 3, 5 and 8, page 6 gives 1.
    const auto chapterOf = [&](int page) {
        int chapter = -1;
        for (int i = 0; i < chapters.size(); ++i)
            if (chapters[i].firstPage <= page)
                chapter = i;
        return chapter;
    };
    // One entry per picture, in list order: Editor is chapter 1, Start 0, Export 2, Lookup 3 and
    // Loans 4.
    const int expectedChapter[] = {1, 0, 2, 1, 3, 4};
    for (int i = 0; i < pictures.size(); ++i) {
        const QSize size = pictures[i].picture.size();
        const auto found = pageOfSize.find({size.width(), size.height()});
        ASSERT_NE(found, pageOfSize.end()) << pictures[i].caption.toStdString();
        EXPECT_LE(found->second, pages);
        EXPECT_EQ(chapterOf(found->second), expectedChapter[i])
            << pictures[i].caption.toStdString();
    }
}

} // namespace
