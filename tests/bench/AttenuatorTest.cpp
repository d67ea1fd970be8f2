// The attenuator measurement: its pass rule and fit, the functional-test step and the
// "Attenuator test" button against the simulated unit, and the step's fail dumps.
#include "Attenuator.h"
#include "BenchFixture.h"
#include "Formatting.h"
#include "SimAccess.h"
#include "Sleep.h"
#include "ui_main.h"

#include <QDir>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

using Packet = std::vector<uint8_t>;

constexpr uint8_t CmdPage = 8, CmdSweepNum = 17, CmdGo = 20, CmdLowPower = 22, CmdAdcSweepNum = 27;
uint8_t AttenuatorCode(int n) { return uint8_t(8 + n); }  // SetAttenuator1..4: 9..12

// The fault units of the simulated unit, with the one step each makes fail.
const char* const FaultUnits[] = {"fault-adc-noise.ini",   "fault-amp1-noise.ini", "fault-amp2-noise.ini",
                                  "fault-second-order.ini", "fault-third-order.ini", "fault-no-pad.ini",
                                  "fault-atten-bit.ini",   "fault-atten-step.ini", "fault-hi-gain.ini",
                                  "fault-lo-gain.ini",     "fault-low-pass.ini"};

// Indices of the packets with the given command code.
std::vector<size_t> IndicesOf(const std::vector<Packet>& packets, uint8_t code)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < packets.size(); ++i)
        if (!packets[i].empty() && packets[i][0] == code) out.push_back(i);
    return out;
}

// The value of the last packet with this code before index `before`, or -1.
int LastValueBefore(const std::vector<Packet>& packets, uint8_t code, size_t before)
{
    for (size_t i = before; i-- > 0;)
        if (packets[i].size() >= 2 && packets[i][0] == code) return packets[i][1];
    return -1;
}

// The attenuator under test (1 or 3) and the silent ones of an amplifier.
int SweptAttenuator(int amp) { return amp == 1 ? 1 : 3; }
std::vector<int> SilentAttenuators(int amp) { return amp == 1 ? std::vector{2, 3, 4} : std::vector{1, 2, 4}; }

// Checks the sweep in a trace: the swept attenuator steps 0..89 with a Go after each setting,
// the tone is reloaded at steps 10 and 30 before the setting of that step, and each capture
// asks for 12 sweeps, 42 from step 70. The button silences the swept attenuator too before
// it starts (silencedFirst).
void ExpectSweep(const std::vector<Packet>& packets, int amp, bool silencedFirst = false)
{
    std::vector<size_t> swept = IndicesOf(packets, AttenuatorCode(SweptAttenuator(amp)));
    if (silencedFirst) {
        ASSERT_FALSE(swept.empty());
        EXPECT_EQ(packets[swept[0]][1], 96);
        swept.erase(swept.begin());
    }
    const std::vector<size_t> gos = IndicesOf(packets, CmdGo);
    ASSERT_EQ(swept.size(), 90u);
    ASSERT_EQ(gos.size(), 90u);
    const std::vector<size_t> pages = IndicesOf(packets, CmdPage);
    ASSERT_EQ(pages.size(), 6u) << "three uploads of the tone, two pages each";
    const uint8_t pageA = amp == 1 ? 0 : 4;
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(packets[pages[k]][1], pageA + k % 2);
    EXPECT_LT(pages[1], swept[0]);
    EXPECT_GT(pages[2], swept[8]);
    EXPECT_LT(pages[3], swept[9]);
    EXPECT_GT(pages[4], swept[28]);
    EXPECT_LT(pages[5], swept[29]);
    for (int s = 1; s <= 90; ++s) {
        const size_t i = size_t(s - 1);
        EXPECT_EQ(packets[swept[i]][1], s - 1) << "step " << s;
        EXPECT_LT(swept[i], gos[i]);
        if (i > 0) {
            EXPECT_GT(swept[i], gos[i - 1]);
        }
        const int sweeps = s < 70 ? 12 : 42;
        EXPECT_EQ(LastValueBefore(packets, CmdSweepNum, gos[i]), sweeps) << "step " << s;
        EXPECT_EQ(LastValueBefore(packets, CmdAdcSweepNum, gos[i]), sweeps) << "step " << s;
    }
    // Only the measured amplifier is powered.
    const Packet amp1On{5, 1}, amp2On{6, 1};
    EXPECT_EQ(std::count(packets.begin(), packets.end(), amp == 1 ? amp1On : amp2On), 1);
    EXPECT_EQ(std::count(packets.begin(), packets.end(), amp == 1 ? amp2On : amp1On), 0);
    EXPECT_EQ(packets.back(), Packet{CmdLowPower});
}

// The smallest double whose distance from 1.0025 the pass rule counts as 0.0045 or more.
double FirstSlopeOutside(double direction)
{
    double s = 1.0025 + direction * 0.0045;
    while (std::abs(s - 1.0025) < 0.0045) s = std::nextafter(s, direction * 2);
    while (!(std::abs(std::nextafter(s, 1.0025) - 1.0025) < 0.0045)) s = std::nextafter(s, 1.0025);
    return s;
}

}  // namespace

// --- pass rule and fit -------------------------------------------------------------------

TEST(AttenuatorRule, SlopeAndCorrelationLimitsAreStrict)
{
    const double above = FirstSlopeOutside(+1), below = FirstSlopeOutside(-1);
    struct Case {
        double slope, correlation;
        bool pass;
    } cases[] = {
        {1.000, 1.000, true},                        // a perfect 1 dB step, 0.0025 from nominal
        {1.0025, 0.998, false},                      // correlation at the limit
        {1.0025, std::nextafter(0.998, 1.0), true},  // just above it
        {above, 1.0, false},
        {std::nextafter(above, 1.0), 1.0, true},
        {below, 1.0, false},
        {std::nextafter(below, 2.0), 1.0, true},
        {0.250, 0.404, false},  // a stuck high bit
    };
    for (const Case& c : cases)
        EXPECT_EQ(Attenuator::Passes(c.slope, c.correlation), c.pass) << c.slope << " " << c.correlation;
    EXPECT_EQ(Attenuator::ResultText(1.00249, 0.99951), ",  Slope = 1.002,  Correlation = 1.000");
}

TEST(AttenuatorRule, ExactOneDecibelStepsFitSlopeOneAndPass)
{
    TStatistics stats;
    for (int s = 1; s <= Attenuator::Steps; ++s) Attenuator::AddStep(stats, s, int16_t(-2000 - 100 * (s - 1)));
    EXPECT_EQ(stats.NumberPoints(), 90);
    EXPECT_NEAR(stats.Slope(), 1.0, 1e-12);
    EXPECT_NEAR(stats.Regression(), 1.0, 1e-12);
    EXPECT_TRUE(Attenuator::Passes(stats.Slope(), stats.Regression()));
    EXPECT_EQ(Attenuator::ResultText(stats.Slope(), stats.Regression()), ",  Slope = 1.000,  Correlation = 1.000");
}

// A noise-free path with a perfect 1.000 dB step (on the level scale) and +25 dB of gain:
// the three tone ranges lie 19.93 dB apart but their gain adjustments 20 dB, so each range
// change drops the level by 0.07 dB and the fit reads about 1.0015, still a pass.
TEST(AttenuatorRule, NoiseFreeTonesThroughTheThreeRangesFitAndPass)
{
    TRealFFT fft;
    fft.SetNumberDataPoints(512);
    TStatistics stats;
    TSmallIntArray data;
    const double gain = std::exp2(25.0 / 6);
    std::vector<int> levels;
    for (int s = 1; s <= Attenuator::Steps; ++s) {
        const double peak = Attenuator::ToneAmplitude(s) * gain * std::exp2(-(s - 1) / 6.0);
        for (int n = 1; n <= 512; ++n)
            data[n] = int16_t(std::nearbyint(peak * std::sin(2 * std::numbers::pi * 20 * n / 512)));
        fft.SetGainAdjustment(Attenuator::GainAdjustment(s));
        fft.DataType = tDataType::tInteger;
        fft.Execute(data, data);
        levels.push_back(data[21]);
        Attenuator::AddStep(stats, s, data[21]);
    }
    // 6·log2(peak) − 17 + gain adjustment: 328 at −64 dB, 3277 at −84 dB, 32767 at −104 dB.
    const auto expected = [&](int s) {
        const double peak = Attenuator::ToneAmplitude(s) * gain * std::exp2(-(s - 1) / 6.0);
        return 6 * std::log2(peak) - 17 + Attenuator::GainAdjustment(s);
    };
    for (int s : {1, 9, 10, 29, 30, 69, 70})
        EXPECT_NEAR(levels[size_t(s - 1)] / 100.0, expected(s), 0.02) << "step " << s;
    EXPECT_NEAR(stats.Slope(), 1.0015, 0.0005);
    EXPECT_GT(stats.Regression(), 0.9999);
    EXPECT_TRUE(Attenuator::Passes(stats.Slope(), stats.Regression()));
}

// --- the functional-test step on the simulated unit --------------------------------------

TEST_F(BenchTest, AttenuatorStepSweepsTheAttenuatorOfEachAmplifier)
{
    for (int amp : {1, 2}) {
        SCOPED_TRACE(amp);
        TForm1& f = Start();
        SimAccess sim;
        ASSERT_TRUE(sim.Loaded());
        sim.ClearTrace();
        const long long slept = NoWaits::Slept();
        double slope = 0, correl = 0;
        const StepResult r = f.AttenuatorStep(amp, slope, correl);
        const std::vector<Packet> packets = sim.Packets();
        EXPECT_EQ(NoWaits::Slept() - slept, 300 + 1000 + 500) << "power-on, converter set-up, set-up; no read waits";

        ExpectSweep(packets, amp);
        // The silent attenuators are set once, before the sweep, and left alone.
        const size_t firstSwept = IndicesOf(packets, AttenuatorCode(SweptAttenuator(amp)))[0];
        for (int n : SilentAttenuators(amp)) {
            const std::vector<size_t> at = IndicesOf(packets, AttenuatorCode(n));
            ASSERT_EQ(at.size(), 1u) << "attenuator " << n;
            EXPECT_EQ(packets[at[0]][1], 96);
            EXPECT_LT(at[0], firstSwept);
        }

        EXPECT_TRUE(r.pass) << r.text.toStdString();
        EXPECT_NEAR(slope, 1.0024, 0.0005);
        EXPECT_GT(correl, 0.9995);
        EXPECT_EQ(r.text, Attenuator::ResultText(slope, correl));
        EXPECT_EQ(f.Statistics1.NumberPoints(), 90);
        EXPECT_EQ(f.AttenLevels[90], f.AdcData1[21]);  // the spectrum of step 90 stays
        // Levels fall about 1 dB per step within a range.
        EXPECT_NEAR(f.AttenLevels[40] - f.AttenLevels[41], 100, 10);
        // Every accepted sweep went to the raw capture: 69 steps of 10 and 21 of 40.
        ASSERT_NE(f.RawStream, nullptr);
        EXPECT_EQ(f.RawStream->size(), 1530 * 1024);
        EXPECT_EQ(f.DacWave[1], int16_t(Round(32767 * std::sin(40 * std::numbers::pi / 512))));
        EXPECT_EQ(f.ui->ProgressBar1->value(), 100);
        Close();
    }
}

// Each simulated fault unit fails step 6 only when its fault is in amplifier 1's attenuator.
TEST_F(BenchTest, AttenuatorStepFailsOnlyOnAttenuatorFaults)
{
    std::vector<QString> units{"nominal.ini", "nominal-noamp2.ini"};
    for (const char* u : FaultUnits) units.push_back(u);
    for (const QString& unit : units) {
        for (int amp : {1, 2}) {
            if (unit == "nominal-noamp2.ini" && amp == 2) continue;
            SCOPED_TRACE(unit.toStdString() + " amplifier " + std::to_string(amp));
            TForm1& f = Start(unit);
            double slope = 0, correl = 0;
            const StepResult r = f.AttenuatorStep(amp, slope, correl);
            const bool faulty = amp == 1 && unit.startsWith("fault-atten");
            EXPECT_EQ(r.pass, !faulty) << r.text.toStdString();
            if (unit == "fault-atten-bit.ini" && amp == 1) {
                EXPECT_EQ(r.text, ",  Slope = 0.250,  Correlation = 0.404");
            }
            if (unit == "fault-atten-step.ini" && amp == 1) {
                EXPECT_NEAR(slope, 0.9914, 0.0005);
            }
            Close();
        }
    }
}

// --- the button ----------------------------------------------------------------------------

TEST_F(BenchTest, AttenuatorButtonDrawsEachStepAndLogsTheResult)
{
    TForm1& f = Start();
    f.ui->FFTchart->SetTitle("Gain test");
    // Before each counted read the button waits 1 ms: look at the chart and the bar then.
    struct Seen {
        int stepsDrawn;
        QString title;
        int progress;
    };
    std::vector<Seen> seen;
    long long slept = 0;
    SetSleepHook([&](unsigned ms) {
        slept += ms;
        if (ms == 1) seen.push_back({f.Series2->Count(), f.ui->FFTchart->Title(), f.ui->ProgressBar1->value()});
    });
    SimAccess sim;
    sim.ClearTrace();
    Click("AttenuatorBtn");
    SetSleepHook([](unsigned) {});

    ASSERT_EQ(seen.size(), 1530u);
    EXPECT_EQ(slept, 300 + 1000 + 200 + 1530);
    for (const Seen& s : seen) {
        const int k = s.stepsDrawn;  // steps finished before this read
        EXPECT_EQ(s.progress, int(Round(k * 10 / 9.0))) << k;
        const QString title = k == 0    ? "Gain test"
                              : k < 70 ? "Attenuator performance, ave=10"
                                       : "Attenuator performance, ave=40";
        EXPECT_EQ(s.title, title) << k;
    }

    const QRegularExpression line("^Pass,  Slope = 1\\.00[23],  Correlation = 1\\.000$");
    EXPECT_TRUE(line.match(f.StatusText()).hasMatch()) << f.StatusText().toStdString();
    const QStringList log = LogLines();
    ASSERT_GE(log.size(), 5);
    EXPECT_EQ(log[log.size() - 5], "");
    EXPECT_TRUE(log[log.size() - 4].startsWith("Attenuator test  @ ")) << log[log.size() - 4].toStdString();
    EXPECT_EQ(log[log.size() - 3], "Amplifier 1");
    EXPECT_EQ(log[log.size() - 2], f.StatusText());
    EXPECT_EQ(log[log.size() - 1], "----------------");

    TChart* chart = f.ui->FFTchart;
    EXPECT_EQ(chart->Title(), "Attenuator performance, ave=40");
    EXPECT_EQ(chart->BottomMin(), -120);
    EXPECT_EQ(chart->BottomMax(), 0);
    EXPECT_EQ(chart->BottomTitle(), "dB");
    ASSERT_EQ(f.SignalSpec->Count(), 204);
    EXPECT_DOUBLE_EQ(f.SignalSpec->XValue(0), 1 / 2.04 - 120);
    EXPECT_NEAR(f.SignalSpec->XValue(203), -20, 1e-9);
    EXPECT_DOUBLE_EQ(f.SignalSpec->YValue(19), f.AdcData1[21] / 100.0 + 6);
    ASSERT_EQ(f.Series2->Count(), 90);
    EXPECT_EQ(f.Series2->XValue(0), 0);
    EXPECT_EQ(f.Series2->XValue(89), -89);
    EXPECT_DOUBLE_EQ(f.Series2->YValue(89), f.AdcData1[21] / 100.0 + 6);
    EXPECT_EQ(f.Series1->Count(), 0);
    EXPECT_EQ(f.ui->ProgressBar1->value(), 100);
    EXPECT_TRUE(f.ui->AttenuatorBtn->isEnabled());

    const std::vector<Packet> packets = sim.Packets();
    ExpectSweep(packets, 1, true);
    // All four attenuators are silenced first.
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(packets[IndicesOf(packets, AttenuatorCode(n))[0]], (Packet{AttenuatorCode(n), 96}));
}

TEST_F(BenchTest, AttenuatorButtonChartHasItsLevelAxisFromTheFirstRepaint)
{
    TForm1& f = Start();
    // The frame lets window messages through once, so the cleared chart repaints: the axis
    // must already be the level axis then.
    QString axis;
    QTimer::singleShot(0, &f, [&] {
        const TChart* c = f.ui->FFTchart;
        axis = QString("%1..%2 %3").arg(c->BottomMin()).arg(c->BottomMax()).arg(c->BottomTitle());
    });
    Click("AttenuatorBtn");
    EXPECT_EQ(axis, "-120..0 dB");
}

TEST_F(BenchTest, AttenuatorButtonOnAmplifierTwoAndOnAFaultyAttenuator)
{
    TForm1& f = Start();
    f.Amp1Selected = false;
    SimAccess sim;
    sim.ClearTrace();
    Click("AttenuatorBtn");
    ExpectSweep(sim.Packets(), 2, true);
    EXPECT_TRUE(f.StatusText().startsWith("Pass,  Slope = ")) << f.StatusText().toStdString();
    EXPECT_EQ(LogLines().value(LogLines().size() - 3), "Amplifier 2");
    Close();

    TForm1& g = Start("fault-atten-bit.ini");
    Click("AttenuatorBtn");
    EXPECT_EQ(g.StatusText(), "Fail,  Slope = 0.250,  Correlation = 0.404");
}

// --- fail dumps --------------------------------------------------------------------------

// In dump mode a failing attenuator step leaves its 90 levels (360 bytes) and every sweep it
// took; the levels are the ones it judged.
TEST_F(BenchTest, FailingAttenuatorStepLeavesItsLevelsAndSweeps)
{
    TForm1& f = Start("fault-atten-bit.ini", {"-", "Dump"});
    ASSERT_TRUE(f.DumpOnFail);
    Click("FunctionalTestBtn");

    const QStringList memo = f.MemoLines();
    const int title = int(memo.indexOf("Attenuator test"));
    ASSERT_GE(title, 0);
    EXPECT_EQ(memo.value(title + 1), "Fail,  Slope = 0.250,  Correlation = 0.404");

    const QDir folder(AppPath("FailDump/Attenuator"));
    const QStringList dumps = folder.entryList({"*.dump"}, QDir::Files);
    const QStringList raws = folder.entryList({"*.raw"}, QDir::Files);
    ASSERT_EQ(dumps.size(), 1) << dumps.join(' ').toStdString();  // amplifier 2 passes
    ASSERT_EQ(raws.size(), 1);
    EXPECT_TRUE(QRegularExpression("^\\d\\d-\\d\\d-\\d{4} \\d\\d\\.\\d\\d\\.\\d\\d\\.dump$").match(dumps[0]).hasMatch());

    const QByteArray levels = ReadFileBytes(folder.filePath(dumps[0]));
    ASSERT_EQ(levels.size(), 360);
    TStatistics stats;
    for (int s = 1; s <= 90; ++s) {
        int32_t level = 0;
        std::memcpy(&level, levels.constData() + 4 * (s - 1), 4);
        Attenuator::AddStep(stats, s, int16_t(level));
    }
    EXPECT_EQ(Attenuator::ResultText(stats.Slope(), stats.Regression()), ",  Slope = 0.250,  Correlation = 0.404");

    const QByteArray raw = ReadFileBytes(folder.filePath(raws[0]));
    ASSERT_EQ(raw.size(), 1530 * 1024);
    // The last sweep is one of step 90's: a tone attenuated by 89 dB, a few LSB around the
    // channel's offset, never a block of zeros.
    EXPECT_NE(raw.right(1024), QByteArray(1024, '\0'));

    for (const char* other : {"AmpNoise", "IMD", "THD", "Gain", "Frequency"})
        EXPECT_TRUE(QDir(AppPath(QString("FailDump/") + other)).isEmpty()) << other;
}
