/*
 * Produces the printed user manual on a paged device: a painted cover, a contents page, then the
 * help chapters laid out by a QTextDocument. BuildChapters turns each help topic, in a fixed
 * order, into a kicker line, a heading, window pictures with captions and command tables, and
 * justified paragraphs, and it records each kicker's block number. PaintHelpManual lays the
 * document out in pages the size of the text area and derives each chapter's first page from those
 * blocks. It then paints the pages one by one through a moving clip, adding running heads and page
 * numbers. ManualPath looks for an existing Guida.pdf.
 */
#include "help/help_manual.h"

#include "common/artwork.h"
#include "common/build_settings.h"
#include "help/help_topics.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>

#include <algorithm>

namespace scaffaro {

namespace {

const QColor kBlue(0x42, 0x7A, 0xA8);
const QColor kLightBlue(0x67, 0x92, 0xB7);
const QColor kPale(0xC8, 0xD6, 0xE3);
const QColor kPaler(0xE0, 0xE9, 0xF1);
const QColor kCrimson(0xDC, 0x14, 0x3C);
const QColor kInk(0x22, 0x2B, 0x33);

// Shown on the cover and in every running head.
const QString kManualTitle = QStringLiteral("Guida all'utilizzo del software");

// Added only to the Editor chapter, by ManualChapterParagraphs.
const QString kDeweyNote = QString::fromUtf8(
    "La tabella dei codici Dewey che si apre dalla scheda elenca 3.721 voci. Le intestazioni sono "
    "state scritte per questo programma seguendo gli schemi della 22ª edizione della "
    "Classificazione decimale Dewey (DDC 22). Alcune classi che quell'edizione ha lasciato libere, "
    "come la 291 (religione comparata), restano nell'elenco perché i cataloghi meno recenti le "
    "riportano ancora: la loro voce termina con «NON PIU IN USO, VEDI» seguito dal numero a cui è "
    "passato l'argomento. Con un doppio clic su una voce si copia nella scheda soltanto la classe "
    "a tre cifre.");

// Appended as the last paragraph of the Export chapter.
const QString kImportedFiles = QString::fromUtf8(
    "Quali file si possono importare: una cartella di lavoro di Libre Office (ODS) o di Excel "
    "(XLSX, e il vecchio XLS binario delle versioni fino al 2003); un file CSV, cioè testo con "
    "i campi separati da punti e virgola, da virgole o da tabulazioni, in codifica UTF-8, UTF-16 "
    "o Windows-1252; il file Catalogo_Libri.xls che Scaffaro crea con l'esportazione, anche da "
    "un'altra copia del programma; un foglio salvato come pagina web (HTML), di cui si legge la "
    "prima tabella. Il tipo si riconosce dal contenuto del file, non dal nome.");

QFont Font(const char* family, double points, bool bold = false)
{
    QFont font(QString::fromLatin1(family));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Millimetres to device pixels.
class Scale {
public:
    // Logical DPI divided by 25.4 mm per inch: at 300 dpi, 1 mm is about 11.81 pixels, so the 210
    // mm page width is about 2480 pixels.
    explicit Scale(const QPaintDevice& device)
        : m_x(device.logicalDpiX() / 25.4), m_y(device.logicalDpiY() / 25.4)
    {
    }
    double x(double mm) const { return mm * m_x; }
    double y(double mm) const { return mm * m_y; }
    QRectF rect(double left, double top, double width, double height) const
    {
        return QRectF(x(left), y(top), x(width), y(height));
    }

private:
    double m_x, m_y;
};

// The text area is 210 − 2 × 22 = 166 mm wide and 272 − 30 = 242 mm high.
constexpr double kPageWidth = 210;
constexpr double kSide = 22;        // left and right margins
constexpr double kTextTop = 30;     // below the running head
constexpr double kTextBottom = 272; // above the page number

// The cover is painted directly at fixed millimetre positions: a gradient band down to 105 mm, the
// artwork from 122 mm, the titles, and a footer band from 277 mm.
void PaintCover(QPainter& painter, const Scale& mm)
{
    QLinearGradient band(0, 0, 0, mm.y(105));
    band.setColorAt(0, kBlue);
    band.setColorAt(1, kLightBlue);
    painter.fillRect(mm.rect(0, 0, kPageWidth, 105), band);
    painter.fillRect(mm.rect(0, 105, kPageWidth, 2.5), kPale);

    painter.setPen(Qt::white);
    painter.setFont(Font("Arial", 48, true));
    painter.drawText(mm.rect(0, 32, kPageWidth, 26), Qt::AlignCenter, QStringLiteral("Scaffaro"));
    painter.setFont(Font("Arial", 20));
    painter.drawText(mm.rect(0, 60, kPageWidth, 12), Qt::AlignCenter,
                     QStringLiteral("Archivio Libri"));
    painter.setFont(Font("Arial", 11));
    painter.drawText(mm.rect(0, 80, kPageWidth, 8), Qt::AlignCenter,
                     QStringLiteral("Il catalogo dei libri di casa e della piccola biblioteca"));

    const QRectF art = mm.rect(kPageWidth / 2 - 30, 122, 60, 95);
    const QImage reader = RenderArtwork(QStringLiteral(":/print/lettore.svg"), art.size().toSize());
    // If the artwork cannot be rendered, the image is null and the cover is drawn without it.
    if (!reader.isNull())
        painter.drawImage(art, reader);

    painter.setPen(kBlue);
    painter.setFont(Font("Arial", 24, true));
    painter.drawText(mm.rect(0, 228, kPageWidth, 14), Qt::AlignCenter, kManualTitle);
    painter.setPen(kInk);
    painter.setFont(Font("Arial", 12));
    painter.drawText(mm.rect(0, 243, kPageWidth, 8), Qt::AlignCenter,
                     QStringLiteral("Manuale d'uso"));

    painter.fillRect(mm.rect(0, 277, kPageWidth, 20), kPaler);
    painter.fillRect(mm.rect(0, 277, kPageWidth, 0.6), kPale);
    QString site = QString::fromUtf8(WebSiteAddress);
    site.remove(QRegularExpression(QStringLiteral("^https?://")));
    painter.setPen(kBlue);
    painter.setFont(Font("Arial", 10));
    painter.drawText(mm.rect(0, 280, kPageWidth, 12), Qt::AlignCenter, site);
}

// Drawn at 14 mm, with its rule at 21 mm, both above kTextTop, so the clipped chapter text never
// covers them.
void PaintRunningHead(QPainter& painter, const Scale& mm, const QString& chapter)
{
    painter.setFont(Font("Arial", 8.5));
    painter.setPen(kLightBlue);
    const QRectF line = mm.rect(kSide, 14, kPageWidth - 2 * kSide, 6);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Scaffaro – ") + kManualTitle);
    painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, chapter);
    painter.fillRect(mm.rect(kSide, 21, kPageWidth - 2 * kSide, 0.4), kPale);
}

// Its rule sits at 278 mm, below kTextBottom, leaving the text area untouched.
void PaintPageNumber(QPainter& painter, const Scale& mm, int page, int pages)
{
    painter.fillRect(mm.rect(kSide, 278, kPageWidth - 2 * kSide, 0.4), kPale);
    painter.setFont(Font("Arial", 9));
    painter.setPen(kInk);
    painter.drawText(mm.rect(kSide, 280, kPageWidth - 2 * kSide, 7), Qt::AlignCenter,
                     QStringLiteral("Pagina %1 di %2").arg(page).arg(pages));
}

// Chapter rows start at 56 mm and each is 9 mm tall, with a 12 mm step that leaves a 3 mm gap
// between rows.
void PaintContents(QPainter& painter, const Scale& mm, const QList<ManualChapter>& chapters)
{
    painter.setPen(kCrimson);
    painter.setFont(Font("Arial", 22, true));
    painter.drawText(mm.rect(kSide, kTextTop, 166, 14), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Indice"));
    painter.fillRect(mm.rect(kSide, kTextTop + 16, kPageWidth - 2 * kSide, 0.8), kBlue);
    double top = kTextTop + 26;
    int number = 1;
    for (const ManualChapter& chapter : chapters) {
        const QRectF row = mm.rect(kSide, top, kPageWidth - 2 * kSide, 9);
        painter.setPen(kLightBlue);
        painter.setFont(Font("Arial", 12, true));
        painter.drawText(row, Qt::AlignLeft | Qt::AlignVCenter, QString::number(number++) + u'.');
        painter.setPen(kInk);
        painter.setFont(Font("Arial", 12));
        // The title's box stops 14 mm short of the right edge, so a long title cannot run into the
        // page number.
        const QRectF title = row.adjusted(mm.x(9), 0, -mm.x(14), 0);
        painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, chapter.title);
        painter.drawText(row, Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(chapter.firstPage));
        // Dotted leader from the title to the page number.
        const double from =
            title.left() + painter.fontMetrics().horizontalAdvance(chapter.title) + mm.x(3);
        const double to = row.right() - mm.x(10);
        painter.setPen(QPen(kPale, mm.x(0.5), Qt::DotLine));
        painter.drawLine(QPointF(from, row.center().y() + mm.y(1.5)),
                         QPointF(to, row.center().y() + mm.y(1.5)));
        top += 12;
    }
}

// Pictures of windows: the widest (the record editor, 1,024 pixels and more)
// takes the text's width, narrower ones keep the same scale.
constexpr double kPictureWidth = kPageWidth - 2 * kSide;
// A picture's printed width is width / 1040 × 166 mm, capped at 166: a 520-pixel window prints 83
// mm wide.
constexpr double kWidestWindow = 1040;

// Lengths of text formats are in 1/96 inch; the layout scales them to the device.
double FormatLength(double mm)
{
    // 10 mm becomes 10 × 96 / 25.4 ≈ 37.8 units.
    return mm * 96 / 25.4;
}

} // namespace

// Starts from the help topic's paragraphs and adds manual-only text for Export and Editor; other
// topics come back unchanged.
QStringList ManualChapterParagraphs(HelpTopicId id)
{
    QStringList paragraphs = HelpTopicOf(id).paragraphs;
    if (id == HelpTopicId::Export) {
        paragraphs << kImportedFiles;
        return paragraphs;
    }
    if (id != HelpTopicId::Editor)
        return paragraphs;
    // The manual says where the Dewey headings come from, right after the
    // paragraph that mentions the built-in list; the help window does not.
    qsizetype at = 0;
    // Stops at the first paragraph containing "Dewey"; if none does, at ends up equal to the size.
    while (at < paragraphs.size() && !paragraphs[at].contains(QStringLiteral("Dewey")))
        ++at;
    // With the match at index 2 the note goes to index 3; with no match, at + 1 exceeds the size
    // and qMin puts the note at the end.
    paragraphs.insert(qMin(at + 1, paragraphs.size()), kDeweyNote);
    return paragraphs;
}

namespace {

// A window's commands, two to a row: each one's picture and its words.
void insertCommands(QTextDocument& doc, QTextCursor& cursor, const QList<ManualCommand>& commands)
{
    // A picture without commands gets no table.
    if (commands.isEmpty())
        return;
    constexpr int kColumns = 2;
    QTextTableFormat grid;
    grid.setBorderStyle(QTextFrameFormat::BorderStyle_None);
    grid.setCellPadding(FormatLength(0.8));
    grid.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    // Four columns, a picture at 12% and its words at 38%, repeated for the two commands of each
    // row.
    grid.setColumnWidthConstraints({QTextLength(QTextLength::PercentageLength, 12),
                                    QTextLength(QTextLength::PercentageLength, 38),
                                    QTextLength(QTextLength::PercentageLength, 12),
                                    QTextLength(QTextLength::PercentageLength, 38)});
    grid.setBottomMargin(FormatLength(6));
    // Rounds up: 5 commands need 3 rows, and the last row's second pair stays empty.
    const int rows = int((commands.size() + kColumns - 1) / kColumns);
    QTextTable* table = cursor.insertTable(rows, 2 * kColumns, grid);
    QTextCharFormat words;
    words.setFont(Font("Verdana", 8.5));
    words.setForeground(kInk);
    for (int i = 0; i < commands.size(); ++i) {
        const ManualCommand& command = commands[i];
        // The document's block count at the time and the command's index keep names apart, both
        // between pictures and within one.
        const QString name = QStringLiteral("comando%1-%2.png").arg(doc.blockCount()).arg(i);
        doc.addResource(QTextDocument::ImageResource, QUrl(name), command.picture);
        QTextImageFormat icon;
        icon.setName(name);
        // 7 mm high, or narrower for a wide command with its words on it.
        const double ratio = double(command.picture.width()) / command.picture.height();
        const double width = std::min(7.0 * ratio, 18.0);
        icon.setWidth(FormatLength(width));
        icon.setHeight(FormatLength(width / ratio));
        // Command 3 goes to row 1: its picture in column 2 and its words in column 3.
        const int row = i / kColumns, column = 2 * (i % kColumns);
        table->cellAt(row, column).firstCursorPosition().insertImage(icon);
        table->cellAt(row, column + 1).firstCursorPosition().insertText(command.words, words);
    }
    // lastCursorPosition lies inside the last cell; moving to the next block puts later text below
    // the table, not inside it.
    cursor = table->lastCursorPosition();
    cursor.movePosition(QTextCursor::NextBlock);
}

// The chapters as one document, laid out in pages of the text area.
void BuildChapters(QTextDocument& doc, QList<int>& headingBlocks,
                   const QList<ManualPicture>& pictures)
{
    // With no margin, the page size set later is exactly the text area.
    doc.setDocumentMargin(0);
    QTextCursor cursor(&doc);
    // This order fixes the chapter numbers and their order in the contents.
    const HelpTopicId order[] = {HelpTopicId::Start, HelpTopicId::Editor, HelpTopicId::Export,
                                 HelpTopicId::Lookup, HelpTopicId::Loans};
    bool first = true;
    int number = 1;
    for (HelpTopicId id : order) {
        const HelpTopic& topic = HelpTopicOf(id);

        QTextBlockFormat kicker;
        // The first chapter opens the document with no break; every other chapter begins on a new
        // page, so its kicker sits at the top of a page.
        kicker.setPageBreakPolicy(first ? QTextFormat::PageBreak_Auto
                                        : QTextFormat::PageBreak_AlwaysBefore);
        kicker.setBottomMargin(FormatLength(1));
        QTextCharFormat kickerText;
        kickerText.setFont(Font("Arial", 11, true));
        kickerText.setForeground(kLightBlue);
        kickerText.setFontLetterSpacing(110);
        if (!first)
            cursor.insertBlock(kicker, kickerText);
        else {
            // The document already holds one empty block; the first chapter reuses it, so no empty
            // line comes before it.
            cursor.setBlockFormat(kicker);
            cursor.setBlockCharFormat(kickerText);
        }
        // PaintHelpManual reads this block's top to find the chapter's page, and the block after
        // it, the heading, for its title.
        headingBlocks << cursor.block().blockNumber();
        cursor.insertText(QStringLiteral("CAPITOLO %1").arg(number++), kickerText);

        QTextBlockFormat heading;
        heading.setBottomMargin(FormatLength(8));
        QTextCharFormat headingText;
        headingText.setFont(Font("Arial", 22, true));
        headingText.setForeground(kCrimson);
        cursor.insertBlock(heading, headingText);
        cursor.insertText(topic.title, headingText);

        // The chapter's windows, as wide as the text at most, each with its caption.
        for (const ManualPicture& shown : pictures) {
            if (shown.chapter != id || shown.picture.isNull())
                continue;
            const QString name = QStringLiteral("finestra%1.png").arg(doc.blockCount());
            doc.addResource(QTextDocument::ImageResource, QUrl(name), shown.picture);
            // Picture and caption in one block whose lines stay on one page.
            QTextBlockFormat frame;
            frame.setAlignment(Qt::AlignHCenter);
            frame.setTopMargin(FormatLength(1));
            frame.setBottomMargin(FormatLength(6));
            frame.setNonBreakableLines(true);
            cursor.insertBlock(frame, QTextCharFormat());
            QTextImageFormat image;
            image.setName(name);
            // Never wider than the text; the height keeps the picture's proportions.
            const double width =
                std::min(kPictureWidth, kPictureWidth * shown.picture.width() / kWidestWindow);
            image.setWidth(FormatLength(width));
            image.setHeight(FormatLength(width * shown.picture.height() / shown.picture.width()));
            cursor.insertImage(image);
            QTextCharFormat captionText;
            captionText.setFont(Font("Arial", 9, false));
            captionText.setFontItalic(true);
            captionText.setForeground(kLightBlue);
            // A line separator, not a new block, keeps the caption in the picture's non-breakable
            // block, so the two share a page.
            cursor.insertText(QString(QChar::LineSeparator) + shown.caption, captionText);
            insertCommands(doc, cursor, shown.commands);
        }

        QTextBlockFormat paragraph;
        paragraph.setAlignment(Qt::AlignJustify);
        paragraph.setBottomMargin(FormatLength(4.5));
        paragraph.setLineHeight(140, QTextBlockFormat::ProportionalHeight);
        QTextCharFormat body;
        body.setFont(Font("Verdana", 10.5));
        body.setForeground(kInk);
        // Uses ManualChapterParagraphs, so the Dewey and import notes appear here and not in the
        // help window.
        for (const QString& text : ManualChapterParagraphs(id)) {
            cursor.insertBlock(paragraph, body);
            cursor.insertText(text, body);
        }
        first = false;
    }
}

} // namespace

QPageLayout HelpManualLayout()
{
    // The pages are designed edge to edge; the margins are drawn, not set.
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

// Returns the chapters with their first pages, or an empty list if the painter cannot begin or end
// or a page cannot be started.
QList<ManualChapter> PaintHelpManual(QPagedPaintDevice& device,
                                     const QList<ManualPicture>& pictures)
{
    QPainter painter;
    if (!painter.begin(&device))
        return {};
    const Scale mm(device);

    QTextDocument doc;
    // Set before the chapters are built and laid out, so text and pictures are measured at the
    // device's resolution.
    doc.documentLayout()->setPaintDevice(&device);
    QList<int> headingBlocks;
    BuildChapters(doc, headingBlocks, pictures);
    // The text area in device pixels; setting it as the page size makes pageCount and block tops
    // count in text-area pages.
    const QSizeF page(mm.x(kPageWidth - 2 * kSide), mm.y(kTextBottom - kTextTop));
    doc.setTextWidth(page.width());
    doc.setPageSize(page);

    constexpr int kFirstChapterPage = 3; // after the cover and the contents
    const int chapterPages = doc.pageCount();
    // For example, 9 chapter pages give 2 + 9 = 11 pages in all.
    const int pages = kFirstChapterPage - 1 + chapterPages;
    QList<ManualChapter> chapters;
    for (int i = 0; i < headingBlocks.size(); ++i) {
        const QTextBlock block = doc.findBlockByNumber(headingBlocks[i]);
        const double top = doc.documentLayout()->blockBoundingRect(block).top();
        // A kicker whose top lies 2.5 page heights down the document falls in its third page, so
        // the chapter's first page is 3 + 2 = 5.
        chapters.append({block.next().text(), kFirstChapterPage + int(top / page.height())});
    }

    PaintCover(painter, mm);
    // The cover is page 1; every later page needs newPage first.
    if (!device.newPage())
        return {};
    PaintContents(painter, mm, chapters);
    PaintPageNumber(painter, mm, 2, pages);
    for (int i = 0; i < chapterPages; ++i) {
        if (!device.newPage())
            return {};
        const int number = kFirstChapterPage + i;
        QString chapter;
        // Chapters come in ascending page order, so the last one starting at or before this page
        // names the running head.
        for (const ManualChapter& c : chapters) {
            if (c.firstPage <= number)
                chapter = c.title;
        }
        PaintRunningHead(painter, mm, chapter);
        painter.save();
        // A hair short of the page: a picture that opens the next page may
        // reach a device pixel above it when scaled.
        const QRectF clip(0, i * page.height(), page.width(), page.height() - mm.y(0.2));
        // Moves the document so that the top of slice i, at i page heights, lands at kTextTop on
        // paper, and the left edge at the side margin.
        painter.translate(mm.x(kSide), mm.y(kTextTop) - clip.top());
        painter.setClipRect(clip);
        // The context's clip limits layout drawing to the same slice.
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = clip;
        context.palette.setColor(QPalette::Text, kInk);
        doc.documentLayout()->draw(&painter, context);
        painter.restore();
        PaintPageNumber(painter, mm, number, pages);
    }
    if (!painter.end())
        return {};
    return chapters;
}

// Tries the catalogue folder (the name is appended directly, so the folder needs its trailing
// separator), then the program folder, then ../share/scaffaro. It returns the absolute path of the
// first existing file, or else the first candidate as it stands.
QString ManualPath(const QString& catalogueFolder, const QString& programDir)
{
    const QString name = QStringLiteral("Guida.pdf");
    const QString candidates[] = {catalogueFolder + name, programDir + u'/' + name,
                                  programDir + QStringLiteral("/../share/scaffaro/") + name};
    for (const QString& path : candidates)
        if (QFileInfo(path).isFile())
            return QFileInfo(path).absoluteFilePath();
    return candidates[0];
}

} // namespace scaffaro
