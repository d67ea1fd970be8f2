// The 3D ribbon chart: where each series is drawn in depth and in which order, and values far
// beyond the axes held at the edge of what is drawn.
#include "Chart3D.h"

#include <QImage>
#include <gtest/gtest.h>
#include <cmath>

namespace {

struct Chart3DFixture : ::testing::Test {
    TChart3D chart;
    void SetUp() override
    {
        chart.resize(620, 480);
        chart.SetBottomAxis(0, 8, 1);
        chart.SetLeftMin(-130);
        chart.SetLeftMax(10);
        chart.SetLeftIncrement(5);
        chart.SetDepthPercent(7);
        chart.SetBackColor(Qt::gray);
    }
    // A flat ribbon from 1 to 7 kHz at level y.
    void Flat(int s, double y)
    {
        chart.Clear(s);
        for (double x : {1.0, 4.0, 7.0}) chart.AddXY(s, x, y);
    }
};

bool IsColour(const QImage& img, QPoint p, QColor c)
{
    const QColor got = img.pixelColor(p);
    return std::abs(got.red() - c.red()) < 40 && std::abs(got.green() - c.green()) < 40 && std::abs(got.blue() - c.blue()) < 40;
}

TEST_F(Chart3DFixture, EachSeriesLiesInItsDepthSlotAndTheFirstIsDrawnAtTheBack)
{
    const QColor colours[] = {Qt::red, Qt::blue, Qt::yellow};
    for (const QColor& c : colours) chart.AddSeries(c, c);
    const int n = chart.SeriesCount();
    const int off = chart.Offset3DX();
    ASSERT_EQ(chart.Offset3DY(), off);
    ASSERT_GE(off, 6);

    // Apart: series s (from 0) fills the slot from depth n − s − 1 to n − s, so halfway into it
    // (k − ½ with k = n − s) shows its colour, and half a slot deeper does not.
    for (int s = 0; s < n; ++s) Flat(s, -110 + 50 * s);
    QImage img = chart.ToImage();
    for (int s = 0; s < n; ++s) {
        SCOPED_TRACE(s);
        const int k = n - s;
        const int x = chart.CalcXPos(s, 1), y = chart.CalcYPos(s, 1);
        EXPECT_TRUE(IsColour(img, QPoint(x + int((k - 0.5) * off), y - int((k - 0.5) * off)), colours[s]));
        EXPECT_FALSE(IsColour(img, QPoint(x + int((k + 0.5) * off), y - int((k + 0.5) * off)), colours[s]));
    }

    // Overlapping: series 1 raised by one slot covers the same rows as series 0 (series 2
    // empty), one slot to the left; where both fall, the one in front (series 1) is seen;
    // beyond its right end, series 0 behind it.
    chart.Clear(2);
    Flat(0, -60);
    Flat(1, 10);
    const double pixelsPerDb = (chart.CalcYPos(0, 0) - chart.CalcYPos(1, 0)) / 70.0;
    Flat(1, -60 + off / pixelsPerDb);
    img = chart.ToImage();
    const int row = chart.CalcYPos(0, 1) - int((n - 0.5) * off);
    EXPECT_TRUE(IsColour(img, QPoint(chart.CalcXPos(0, 1), row), colours[1]));
    EXPECT_TRUE(IsColour(img, QPoint(chart.CalcXPos(0, 2) + (n - 1) * off, row), colours[0]));
}

TEST_F(Chart3DFixture, ValuesFarBeyondTheAxesAreDrawnAtTheEdge)
{
    chart.AddSeries(Qt::red, Qt::cyan);
    chart.AddSeries(Qt::red, Qt::cyan);
    // Levels and frequencies beyond the axes either way: however far, the same drawing.
    const auto image = [&](double far) {
        for (int s = 0; s < 2; ++s) {
            chart.Clear(s);
            for (int p = 0; p < 160; ++p)
                chart.AddXY(s, p % 5 == 4 ? far / 1000 : p * 0.05, p % 2 ? far : (p % 3 ? -far : -100.0));
        }
        return chart.ToImage();
    };
    const QImage near = image(1e6);
    EXPECT_EQ(near, image(1e300));
    EXPECT_EQ(near, image(HUGE_VAL));
    EXPECT_NE(near, image(15));  // just above the axis: drawn through, not held
    // The screen positions that the marker takes are held too.
    image(1e300);
    EXPECT_LT(std::abs(chart.CalcYPos(0, 1)), 2 * chart.height());
    EXPECT_LT(std::abs(chart.CalcXPos(0, 4)), 2 * chart.width());
}
}  // namespace
