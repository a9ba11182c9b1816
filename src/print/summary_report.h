#pragma once

#include "common/services.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QPainter;
class QPagedPaintDevice;

namespace scaffaro {

// The landscape summary listing, measured in report units (pixels at 96 dpi)
// inside the printable area of an A4 landscape page with 10 mm margins.
namespace summary {
inline constexpr double kUnitsPerMm = 3.77953;
inline constexpr double kPageWidth = 277 * kUnitsPerMm;  // 1046.93
inline constexpr double kPageHeight = 190 * kUnitsPerMm; // 718.11
inline constexpr double kTitleBandHeight = 30.23624;
inline constexpr double kFooterBandHeight = 30.23624;
inline constexpr double kLinePitch = 12.822;
// The data band is this much taller than the lines it holds.
inline constexpr double kDataBandExtra = 10;
} // namespace summary

// Where each part of the listing falls on one page; `lineCount` lines from
// `firstLine` are printed from `dataTop` down, one pitch apart.
struct SummaryPage {
    bool title = false;
    int firstLine = 0;
    int lineCount = 0;
    double dataTop = 0;
    bool footer = false;
    double footerTop = 0;
};

// Splits a listing of `lineCount` lines into pages of `pageHeight` units: the
// title opens the first page, the lines follow and break between two lines,
// the footer comes after the data band, on a new page when it does not fit.
std::vector<SummaryPage> PlanSummaryPages(int lineCount, double pageHeight = summary::kPageHeight);

// A4 landscape with 10 mm margins on every side.
QPageLayout SummaryPageLayout();

// The footer text: "Stampa eseguita in data dd/mm/yyyy".
QString SummaryFooterText(const QDate& printedOn);

// Paints one planned page with `painter`, whose device has `dpi` dots per
// inch and its origin at the top left of the printable area.
void PaintSummaryPage(QPainter& painter, double dpi, const SummaryPage& page, const QString& title,
                      const QStringList& lines, const QString& footer);

// Paints the whole listing, page after page. False when the device could not
// be painted on.
bool PaintSummary(QPagedPaintDevice& device, const QString& title, const QStringList& lines,
                  const QDate& printedOn);

// Prints the lines under the title through the print dialog; cancelling it
// prints nothing. Shows no message of its own.
PrintOutcome PrintSummary(Services& services, const QString& title, const QStringList& lines);
// PrintSummary with its services bound: how a window's list prints its lines.
std::function<PrintOutcome(const QString& title, const QStringList& lines)>
SummaryPrinter(Services& services);

} // namespace scaffaro
