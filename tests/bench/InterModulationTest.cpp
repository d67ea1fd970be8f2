// Inter-modulation: the functional test's step 5 and the "Inter-modulation" button.
#include "BenchFixture.h"
#include "InterModulation.h"
#include "MeasurementSteps.h"
#include "SpectrumAnalysis.h"
#include "SpectrumBlocks.h"
#include "ui_main.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Two 8192-count tones on bins 41 and 49 (-12 dB) and products at known levels: 2F1-F2 60 dB
// below F1, 2F2-F1 54 dB below F2, 2F1 48 dB below F1 and 2F2 42 dB below F2 (-54 dB, the
// strongest product).
TDoubleArray TwoTones()
{
    // The product bins follow from the tones on bins 41 and 49: 2·41−49 = 33, 2·49−41 = 57, 2·41 =
    // 82 and 2·49 = 98. Each product's amplitude is double the one before, one 6 dB step apart.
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
    // The levels hold hundredths of a dB, and the index of a bin is one more than the bin. The
    // product on bin 33 is levels[34], and the F1 tone on bin 41 is levels[42], at about -1200,
    // that is -12 dB.
    SpectrumKit kit;
    TDoubleArray average = TwoTones();
    SpectrumAnalysis::ToneSpectrum(average, kit.fft);
    TSmallIntArray levels;
    const double x = InterModulation::StepProduct(average, levels);
    EXPECT_NEAR(x, -60.0, 0.05);
    EXPECT_DOUBLE_EQ(x, (levels[34] - levels[42]) / 100.0);
    EXPECT_NEAR(levels[42], -1200, 1);
}

TEST(InterModulationAnalysis, ButtonProductsAndTheLargestAbsoluteLevel)
{
    // d1 to d4 are each product's level less its own tone's level. max is the level of bin 98,
    // read at spectrum[99] in hundredths of a dB.
    SpectrumKit kit;
    TDoubleArray spectrum = TwoTones();
    SpectrumAnalysis::ToneSpectrum(spectrum, kit.fft);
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
    // An all-zero block gives every bin the same level, so every difference is zero and max is
    // that common level, -111 dB.
    SpectrumAnalysis::ToneSpectrum(spectrum, kit.fft);
    // StepProduct is given a copy so that both calls start from the same spectrum.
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
    // A step passes only when its reading is below -88.0 and at least one sweep was accepted.
    // -88.0 and -87.99 fail, -88.01 passes, and all three print as -88.0. With no accepted sweep
    // the step fails and its text says so.
    const Case cases[] = {
        {-88.0, 200, false, ",  2F1-F2 = -88.0dB"},
        {-88.01, 200, true, ",  2F1-F2 = -88.0dB"},
        {-87.99, 200, false, ",  2F1-F2 = -88.0dB"},
        {-103.4, 1, true, ",  2F1-F2 = -103.4dB"},
        {0.0, 0, false, ",  2F1-F2 = 0.0dB (no good sweep)"},
    };
    for (const Case& c : cases) {
        const StepResult r = InterModulation::Judge(c.x, c.accepted);
        EXPECT_EQ(r.pass, c.pass) << c.x;
        EXPECT_EQ(r.text, c.text);
    }
    // StatusLine takes d1 to d4 and then max, each rounded to one decimal: -101.25 becomes -101.3
    // and -99.96 becomes -100.0.
    EXPECT_EQ(InterModulation::StatusLine({-103.44, -101.25, -96.0, -99.96, -110.0}),
              "IMD: 2F1-F2 = -103.4dB, 2F2-F1 = -101.3dB, 2F1 = -96.0dB, 2F2 = -100.0dB, "
              "Max IMD/THD = -110.0dB");
}

TEST(InterModulationAnalysis, BarsMarkTheTonesAndDifferenceProductsWhite)
{
    SpectrumKit kit;
    TDoubleArray spectrum = TwoTones();
    SpectrumAnalysis::ToneSpectrum(spectrum, kit.fft);
    TChart chart;
    TBarSeries* bars = chart.AddBarSeries("bars", Qt::green);
    InterModulation::PlotBars(bars, spectrum);
    ASSERT_EQ(bars->Count(), 204);
    // Bar i shows bin i + 1 at spectrum[bin + 1] / 100 dB. Only the two tones and the two
    // difference products are white; 2F1 and 2F2 (82 and 98) keep the series' own colour.
    for (int i = 0; i < 204; ++i) {
        const int b = i + 1;
        const bool white = b == 33 || b == 41 || b == 49 || b == 57;
        EXPECT_EQ(bars->ValueColor(i), white ? QColor(Qt::white) : clTeeColor) << "bar " << b;
        EXPECT_DOUBLE_EQ(bars->YValue(i), spectrum[b + 1] / 100.0);
    }
}

}  // namespace

// --- the step and the button through the window, against the simulated unit -------------

namespace {

// Both fixtures use BenchTest unchanged; the two names only group the step tests apart from the
// button tests.
class InterModulationSteps : public BenchTest {};
class InterModulationButton : public BenchTest {};

// The trace expected for each DAC RAM page: a page select followed by two writes.
QStringList Uploads(std::initializer_list<int> pages)
{
    QStringList out;
    for (int p : pages) out << "SetDacRamPage(" + QString::number(p) + ")" << "WriteDacRam" << "WriteDacRam";
    return out;
}

// The blocks of a raw capture that hold anything.
int FilledBlocks(const QByteArray& raw)
{
    int n = 0;
    // Counts whole 1024-byte blocks that are not all zero, and ignores a partial block at the end.
    // A 204800-byte capture holds 200 blocks.
    for (qsizetype at = 0; at + 1024 <= raw.size(); at += 1024)
        n += raw.mid(at, 1024).count('\0') != 1024;
    return n;
}

TEST_F(InterModulationSteps, NominalUnitPassesOnBothAmplifiers)
{
    TForm1& f = Start();
    for (int amp : {1, 2}) {
        double imd = 0;
        // The step takes the amplifier number and writes its reading into imd.
        const StepResult r = f.InterModulationStep(amp, imd);
        EXPECT_TRUE(r.pass) << amp;
        // About -104 from the distortion, with averaged noise of the same order in bin 33:
        // the reading spreads by several dB with the noise.
        EXPECT_GT(imd, -120.0) << amp;
        EXPECT_LT(imd, -94.0) << amp;
        EXPECT_EQ(r.text, ",  2F1-F2 = " + FormatFloat("0.0", imd) + "dB");
        // The reading comes from the form's own AdcData1 levels, with the same bin-to-index offset
        // the analysis uses.
        EXPECT_DOUBLE_EQ(imd, (f.AdcData1[34] - f.AdcData1[42]) / 100.0);
        EXPECT_EQ(f.ui->ProgressBar1->value(), 100);
        // Every accepted sweep is in the raw capture, for the frame's ".raw" on a failure.
        const QByteArray raw = f.RawStream->data();
        EXPECT_EQ(raw.size(), 204800);
        EXPECT_EQ(FilledBlocks(raw), 200);
    }
}

TEST_F(InterModulationSteps, ThirdOrderDistortionAndAMissingPadFailOnlyThisStep)
{
    // Each faulty unit is started in turn, and the only failure recorded must be "5/1". Close()
    // ends the window before the next unit is started.
    for (const char* unit : {"fault-third-order.ini", "fault-no-pad.ini"}) {
        TForm1& f = Start(unit);
        EXPECT_EQ(Failed(RunNoiseToImdSteps(f, 2)), "5/1") << unit;
        Close();
    }
}

TEST_F(InterModulationSteps, Amplifier2SetUp)
{
    TForm1& f = Start();
    SimAccess sim;
    sim.ClearTrace();
    const long long slept = NoWaits::Slept();
    double imd = 0;
    f.InterModulationStep(2, imd);
    // Amplifier 2 switches the relays of channel 2 and swaps the attenuator settings of amplifier
    // 1 (96, 96, 8, 8 here against 7, 7, 96, 96). It uploads DAC pages 4 to 7 instead of 0 to 3,
    // and enables DAC channels 12 instead of 3.
    EXPECT_EQ(CommandNames(sim),
              QStringList({"SetAmp2Power(1)"}) + PowerUpCommands +
                  QStringList({"SetRelaysChan2(7)", "SetAttenuator1(96)", "SetAttenuator2(96)", "SetAttenuator3(8)",
                               "SetAttenuator4(8)", "SetAdcMUX(1)", "SetAdcNormalInputs", "cmdSetAdcChanEnables(1)",
                               "SetAdcDataLength(8)", "SetAdcDelayCount(10)"}) +
                  Uploads({4, 5, 6, 7}) +
                  QStringList({"SetDacChanEnables(12)", "SetDataLength(8)", "SetSweepNum(202)", "SetAdcSweepNum(202)",
                               "SetAdcDataLength(8)", "Go", "Stop", "SetLowPowerMode"}));
    // The waits of one amplifier-2 step add up to 3300 ms.
    EXPECT_EQ(NoWaits::Slept() - slept, 300 + 1000 + 2000);
}

TEST_F(InterModulationSteps, NoAcceptedBlockFails)
{
    // With every block dropping out, none is accepted. The reading is reset to 0 from the 1 it
    // held, all 200 sweeps count as dropouts, and nothing reaches the raw capture.
    TForm1& f = Start(NominalUnitWith(dir, "DropOuts", "1"));
    double imd = 1;
    const StepResult r = f.InterModulationStep(1, imd);
    EXPECT_FALSE(r.pass);
    EXPECT_EQ(imd, 0.0);
    EXPECT_EQ(r.text, ",  2F1-F2 = 0.0dB (no good sweep)");
    EXPECT_EQ(f.DropOutCount, 200);
    EXPECT_EQ(FilledBlocks(f.RawStream->data()), 0);
}

TEST_F(InterModulationButton, DrawsTheProductsAndKeepsTheCaptureAsLatestRaw)
{
    // A latest.raw file is saved only into an existing FailDump/IMD folder, so the folder is made
    // before the click.
    TForm1& f = Start("nominal.ini", {TestAccessCode});  // dump mode off
    ASSERT_TRUE(QDir(dir.path()).mkpath("FailDump/IMD"));
    SimAccess sim;
    sim.ClearTrace();
    const long long slept = NoWaits::Slept();
    Click("IMDbtn");

    ASSERT_EQ(f.BarSeries1->Count(), 204);
    int white = 0;
    for (int i = 0; i < 204; ++i) white += f.BarSeries1->ValueColor(i) == QColor(Qt::white);
    EXPECT_EQ(white, 4);
    for (int b : {33, 41, 49, 57}) EXPECT_EQ(f.BarSeries1->ValueColor(b - 1), QColor(Qt::white)) << b;
    // The status line reads the bars: each product relative to its tone, and the strongest
    // product's own level.
    const auto P = [&f](int bin) { return f.BarSeries1->YValue(bin - 1); };
    const double max = std::max({P(33), P(57), P(82), P(98)});
    const QString expected = "IMD: 2F1-F2 = " + FormatFloat("0.0", P(33) - P(41)) + "dB, 2F2-F1 = " +
                             FormatFloat("0.0", P(57) - P(49)) + "dB, 2F1 = " + FormatFloat("0.0", P(82) - P(41)) +
                             "dB, 2F2 = " + FormatFloat("0.0", P(98) - P(49)) + "dB, Max IMD/THD = " +
                             FormatFloat("0.0", max) + "dB";
    EXPECT_EQ(f.StatusText(), expected);
    EXPECT_LT(P(33) - P(41), -88.0);
    EXPECT_EQ(f.ui->Chart1->Title(), "IMD, ave=200, FFT spectrum");
    EXPECT_EQ(f.LineSeries1->Count() + f.LineSeries3->Count(), 0);
    // The button is enabled again once the measurement ends.
    EXPECT_TRUE(f.ui->IMDbtn->isEnabled());

    const QByteArray latest = ReadFileBytes(AppPath("FailDump/IMD/latest.raw"));
    EXPECT_EQ(latest.size(), 204800);
    EXPECT_EQ(FilledBlocks(latest), 200);
    // The saved file is the capture byte for byte, not a copy rebuilt from the bars.
    EXPECT_EQ(latest, f.RawStream->data());

    EXPECT_EQ(CommandNames(sim),
              QStringList({"SetAmp1Power(1)"}) + PowerUpCommands +
                  QStringList({"SetRelaysChan1(7)", "cmdSetAdcChanEnables(1)", "SetAdcNormalInputs", "SetAttenuator1(7)",
                               "SetAttenuator2(7)", "SetAttenuator3(96)", "SetAttenuator4(96)", "SetAdcMUX(0)",
                               "SetAdcDataLength(8)", "SetAdcDelayCount(10)"}) +
                  Uploads({0, 1, 2, 3}) +
                  QStringList({"SetDacChanEnables(3)", "SetDataLength(8)", "SetSweepNum(202)", "SetAdcSweepNum(202)",
                               "SetAdcDataLength(8)", "Go", "Stop", "SetLowPowerMode"}));
    EXPECT_EQ(NoWaits::Slept() - slept, 300 + 1000 + 800 + 200);
}

TEST_F(InterModulationButton, LatestRawKeepsItsLengthWhenSweepsDropOut)
{
    // dropouts.ini: every 10th block read drops out, 20 of the 200 counted ones.
    TForm1& f = Start("dropouts.ini", {TestAccessCode});
    ASSERT_TRUE(QDir(dir.path()).mkpath("FailDump/IMD"));
    // A 10-byte file stands in the way to show that the save replaces it rather than appending to
    // it or keeping its length.
    WriteAppFile("FailDump/IMD/latest.raw", QByteArray(10, 'x'));
    Click("IMDbtn");
    const QByteArray latest = ReadFileBytes(AppPath("FailDump/IMD/latest.raw"));
    EXPECT_EQ(latest.size(), 204800);
    // The 180 accepted blocks fill the front of the file and the last 20 blocks stay zero, yet the
    // file keeps the full 200-block length.
    EXPECT_EQ(FilledBlocks(latest), 180);
    EXPECT_EQ(FilledBlocks(latest.left(180 * 1024)), 180);
    EXPECT_EQ(f.DropOutCount, 20);
    EXPECT_EQ(f.ui->Chart1->Title(), "IMD, ave=200, FFT spectrum");
}

// A capture into which no usable block went holds no sweep: no "latest.raw" of zeros is written,
// and the file the last capture with a sweep left stays as it was.
TEST_F(InterModulationButton, ACaptureOfNoUsableBlockLeavesLatestRawAsItWas)
{
    // Each fault leaves the capture with no usable block. The first click must not create
    // latest.raw, and the second must leave a file that was already there untouched.
    for (const char* fault : {"DropOuts=1", "NoAck=Go", "ShortReads=1"}) {
        SCOPED_TRACE(fault);
        Start(NominalUnitWith(dir, QStringList{fault}), {TestAccessCode});
        ASSERT_TRUE(QDir(dir.path()).mkpath("FailDump/IMD"));
        Click("IMDbtn");
        EXPECT_FALSE(QFileInfo::exists(AppPath("FailDump/IMD/latest.raw")));
        WriteAppFile("FailDump/IMD/latest.raw", QByteArray(10, 'x'));
        Click("IMDbtn");
        EXPECT_EQ(ReadFileBytes(AppPath("FailDump/IMD/latest.raw")), QByteArray(10, 'x'));
        // Closing the window, removing FailDump and clearing the dialog log let the next fault
        // start from an empty state.
        Close();
        QDir(AppPath("FailDump")).removeRecursively();
        dialogsScript.Log.clear();
    }
}

TEST_F(InterModulationButton, WithoutTheFolderNothingIsSaved)
{
    TForm1& f = Start("nominal.ini", {TestAccessCode});
    // The chart is drawn even when there is no folder to save into, and the folder is not created.
    Click("IMDbtn");
    EXPECT_EQ(f.BarSeries1->Count(), 204);
    EXPECT_FALSE(QFileInfo::exists(AppPath("FailDump")));
}

}  // namespace
