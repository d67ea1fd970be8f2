// Harmonic distortion: the functional test's step 4 and the "Harmonic distortion" button.
#include "BenchFixture.h"
#include "HarmonicDistortion.h"
#include "MeasurementSteps.h"
#include "SpectrumAnalysis.h"
#include "SpectrumBlocks.h"
#include "ui_main.h"

#include <gtest/gtest.h>

namespace {

// --- analysis on synthetic blocks -------------------------------------------------------

// A 16384-count tone on bin 20 (-6 dB) with a 2nd harmonic 60 dB down and a 3rd 48 dB down
// (amplitude ratios of powers of two read exactly on the 6 dB-per-doubling scale).
TDoubleArray DistortedTone()
{
    TDoubleArray block;
    // The constant 23 goes into every sample before the tones. Amplitude ratios: 16/16384 = 2^-10
    // gives the 2nd harmonic at -60 dB, and 64/16384 = 2^-8 gives the 3rd at -48 dB.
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
    SpectrumAnalysis::ToneSpectrum(average, kit.fft);
    TSmallIntArray levels;
    const HarmonicDistortion::Harmonics h = HarmonicDistortion::StepHarmonics(average, levels);
    // Level element b + 1 holds bin b, in hundredths of a dB, so element 21 is the tone's bin 20
    // and -600 is its -6 dB.
    EXPECT_NEAR(levels[21], -600, 1);  // no window: the tone reads its own level
    EXPECT_NEAR(h.second, -60.0, 0.05);
    EXPECT_NEAR(h.third, -48.0, 0.05);
    // The step's reading comes from the rounded levels it dumps.
    EXPECT_DOUBLE_EQ(h.second, (levels[41] - levels[21]) / 100.0);
    // Each of the 512 dumped levels must equal the spectrum rounded to int16. The streamed element
    // number names the first mismatch.
    for (int e = 1; e <= 512; ++e) ASSERT_EQ(levels[e], int16_t(Round(average[e]))) << e;
}

// With nothing averaged, both harmonic readings must come out as 0.
TEST(HarmonicDistortionAnalysis, ZeroAverageReadsNoDistortion)
{
    SpectrumKit kit;
    TDoubleArray average;
    SpectrumAnalysis::ToneSpectrum(average, kit.fft);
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
    // The 2nd harmonic passes only when strictly below -80 dB. -80.01 passes and -80.0 fails,
    // though both print as -80.0. With no accepted block the step fails, and the text gains "(no
    // good sweep)".
    const Case cases[] = {
        {-80.0, -95.0, 250, false, ",  2nd Harmonic = -80.0dB,  3rd Harmonic = -95.0dB"},
        {-80.01, -95.0, 250, true, ",  2nd Harmonic = -80.0dB,  3rd Harmonic = -95.0dB"},
        {-79.99, -95.0, 250, false, ",  2nd Harmonic = -80.0dB,  3rd Harmonic = -95.0dB"},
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

// Bar b, counted from 1, sits at b / 20.4 kHz, so bar 204 reads 10 kHz. It reads element b + 1
// over 100. Bars 20, 40, 60, 80 and 100 are the tone and its four harmonics.
TEST(HarmonicDistortionAnalysis, BarsMarkTheToneAndFourHarmonicsWhite)
{
    SpectrumKit kit;
    TDoubleArray spectrum = DistortedTone();
    SpectrumAnalysis::ToneSpectrum(spectrum, kit.fft);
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

// --- the step and the button through the window, against the simulated unit -------------

namespace {

class HarmonicDistortionSteps : public BenchTest {};
class HarmonicDistortionButton : public BenchTest {};

// The command names that load one wave into a page pair, page then page + 1, with two WriteDacRam
// each. Upload(4) is amplifier 2's channel A pair.
QStringList Upload(int page)
{
    return {"SetDacRamPage(" + QString::number(page) + ")", "WriteDacRam", "WriteDacRam",
            "SetDacRamPage(" + QString::number(page + 1) + ")", "WriteDacRam", "WriteDacRam"};
}

TEST_F(HarmonicDistortionSteps, NominalUnitPassesOnBothAmplifiers)
{
    TForm1& f = Start();
    // Both amplifiers run on one open window, so the good-block count adds up across them.
    for (int amp : {1, 2}) {
        double second = 0, third = 0;
        const StepResult r = f.HarmonicDistortionStep(amp, second, third);
        EXPECT_TRUE(r.pass) << amp;
        // About -101 from the distortion, with averaged noise of the same order in bin 40:
        // the reading spreads by several dB with the noise.
        EXPECT_GT(second, -115.0) << amp;
        EXPECT_LT(second, -92.0) << amp;
        EXPECT_LT(third, -80.0) << amp;
        EXPECT_EQ(r.text, ",  2nd Harmonic = " + FormatFloat("0.0", second) + "dB,  3rd Harmonic = " +
                              FormatFloat("0.0", third) + "dB");
        // The spectrum left for the dump is the one judged.
        EXPECT_DOUBLE_EQ(second, (f.AdcData1[41] - f.AdcData1[21]) / 100.0);
        // The step's tone passes 30 attenuator steps of 1.001 dB after 25.097 dB of gain.
        EXPECT_NEAR(f.AdcData1[21] / 100.0, 25.097 - 30 * 1.001, 0.3);  // the tone at attenuator 30
        EXPECT_EQ(f.ui->ProgressBar1->value(), 100);
    }
    // 252 sweeps less 2 discarded leaves 250 blocks per amplifier, so 2 × 250 = 500 when none drop
    // out.
    EXPECT_EQ(f.GoodCount, 500);
}

TEST_F(HarmonicDistortionSteps, StrongSecondOrderDistortionFailsOnlyThisStep)
{
    TForm1& f = Start("fault-second-order.ini");
    EXPECT_EQ(Failed(RunNoiseToImdSteps(f, 2)), "4/1");
}

TEST_F(HarmonicDistortionSteps, Amplifier2SetUp)
{
    TForm1& f = Start();
    SimAccess sim;
    sim.ClearTrace();
    const long long slept = NoWaits::Slept();
    double second = 0, third = 0;
    f.HarmonicDistortionStep(2, second, third);
    // Amplifier 2 maps to relay channel 2, ADC MUX 1, attenuator 3 for its tone and DAC pages 4
    // and 5. The exact order of these commands is part of what is checked.
    EXPECT_EQ(CommandNames(sim),
              QStringList({"SetAmp2Power(1)"}) + PowerUpCommands +
                  QStringList({"SetRelaysChan2(1)", "SetAttenuator1(96)", "SetAttenuator2(96)", "SetAttenuator3(30)",
                               "SetAttenuator4(96)", "SetAdcMUX(1)", "SetAdcNormalInputs", "cmdSetAdcChanEnables(1)",
                               "SetAdcDataLength(8)", "SetAdcSweepNum(252)", "SetAdcDelayCount(10)"}) +
                  Upload(4) + QStringList({"SetDacChanEnables(4)", "SetDataLength(8)", "SetSweepNum(252)", "Go", "Stop",
                                           "SetLowPowerMode"}));
    // Of the total wait, 1000 is the converter power-up, as the device helper tests measure for
    // PowerUpAdcDac.
    EXPECT_EQ(NoWaits::Slept() - slept, 300 + 1000 + 800);
}

TEST_F(HarmonicDistortionSteps, NoAcceptedBlockFails)
{
    // DropOuts=1 makes every block a drop-out, so none of the 250 is averaged.
    TForm1& f = Start(NominalUnitWith(dir, "DropOuts", "1"));
    // The outputs start at 1, so the zeros checked below prove the step writes them.
    double second = 1, third = 1;
    const StepResult r = f.HarmonicDistortionStep(1, second, third);
    EXPECT_FALSE(r.pass);
    EXPECT_EQ(second, 0.0);
    EXPECT_EQ(third, 0.0);
    EXPECT_EQ(r.text, ",  2nd Harmonic = 0.0dB,  3rd Harmonic = 0.0dB (no good sweep)");
    EXPECT_EQ(f.DropOutCount, 250);
}

TEST_F(HarmonicDistortionButton, DrawsTheToneAndHarmonicsOfTheChosenAmplifier)
{
    // With no choice made, the button measures amplifier 1.
    TForm1& f = Start("nominal.ini", {TestAccessCode});
    SimAccess sim;
    sim.ClearTrace();
    const long long slept = NoWaits::Slept();
    Click("THDbtn");
    // Bar i shows bin i + 1, so bar 19 is the tone at bin 20 and bar 99 is its 5th harmonic at bin
    // 100.
    ASSERT_EQ(f.BarSeries1->Count(), 204);
    int white = 0;
    for (int i = 0; i < 204; ++i) white += f.BarSeries1->ValueColor(i) == QColor(Qt::white);
    EXPECT_EQ(white, 5);
    EXPECT_EQ(f.BarSeries1->ValueColor(19), QColor(Qt::white));
    EXPECT_EQ(f.BarSeries1->ValueColor(99), QColor(Qt::white));
    // The button's tone uses attenuator 27, three steps less than the step's 30.
    EXPECT_NEAR(f.BarSeries1->YValue(19), 25.097 - 27 * 1.001, 0.3);  // the tone, bin 20 at 20/20.4 kHz
    // Bar 39 is the 2nd harmonic, which must lie more than 80 dB under the tone.
    EXPECT_LT(f.BarSeries1->YValue(39), f.BarSeries1->YValue(19) - 80.0);
    EXPECT_EQ(f.LineSeries1->Count() + f.LineSeries3->Count(), 0);
    // 102 sweeps less the 2 discarded leave the 100 averages named in the title.
    EXPECT_EQ(f.ui->Chart1->Title(), "THD, ave=100, FFT spectrum");
    EXPECT_EQ(f.StatusText(), "");
    EXPECT_EQ(f.ui->ProgressBar1->value(), 100);
    EXPECT_TRUE(f.ui->THDbtn->isEnabled());
    // The button sets MUX, channel enables and normal inputs in a different order from the step.
    // The expected list pins that order.
    EXPECT_EQ(CommandNames(sim),
              QStringList({"SetAmp1Power(1)"}) + PowerUpCommands +
                  QStringList({"SetRelaysChan1(1)", "SetAttenuator1(27)", "SetAttenuator2(96)", "SetAttenuator3(96)",
                               "SetAttenuator4(96)", "SetAdcMUX(0)", "cmdSetAdcChanEnables(1)", "SetAdcNormalInputs",
                               "SetAdcDataLength(8)", "SetAdcSweepNum(102)", "SetAdcDelayCount(10)"}) +
                  Upload(0) + QStringList({"SetDacChanEnables(3)", "SetDataLength(8)", "SetSweepNum(102)", "Go", "Stop",
                                           "SetLowPowerMode"}));
    EXPECT_EQ(NoWaits::Slept() - slept, 300 + 1000 + 200 + 100);
}

}  // namespace
