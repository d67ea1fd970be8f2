// Inter-modulation: the functional test's step 5 and the "Inter-modulation" button.
#include "BenchFixture.h"
#include "InterModulation.h"
#include "SpectrumBlocks.h"

#include <gtest/gtest.h>

namespace {

// Two 8192-count tones on bins 41 and 49 (-12 dB) and products at known levels: 2F1-F2 60 dB
// below F1, 2F2-F1 54 dB below F2, 2F1 48 dB below F1 and 2F2 42 dB below F2 (-54 dB, the
// strongest product).
TDoubleArray TwoTones()
{
    TDoubleArray block;
    block.Fill(23.0);
    AddTone(block, 41, 8192.0);
    AddTone(block, 49, 8192.0, 0.4);
    AddTone(block, 33, 8.0, 1.1);
    AddTone(block, 57, 16.0, 2.3);
    AddTone(block, 82, 32.0, 0.2);
    AddTone(block, 98, 64.0, 2.9);
    return Whole(block);
}

// --- analysis on synthetic blocks -------------------------------------------------------

TEST(InterModulationAnalysis, StepReadsTheLowerDifferenceProductFromRoundedLevels)
{
    SpectrumKit kit;
    TDoubleArray average = TwoTones();
    InterModulation::Spectrum(average, kit.fft);
    TSmallIntArray levels;
    const double x = InterModulation::StepProduct(average, levels);
    EXPECT_NEAR(x, -60.0, 0.05);
    EXPECT_DOUBLE_EQ(x, (levels[34] - levels[42]) / 100.0);
    EXPECT_NEAR(levels[42], -1200, 1);
}

TEST(InterModulationAnalysis, ButtonProductsAndTheLargestAbsoluteLevel)
{
    SpectrumKit kit;
    TDoubleArray spectrum = TwoTones();
    InterModulation::Spectrum(spectrum, kit.fft);
    const InterModulation::Products p = InterModulation::ButtonProducts(spectrum);
    EXPECT_NEAR(p.d1, -60.0, 0.05);
    EXPECT_NEAR(p.d2, -54.0, 0.05);
    EXPECT_NEAR(p.d3, -48.0, 0.05);
    EXPECT_NEAR(p.d4, -42.0, 0.05);
    // Max is the strongest product's own level (2F2 at -54 dB), not the largest difference.
    EXPECT_DOUBLE_EQ(p.max, spectrum[99] / 100.0);
    EXPECT_NEAR(p.max, -54.0, 0.05);
}

TEST(InterModulationAnalysis, ZeroAverageReadsZeroProductsAndTheCommonLevel)
{
    SpectrumKit kit;
    TDoubleArray spectrum;
    InterModulation::Spectrum(spectrum, kit.fft);
    TDoubleArray copy = spectrum;
    const InterModulation::Products p = InterModulation::ButtonProducts(spectrum);
    EXPECT_EQ(p.d1, 0.0);
    EXPECT_EQ(p.d4, 0.0);
    EXPECT_DOUBLE_EQ(p.max, -111.0);
    TSmallIntArray levels;
    EXPECT_EQ(InterModulation::StepProduct(copy, levels), 0.0);
}

TEST(InterModulationAnalysis, VerdictsTextsAndStatusLine)
{
    struct Case {
        double x;
        int accepted;
        bool pass;
        const char* text;
    };
    const Case cases[] = {
        {-88.0, 200, false, ",  2F1-F2 = -88.0dB"},
        {-88.01, 200, true, ",  2F1-F2 = -88.0dB"},
        {-103.4, 1, true, ",  2F1-F2 = -103.4dB"},
        {0.0, 0, false, ",  2F1-F2 = 0.0dB (no good sweep)"},
    };
    for (const Case& c : cases) {
        const StepResult r = InterModulation::Judge(c.x, c.accepted);
        EXPECT_EQ(r.pass, c.pass) << c.x;
        EXPECT_EQ(r.text, c.text);
    }
    EXPECT_EQ(InterModulation::StatusLine({-103.44, -101.25, -96.0, -99.96, -110.0}),
              "IMD: 2F1-F2 = -103.4dB, 2F2-F1 = -101.3dB, 2F1 = -96.0dB, 2F2 = -100.0dB, "
              "Max IMD/THD = -110.0dB");
}

TEST(InterModulationAnalysis, BarsMarkTheTonesAndDifferenceProductsWhite)
{
    SpectrumKit kit;
    TDoubleArray spectrum = TwoTones();
    InterModulation::Spectrum(spectrum, kit.fft);
    TChart chart;
    TBarSeries* bars = chart.AddBarSeries("bars", Qt::green);
    InterModulation::PlotBars(bars, spectrum);
    ASSERT_EQ(bars->Count(), 204);
    for (int i = 0; i < 204; ++i) {
        const int b = i + 1;
        const bool white = b == 33 || b == 41 || b == 49 || b == 57;
        EXPECT_EQ(bars->ValueColor(i), white ? QColor(Qt::white) : clTeeColor) << "bar " << b;
        EXPECT_DOUBLE_EQ(bars->YValue(i), spectrum[b + 1] / 100.0);
    }
}

}  // namespace
