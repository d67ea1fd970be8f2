// Noise floors: the functional test's ADC and amplifier noise steps and the "ADC noise" and
// "Amp Noise" buttons.
#include "BenchFixture.h"
#include "NoiseFloor.h"
#include "SpectrumAnalysis.h"
#include "SpectrumBlocks.h"

#include <gtest/gtest.h>

namespace {

TSmallIntArray Flat(int16_t level)
{
    TSmallIntArray s;
    for (int i = 1; i <= 512; ++i) s[i] = level;
    return s;
}

// --- analysis on synthetic blocks -------------------------------------------------------

TEST(NoiseFloorAnalysis, PeakSearchCoversBins14To203Only)
{
    struct Case {
        int element;  // element k+1 holds bin k
        double expected;
    };
    const Case cases[] = {
        {14, -120.0},   // bin 13: below the search
        {15, -50.0},    // bin 14: first searched
        {204, -50.0},   // bin 203: last searched
        {205, -120.0},  // bin 204: above the search
    };
    for (const Case& c : cases) {
        TSmallIntArray s = Flat(-12000);
        s[c.element] = -5000;
        EXPECT_DOUBLE_EQ(SpectrumAnalysis::PeakLevel(s), c.expected) << "element " << c.element;
    }
    EXPECT_DOUBLE_EQ(SpectrumAnalysis::PeakLevel(Flat(-15100)), -150.0);
}

TEST(NoiseFloorAnalysis, AdcStepJudgesTheSmoothedSpectrum)
{
    SpectrumKit kit;
    // One element 30 dB above a flat floor: smoothing spreads a fifth of it.
    TSmallIntArray s = Flat(-10000);
    s[101] = -7000;
    TSmallIntArray unsmoothed = s;
    EXPECT_DOUBLE_EQ(NoiseFloor::StepPeak(s, kit.dsp, true), -94.0);
    EXPECT_DOUBLE_EQ(NoiseFloor::StepPeak(unsmoothed, kit.dsp, false), -70.0);
}

TEST(NoiseFloorAnalysis, BinExactSpurReadsItsLevel)
{
    // A sine of 8192 counts on bin 100 over a DC offset: Hann-windowed at gain -67 it reads
    // 6*log2(8192) - 90 = -12 dB, the mean playing no part.
    SpectrumKit kit;
    TDoubleArray block;
    block.Fill(3000.0);
    AddTone(block, 100, 8192.0);
    TSmallIntArray data = ToSmallInt(block);
    NoiseFloor::StepSpectrum(data, kit.hann, kit.fft);
    EXPECT_NEAR(data[101], -1200, 2);
    EXPECT_NEAR(data[100], -1800, 2);  // the window's neighbours, 6 dB down
    EXPECT_NEAR(data[102], -1800, 2);
    EXPECT_LT(data[1], -10000);        // bin 0: the mean is gone
    TSmallIntArray unsmoothed = data;
    EXPECT_NEAR(NoiseFloor::StepPeak(unsmoothed, kit.dsp, false), -12.0, 0.03);
    // Smoothed, the spur's five-element neighbourhood holds two floor bins far below it.
    const double smoothed = NoiseFloor::StepPeak(data, kit.dsp, true);
    EXPECT_LT(smoothed, -12.0 - 30.0);
    EXPECT_GT(smoothed, (-1200 - 2 * 1800 - 2 * 13000) / 500.0);
}

TEST(NoiseFloorAnalysis, AllZeroBlockReadsMinus105)
{
    SpectrumKit kit;
    TSmallIntArray data;
    NoiseFloor::StepSpectrum(data, kit.hann, kit.fft);
    for (int e = 2; e <= 257; ++e) ASSERT_EQ(data[e], -10500) << "element " << e;
    EXPECT_DOUBLE_EQ(NoiseFloor::StepPeak(data, kit.dsp, true), -105.0);
}

TEST(NoiseFloorAnalysis, OverloadedBlockIsHeldAtThe16BitRange)
{
    // Half the block at +32767, half at -32768: a sample minus the mean exceeds the 16-bit
    // range where the window weight is 1 (element 256).
    SpectrumKit kit;
    TSmallIntArray data;
    for (int i = 1; i <= 512; ++i) data[i] = i <= 256 ? 32767 : -32768;
    ASSERT_NO_THROW(SpectrumAnalysis::RemoveMeanAndWindow(data, kit.hann));
    EXPECT_EQ(data[256], 32767);
    EXPECT_EQ(data[512], 0);  // weight 0
}

TEST(NoiseFloorAnalysis, VerdictsAndResultTexts)
{
    struct Case {
        double peak, limit;
        int accepted;
        bool pass;
        const char* text;
    };
    const Case cases[] = {
        {-90.0, NoiseFloor::AdcLimit, 8, false, ",  peak level = -90.0dB"},
        {-90.04, NoiseFloor::AdcLimit, 8, true, ",  peak level = -90.0dB"},
        {-108.5, NoiseFloor::AdcLimit, 1, true, ",  peak level = -108.5dB"},
        {-72.0, NoiseFloor::AmpLimit, 50, false, ",  peak level = -72.0dB"},
        {-82.3, NoiseFloor::AmpLimit, 50, true, ",  peak level = -82.3dB"},
        // A dead link: the all-zero average must not pass.
        {-105.0, NoiseFloor::AdcLimit, 0, false, ",  peak level = -105.0dB (no good sweep)"},
    };
    for (const Case& c : cases) {
        const StepResult r = NoiseFloor::Judge(c.peak, c.limit, c.accepted);
        EXPECT_EQ(r.pass, c.pass) << c.peak;
        EXPECT_EQ(r.text, c.text);
    }
}

TEST(NoiseFloorAnalysis, ButtonBarShowsTheBinBelowPlus6dB)
{
    SpectrumKit kit;
    TDoubleArray work;
    work.Fill(-41.0);
    AddTone(work, 100, 8192.0);
    work = Whole(work);
    NoiseFloor::ButtonSpectrum(work, kit.hann, kit.fft);
    TChart chart;
    TBarSeries* bars = chart.AddBarSeries("bars", Qt::green);
    NoiseFloor::PlotBars(bars, work);
    ASSERT_EQ(bars->Count(), 204);
    EXPECT_DOUBLE_EQ(bars->XValue(0), 1 / 20.4);
    EXPECT_DOUBLE_EQ(bars->XValue(203), 10.0);
    int highest = 0;
    for (int i = 0; i < 204; ++i) {
        if (bars->YValue(i) > bars->YValue(highest)) highest = i;
        EXPECT_EQ(bars->ValueColor(i), clTeeColor);
    }
    // Bin 100 sits in element 101, drawn by bar 101 at 101/20.4 kHz: -18 dB windowed, +6.
    EXPECT_EQ(highest, 100);
    EXPECT_NEAR(bars->YValue(100), -12.0, 0.02);
    EXPECT_DOUBLE_EQ(bars->YValue(0), work[1] / 100.0 + 6.0);  // bin 0
}

}  // namespace
