/*
 * Checks the 2D chart widget by drawing it and sampling pixels at the screen positions its series
 * report through CalcXPos and CalcYPos. The areas covered are a moving-average series that tracks
 * its source, points that carry their own colour or fall back to the series colour, a 3D offset
 * that moves only the drawing, axis and title setters, and the after-draw callback on screen and
 * in images. It also covers printing into a rectangle of a PDF or image page, and a screenshot
 * written for inspection. The fixture gives every test a 600×400 chart with axes of -120..10 dB
 * and 0..10 kHz.
 */
#include "TestSupport.h"  // its printing of a QString, the same in every test of the program
#include "Chart.h"
#include <QFileInfo>
#include <QPrinter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ChartFixture : ::testing::Test {
    TChart chart;
    void SetUp() override
    {
        chart.resize(600, 400);
        chart.SetTitle("FFT spectrum");
        chart.SetLeftAxis(-120, 10);
        chart.SetLeftAxisTitle("dB");
        chart.SetBottomAxis(0, 10);
        chart.SetBottomAxisTitle("kHz");
    }
};

// True when a pixel within radius of p passes the test (lines are antialiased).
template <typename F>
bool nearPixel(const QImage& img, QPoint p, int radius, F test)
{
    // Scans the (2·radius+1)² square around p, so radius 1 looks at 9 pixels; points outside the
    // image are skipped rather than read.
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint q = p + QPoint(dx, dy);
            if (img.rect().contains(q) && test(img.pixelColor(q))) return true;
        }
    return false;
}

// The thresholds are loose because antialiased edges blend the series colour with the background.
bool isRed(const QColor& c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; }
bool isWhite(const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; }
bool isYellow(const QColor& c) { return c.red() > 150 && c.green() > 150 && c.blue() < 90; }

}  // namespace

TEST_F(ChartFixture, MovingAverageFollowsItsSource)
{
    TChartSeries* src = chart.AddLineSeries("Series1", Qt::red);
    TChartSeries* avg = chart.AddLineSeries("Series2", Qt::blue);
    const double ys[] = {1, 2, 3, 4, 5, 10, 0, -5};
    for (int i = 0; i < 3; ++i) src->AddXY(i * 0.5, ys[i]);
    // Period 5: each average point is the mean of 5 consecutive source points and takes the x of
    // the last of them.
    avg->SetMovingAverageOf(src, 5);
    EXPECT_EQ(avg->Count(), 0);  // fewer points than the period
    for (int i = 3; i < 8; ++i) src->AddXY(i * 0.5, ys[i]);

    // 8 source points with period 5 give 8 − 5 + 1 = 4 averages, e.g. (1+2+3+4+5)/5 = 3 and
    // (4+5+10+0−5)/5 = 14/5.
    ASSERT_EQ(avg->Count(), 4);
    const double means[] = {3, 24 / 5.0, 22 / 5.0, 14 / 5.0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(avg->XValue(i), src->XValue(i + 4));
        EXPECT_DOUBLE_EQ(avg->YValue(i), means[i]);
        EXPECT_FALSE(avg->ValueColor(i).isValid());
    }
    // Raising y[0] from 1 to 6 adds 5/5 = 1 to the first mean only (3 → 4), since the second
    // window starts at index 1.
    src->SetYValue(0, 6);  // only in the first window
    EXPECT_DOUBLE_EQ(avg->YValue(0), 4);
    EXPECT_DOUBLE_EQ(avg->YValue(1), 24 / 5.0);
    // The last window becomes (4+5+10+0+0)/5 = 19/5; the window before it ends at index 6, so it
    // is unchanged.
    src->SetYValue(7, 0);  // only in the last
    EXPECT_DOUBLE_EQ(avg->YValue(2), 22 / 5.0);
    EXPECT_DOUBLE_EQ(avg->YValue(3), 19 / 5.0);

    src->Clear();
    EXPECT_EQ(avg->Count(), 0);
    avg->AddXY(-3, -40);  // filled directly while the source is empty: kept until the source changes
    EXPECT_EQ(avg->Count(), 1);
    src->AddXY(0, 1);
    // The source's change recomputes the average, and with one source point (fewer than 5) it
    // holds none, dropping the directly added point.
    EXPECT_EQ(avg->Count(), 0);
}

TEST_F(ChartFixture, PointsKeepTheirOwnColourOrTheSeries)
{
    TChartSeries* bars = chart.AddBarSeries("BarSeries1", Qt::red);
    // Points given clTeeColor have no colour of their own (invalid ValueColor) and draw in the
    // series colour; bar 4 (index 3) is white.
    for (int b = 1; b <= 9; ++b) bars->AddXY(b, -60, b == 4 ? QColor(Qt::white) : clTeeColor);
    static_cast<TBarSeries*>(bars)->SetBarOrigin(-120);
    EXPECT_FALSE(bars->ValueColor(0).isValid());
    EXPECT_EQ(bars->ValueColor(3), QColor(Qt::white));
    // A colour set after the point was added still takes effect in the drawing (checked at
    // barCentre(0)).
    bars->SetValueColor(0, Qt::yellow);

    TChartSeries* line = chart.AddLineSeries("LineSeries1", Qt::red);
    line->AddXY(1, 0);
    line->AddXY(5, 0, Qt::yellow);  // colours the segment that ends here
    line->AddXY(9, 0);

    const QImage img = chart.ToImage();
    const int bottom = chart.axisRect()->bottom();
    // Halfway between the bar's top and the axis bottom, well inside the filled bar.
    auto barCentre = [&](int i) { return QPoint(bars->CalcXPos(i), (bars->CalcYPos(i) + bottom) / 2); };
    EXPECT_TRUE(isYellow(img.pixelColor(barCentre(0))));
    EXPECT_TRUE(isRed(img.pixelColor(barCentre(1))));
    EXPECT_TRUE(isWhite(img.pixelColor(barCentre(3))));
    EXPECT_TRUE(isRed(img.pixelColor(barCentre(8))));

    const int y = line->CalcYPos(0);
    EXPECT_TRUE(nearPixel(img, QPoint((line->CalcXPos(0) + line->CalcXPos(1)) / 2, y), 1, isYellow));
    EXPECT_TRUE(nearPixel(img, QPoint((line->CalcXPos(1) + line->CalcXPos(2)) / 2, y), 1, isRed));
    EXPECT_FALSE(nearPixel(img, QPoint((line->CalcXPos(1) + line->CalcXPos(2)) / 2, y), 1, isYellow));
}

TEST_F(ChartFixture, AThreeDOffsetShiftsTheDrawnSeriesOnly)
{
    auto* bars = chart.AddBarSeries("Bars", Qt::red);
    bars->SetBarOrigin(-120);
    bars->AddXY(5, -40);
    bars->SetOffset3D(60, -30);
    // CalcXPos/CalcYPos ignore the offset: the bar is expected at x + 60 and 30 px up from these
    // positions.
    const int x = bars->CalcXPos(0), mid = (bars->CalcYPos(0) + chart.axisRect()->bottom()) / 2;
    const QImage img = chart.ToImage();
    EXPECT_FALSE(isRed(img.pixelColor(x - 20, mid)));
    EXPECT_TRUE(isRed(img.pixelColor(x + 60, mid - 30)));
}

TEST_F(ChartFixture, TitleAxesAndPointPositions)
{
    EXPECT_EQ(chart.Title(), "FFT spectrum");
    EXPECT_EQ(chart.LeftTitle(), "dB");
    EXPECT_EQ(chart.BottomTitle(), "kHz");
    EXPECT_EQ(chart.LeftMin(), -120);
    EXPECT_EQ(chart.LeftMax(), 10);
    EXPECT_EQ(chart.BottomMin(), 0);
    EXPECT_EQ(chart.BottomMax(), 10);

    TChartSeries* s = chart.AddLineSeries("Spectrum", Qt::cyan);
    // 204 points, x from 1/20.4 up to exactly 10 (the axis end), y from -119.5 up to -18.
    for (int b = 1; b <= 204; ++b) s->AddXY(b / 20.4, -120 + b * 0.5);
    int lastX = -1, lastY = chart.height();
    for (int i = 0; i < s->Count(); ++i) {
        const int x = s->CalcXPos(i), y = s->CalcYPos(i);
        EXPECT_GT(x, lastX) << i;
        // Screen y grows downwards, so rising values must give non-increasing y.
        EXPECT_LE(y, lastY) << i;  // higher values stand higher
        EXPECT_GE(x, 0);
        EXPECT_LT(x, chart.width());
        EXPECT_GE(y, 0);
        EXPECT_LT(y, chart.height());
        lastX = x;
        lastY = y;
    }
    EXPECT_NEAR(s->CalcXPos(s->Count() - 1), chart.axisRect()->right(), 1);  // x = 10: the axis end

    // The layout follows changes made since the last paint.
    const int before = s->CalcYPos(0);
    // With the bottom at -130, the first point (-119.5) sits further above the axis bottom, so its
    // y gets smaller without any repaint in between.
    chart.SetLeftAxis(-130, 10);
    EXPECT_LT(s->CalcYPos(0), before);
    // Doubling the x range to 0..20 puts x = 10 at the middle of the axis rectangle.
    chart.SetBottomAxis(0, 20);
    EXPECT_NEAR(s->CalcXPos(s->Count() - 1), (chart.axisRect()->left() + chart.axisRect()->right()) / 2, 1);
}

TEST_F(ChartFixture, AfterDrawPaintsOverTheChartOnScreenAndInImages)
{
    TChartSeries* s = chart.AddLineSeries("Series1", Qt::red);
    s->AddXY(2, -50);
    s->AddXY(8, -50);
    int calls = 0;
    chart.OnAfterDraw = [&](QPainter& p) {
        ++calls;
        // The 7×7 square spans y−33..y−27 and x−3..x+3, so its centre is 30 px above the last
        // point, where marker samples.
        p.fillRect(QRect(s->CalcXPos(1) - 3, s->CalcYPos(1) - 33, 7, 7), Qt::green);
    };
    const QPoint marker(s->CalcXPos(1), s->CalcYPos(1) - 30);
    EXPECT_EQ(chart.ToImage().pixelColor(marker), QColor(Qt::green));
    chart.replot();
    EXPECT_EQ(chart.grab().toImage().pixelColor(marker), QColor(Qt::green));
    // One call from ToImage and one from the on-screen paint that grab triggers after replot.
    EXPECT_EQ(calls, 2);
}

TEST_F(ChartFixture, PrintsIntoARectangleOfAPdfPage)
{
    TChartSeries* s = chart.AddLineSeries("Series1", Qt::red);
    for (int b = 1; b <= 204; ++b) s->AddXY(b / 20.4, -80 + 20 * std::sin(b / 10.0));
    TBarSeries* bars = chart.AddBarSeries("Bars", Qt::darkGray);
    for (int b = 1; b <= 204; ++b) bars->AddXY(b / 20.4, -100 + (b % 20 == 0 ? 60 : 0), b % 20 == 0 ? QColor(Qt::black) : clTeeColor);
    bars->SetBarOrigin(-120);
    int calls = 0;
    chart.OnAfterDraw = [&](QPainter&) { ++calls; };
    // Kept to prove that PrintRect's layout for the page does not stay on the widget.
    const int xBefore = s->CalcXPos(100);

    QTemporaryDir dir;
    const QString pdf = dir.filePath("chart.pdf");
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        QPainter p(&printer);
        chart.SetBackColor(Qt::white);
        // Full page width and 70% of its height; the back colour is white only for the print.
        chart.PrintRect(p, QRect(0, 0, printer.width() - 1, qRound(0.7 * printer.height())));
        chart.SetBackColor(Qt::black);
    }
    EXPECT_GT(QFileInfo(pdf).size(), 2000);
    // The after-draw callback runs once for the printed page too.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s->CalcXPos(100), xBefore);  // the widget's layout is back
    if (qEnvironmentVariableIsSet("KESTRUM_KEEP_PICTURES")) QFile::copy(pdf, SCREENSHOT_DIR "/chart.pdf");

    // On a page of another resolution the chart fills its rectangle and stays inside it.
    QImage page(2480, 3508, QImage::Format_RGB32);  // A4 at 300 dpi
    // 11811 dots per metre is 300 dpi, so the page has a resolution unlike the screen's.
    page.setDotsPerMeterX(11811);
    page.setDotsPerMeterY(11811);
    page.fill(Qt::gray);
    const QRect rect(100, 200, 2000, 1400);
    {
        QPainter p(&page);
        chart.SetBackColor(Qt::white);
        chart.PrintRect(p, rect);
        chart.SetBackColor(Qt::black);
    }
    // Pixels just outside the rectangle stay the page's grey, while the corner inside it is the
    // chart's white background.
    EXPECT_EQ(page.pixelColor(rect.left() - 2, rect.top() - 2), QColor(Qt::gray));
    EXPECT_EQ(page.pixelColor(rect.right() + 3, rect.bottom() + 3), QColor(Qt::gray));
    EXPECT_EQ(page.pixelColor(rect.right() - 2, rect.bottom() - 2), QColor(Qt::white));
    // the frame's right edge lies in the last tenth of the rectangle
    bool frame = false;
    // Scans the centre row across the last 200 px (a tenth of 2000) for a dark frame pixel.
    for (int x = rect.right() - rect.width() / 10; x < rect.right(); ++x)
        frame = frame || page.pixelColor(x, rect.center().y()).lightness() < 80;
    EXPECT_TRUE(frame);
}

// Writes chart.png into the build folder, for a look at how the chart reads.
TEST_F(ChartFixture, RendersAReadableScreenshot)
{
    chart.resize(700, 450);
    TChartSeries* spectrum = chart.AddLineSeries("SignalSpec", Qt::cyan);
    TChartSeries* s1 = chart.AddLineSeries("Series1", Qt::red);
    TChartSeries* s2 = chart.AddLineSeries("Series2", Qt::blue);
    TBarSeries* bars = chart.AddBarSeries("IMDbar", Qt::red);
    s2->SetMovingAverageOf(s1, 5);
    for (int b = 1; b <= 204; ++b) {
        const double x = b / 20.4;
        spectrum->AddXY(x, (b == 20 ? -10 : -95 + 8 * std::sin(b * 0.7)));
        s1->AddXY(x + 0.5, -70 + 10 * std::cos(b * 0.9) + (b % 40 == 0 ? 30 : 0));
    }
    for (int b = 1; b <= 204; b += 1) bars->AddXY(b / 20.4, -112 + (b % 20 == 0 ? 40 : 4 * std::sin(b)), b % 20 == 0 ? QColor(Qt::white) : clTeeColor);
    bars->SetBarOrigin(-120);
    bars->SetBarWidth(100);
    const QImage img = chart.ToImage();
    // The widget's back colour here is black, so the corner pixel is black.
    EXPECT_EQ(img.pixelColor(2, 2), QColor(Qt::black));
    EXPECT_TRUE(img.save(SCREENSHOT_DIR "/chart.png"));
}
