// Harmonic distortion: the functional test's step 4 and the "Harmonic distortion" button.
#include "BenchFixture.h"
#include "HarmonicDistortion.h"
#include "SpectrumBlocks.h"

#include <gtest/gtest.h>

namespace {

// --- analysis on synthetic blocks -------------------------------------------------------

// A 16384-count tone on bin 20 (-6 dB) with a 2nd harmonic 60 dB down and a 3rd 48 dB down
// (amplitude ratios of powers of two read exactly on the 6 dB-per-doubling scale).
TDoubleArray DistortedTone()
{
    TDoubleArray block;
    block.Fill(23.0);
    AddTone(block, 20, 16384.0);
    AddTone(block, 40, 16.0, 0.7);
    AddTone(block, 60, 64.0, 1.9);
    return Whole(block);
}

TEST(HarmonicDistortionAnalysis, HarmonicsRelativeToTheTone)
{
    SpectrumKit kit;
    TDoubleArray average = DistortedTone();
    HarmonicDistortion::Spectrum(average, kit.fft);
    TSmallIntArray levels;
    const HarmonicDistortion::Harmonics h = HarmonicDistortion::StepHarmonics(average, levels);
    EXPECT_NEAR(levels[21], -600, 1);  // no window: the tone reads its own level
    EXPECT_NEAR(h.second, -60.0, 0.05);
    EXPECT_NEAR(h.third, -48.0, 0.05);
    // The step's reading comes from the rounded levels it dumps.
    EXPECT_DOUBLE_EQ(h.second, (levels[41] - levels[21]) / 100.0);
    for (int e = 1; e <= 512; ++e) ASSERT_EQ(levels[e], int16_t(Round(average[e]))) << e;
}

TEST(HarmonicDistortionAnalysis, ZeroAverageReadsNoDistortion)
{
    SpectrumKit kit;
    TDoubleArray average;
    HarmonicDistortion::Spectrum(average, kit.fft);
    TSmallIntArray levels;
    const HarmonicDistortion::Harmonics h = HarmonicDistortion::StepHarmonics(average, levels);
    EXPECT_EQ(h.second, 0.0);
    EXPECT_EQ(h.third, 0.0);
}

TEST(HarmonicDistortionAnalysis, VerdictsAndResultTexts)
{
    struct Case {
        double second, third;
        int accepted;
        bool pass;
        const char* text;
    };
    const Case cases[] = {
        {-80.0, -95.0, 250, false, ",  2nd Harmonic = -80.0dB,  3rd Harmonic = -95.0dB"},
        {-80.01, -95.0, 250, true, ",  2nd Harmonic = -80.0dB,  3rd Harmonic = -95.0dB"},
        // Only the 2nd harmonic is judged.
        {-101.2, -40.0, 250, true, ",  2nd Harmonic = -101.2dB,  3rd Harmonic = -40.0dB"},
        {0.0, 0.0, 0, false, ",  2nd Harmonic = 0.0dB,  3rd Harmonic = 0.0dB (no good sweep)"},
    };
    for (const Case& c : cases) {
        const StepResult r = HarmonicDistortion::Judge({c.second, c.third}, c.accepted);
        EXPECT_EQ(r.pass, c.pass) << c.second;
        EXPECT_EQ(r.text, c.text);
    }
}

TEST(HarmonicDistortionAnalysis, BarsMarkTheToneAndFourHarmonicsWhite)
{
    SpectrumKit kit;
    TDoubleArray spectrum = DistortedTone();
    HarmonicDistortion::Spectrum(spectrum, kit.fft);
    TChart chart;
    TBarSeries* bars = chart.AddBarSeries("bars", Qt::green);
    HarmonicDistortion::PlotBars(bars, spectrum);
    ASSERT_EQ(bars->Count(), 204);
    for (int i = 0; i < 204; ++i) {
        const int b = i + 1;
        const bool white = b == 20 || b == 40 || b == 60 || b == 80 || b == 100;
        EXPECT_EQ(bars->ValueColor(i), white ? QColor(Qt::white) : clTeeColor) << "bar " << b;
        EXPECT_DOUBLE_EQ(bars->XValue(i), b / 20.4);
        EXPECT_DOUBLE_EQ(bars->YValue(i), spectrum[b + 1] / 100.0);
    }
}

}  // namespace
