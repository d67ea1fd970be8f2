// The test helpers of the main window: waveform builders, block decoding, the button-test
// frame, spectrum plots and the log block of the system checks.
#include "BenchFixture.h"
#include "Formatting.h"
#include "Sleep.h"
#include "ui_main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>
#include <cmath>
#include <numbers>

namespace {
// The sine table as the bench defines it, worked out here on its own.
int16_t SineEntry(int i) { return int16_t(std::nearbyint(32767.0 * std::sin(2.0 * std::numbers::pi * i / 512.0))); }

// The chirp's table indices with a rounding of choice.
std::vector<int> SweepIndices(int startHz, int endHz, double (*round)(double))
{
    const double b1 = round(startHz / 48.8), b2 = round(endHz / 48.8);
    const double inc = (b2 - b1) / 512.0;
    double step = b1, phase = b1;
    std::vector<int> out;
    for (int n = 1; n <= 512; ++n) {
        out.push_back(int(round(phase)));
        step += inc;
        phase += step;
        if (phase > 512.4999) phase -= 512.0;
        if (phase < 0.4999) phase += 512.0;
    }
    return out;
}
double TiesToEven(double x) { return std::nearbyint(x); }
double TiesAway(double x) { return std::round(x); }
}  // namespace

// --- waveform builders -------------------------------------------------------------------

TEST_F(BenchTest, SineWaveHoldsWholeCyclesFromTheTable)
{
    TForm1& f = Start();
    f.DacWave.Fill(1234);
    f.MakeSineWave(f.DacWave, 20);
    for (int n = 1; n <= 512; ++n) ASSERT_EQ(f.DacWave[n], SineEntry((20 * n - 1) % 512 + 1)) << n;
    EXPECT_EQ(f.DacWave[513], 1234);  // only the first 512 samples are written

    f.MakeSineWave(f.DacWave, 512);
    for (int n = 1; n <= 512; ++n) ASSERT_EQ(f.DacWave[n], 0) << n;
}

TEST_F(BenchTest, SweepWaveIsTheChirpWithTiesToEven)
{
    TForm1& f = Start();
    const std::vector<int> expected = SweepIndices(200, 9000, TiesToEven);
    // The chirp passes halfway phases where rounding away from zero would read other entries.
    ASSERT_NE(expected, SweepIndices(200, 9000, TiesAway));
    ASSERT_EQ(expected.front(), 4);

    f.MakeSweepWave(f.DacWave, 200, 9000);
    for (int n = 1; n <= 512; ++n) ASSERT_EQ(f.DacWave[n], SineEntry(expected[size_t(n - 1)])) << n;
}

// --- block decoding ----------------------------------------------------------------------

TEST_F(BenchTest, BlocksDecodeHighByteFirstPerChannel)
{
    TForm1& f = Start();
    const uint8_t frames[] = {0x12, 0x34, 0xFF, 0xFE, 0x80, 0x00, 0x7F, 0xFF};
    f.AdcData2.Fill(99);

    f.DecodeBlock(frames, 8, false);  // one channel: four samples
    EXPECT_EQ(f.AdcData1[1], 0x1234);
    EXPECT_EQ(f.AdcData1[2], -2);
    EXPECT_EQ(f.AdcData1[3], -32768);
    EXPECT_EQ(f.AdcData1[4], 32767);

    f.AdcData1.Fill(0);
    f.DecodeBlock(frames, 8, true);  // two channels: two frames
    EXPECT_EQ(f.AdcData1[1], 0x1234);
    EXPECT_EQ(f.AdcData2[1], -2);
    EXPECT_EQ(f.AdcData1[2], -32768);
    EXPECT_EQ(f.AdcData2[2], 32767);
    EXPECT_EQ(f.AdcData1[3], 0);

    f.AdcData2.Fill(99);
    f.DecodeBlock(frames, 8, false, true);  // channel 1 of two-channel frames
    EXPECT_EQ(f.AdcData1[1], 0x1234);
    EXPECT_EQ(f.AdcData1[2], -32768);
    EXPECT_EQ(f.AdcData2[1], 99);
}

// --- button-test frame -------------------------------------------------------------------

TEST_F(BenchTest, FrameMarksTheTestAndEndsWithEveryButtonEnabled)
{
    TForm1& f = Start();
    f.show();
    f.SetStatusText("old result");
    f.Series1->AddXY(1, 1);
    f.IMDbar->AddXY(1, 1);

    bool runningWhileProcessing = false;
    bool openAfterClose = false;
    QTimer::singleShot(0, &f, [&] {
        // A message served while the test runs (the loop timer falling due, the user closing
        // the window) finds the test running, and the window stays open.
        runningWhileProcessing = f.TestRunning();
        f.close();
        openAfterClose = f.isVisible();
    });
    f.BeginButtonTest(f.ui->FFTchart, "Gain test");
    EXPECT_TRUE(runningWhileProcessing);
    EXPECT_TRUE(openAfterClose);
    EXPECT_TRUE(f.TestRunning());
    EXPECT_EQ(f.StatusText(), "");
    EXPECT_EQ(f.Series1->Count(), 0);
    EXPECT_EQ(f.IMDbar->Count(), 0);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(f.ui->FunctionalTestBtn), static_cast<QAbstractButton*>(f.ui->PrintBtn)})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();

    f.EndButtonTest();
    EXPECT_FALSE(f.TestRunning());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    for (QAbstractButton* b : f.findChildren<QAbstractButton*>()) {
        if (!qobject_cast<QRadioButton*>(b) && !qobject_cast<QTabBar*>(b->parent())) {
            EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        }
    }
    EXPECT_TRUE(f.ui->CancelBtn->isEnabled());  // hidden, and enabled all the same

    f.close();
    EXPECT_FALSE(f.isVisible());  // the window closes once the test has ended
}

TEST_F(BenchTest, GainCheckFrameClearsOnlyItsTwoSeries)
{
    TForm1& f = Start();
    for (TChartSeries* s : {static_cast<TChartSeries*>(f.SignalSpec), static_cast<TChartSeries*>(f.Series1),
                            static_cast<TChartSeries*>(f.IMDbar)})
        s->AddXY(1, 1);
    {
        ButtonTestFrame frame(f, f.ui->FFTchart, "Gain test", false);
        EXPECT_EQ(f.SignalSpec->Count(), 0);
        EXPECT_EQ(f.Series1->Count(), 0);
        EXPECT_EQ(f.IMDbar->Count(), 1);
    }
    EXPECT_FALSE(f.TestRunning());
}

TEST_F(BenchTest, TestThatRaisesStillEndsItsFrame)
{
    TForm1& f = Start();
    try {
        ButtonTestFrame frame(f, f.ui->Chart1, "");
        throw ERangeError();
    } catch (const ERangeError&) {
    }
    EXPECT_FALSE(f.TestRunning());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(f.ui->THDbtn->isEnabled());
}

// --- spectrum plots and the log block ----------------------------------------------------

TEST_F(BenchTest, SpectrumPlotHas204PointsUpTo10kHz)
{
    TForm1& f = Start();
    TSmallIntArray levels;
    for (int k = 1; k <= 2048; ++k) levels[k] = int16_t(-100 * k);
    f.PlotSpectrum(f.Series1, levels);
    ASSERT_EQ(f.Series1->Count(), 204);
    EXPECT_DOUBLE_EQ(f.Series1->XValue(0), 1 / 20.4);
    EXPECT_DOUBLE_EQ(f.Series1->YValue(0), -2.0);  // bin 1 is element 2
    EXPECT_DOUBLE_EQ(f.Series1->XValue(203), 10.0);
    EXPECT_DOUBLE_EQ(f.Series1->YValue(203), -205.0);
    EXPECT_EQ(f.Series1->ValueColor(0), clTeeColor);

    TDoubleArray d;
    for (int k = 1; k <= 2048; ++k) d[k] = -12.5 * k;
    f.PlotSpectrum(f.LineSeries1, d, 6.0);
    ASSERT_EQ(f.LineSeries1->Count(), 204);
    EXPECT_DOUBLE_EQ(f.LineSeries1->YValue(19), -12.5 * 21 / 100.0 + 6.0);
}

TEST_F(BenchTest, CheckLogBlockFollowsTheAmplifierChoice)
{
    const QDateTime at(QDate(2024, 3, 5), QTime(14, 7, 9));
    SetClockHook([at] { return at; });
    TForm1& f = Start();
    const int before = LogLines().size();

    f.Amp1Selected = false;
    f.AppendCheckLog("Gain Check", "Pass  HiGain = 0.00dB");
    f.AppendCheckLog("Stimulus output", "", false);

    const QStringList added = LogLines().mid(before);
    const QString stamp = DateTimeToStr(at);
    EXPECT_EQ(added, (QStringList{"", "Gain Check  @ " + stamp, "Amplifier 2", "Pass  HiGain = 0.00dB",
                                  "----------------", "", "Stimulus output  @ " + stamp, "----------------"}));
}
