// The test helpers of the main window: waveform builders, block decoding, the button-test
// frame, spectrum plots and the log block of the system checks.
#include "BenchFixture.h"
#include "Exceptions.h"
#include "Formatting.h"
#include "Sleep.h"
#include "SimAccess.h"
#include "ui_main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>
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
    QString statusBeforeClose = "?", statusAfterClose;
    QTimer::singleShot(0, &f, [&] {
        statusBeforeClose = f.StatusText();
        // A message served while the test runs (the loop timer falling due, the user closing
        // the window) finds the test running, and the window stays open, saying why.
        runningWhileProcessing = f.TestRunning();
        f.close();
        openAfterClose = f.isVisible();
        statusAfterClose = f.StatusText();
    });
    auto frame = std::make_unique<ButtonTestFrame>(f, f.ui->FFTchart, "Gain test");
    EXPECT_TRUE(runningWhileProcessing);
    EXPECT_TRUE(openAfterClose);
    EXPECT_EQ(statusBeforeClose, "");  // the frame cleared the status
    EXPECT_EQ(statusAfterClose, "A test is running: close when it has ended.");
    EXPECT_TRUE(f.TestRunning());
    EXPECT_EQ(f.Series1->Count(), 0);
    EXPECT_EQ(f.IMDbar->Count(), 0);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(f.ui->FunctionalTestBtn), static_cast<QAbstractButton*>(f.ui->PrintBtn)})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();

    frame.reset();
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

TEST_F(BenchTest, EveryButtonTestThatRaisesLeavesTheWindowUsableAndClosable)
{
    TForm1& f = Start("nominal.ini", {TestAccessCode});
    f.show();
    // Each button test waits for the unit to settle; here that wait fails.
    SetSleepHook([](unsigned) { throw EInOutError("Cannot write file"); });
    const char* buttons[] = {"GainCheckBtn", "AttenuatorBtn", "FrequencyBtn", "THDbtn",      "IMDbtn",
                             "ADCnoiseBtn",  "AmpNoiseBtn",   "StimulusOutputBtn", "CrosstalkBtn",
                             "GlitchBtn",    "AdcNoiseDistBtn"};
    for (const char* name : buttons) {
        SCOPED_TRACE(name);
        auto* b = f.findChild<QAbstractButton*>(name);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled());
        EXPECT_THROW(b->click(), EInOutError);
        EXPECT_FALSE(f.TestRunning());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(f.ui->FunctionalTestBtn->isEnabled());
    }
    SetSleepHook([](unsigned) {});
    f.close();
    EXPECT_FALSE(f.isVisible());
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

// The block names the amplifier the check measured, whatever the radio buttons show by then.
TEST_F(BenchTest, CheckLogBlockNamesTheAmplifierMeasured)
{
    const QDateTime at(QDate(2024, 3, 5), QTime(14, 7, 9));
    SetClockHook([at] { return at; });
    TForm1& f = Start();
    const int before = LogLines().size();

    ASSERT_TRUE(f.Amp1Selected);
    f.AppendCheckLog("Gain Check", 2, "Pass  HiGain = 0.00dB");
    f.AppendCheckLog("Stimulus output");

    const QStringList added = LogLines().mid(before);
    const QString stamp = DateTimeToStr(at);
    EXPECT_EQ(added, (QStringList{"", "Gain Check  @ " + stamp, "Amplifier 2", "Pass  HiGain = 0.00dB",
                                  "----------------", "", "Stimulus output  @ " + stamp, "----------------"}));
}

// --- device steps, seen in what the simulated unit received ------------------------------

namespace {
using Packets = std::vector<std::vector<uint8_t>>;

// The packets as text ("23", "13 1", ...); a DAC data packet shows as "7 data".
QStringList Text(const Packets& packets)
{
    QStringList out;
    for (const auto& p : packets) {
        if (!p.empty() && p[0] == 7) { out << "7 data"; continue; }
        QStringList bytes;
        for (uint8_t b : p) bytes << QString::number(b);
        out << bytes.join(' ');
    }
    return out;
}

// A unit whose channel-1 sample of frame f (counted from Go) is 1 + f mod 32000, channel 2 its
// negative, with block faults.
QString PatternUnit(int dropOuts, int shortReads)
{
    return QString("[Unit]\nTestPattern=1\n[Faults]\nDropOuts=%1\nShortReads=%2\n").arg(dropOuts).arg(shortReads);
}
}  // namespace

class DeviceHelpersTest : public BenchTest {
protected:
    SimAccess sim;

    TForm1& StartUnit(const QString& iniText)
    {
        const QString unit = WriteUnit(dir, iniText);
        TForm1& f = Start(unit);
        EXPECT_TRUE(f.DevicePresent);
        return f;
    }
    template <typename F>
    Packets Sent(F&& step)
    {
        sim.ClearTrace();
        step();
        return sim.Packets();
    }
    // ADC stream set-up: `sweeps` sweeps of `length` frames on the channels of `mask`.
    void Sweeps(TForm1& f, int length, int sweeps, uint8_t mask)
    {
        f.USB->SetAdcActive(true);
        f.USB->cmdSetAdcChanEnables(mask);
        f.USB->SetAdcDataLength(length);
        f.USB->SetAdcSweepNum(sweeps);
    }
    // The progress bar's values while `step` runs.
    template <typename F>
    std::vector<int> Progress(TForm1& f, F&& step)
    {
        std::vector<int> values;
        auto c = QObject::connect(f.ui->ProgressBar1, &QProgressBar::valueChanged, [&](int v) { values.push_back(v); });
        step();
        QObject::disconnect(c);
        return values;
    }
};

TEST_F(DeviceHelpersTest, ConverterSetUpOrderAndTheHighPassSetting)
{
    for (const bool hpf : {true, false}) {
        TForm1& f = StartUnit("[Unit]\n");
        f.HPF = hpf;
        const long long sleptBefore = NoWaits::Slept();
        QStringList expected = {"23", "13 1", "14 1", "15 1", "29 0"};
        if (hpf) expected << "29 1";  // the filter off again only when the setting asks
        expected << "19 0" << "28 20";

        EXPECT_EQ(Text(Sent([&] { f.PowerUpAdcDac(); })), expected) << "HPF " << hpf;
        EXPECT_EQ(NoWaits::Slept() - sleptBefore, 1000);
        SimState s;
        ASSERT_TRUE(sim.State(s));
        EXPECT_EQ(s.hpfOn, !hpf);
        Close();
    }
}

TEST_F(DeviceHelpersTest, AmplifierMappingAndLowPower)
{
    TForm1& f = StartUnit("[Unit]\n");
    const struct {
        int amp;
        QStringList packets;
    } cases[] = {{1, {"5 1", "3 7", "19 0", "9 30", "10 40"}}, {2, {"6 1", "4 7", "19 1", "11 30", "12 40"}}};
    for (const auto& c : cases) {
        EXPECT_EQ(Text(Sent([&] {
                      f.PowerOnAmp(c.amp);
                      f.SetRelays(c.amp, 7);
                      f.SelectAdcMux(c.amp);
                      f.SetAttenuatorA(c.amp, 30);
                      f.SetAttenuatorB(c.amp, 40);
                  })),
                  c.packets)
            << "amplifier " << c.amp;
    }
    EXPECT_EQ(Text(Sent([&] { f.LowPower(); })), QStringList{"22"});

    // The four stimulus attenuators of a step (commands 9 to 12 are attenuators 1 to 4): the
    // amplifier's channels A and B, the other amplifier's two silent (96, or the step's own
    // value), by number or channel A first; an empty value is not sent.
    using Order = TForm1::AttenuatorOrder;
    const struct {
        int amp;
        std::optional<uint8_t> a, b, others;
        Order order;
        QStringList packets;
    } sets[] = {
        {1, 30, 40, 96, Order::ByNumber, {"9 30", "10 40", "11 96", "12 96"}},
        {2, 30, 40, 96, Order::ByNumber, {"9 96", "10 96", "11 30", "12 40"}},
        {1, 27, 95, 95, Order::ByNumber, {"9 27", "10 95", "11 95", "12 95"}},
        {1, std::nullopt, 96, 96, Order::ByNumber, {"10 96", "11 96", "12 96"}},
        {2, std::nullopt, 96, 96, Order::ByNumber, {"9 96", "10 96", "12 96"}},
        {1, 32, 96, 96, Order::ChannelAFirst, {"9 32", "10 96", "11 96", "12 96"}},
        {2, 32, 96, 96, Order::ChannelAFirst, {"11 32", "9 96", "10 96", "12 96"}},
    };
    for (const auto& c : sets)
        EXPECT_EQ(Text(Sent([&] { f.SetAttenuators(c.amp, c.a, c.b, c.others, c.order); })), c.packets)
            << "amplifier " << c.amp << ", " << c.packets.join(' ').toStdString();
    EXPECT_EQ(Text(Sent([&] { f.SetAttenuators(2, 7, 8); })), QStringList({"9 96", "10 96", "11 7", "12 8"}));
}

TEST_F(DeviceHelpersTest, WaveUploadFillsThePagePairOfEachChannel)
{
    const struct {
        int amp;
        bool channelB;
        int repeats;
        uint8_t page;
    } cases[] = {{1, false, 1, 0}, {1, true, 4, 2}, {2, false, 4, 4}, {2, true, 1, 6}};
    for (const auto& c : cases) {
        TForm1& f = StartUnit("[Unit]\n");
        f.MakeSineWave(f.DacWave, 20);
        f.DacWave[1] = -2;  // high byte FF, low byte FE
        const uint8_t page = c.channelB ? TForm1::PageB(c.amp) : TForm1::PageA(c.amp);
        ASSERT_EQ(page, c.page);

        QStringList expected = {QString("8 %1").arg(page)};
        for (int w = 0; w < 2 * c.repeats; ++w) expected << "7 data";
        expected << QString("8 %1").arg(page + 1);
        for (int w = 0; w < 2 * c.repeats; ++w) expected << "7 data";
        const std::string what = "amplifier " + std::to_string(c.amp) + (c.channelB ? " B" : " A") + " x" +
                                 std::to_string(c.repeats);
        EXPECT_EQ(Text(Sent([&] { f.UploadDacWave(page, c.repeats); })), expected) << what;

        // The unit holds the wave in the channel's DAC memory, repeated to fill the length.
        SimState s;
        ASSERT_TRUE(sim.State(s));
        const int channel = page / 2;
        for (int n = 0; n < 512 * c.repeats; ++n)
            ASSERT_EQ(s.DacSample(channel, n), f.DacWave[n % 512 + 1]) << what << " sample " << n;
        if (c.repeats == 1) {
            EXPECT_EQ(s.DacSample(channel, 512), 0) << what;  // nothing beyond one wave
        }
        Close();
    }
}

TEST_F(DeviceHelpersTest, CaptureAveragesAcceptedBlocksOnlyAndShowsProgress)
{
    // Reads counted from the open: 2 discarded, then 10 counted (reads 3..12). Reads 5 and 10
    // are drop-outs (counted reads 3 and 8), read 7 is short (counted read 5): 7 blocks remain.
    TForm1& f = StartUnit(PatternUnit(5, 7));
    Sweeps(f, 512, 12, 1);
    const CaptureParams p{.blockBytes = 1024, .discarded = 2, .counted = 10, .waitBeforeRead = true,
                          .progressFactor = 10.0};
    const std::vector<int> accepted = {1, 2, 4, 6, 7, 9, 10};
    const auto expectedMean = [&](int n) {
        double sum = 0;  // counted read i holds frames (i + 1)·512 .. : channel 1 is frame + 1
        for (int i : accepted) sum += (i + 1) * 512 + n;
        return sum / double(accepted.size());
    };

    // Rounded into AdcData1.
    f.AdcData1.Fill(-7);
    const long long slept = NoWaits::Slept();
    int count = 0;
    std::vector<int> progress;
    const Packets sent = Sent([&] { progress = Progress(f, [&] { count = f.AveragedCapture(p); }); });
    EXPECT_EQ(count, 7);
    EXPECT_EQ(f.GoodCount, 7);
    EXPECT_EQ(f.DropOutCount, 3);
    EXPECT_EQ(progress, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_EQ(NoWaits::Slept() - slept, 10);
    EXPECT_EQ(Text(sent), (QStringList{"20", "21"}));
    for (int n = 1; n <= 512; ++n) ASSERT_EQ(f.AdcData1[n], int(std::nearbyint(expectedMean(n)))) << n;
    EXPECT_EQ(f.AdcData1[513], -7);

    // As doubles, on a fresh session of the same unit.
    Close();
    TForm1& g = StartUnit(PatternUnit(5, 7));
    Sweeps(g, 512, 12, 1);
    TDoubleArray average;
    EXPECT_EQ(g.AveragedCapture(p, &average), 7);
    for (int n = 1; n <= 512; ++n) ASSERT_DOUBLE_EQ(average[n], expectedMean(n)) << n;
}

TEST_F(DeviceHelpersTest, CaptureWithoutAcceptedBlocksAveragesToZero)
{
    const struct {
        const char* what;
        int dropOuts, shortReads;
    } cases[] = {{"every block a drop-out", 1, 0}, {"every block short", 0, 1}};
    for (const auto& c : cases) {
        TForm1& f = StartUnit(PatternUnit(c.dropOuts, c.shortReads));
        Sweeps(f, 512, 7, 1);
        f.AdcData1.Fill(123);
        TDoubleArray average;
        average.Fill(5.0);
        const CaptureParams p{.blockBytes = 1024, .discarded = 2, .counted = 5, .progressFactor = 20.0};
        EXPECT_EQ(f.AveragedCapture(p), 0) << c.what;
        EXPECT_EQ(f.DropOutCount, 5) << c.what;
        EXPECT_EQ(f.GoodCount, 0) << c.what;
        EXPECT_EQ(f.ui->ProgressBar1->value(), 100) << c.what;
        for (int n = 1; n <= 512; ++n) ASSERT_EQ(f.AdcData1[n], 0) << c.what << " " << n;

        Sweeps(f, 512, 7, 1);
        EXPECT_EQ(f.AveragedCapture(p, &average), 0) << c.what;
        EXPECT_EQ(f.DropOutCount, 10) << c.what;
        for (int n = 1; n <= 512; ++n) ASSERT_EQ(average[n], 0.0) << c.what << " " << n;
        Close();
    }
}

TEST_F(DeviceHelpersTest, CaptureOfTwoChannelFramesPassesAndOneSweepPerGo)
{
    TForm1& f = StartUnit(PatternUnit(0, 0));

    // Both channels decoded (the functional test's ADC noise floor).
    Sweeps(f, 512, 4, 3);
    EXPECT_EQ(f.AveragedCapture({.blockBytes = 2048, .bothChannels = true, .discarded = 2, .counted = 2}), 2);
    for (int n = 1; n <= 512; ++n) {
        ASSERT_EQ(f.AdcData1[n], 2 * 512 + n + 256) << n;  // mean of frames 1024.. and 1536..
        ASSERT_EQ(f.AdcData2[n], -(3 * 512 + n)) << n;       // the last block as decoded
    }

    // Two passes into one sum; the read number counts on over both (the crosstalk test).
    Sweeps(f, 512, 5, 1);
    std::vector<int> progress;
    Packets sent = Sent([&] {
        progress = Progress(f, [&] {
            TDoubleArray average;
            EXPECT_EQ(f.AveragedCapture({.discarded = 2, .counted = 3, .progressFactor = 1.0, .passes = 2}, &average), 6);
            EXPECT_DOUBLE_EQ(average[1], 3 * 512 + 1);  // reads 3..5 of each pass: mean frame 1536
        });
    });
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Text(sent), (QStringList{"20", "21", "20", "21"}));

    // One sweep of 640 frames per Go: 128 frames discarded in a 512-byte read, then 512 frames
    // of which channel 1 is taken (the "Amp Noise" button).
    Sweeps(f, 640, 1, 3);
    f.AdcData2.Fill(9);
    const long long slept = NoWaits::Slept();
    TDoubleArray average;
    sent = Sent([&] {
        EXPECT_EQ(f.AveragedCapture({.blockBytes = 2048, .discarded = 1, .counted = 3, .waitBeforeRead = true,
                                     .progressFactor = 2.0, .goPerRead = true, .discardedBytes = 512,
                                     .twoChannelFrames = true},
                                    &average),
                  3);
    });
    EXPECT_EQ(Text(sent), (QStringList{"20", "21", "20", "21", "20", "21"}));
    EXPECT_EQ(NoWaits::Slept() - slept, 3);
    for (int n = 1; n <= 512; ++n) ASSERT_DOUBLE_EQ(average[n], 128 + n) << n;
    EXPECT_EQ(f.AdcData2[1], 9);
}

// A Go whose acknowledgement failed: a wrong byte leaves the stream in step and every block is
// averaged as after a right one; a missing one lets the stream's first byte take its place, and
// none of that Go's blocks is averaged (each counts as a drop-out). Streamed and one Go a read.
TEST_F(DeviceHelpersTest, CaptureOfAGoWhoseAcknowledgementFailed)
{
    const struct {
        const char* fault;
        bool inStep;
    } units[] = {{"BadAck=Go", true}, {"NoAck=Go", false}};
    for (const auto& u : units) {
        SCOPED_TRACE(u.fault);
        TForm1& f = StartUnit(QString("[Unit]\nTestPattern=1\n[Faults]\n") + u.fault + "\n");
        TDoubleArray average;
        Sweeps(f, 512, 4, 1);
        EXPECT_EQ(f.AveragedCapture({.discarded = 2, .counted = 2}, &average), u.inStep ? 2 : 0);
        EXPECT_EQ(f.DropOutCount, u.inStep ? 0 : 2);
        EXPECT_DOUBLE_EQ(average[1], u.inStep ? 2 * 512 + 256 + 1 : 0.0);  // frames 1024.. and 1536..

        Sweeps(f, 640, 1, 3);
        EXPECT_EQ(f.AveragedCapture({.blockBytes = 2048, .discarded = 1, .counted = 3, .goPerRead = true,
                                     .discardedBytes = 512, .twoChannelFrames = true},
                                    &average),
                  u.inStep ? 3 : 0);
        EXPECT_EQ(f.DropOutCount, u.inStep ? 0 : 5);
        EXPECT_DOUBLE_EQ(average[512], u.inStep ? 128 + 512 : 0.0);
        // One box a Go (the stream's first byte is no acknowledgement either); without an
        // acknowledgement, also the stream's one byte short at its end.
        const QStringList boxes = dialogsScript.Messages();
        EXPECT_EQ(boxes.count("Incorrect ACK data returned. (Go)"), 4);
        EXPECT_EQ(boxes.size(), u.inStep ? 4 : 8) << boxes.join("|").toStdString();
        Close();
        dialogsScript.Log.clear();
    }
}

// --- through the analogue path of the nominal unit ---------------------------------------

namespace {
// A 20-cycle tone on stimulus A of an amplifier, attenuator 30, captured on channel 1 as a
// button test sets it up.
void PlayToneAndSweep(TForm1& f, int amp, int counted)
{
    f.PowerOnAmp(amp);
    f.PowerUpAdcDac();
    f.SelectAdcMux(amp);
    f.SetRelays(amp, 1);
    f.USB->cmdSetAdcChanEnables(1);
    f.SetAttenuators(amp, 30, TForm1::SilentAttenuation);
    f.MakeSineWave(f.DacWave, 20);
    f.UploadDacWave(TForm1::PageA(amp));
    f.USB->SetDacChanEnables(TForm1::MaskA(amp));
    f.USB->SetDataLength(512);
    f.USB->SetSweepNum(2 + counted);
    f.USB->SetAdcDataLength(512);
    f.USB->SetAdcSweepNum(2 + counted);
}
}  // namespace

TEST_F(DeviceHelpersTest, ToneLandsOnItsBinAtTheCalibratedLevel)
{
    // DAC full scale, +25.097 dB of gain at bin 20, 30 attenuator steps of 1.001 dB; an
    // on-bin tone of peak A reads 6·log2(A) − 90 at gain adjustment −73.
    const double expected = 6.0 * std::log2(32767.0) - 90.0 + 25.097 - 30 * 1.001;
    for (const int amp : {1, 2}) {
        TForm1& f = StartUnit("[Unit]\nSeed=3\n");
        PlayToneAndSweep(f, amp, 50);
        TDoubleArray average;
        const bool doubleForm = amp == 2;
        EXPECT_EQ(f.AveragedCapture({.counted = 50, .progressFactor = 2.0}, doubleForm ? &average : nullptr), 50);
        f.LowPower();

        std::vector<double> level(257);
        if (doubleForm) {
            f.RealFFT1.DataType = tDataType::tReal;
            f.RealFFT1.Execute(average, average);
            for (int k = 0; k <= 256; ++k) level[size_t(k)] = average[k + 1] / 100.0;
        } else {
            f.RealFFT1.Execute(f.AdcData1, f.AdcData1);
            for (int k = 0; k <= 256; ++k) level[size_t(k)] = f.AdcData1[k + 1] / 100.0;
        }
        const auto peak = std::max_element(level.begin() + 1, level.end());
        EXPECT_EQ(peak - level.begin(), 20) << "amplifier " << amp;
        EXPECT_NEAR(level[20], expected, 0.05) << "amplifier " << amp;
        EXPECT_LT(std::max(level[19], level[21]), expected - 60.0) << "amplifier " << amp;
        Close();
    }
}

TEST_F(DeviceHelpersTest, RoundedAverageTakesHalvesToTheEvenNeighbour)
{
    // The same unit twice from its open (the noise repeats): once averaged as doubles, once
    // rounded. Two blocks make half-way averages wherever their sum is odd.
    TDoubleArray exact;
    {
        TForm1& f = StartUnit("[Unit]\nSeed=5\n");
        PlayToneAndSweep(f, 1, 2);
        ASSERT_EQ(f.AveragedCapture({.counted = 2}, &exact), 2);
        Close();
    }
    TForm1& f = StartUnit("[Unit]\nSeed=5\n");
    PlayToneAndSweep(f, 1, 2);
    ASSERT_EQ(f.AveragedCapture({.counted = 2}), 2);
    int halves = 0;
    for (int n = 1; n <= 512; ++n) {
        halves += exact[n] - std::floor(exact[n]) == 0.5;
        ASSERT_EQ(f.AdcData1[n], std::nearbyint(exact[n])) << n << ": " << exact[n];
    }
    EXPECT_GT(halves, 100);
}
