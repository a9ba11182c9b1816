#include "pdf_content.h"
#include "support/recording_services.h"

#include "card/card.h"
#include "print/card_page.h"

#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace scaffaro;
using scaffaro::test::PdfPageContent;

namespace {

QImage SolidPicture(int width, int height, QColor color = QColor(200, 80, 40))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

class CardPageTest : public ::testing::Test {
protected:
    PdfPageContent render(const CardPage& page)
    {
        const QString path = m_dir.filePath(QStringLiteral("page%1.pdf").arg(++m_count));
        EXPECT_TRUE(test::RenderJobToPdf(CardPrintJob(page), path));
        EXPECT_EQ(test::PdfPageCount(path), 1);
        PdfPageContent content = test::ReadPdfPage(path);
        // The printable area starts 10 mm in (to the writer's pixel); every
        // place below is measured from its corner, as the card's layout is.
        EXPECT_NEAR(content.origin.x(), 10, 0.1);
        EXPECT_NEAR(content.origin.y(), 10, 0.1);
        const QPointF shift = -content.origin;
        for (auto& t : content.texts) {
            t.origin += shift;
            t.clip.translate(shift);
        }
        for (auto& f : content.fills)
            f.rect.translate(shift);
        for (auto& i : content.images)
            i.rect.translate(shift);
        return content;
    }

    // Every field holds its own name, so each value shows where it landed.
    static CardPage NamedPage()
    {
        CardPage page;
        for (int f = 0; f < kTextFieldCount; ++f)
            page.values[f] = QStringLiteral("v:") + QString::fromLatin1(kFields[f].name);
        page.cover = SolidPicture(400, 300);
        return page;
    }

    QTemporaryDir m_dir;
    int m_count = 0;
};

void ExpectRect(const QRectF& actual, const QRectF& expected, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(actual.left(), expected.left(), 0.01);
    EXPECT_NEAR(actual.top(), expected.top(), 0.01);
    EXPECT_NEAR(actual.width(), expected.width(), 0.01);
    EXPECT_NEAR(actual.height(), expected.height(), 0.01);
}

bool HasFill(const PdfPageContent& content, const QRectF& mm, QColor color)
{
    for (const auto& fill : content.fills) {
        if (std::abs(fill.rect.left() - mm.left()) < 0.01 &&
            std::abs(fill.rect.top() - mm.top()) < 0.01 &&
            std::abs(fill.rect.width() - mm.width()) < 0.01 &&
            std::abs(fill.rect.height() - mm.height()) < 0.01 && fill.color == color)
            return true;
    }
    return false;
}

TEST_F(CardPageTest, BlocksStandWhereTheCardPutsThem)
{
    const PdfPageContent content = render(NamedPage());
    const QColor royalBlue(0x41, 0x69, 0xE1);

    // caption, field printed below it, block corner (X, Y), caption offset c, value offset v
    struct Sample {
        const char* caption;
        const char* value;
        double x, y, c, v, width;
    };
    const Sample samples[] = {
        {"AUTORE", "Autore", 1, 125, 0.6, 1.0, 93},
        {"CASA EDITRICE", "Editore", 96, 139, 1.0, 1.4, 93},
        {"CITTA' PUBBLICAZIONE", "Citta", 1, 153, 1.0, 1.4, 93},
        {"CURATORE", "Curatore", 96, 195, 0.6, 1.0, 93},
        {"CODICE DEWEY", "Dewey", 96, 223, 1.0, 1.4, 93},
        {"GIUDIZIO", "Giudizio", 96, 251, 1.0, 1.4, 93},
        {"NOTE", "Note", 1, 265, 0.6, 1.0, 188},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.caption);
        const double x = s.x;
        const double y = s.y;
        const bool across = s.width > 93;
        EXPECT_TRUE(HasFill(content, QRectF(x, y, s.width, 4.8), royalBlue));
        const auto* caption = content.find(QString::fromLatin1(s.caption));
        ASSERT_NE(caption, nullptr);
        ExpectRect(caption->clip, QRectF(x + 1, y + s.c, across ? 185.8 : 91, 3.6), "caption");
        // Fonts are set in whole device pixels: 8 pt is 33 pixels at 300 dpi.
        EXPECT_NEAR(caption->pointSize, 8, 0.1);
        const auto* value = content.find(QStringLiteral("v:") + QString::fromLatin1(s.value));
        ASSERT_NE(value, nullptr);
        ExpectRect(value->clip, QRectF(x + 1, y + 5 + s.v, across ? 185.9 : 91, 4), "value");
        EXPECT_NEAR(value->pointSize, 8, 0.1);
    }

    // The title bar and the title, and every field under the caption that names it.
    EXPECT_TRUE(HasFill(content, QRectF(1, 1, 188, 8), royalBlue));
    const auto* title = content.find(QStringLiteral("v:Titolo"));
    ASSERT_NE(title, nullptr);
    ExpectRect(title->clip, QRectF(2, 2.2, 186, 6), "title");
    EXPECT_NEAR(title->pointSize, 12, 0.1);
    const std::pair<const char*, const char*> pairs[] = {{"AUTORE", "Autore"},
                                                         {"NAZIONE", "Nazione"},
                                                         {"ANNO PUBBLICAZIONE", "Anno"},
                                                         {"CASA EDITRICE", "Editore"},
                                                         {"CITTA' PUBBLICAZIONE", "Citta"},
                                                         {"GENERE", "Genere"},
                                                         {"ISBN", "ISBN"},
                                                         {"LINGUA", "Lingua"},
                                                         {"TITOLO ORIGINALE", "Originale"},
                                                         {"TRADUTTORE", "Traduttore"},
                                                         {"COLLANA", "Collana"},
                                                         {"CURATORE", "Curatore"},
                                                         {"POSIZIONE SU SCAFFALE", "Posizione"},
                                                         {"CODICE SU ETICHETTA", "Etichetta"},
                                                         {"FORMATO", "Formato"},
                                                         {"CODICE DEWEY", "Dewey"},
                                                         {"VOLUMI", "Volumi"},
                                                         {"PAGINE", "Pagine"},
                                                         {"PREZZO", "Prezzo"},
                                                         {"GIUDIZIO", "Giudizio"},
                                                         {"NOTE", "Note"}};
    for (const auto& [captionText, valueText] : pairs) {
        SCOPED_TRACE(captionText);
        const auto* caption = content.find(QString::fromLatin1(captionText));
        const auto* value = content.find(QStringLiteral("v:") + QString::fromLatin1(valueText));
        ASSERT_TRUE(caption && value);
        EXPECT_NEAR(value->clip.left(), caption->clip.left(), 0.01);
        EXPECT_NEAR(value->clip.top() - caption->clip.top(), 5.4, 0.01);
    }
    // 22 values and 21 captions, nothing else.
    EXPECT_EQ(content.texts.size(), 43);
}

TEST_F(CardPageTest, CoverFillsItsBoxAsFarAsItsProportionsAllow)
{
    struct Case {
        QSize picture;
        double width, height;
        int embeddedWidth;
    };
    const Case cases[] = {
        {{400, 300}, 146.67, 110, 400}, // wider than tall: the box's height limits it
        {{307, 409}, 82.57, 110, 307},  // the placeholder's size
        {{40, 30}, 146.67, 110, 40},    // small pictures are enlarged
        {{1000, 100}, 188, 18.8, 1000}, // a strip: the box's width limits it
        // A big photo is brought down to the page's 300 dpi, never embedded whole.
        {{3000, 2000}, 165, 110, 1949},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1x%2").arg(c.picture.width()).arg(c.picture.height()).toStdString());
        CardPage page;
        page.cover = SolidPicture(c.picture.width(), c.picture.height());
        const PdfPageContent content = render(page);
        ASSERT_EQ(content.images.size(), 1);
        const QRectF drawn = content.images[0].rect;
        EXPECT_NEAR(drawn.width(), c.width, 0.01);
        EXPECT_NEAR(drawn.height(), c.height, 0.01);
        // Centred in the box 188 × 110 at (1, 12) of the printable area.
        EXPECT_NEAR(drawn.center().x(), 1 + 94, 0.01);
        EXPECT_NEAR(drawn.center().y(), 12 + 55, 0.01);
        EXPECT_NEAR(content.images[0].pixels.width(), c.embeddedWidth, 1);
    }

    // A printer of 1200 dpi gets the photo at 300 dpi too, not four times larger.
    CardPage page;
    page.cover = SolidPicture(3000, 2000);
    const QString path = m_dir.filePath(QStringLiteral("fine.pdf"));
    {
        QPdfWriter writer(path);
        writer.setPageLayout(CardPageLayout());
        writer.setResolution(1200);
        QPainter painter(&writer);
        ASSERT_TRUE(PaintCardPage(painter, page));
    }
    const PdfPageContent fine = test::ReadPdfPage(path);
    ASSERT_EQ(fine.images.size(), 1);
    EXPECT_NEAR(fine.images[0].pixels.width(), 1949, 1);
    EXPECT_NEAR(fine.images[0].rect.width(), 165, 0.01);
}

TEST_F(CardPageTest, BlankCardPrintsCaptionsEmptyBoxesAndThePlaceholder)
{
    Card card;
    ClearCard(card);
    const PdfPageContent content = render(CardPageFromCard(card, card.cover()));

    EXPECT_EQ(content.texts.size(), 21); // the captions alone: empty title, 21 empty boxes
    for (const auto& text : content.texts)
        EXPECT_EQ(text.text, text.text.toUpper());
    EXPECT_TRUE(HasFill(content, QRectF(1, 1, 188, 8), QColor(0x41, 0x69, 0xE1)));
    ASSERT_EQ(content.images.size(), 1);
    EXPECT_EQ(content.images[0].pixels, QSize(307, 409));
    EXPECT_NEAR(content.images[0].rect.width(), 82.6, 0.05);
    EXPECT_NEAR(content.images[0].rect.height(), 110, 0.01);
}

TEST_F(CardPageTest, ValuesPrintAsTypedWithoutTheirOuterBlanks)
{
    Card card;
    const struct {
        Field field;
        const char* typed;
        const char* printed;
    } cases[] = {
        {Titolo, "  Il nome della rosa ", "Il nome della rosa"},
        {Autore, "[Autore]", "[Autore]"},
        {Editore, "\t Bompiani  ", "Bompiani"},
        {Note, "  prima  e  dopo  ", "prima  e  dopo"},
        {Prezzo, "[12,50] ", "[12,50]"},
    };
    for (const auto& c : cases)
        card.setText(c.field, QString::fromUtf8(c.typed));
    const PdfPageContent content = render(CardPageFromCard(card, PlaceholderCover()));
    for (const auto& c : cases)
        EXPECT_NE(content.find(QString::fromUtf8(c.printed)), nullptr) << c.printed;
    EXPECT_EQ(content.texts.size(), 21 + std::size(cases));
}

// The page painted on an image at 10 pixels to the millimetre.
QImage Raster(const CardPage& page)
{
    QImage image(1900, 2770, QImage::Format_RGB32);
    image.setDotsPerMeterX(10000);
    image.setDotsPerMeterY(10000);
    image.fill(Qt::white);
    QPainter painter(&image);
    EXPECT_TRUE(PaintCardPage(painter, page));
    return image;
}

// How many pixels of a band (in mm of the printable area) are not the colour given.
int CountOther(const QImage& image, const QRectF& mm, QColor color)
{
    int count = 0;
    const QRect px(QPoint(qRound(mm.left() * 10), qRound(mm.top() * 10)),
                   QPoint(qRound(mm.right() * 10) - 1, qRound(mm.bottom() * 10) - 1));
    for (int y = px.top(); y <= px.bottom(); ++y) {
        for (int x = px.left(); x <= px.right(); ++x) {
            if (image.pixelColor(x, y) != color)
                ++count;
        }
    }
    return count;
}

TEST_F(CardPageTest, LongValuesAreCutAtTheirBoxNeitherWrappedNorShrunk)
{
    CardPage page;
    page.values[Titolo] = QString(300, u'M');
    page.values[Autore] = QString(300, u'W');
    page.values[Nazione] = QStringLiteral("Italia");
    const QImage image = Raster(page);
    const QColor royalBlue(0x41, 0x69, 0xE1);

    // The value reaches the right edge of its text box (x = 93) and stops there:
    // the frame of the value box at x = 94 is the next ink.
    EXPECT_GT(CountOther(image, QRectF(89, 131.5, 4, 3), Qt::white), 100);
    EXPECT_EQ(CountOther(image, QRectF(93.2, 130.5, 0.5, 5), Qt::white), 0);
    // One line only: nothing below the value box before the next caption bar.
    EXPECT_EQ(CountOther(image, QRectF(1.5, 136.4, 92, 2.4), Qt::white), 0);
    // Same height as a short value: an 8 pt line, not a smaller one.
    const PdfPageContent content = render(page);
    const auto* long_ = content.find(QString(300, u'W'));
    const auto* short_ = content.find(QStringLiteral("Italia"));
    ASSERT_TRUE(long_ && short_);
    EXPECT_DOUBLE_EQ(long_->pointSize, short_->pointSize);

    // The title stays centred and is cut at both ends of its text box (2 … 188):
    // the bar's ends beyond it are plain blue, the text reaches both ends.
    EXPECT_EQ(CountOther(image, QRectF(1.2, 2.5, 0.7, 4), royalBlue), 0);
    EXPECT_EQ(CountOther(image, QRectF(188.1, 2.5, 0.7, 4), royalBlue), 0);
    EXPECT_GT(CountOther(image, QRectF(2, 2.5, 2, 4), royalBlue), 20);
    EXPECT_GT(CountOther(image, QRectF(186, 2.5, 2, 4), royalBlue), 20);
}

} // namespace
