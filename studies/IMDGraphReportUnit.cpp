/*
 * Prints a one-page A4 report of an analysis. A hidden widget owns a chart laid out at 720 by 420
 * pixels. Fill loads the chart's bars, the averages label and two rows of result texts, and Paint
 * draws the title, chart, table and a print time-stamp, scaled to the page. Fill must run before
 * Paint, or the table prints empty. Print sets up the page and paints it through a PrintJob, and
 * Preview sends each preview repaint to Print.
 */
#include "IMDGraphReportUnit.h"

#include "Chart.h"
#include "Formatting.h"
#include "Modal.h"
#include "Printing.h"
#include "Sleep.h"

#include <QPainter>
#include <QPageLayout>
#include <QPrintPreviewDialog>
#include <QPrinter>

using namespace IMDGraphUnit;

TIMDGraphReport::TIMDGraphReport(QWidget* owner) : QWidget(owner)
{
    setObjectName("IMDGraphReport");
    // The widget is never shown; it exists only to own the chart that Paint prints.
    hide();
    // The chart is laid out at this width and scaled onto the page.
    QRChart1 = new TChart(this);
    QRChart1->setObjectName("QRChart1");
    QRChart1->setGeometry(0, 0, 720, 420);
    QRChart1->SetBackColor(Qt::white);
    BarSeries1 = SetUpSpectrumChart(QRChart1, 60);
}

void TIMDGraphReport::Fill(const Analysis& a, int aves)
{
    PlotBars(BarSeries1, a, ReportColours);
    AveLabel = "Aves=" + QString::number(aves);
    // Each of the ValueCount columns takes one absolute text and one relative text.
    for (int c = 0; c < ValueCount; ++c) {
        Values[size_t(c)] = a.Text(c);
        RelativeValues[size_t(c)] = a.RelativeText(c);
    }
}

void TIMDGraphReport::Paint(QPainter& p, const QRect& page)
{
    // Millimetres to device pixels.
    const double perMm = page.width() / 190.0;
    const auto mm = [perMm](double v) { return int(Round(v * perMm)); };
    const auto font = [&p](int points, bool bold) {
        QFont f("Arial");
        f.setPointSize(points);
        f.setBold(bold);
        // Building the font for the painter's device makes point sizes come out right at printer
        // resolution.
        p.setFont(QFont(f, p.device()));
    };
    // The save and restore pair keeps the translation and font changes from reaching the caller's
    // painter.
    p.save();
    p.translate(page.topLeft());
    p.setPen(Qt::black);
    const int width = page.width();

    font(16, true);
    p.drawText(QRect(0, 0, width, mm(10)), Qt::AlignCenter, titleText);

    const QRect chart(0, mm(14), width, mm(120));
    // The chart is drawn 14 mm down, 120 mm tall, across the full width.
    QRChart1->PrintRect(p, chart);

    font(10, false);
    int y = chart.bottom() + mm(4);
    p.drawText(QRect(0, y, width, mm(6)), Qt::AlignLeft | Qt::AlignVCenter, AveLabel);

    // The result table: row captions, then nine columns of captions and values.
    y += mm(10);
    // At 9000 px wide, the caption column is round(22 × 47.37) = 1042 px, and each value column is
    // (9000 - 1042) / 9 = 884 px; the integer division drops the rest.
    const int captionWidth = mm(22), column = (width - captionWidth) / ValueCount, line = mm(6);
    for (int c = 0; c < ValueCount; ++c) {
        const QRect top(captionWidth + c * column, y, column, line);
        p.drawText(top, Qt::AlignCenter, CaptionTop(c, true));
        p.drawText(top.translated(0, line), Qt::AlignCenter, CaptionBottom(c));
    }
    // The rule sits 1 mm below the two caption lines and above the value rows.
    const int rule = y + 2 * line + mm(1);
    p.drawLine(0, rule, width, rule);
    const int row1 = rule + mm(2), row2 = row1 + line + mm(2);
    // A vertical rule, 2 mm left of the columns, runs from the captions down to the bottom of the
    // second row.
    p.drawLine(captionWidth - mm(2), y, captionWidth - mm(2), row2 + line);
    p.drawText(QRect(0, row1, captionWidth, line), Qt::AlignLeft | Qt::AlignVCenter, "abs dB");
    p.drawText(QRect(0, row2, captionWidth, line), Qt::AlignLeft | Qt::AlignVCenter, "re L1");
    for (int c = 0; c < ValueCount; ++c) {
        const int x = captionWidth + c * column;
        // The font is reset for each column because the previous column's second row may have left
        // it bold.
        font(10, false);
        p.drawText(QRect(x, row1, column, line), Qt::AlignCenter, Values[size_t(c)]);
        font(10, c == 2 || c == 3 || c == 5);  // 2f1-f2, total IMD and total THD stand out
        p.drawText(QRect(x, row2, column, line), Qt::AlignCenter, RelativeValues[size_t(c)]);
    }

    font(8, false);
    // The time-stamp sits in the bottom 6 mm of the page.
    p.drawText(QRect(0, page.height() - mm(6), width, mm(6)), Qt::AlignLeft | Qt::AlignVCenter,
               "printed @ " + DateTimeToStr(Now()));
    p.restore();
}

void TIMDGraphReport::Print(QPrinter& printer)
{
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                                      QPageLayout::Millimeter));
    QPainter p;
    PrintJob job(p, printer);
    // The page is the printer's whole paint area, inside the margins set above.
    Paint(p, QRect(0, 0, printer.width(), printer.height()));
    job.End();
}

void TIMDGraphReport::Preview()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                                      QPageLayout::Millimeter));
    QPrintPreviewDialog preview(&printer, parentWidget());
    preview.setObjectName("IMDGraphPreview");
    // Each preview repaint runs Print on the dialog's printer, and Print sets the A4 layout again.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* target) { Print(*target); });
    ShowModal(preview);
}
