/*
 * Plans and paints the landscape summary listing. PlanSummaryPages decides, in 96-dpi report
 * units, which lines each page carries and where the title and footer bars fall. PaintSummaryPage
 * scales those units by dpi/96 and draws one page. PaintSummary plans against the device's usable
 * height and paints each page in turn. PrintSummary wraps that into a PrintJob for services.print.
 */
#include "print/summary_report.h"

#include "common/locale_settings.h"

#include <QFont>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>

#include <cmath>

namespace scaffaro {

using namespace summary;

namespace {

// Band objects, relative to their band.
constexpr double kTitleLeft = 7.55906, kTitleTop = 3.77953, kTitleWidth = 1031.81169;
// Height shared by the title bar and the footer bar.
constexpr double kBarHeight = 18.89765;
constexpr double kMemoLeft = 11.33859, kMemoWidth = 1031.81169;
constexpr double kFooterLeft = 11.33859, kFooterTop = 7.55906, kFooterWidth = 1028.03216;
const QColor kSlateGrey(0x70, 0x80, 0x90);

// A tiny slack so that a line ending exactly on the page edge still counts
// as fitting despite rounding of the millimetre figures.
constexpr double kSlack = 1e-6;

// The TypeWriter hint lets a monospaced substitute be chosen when Courier New is missing; every
// other family gets SansSerif.
QFont reportFont(const QString& family, double points, bool bold)
{
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setStyleHint(family == QLatin1String("Courier New") ? QFont::TypeWriter
                                                             : QFont::SansSerif);
    return font;
}

void paintBar(QPainter& painter, const QRectF& box, const QFont& font, const QString& text)
{
    painter.fillRect(box, kSlateGrey);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
}

} // namespace

// Example at the default 718.11 height: the title leaves 687.87 units, floor(687.87 / 12.822) = 53
// lines on page 1, and 56 on each later page. With 60 lines, page 2 holds 7, y = 89.75, the tail
// brings it to 99.75, and the footer fits there. With 0 lines the footer sits at 40.24 on page 1.
std::vector<SummaryPage> PlanSummaryPages(int lineCount, double pageHeight)
{
    std::vector<SummaryPage> pages(1);
    pages[0].title = true;
    double y = kTitleBandHeight;
    pages[0].dataTop = y;
    int placed = 0;
    while (placed < lineCount) {
        const int room = int(std::floor((pageHeight - y) / kLinePitch + kSlack));
        // When not one more line fits below the current top, a continuation page is opened and the
        // loop retries from its top.
        if (room <= 0) {
            pages.emplace_back();
            pages.back().firstLine = placed;
            y = 0;
            continue;
        }
        const int take = std::min(room, lineCount - placed);
        pages.back().lineCount = take;
        placed += take;
        y += take * kLinePitch;
        // A new page is opened only while lines remain, so y still marks the end of the data on
        // the last page for the footer below.
        if (placed < lineCount) {
            pages.emplace_back();
            pages.back().firstLine = placed;
            y = 0;
        }
    }
    // The band's empty tail holds nothing; at the page end it simply stops.
    y = std::min(y + kDataBandExtra, pageHeight);
    // With 109 lines, page 2 fills to 718.03, the tail is capped at 718.11 and the 30.24-unit
    // footer no longer fits, so it gets a page of its own with no lines.
    if (y + kFooterBandHeight > pageHeight + kSlack) {
        pages.emplace_back();
        pages.back().firstLine = lineCount;
        y = 0;
    }
    pages.back().footer = true;
    pages.back().footerTop = y;
    return pages;
}

QPageLayout SummaryPageLayout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10),
                       QPageLayout::Millimeter);
}

QString SummaryFooterText(const QDate& printedOn)
{
    return QStringLiteral("Stampa eseguita in data ") + FormatShortDate(printedOn);
}

void PaintSummaryPage(QPainter& painter, double dpi, const SummaryPage& page, const QString& title,
                      const QStringList& lines, const QString& footer)
{
    // Report units are 96-dpi pixels, so f scales them to device pixels: at 600 dpi, f = 6.25.
    const double f = dpi / 96.0;
    const auto box = [f](double x, double y, double w, double h) {
        return QRectF(x * f, y * f, w * f, h * f);
    };
    painter.save();
    if (page.title)
        paintBar(painter, box(kTitleLeft, kTitleTop, kTitleWidth, kBarHeight),
                 reportFont(QStringLiteral("Verdana"), 9, true), title);

    painter.setFont(reportFont(QStringLiteral("Courier New"), 8, false));
    painter.setPen(Qt::black);
    for (int i = 0; i < page.lineCount; ++i) {
        // No word wrap: a line wider than the memo is cut at its right edge.
        const QRectF cell = box(kMemoLeft, page.dataTop + i * kLinePitch, kMemoWidth, kLinePitch);
        painter.drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         lines[page.firstLine + i]);
    }

    if (page.footer)
        paintBar(painter, box(kFooterLeft, page.footerTop + kFooterTop, kFooterWidth, kBarHeight),
                 reportFont(QStringLiteral("Verdana"), 8, true), footer);
    painter.restore();
}

bool PaintSummary(QPagedPaintDevice& device, const QString& title, const QStringList& lines,
                  const QDate& printedOn)
{
    // The vertical dpi scales both axes.
    const double dpi = device.logicalDpiY();
    // The printable height of the device, never more than the page's own.
    const double height = std::min(kPageHeight, device.height() * 96.0 / dpi);
    const std::vector<SummaryPage> pages = PlanSummaryPages(int(lines.size()), height);
    const QString footer = SummaryFooterText(printedOn);

    QPainter painter;
    if (!painter.begin(&device))
        return false;
    for (size_t i = 0; i < pages.size(); ++i) {
        // Every page after the first needs a new page from the device first.
        if (i > 0 && !device.newPage())
            return false;
        PaintSummaryPage(painter, dpi, pages[i], title, lines, footer);
    }
    return painter.end();
}

PrintOutcome PrintSummary(Services& services, const QString& title, const QStringList& lines)
{
    PrintJob job;
    job.layout = SummaryPageLayout();
    const QDate today = services.today();
    // Title, lines and date are captured by value so the job keeps its own copies; the date is
    // fixed once, so every repaint shows the same day.
    job.paint = [title, lines, today](QPagedPaintDevice& device) {
        return PaintSummary(device, title, lines, today);
    };
    return services.print(job);
}

std::function<PrintOutcome(const QString& title, const QStringList& lines)>
SummaryPrinter(Services& services)
{
    // Services is captured by reference, so the returned function must not outlive it.
    return [&services](const QString& title, const QStringList& lines) {
        return PrintSummary(services, title, lines);
    };
}

} // namespace scaffaro
