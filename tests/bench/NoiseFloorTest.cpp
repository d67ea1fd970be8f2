// Noise floors: the functional test's ADC and amplifier noise steps and the "ADC noise" and
// "Amp Noise" buttons.
#include "BenchFixture.h"
#include "NoiseFloor.h"
#include "SpectrumAnalysis.h"
#include "MeasurementSteps.h"
#include "SpectrumBlocks.h"
#include "ui_main.h"

#include <gtest/gtest.h>

namespace {

// A 512-element block, indexed from 1, with every element at one level in hundredths of a dB, as
// the peak search reads it: -12000 is -120.0 dB.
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
    // Each case puts one element at -50 dB on a -120 dB floor. The peak is found only when that
    // element's bin lies in the searched range. Otherwise the floor is the reading.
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
    // A flat block reads its own level, so the search's result is not held at some lower bound.
    EXPECT_DOUBLE_EQ(SpectrumAnalysis::PeakLevel(Flat(-15100)), -150.0);
}

TEST(NoiseFloorAnalysis, AdcStepJudgesTheSmoothedSpectrum)
{
    SpectrumKit kit;
    // One element 30 dB above a flat floor: smoothing spreads a fifth of it.
    TSmallIntArray s = Flat(-10000);
    s[101] = -7000;
    TSmallIntArray unsmoothed = s;
    // Smoothed, the peak is a five-element mean: (-7000 + 4 * -10000) / 5 = -9400, or -94.0 dB.
    // Unsmoothed, the single element reads -70.0 dB.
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
    // Element 101 holds bin 100. -1200 is -12 dB, in hundredths.
    EXPECT_NEAR(data[101], -1200, 2);
    EXPECT_NEAR(data[100], -1800, 2);  // the window's neighbours, 6 dB down
    EXPECT_NEAR(data[102], -1800, 2);
    EXPECT_LT(data[1], -10000);        // bin 0: the mean is gone
    TSmallIntArray unsmoothed = data;
    EXPECT_NEAR(NoiseFloor::StepPeak(unsmoothed, kit.dsp, false), -12.0, 0.03);
    // Smoothed, the spur's five-element neighbourhood holds two floor bins far below it.
    const double smoothed = NoiseFloor::StepPeak(data, kit.dsp, true);
    EXPECT_LT(smoothed, -12.0 - 30.0);
    // The lower bound takes the spur and its two neighbours as read, and the two outer elements at
    // -130 dB. That gives (-1200 - 3600 - 26000) / 5 / 100 = -61.6 dB. The smoothed peak lies
    // between this and 30 dB below the spur.
    EXPECT_GT(smoothed, (-1200 - 2 * 1800 - 2 * 13000) / 500.0);
}

TEST(NoiseFloorAnalysis, AllZeroBlockReadsMinus105)
{
    SpectrumKit kit;
    TSmallIntArray data;
    NoiseFloor::StepSpectrum(data, kit.hann, kit.fft);
    // Element 1, bin 0, is left out. Every other element up to 257 reads -105 dB, so an empty
    // block has a fixed, finite floor rather than an overflow.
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
    // The windowed value of element 256 would overflow a 16-bit sample. It must be held at the
    // range's end, and nothing may be thrown.
    ASSERT_NO_THROW(SpectrumAnalysis::RemoveMeanAndWindow(data, kit.hann));
    EXPECT_EQ(data[256], 32767);
    EXPECT_EQ(data[512], 0);  // weight 0
}

// The verdict goes by the unrounded peak, while the text shows it to one decimal. At the
// converter's limit, -90.04 passes and -89.96 fails, though both print -90.0. With no accepted
// block, the step fails at any level, and the text says so.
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
        {-89.96, NoiseFloor::AdcLimit, 8, false, ",  peak level = -90.0dB"},
        {-108.5, NoiseFloor::AdcLimit, 1, true, ",  peak level = -108.5dB"},
        {-72.0, NoiseFloor::AmpLimit, 50, false, ",  peak level = -72.0dB"},
        {-72.04, NoiseFloor::AmpLimit, 50, true, ",  peak level = -72.0dB"},
        {-71.96, NoiseFloor::AmpLimit, 50, false, ",  peak level = -72.0dB"},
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
    // Whole and ButtonSpectrum turn the filled block into the spectrum the button draws. PlotBars
    // then adds one bar per searched element.
    NoiseFloor::ButtonSpectrum(work, kit.hann, kit.fft);
    TChart chart;
    TBarSeries* bars = chart.AddBarSeries("bars", Qt::green);
    NoiseFloor::PlotBars(bars, work);
    // There are 204 bars, bar i at (i + 1) / 20.4 kHz. So the first is at 1/20.4 kHz and the last
    // at exactly 10 kHz.
    ASSERT_EQ(bars->Count(), 204);
    EXPECT_DOUBLE_EQ(bars->XValue(0), 1 / 20.4);
    EXPECT_DOUBLE_EQ(bars->XValue(203), 10.0);
    int highest = 0;
    for (int i = 0; i < 204; ++i) {
        if (bars->YValue(i) > bars->YValue(highest)) highest = i;
        // No bar gets a colour of its own.
        EXPECT_EQ(bars->ValueColor(i), clTeeColor);
    }
    // Bin 100 sits in element 101, drawn by bar 101 at 101/20.4 kHz: -18 dB windowed, +6.
    EXPECT_EQ(highest, 100);
    EXPECT_NEAR(bars->YValue(100), -12.0, 0.02);
    // A bar's height is its element in hundredths of a dB, plus 6.
    EXPECT_DOUBLE_EQ(bars->YValue(0), work[1] / 100.0 + 6.0);  // bin 0
}

}  // namespace

// --- the steps and buttons through the window, against the simulated unit ----------------

namespace {

class NoiseFloorSteps : public BenchTest {};
class NoiseFloorButtons : public BenchTest {
protected:
    // Starting with the test access code opens the engineering buttons these tests click.
    TForm1& StartEngineering(const QString& unit = "nominal.ini") { return Start(unit, {TestAccessCode}); }
};

TEST_F(NoiseFloorSteps, NominalUnitPassesNearItsCalibration)
{
    TForm1& f = Start();
    double adc = 0, amp1 = 0, amp2 = 0;
    const StepResult s1 = f.AdcNoiseFloorStep(adc);
    const StepResult s2 = f.AmpNoiseFloorStep(1, amp1);
    const StepResult s3 = f.AmpNoiseFloorStep(2, amp2);
    EXPECT_TRUE(s1.pass);
    EXPECT_NEAR(adc, -108.5, 2.0);
    EXPECT_EQ(s1.text, ",  peak level = " + FormatFloat("0.0", adc) + "dB");
    for (double amp : {amp1, amp2}) {
        EXPECT_GT(amp, -88.0);  // amplifier 2 is found present
        EXPECT_LT(amp, -76.0);
    }
    EXPECT_TRUE(s2.pass);
    EXPECT_TRUE(s3.pass);
    // After the three steps, the progress bar stands at its end.
    EXPECT_EQ(f.ui->ProgressBar1->value(), 100);
    // 8 blocks are accepted by the converter's step and 50 by each amplifier's step. These are the
    // counts the verdict texts are judged with.
    EXPECT_EQ(f.GoodCount, 8 + 50 + 50);
    EXPECT_EQ(f.DropOutCount, 0);
}

TEST_F(NoiseFloorSteps, EachNoiseFaultFailsOnlyItsStep)
{
    const struct {
        const char* unit;
        const char* failed;
    } cases[] = {
        {"fault-adc-noise.ini", "1"},
        {"fault-amp1-noise.ini", "2"},
        {"fault-amp2-noise.ini", "3"},
    };
    for (const auto& c : cases) {
        // Each fault unit gets a fresh start, closed at the end of its case. A step run earlier on
        // one unit then cannot colour the next unit's readings.
        TForm1& f = Start(c.unit);
        // All five steps run for both amplifiers. Failed lists the failed names in the map's
        // order, so only the faulty step's name may appear.
        EXPECT_EQ(Failed(RunNoiseToImdSteps(f, 2)), c.failed) << c.unit;
        Close();
    }
}

TEST_F(NoiseFloorSteps, WithoutAmplifier2Step3ReadsOnlyTheConverter)
{
    TForm1& f = Start("nominal-noamp2.ini");
    double amp2 = 0;
    const StepResult r = f.AmpNoiseFloorStep(2, amp2);
    EXPECT_TRUE(r.pass);
    // Below -88 dB, the reading is the converter alone, and it still passes the amplifier's limit.
    EXPECT_LT(amp2, -88.0);  // the frame finds amplifier 2 absent
    // With one amplifier, steps 4 and 5 run for amplifier 1 only.
    EXPECT_EQ(Failed(RunNoiseToImdSteps(f, 1)), "");
}

TEST_F(NoiseFloorSteps, SetUpOrders)
{
    TForm1& f = Start();
    SimAccess sim;
    ASSERT_TRUE(sim.Loaded());
    // Each step ends with a single Go, though it averages several blocks. The sweep count set
    // before it, 10 or 52, gives the capture its blocks.
    const QStringList end = {"Go", "Stop", "SetLowPowerMode"};
    const struct {
        int step;
        QStringList before, after;
        long long waits;
    } cases[] = {
        {1,
         {"SetAmp1Power(0)", "SetAmp2Power(0)", "SetRelaysChan1(0)", "SetRelaysChan2(0)"},
         {"SetDac1Active(0)", "SetDac2Active(0)", "SetAttenuator1(96)", "SetAttenuator2(96)", "SetAttenuator3(96)",
          "SetAttenuator4(96)", "SetAdcNormalInputs", "SetAdcMUX(0)", "SetAdcDataLength(8)", "SetAdcDelayCount(10)",
          "SetAdcSweepNum(10)", "cmdSetAdcChanEnables(3)"},
         1000 + 2000},
        {2,
         {"SetAmp1Power(1)", "SetAmp2Power(0)"},
         {"SetDac1Active(0)", "SetDac2Active(0)", "SetAdcDataLength(8)", "SetAdcSweepNum(52)", "SetAdcNormalInputs",
          "cmdSetAdcChanEnables(1)", "SetRelaysChan1(1)"},
         300 + 1000 + 1000},
        {3,
         {"SetAmp1Power(0)", "SetAmp2Power(1)"},
         {"SetDac1Active(0)", "SetDac2Active(0)", "SetAdcDataLength(8)", "SetAdcSweepNum(52)", "SetAdcNormalInputs",
          "SetAdcMUX(1)", "cmdSetAdcChanEnables(1)", "SetRelaysChan2(1)"},
         300 + 1000 + 1000},
    };
    for (const auto& c : cases) {
        // The trace is cleared and the sleep total read before each step. The comparison then
        // holds only that step's commands and waits.
        sim.ClearTrace();
        const long long slept = NoWaits::Slept();
        double peak = 0;
        if (c.step == 1)
            f.AdcNoiseFloorStep(peak);
        else
            f.AmpNoiseFloorStep(c.step - 1, peak);
        EXPECT_EQ(CommandNames(sim), c.before + PowerUpCommands + c.after + end) << "step " << c.step;
        // Waits are in milliseconds, counted without sleeping: 3000 for the converter's step, 2300
        // for each amplifier's.
        EXPECT_EQ(NoWaits::Slept() - slept, c.waits) << "step " << c.step;
    }
}

TEST_F(NoiseFloorSteps, NoAcceptedBlockFailsTheAdcStep)
{
    // With DropOuts=1, every block read drops out, so none of the 8 is accepted.
    TForm1& f = Start(NominalUnitWith(dir, "DropOuts", "1"));
    double peak = 0;
    const StepResult r = f.AdcNoiseFloorStep(peak);
    EXPECT_EQ(f.DropOutCount, 8);
    EXPECT_EQ(f.GoodCount, 0);
    // Nothing accepted leaves the average all zero, which reads the fixed -105 dB floor.
    EXPECT_DOUBLE_EQ(peak, -105.0);  // the all-zero average
    EXPECT_FALSE(r.pass);
    EXPECT_EQ(r.text, ",  peak level = -105.0dB (no good sweep)");
    const StepResult r2 = f.AmpNoiseFloorStep(1, peak);
    EXPECT_FALSE(r2.pass);
    EXPECT_TRUE(r2.text.endsWith("dB (no good sweep)"));
}

// The chart a noise button leaves behind holds 204 uncoloured bars across 0 to 10 kHz. Both line
// series are emptied, and the amplifier button is enabled again.
void ExpectNoiseBars(TForm1& f, const QString& title)
{
    ASSERT_EQ(f.BarSeries1->Count(), 204);
    EXPECT_DOUBLE_EQ(f.BarSeries1->XValue(0), 1 / 20.4);
    EXPECT_DOUBLE_EQ(f.BarSeries1->XValue(203), 10.0);
    for (int i = 0; i < 204; ++i) ASSERT_EQ(f.BarSeries1->ValueColor(i), clTeeColor) << i;
    EXPECT_EQ(f.LineSeries1->Count() + f.LineSeries3->Count(), 0);
    EXPECT_EQ(f.ui->Chart1->Title(), title);
    EXPECT_EQ(f.ui->Chart1->BottomMin(), 0.0);
    EXPECT_EQ(f.ui->Chart1->BottomMax(), 10.0);
    EXPECT_EQ(f.ui->Chart1->BottomTitle(), "kHz");
    EXPECT_TRUE(f.ui->AmpNoiseBtn->isEnabled());
}

// The mean height of bars first to last, counted from 1 and inclusive; 20 to 200 is 181 bars.
double MeanBar(const TForm1& f, int first, int last)
{
    double sum = 0;
    for (int i = first; i <= last; ++i) sum += f.BarSeries1->YValue(i - 1);
    return sum / (last - first + 1);
}

TEST_F(NoiseFloorButtons, AdcNoiseDrawsOneSweepAsBars)
{
    TForm1& f = StartEngineering();
    f.Amp1Selected = false;
    SimAccess sim;
    sim.ClearTrace();
    // The converter's button powers both amplifiers down, whichever amplifier is selected. It
    // captures with one Go.
    Click("ADCnoiseBtn");
    ExpectNoiseBars(f, "ADC noise floor, ave=1, FFT spectrum");
    EXPECT_EQ(f.StatusText(), "");
    // One sweep of white converter noise: about -106 dB a bar with the 6 dB added.
    EXPECT_NEAR(MeanBar(f, 20, 200), -106.0, 3.0);
    EXPECT_EQ(CommandNames(sim),
              QStringList({"SetAmp1Power(0)", "SetAmp2Power(0)"}) + PowerUpCommands +
                  QStringList({"SetDac1Active(0)", "SetDac2Active(0)", "SetAdcDataLength(10)", "SetAdcSweepNum(1)",
                               "cmdSetAdcChanEnables(3)", "SetAdcNormalInputs", "SetAdcMUX(1)", "Go", "Stop",
                               "SetLowPowerMode"}));
}

TEST_F(NoiseFloorButtons, AdcNoiseRepeatsADroppedSweepUncounted)
{
    // Every 4th block read drops out: the second click's kept block (read 4).
    TForm1& f = StartEngineering(NominalUnitWith(dir, "DropOuts", "4"));
    SimAccess sim;
    Click("ADCnoiseBtn");
    sim.ClearTrace();
    Click("ADCnoiseBtn");
    // The second click issues two Gos, the dropped sweep being captured again. The button counts
    // neither dropped nor good sweeps.
    EXPECT_EQ(CommandNames(sim).count("Go"), 2);
    EXPECT_EQ(f.DropOutCount, 0);
    EXPECT_EQ(f.GoodCount, 0);
    EXPECT_EQ(f.BarSeries1->Count(), 204);
}

TEST_F(NoiseFloorButtons, AdcNoiseGivesUpAfter20DroppedSweeps)
{
    TForm1& f = StartEngineering(NominalUnitWith(dir, "DropOuts", "1"));
    SimAccess sim;
    sim.ClearTrace();
    Click("ADCnoiseBtn");
    const QStringList cmds = CommandNames(sim);
    // Every sweep drops out. The button stops after 20 Gos, still putting the unit into low-power
    // mode, and draws nothing.
    EXPECT_EQ(cmds.count("Go"), 20);
    EXPECT_EQ(cmds.last(), "SetLowPowerMode");
    EXPECT_EQ(f.StatusText(), "ADC noise: no good sweep in 20 tries");
    EXPECT_EQ(f.BarSeries1->Count(), 0);
    EXPECT_EQ(f.DropOutCount, 0);
    EXPECT_TRUE(f.ui->ADCnoiseBtn->isEnabled());
}

TEST_F(NoiseFloorButtons, AmpNoiseAveragesFiftySweepsOfTheChosenAmplifier)
{
    TForm1& f = StartEngineering();
    // With amplifier 1 not selected, the button powers and relays amplifier 2.
    f.Amp1Selected = false;
    SimAccess sim;
    sim.ClearTrace();
    Click("AmpNoiseBtn");
    ExpectNoiseBars(f, "Amp noise floor, ave=50, FFT spectrum");
    EXPECT_EQ(f.ui->ProgressBar1->value(), 100);
    EXPECT_EQ(f.GoodCount, 50);
    // The amplifier's noise rises above about 4 kHz.
    EXPECT_GT(MeanBar(f, 160, 200), MeanBar(f, 20, 60) + 6.0);
    QStringList expected = QStringList({"SetAmp2Power(1)"}) + PowerUpCommands +
                           QStringList({"SetDac1Active(0)", "SetDac2Active(0)", "SetAdcMUX(1)", "SetAdcDataLength(10)",
                                        "SetAdcSweepNum(1)", "cmdSetAdcChanEnables(3)", "SetRelaysChan2(1)",
                                        "SetAdcNormalInputs"});
    // Unlike the functional step's single Go, the button starts and stops the unit once for each
    // of its 50 sweeps.
    for (int s = 0; s < 50; ++s) expected << "Go" << "Stop";
    expected << "SetLowPowerMode";
    EXPECT_EQ(CommandNames(sim), expected);
}

TEST_F(NoiseFloorButtons, AmpNoiseSkipsDroppedSweeps)
{
    // Every 30th block read drops out: reads 30, 60 and 90 are the kept blocks of sweeps 15,
    // 30 and 45.
    TForm1& f = StartEngineering(NominalUnitWith(dir, "DropOuts", "30"));
    Click("AmpNoiseBtn");
    // Dropped sweeps are not made up: 3 dropped and 47 good still fill the progress bar. The title
    // keeps ave=50.
    EXPECT_EQ(f.DropOutCount, 3);
    EXPECT_EQ(f.GoodCount, 47);
    EXPECT_EQ(f.ui->ProgressBar1->value(), 100);
    ExpectNoiseBars(f, "Amp noise floor, ave=50, FFT spectrum");
}

}  // namespace
