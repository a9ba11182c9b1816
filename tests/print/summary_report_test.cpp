/*
 * Tests the summary listing's page plan, its painting and its printing. PlanSummaryPages is
 * checked against fixed cases and, for every count from 0 to 400 lines, against its layout rules.
 * PaintSummaryPage draws onto RecordingPage, whose TextRecorder engine keeps each text with its
 * baseline. PrintSummary runs through RecordingServices, whose recorded PDFs and page layouts are
 * inspected.
 */
#include "print/summary_report.h"
#include "support/recording_services.h"

#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>

#include <gtest/gtest.h>

#include <cmath>

using namespace scaffaro;

namespace {

// A paint device that keeps the texts drawn on it, for one page at a time.
class TextRecorder : public QPaintEngine {
public:
    // AllFeatures lets QPainter hand every call to this engine without emulation.
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    // Texts and baselines are appended together, so index k of one matches index k of the other.
    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        texts << item.text();
        baselines << at.y();
    }
    Type type() const override { return QPaintEngine::User; }

    QStringList texts;
    QList<double> baselines;
};

class RecordingPage : public QPaintDevice {
public:
    static constexpr int kDpi = 300;
    QPaintEngine* paintEngine() const override { return &engine; }
    // Mutable because paintEngine() is const; one RecordingPage is made per page, so each page's
    // texts stay apart.
    mutable TextRecorder engine;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            // An A4 landscape sheet less 10 mm margins, matching the layout the print test
            // expects, at kDpi: 277 mm gives 3271 px and 190 mm gives 2244 px after int()
            // truncation.
            return int(277 / 25.4 * kDpi);
        case PdmHeight:
            return int(190 / 25.4 * kDpi);
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return kDpi;
        case PdmDepth:
            return 32;
        case PdmWidthMM:
            return 277;
        case PdmHeightMM:
            return 190;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(m);
        }
    }
};

// Produces lines such as "Riga 001 [1901]", so order, padding and brackets can be checked once
// painted.
QStringList numberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("Riga %1 [%2]").arg(i, 3, 10, QLatin1Char('0')).arg(1900 + i);
    return lines;
}

} // namespace

TEST(SummaryPlan, LinesBreakBetweenPagesAndTheFooterFollowsTheLast)
{
    struct Case {
        int lines;
        std::vector<int> perPage;
    };
    // 53 lines fill the first page under the title, 56 any other page; the
    // footer fits under 50 lines at most.
    const Case cases[] = {{0, {0}},      {1, {1}},      {50, {50}},
                          {51, {51, 0}}, {54, {53, 1}}, {200, {53, 56, 56, 35}}};
    // Trace for 200 lines: 53 on the first page, 56 on each of the next two, and 35 left for the
    // last, where the footer fits. For 51 lines, all fit under the title but the footer does not,
    // so an empty page follows.
    for (const Case& c : cases) {
        const std::vector<SummaryPage> pages = PlanSummaryPages(c.lines);
        std::vector<int> perPage;
        for (const SummaryPage& p : pages)
            perPage.push_back(p.lineCount);
        EXPECT_EQ(perPage, c.perPage) << c.lines;
    }
    // With no lines, the footer sits directly below the title band plus the data band's extra
    // space.
    const std::vector<SummaryPage> empty = PlanSummaryPages(0);
    EXPECT_DOUBLE_EQ(empty[0].footerTop, summary::kTitleBandHeight + summary::kDataBandExtra);
}

TEST(SummaryPlan, EveryLineOnceWholeOnItsPageTitleFirstFooterLast)
{
    // Checks every count up to 400 for these rules: lines are dealt out in order without gaps,
    // none passes the page height, and the footer starts below the last line and ends within the
    // page.
    for (int n = 0; n <= 400; ++n) {
        const std::vector<SummaryPage> pages = PlanSummaryPages(n);
        int next = 0;
        for (size_t i = 0; i < pages.size(); ++i) {
            const SummaryPage& p = pages[i];
            EXPECT_EQ(p.title, i == 0);
            EXPECT_EQ(p.footer, i + 1 == pages.size());
            EXPECT_EQ(p.firstLine, next);
            next += p.lineCount;
            const double dataEnd = p.dataTop + p.lineCount * summary::kLinePitch;
            // The 1e-6 tolerance absorbs floating-point rounding in the sums of line pitches.
            EXPECT_LE(dataEnd, summary::kPageHeight + 1e-6) << n;
            if (p.title) {
                EXPECT_GE(p.dataTop, summary::kTitleBandHeight);
            }
            if (p.footer) {
                EXPECT_LE(p.footerTop + summary::kFooterBandHeight, summary::kPageHeight + 1e-6);
                EXPECT_GE(p.footerTop, dataEnd);
            }
        }
        ASSERT_EQ(next, n);
    }
}

TEST(SummaryPaint, TitleOnceLinesAsTheyStandFooterWithTheDate)
{
    // 120 lines split 53, 56 and 11, giving three pages with the footer on the last.
    const QStringList lines = numberedLines(120);
    const std::vector<SummaryPage> pages = PlanSummaryPages(int(lines.size()));
    ASSERT_EQ(pages.size(), 3u);
    const QString footer = SummaryFooterText(QDate(2026, 12, 16));
    EXPECT_EQ(footer, "Stampa eseguita in data 16/12/2026");

    QStringList printed;
    for (size_t i = 0; i < pages.size(); ++i) {
        RecordingPage page;
        QPainter painter(&page);
        PaintSummaryPage(painter, RecordingPage::kDpi, pages[i], "Riepilogo libri in archivio",
                         lines, footer);
        painter.end();
        const QStringList& texts = page.engine.texts;
        EXPECT_EQ(texts.contains("Riepilogo libri in archivio"), i == 0);
        EXPECT_EQ(texts.contains(footer), i == 2);
        // baselines[k] belongs to texts[k]; every line's baseline must lie above the page's bottom
        // edge.
        for (int k = 0; k < texts.size(); ++k) {
            if (texts[k].startsWith("Riga ")) {
                printed << texts[k];
                EXPECT_LT(page.engine.baselines[k], page.height());
            }
        }
    }
    // Every line once, in order, brackets included.
    EXPECT_EQ(printed, lines);
}

TEST(SummaryPrint, PagesOfThePrintedListing)
{
    test::RecordingServices services;
    // An empty listing still prints one page, which carries both the title and the footer.
    ASSERT_EQ(PrintSummary(services, "Riepilogo libri in archivio", {}), PrintOutcome::Printed);
    ASSERT_EQ(PrintSummary(services, "Riepilogo libri in archivio", numberedLines(200)),
              PrintOutcome::Printed);
    ASSERT_EQ(services.printedPdfs.size(), 2);
    EXPECT_EQ(test::PdfPageCount(services.printedPdfs[0]), 1);
    // 200 lines give four pages, as in the plan test.
    EXPECT_EQ(test::PdfPageCount(services.printedPdfs[1]), 4);
    const QPageLayout layout = services.printedLayouts.last();
    EXPECT_EQ(layout.orientation(), QPageLayout::Landscape);
    EXPECT_EQ(layout.pageSize().id(), QPageSize::A4);
    EXPECT_EQ(layout.margins(QPageLayout::Millimeter), QMarginsF(10, 10, 10, 10));

    // A cancelled print writes no PDF, so the count stays at two.
    services.cancelPrint = true;
    EXPECT_EQ(PrintSummary(services, "Tabella Codici Dewey", numberedLines(3)),
              PrintOutcome::Cancelled);
    EXPECT_EQ(services.printedPdfs.size(), 2);
}
