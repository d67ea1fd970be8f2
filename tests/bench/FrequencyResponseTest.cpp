// The frequency response measurement: the corner finder and the response on synthetic
// spectra, the functional-test step and the "Frequency test" button against the simulated
// unit, the step's fail dump, and whole functional tests of the nominal unit.
#include "BenchFixture.h"
#include "FrequencyResponse.h"
#include "SimAccess.h"
#include "Sleep.h"
#include "ui_main.h"

#include <QDir>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <functional>

namespace {

using Packet = std::vector<uint8_t>;
using namespace FrequencyResponse;

constexpr uint8_t CmdRelays1 = 3, CmdRelays2 = 4, CmdPage = 8, CmdDacEnables = 18, CmdGo = 20, CmdStop = 21,
                  CmdLowPower = 22, CmdAdcSweepNum = 27, CmdSweepNum = 17;

// A spectrum whose bin b (element b+1) reads level(b), bins 0..256.
TSmallIntArray Spectrum(const std::function<int(int)>& level)
{
    TSmallIntArray s;
    for (int b = 0; b <= 256; ++b) s[b + 1] = int16_t(level(b));
    return s;
}

std::vector<Packet> WithCode(const std::vector<Packet>& packets, uint8_t code)
{
    std::vector<Packet> out;
    std::copy_if(packets.begin(), packets.end(), std::back_inserter(out),
                 [code](const Packet& p) { return !p.empty() && p[0] == code; });
    return out;
}

// The packet values of the given code, in order.
std::vector<int> Values(const std::vector<Packet>& packets, uint8_t code)
{
    std::vector<int> out;
    for (const Packet& p : WithCode(packets, code)) out.push_back(p.size() > 1 ? p[1] : -1);
    return out;
}

// The attenuator settings sent, as (attenuator number, value).
std::vector<std::pair<int, int>> Attenuators(const std::vector<Packet>& packets)
{
    std::vector<std::pair<int, int>> out;
    for (const Packet& p : packets)
        if (p.size() == 2 && p[0] >= 9 && p[0] <= 12) out.emplace_back(p[0] - 8, p[1]);
    return out;
}

// The chirp's spectrum as the measurement takes it: built and transformed once.
TSmallIntArray ChirpSpectrum(TForm1& f)
{
    TSmallIntArray wave;
    f.MakeSweepWave(wave, 200, 9000);
    TRealFFT fft;
    fft.SetNumberDataPoints(512);
    fft.SetGainAdjustment(-73.0);
    fft.DataType = tDataType::tInteger;
    fft.Execute(wave, wave);
    return wave;
}

void ExpectSameBins(const TSmallIntArray& a, const TSmallIntArray& b, int first, int last)
{
    for (int i = first; i <= last; ++i) ASSERT_EQ(a[i], b[i]) << "element " << i;
}

const QRegularExpression StepText("^,  3dB pts\\. Low = (\\d+)Hz,  High = (\\d+)Hz$");

}  // namespace

// --- corner finder and response ------------------------------------------------------------

TEST(FrequencyCorners, FindsTheThreeDecibelPointsOfSyntheticResponses)
{
    // Skirts falling 1 dB per bin below bin 10 and above bin 130: the threshold lies on bins 7
    // and 133 exactly.
    const auto skirts = [](int b) { return b < 10 ? -100 * (10 - b) : b > 130 ? -100 * (b - 130) : 0; };
    struct Case {
        const char* name;
        std::function<int(int)> level;
        int low, high;
    } cases[] = {
        {"flat", [](int) { return -1234; }, 0, 12500},
        {"both skirts", skirts, 342, 6490},
        {"upper skirt only", [&](int b) { return b < 10 ? 0 : skirts(b); }, 0, 6490},
        // Bins 15..24 average -298.5: the reference rounds to -298 (ties to even), so bin 100 at
        // -598 lies on the threshold.
        {"reference tie", [](int b) { return b == 15 ? -2985 : b == 100 ? -598 : 0; }, 771, 4880},
        // Bin 20 itself at the threshold: both corners start from it.
        {"bin 20 down", [](int b) { return b == 20 ? -3000 : 0; }, 1015, 937},
        // Equal levels either side of both crossings: the defaults, no division by zero.
        {"equal levels", [](int b) { return b >= 19 && b <= 21 ? -2000 : 0; }, 0, 12500},
        // A step down at bin 20: level above it, so no lower corner; the upper one lies
        // between bins 19 and 20.
        {"step down at bin 20", [](int b) { return b < 20 ? 0 : -1000; }, 0, 966},
    };
    for (const Case& c : cases) {
        const TSmallIntArray s = Spectrum(c.level);
        int low = -1, high = -1;
        FindCutoffs(s, low, high);
        EXPECT_EQ(low, c.low) << c.name;
        EXPECT_EQ(high, c.high) << c.name;
    }
}

TEST(FrequencyCorners, VerdictRestsOnTheUpperCornerAndTheCallersTolerance)
{
    struct Case {
        int high, tolerance;
        bool pass;
    } cases[] = {{6650, ButtonTolerance, true}, {6250, ButtonTolerance, false}, {6250, StepTolerance, true},
                 {6251, ButtonTolerance, true}, {7050, ButtonTolerance, false}, {7049, ButtonTolerance, true},
                 {6200, StepTolerance, false},  {12500, StepTolerance, false}};
    for (const Case& c : cases) EXPECT_EQ(Passes(c.high, c.tolerance), c.pass) << c.high << " " << c.tolerance;
}

TEST(FrequencyCorners, ResponseIsMeasuredLessStimulusPlusItsPeak)
{
    // The peak is searched over bins 1..204 only.
    const TSmallIntArray stimulus = Spectrum([](int b) { return b == 0 || b == 205 ? 500 : b == 204 ? -2251 : -4000 - b; });
    EXPECT_EQ(StimulusPeak(stimulus), -2251);
    EXPECT_EQ(StimulusPeak(Spectrum([](int b) { return b == 7 ? -10000 : -15000; })), -10000);
    EXPECT_EQ(StimulusPeak(Spectrum([](int) { return -12000; })), -10000);

    TSmallIntArray measured = Spectrum([](int b) { return -3000 - 2 * b; });
    MakeResponse(measured, stimulus);
    EXPECT_EQ(measured[1], -3000);           // bin 0 keeps its level
    EXPECT_EQ(measured[206], -3000 - 410);   // so do bins 205 and up
    EXPECT_EQ(measured[2], -3000 - 2 - (-4001) + -2251);
    EXPECT_EQ(measured[205], -3000 - 408 - (-2251) + -2251);
}

// --- the functional-test step on the simulated unit --------------------------------------

TEST_F(BenchTest, FrequencyStepMeasuresChannelAOfEachAmplifier)
{
    for (int amp : {1, 2}) {
        SCOPED_TRACE(amp);
        TForm1& f = Start();
        SimAccess sim;
        ASSERT_TRUE(sim.Loaded());
        sim.ClearTrace();
        const long long slept = NoWaits::Slept();
        int low = 0, high = 0;
        const StepResult r = f.FrequencyStep(amp, low, high);
        EXPECT_EQ(NoWaits::Slept() - slept, 300 + 1000 + 200);

        EXPECT_TRUE(r.pass) << r.text.toStdString();
        const QRegularExpressionMatch m = StepText.match(r.text);
        ASSERT_TRUE(m.hasMatch()) << r.text.toStdString();
        EXPECT_EQ(m.captured(1).toInt(), low);
        EXPECT_EQ(m.captured(2).toInt(), high);
        EXPECT_NEAR(low, 451, 10);
        EXPECT_NEAR(high, 6670, 30);

        // AdcData1 holds the response that was judged (the frame dumps it) and DacWave the
        // chirp's spectrum.
        int low2 = 0, high2 = 0;
        f.FindCutoffs(f.AdcData1, low2, high2);
        EXPECT_EQ(low2, low);
        EXPECT_EQ(high2, high);
        ExpectSameBins(f.DacWave, ChirpSpectrum(f), 1, 512);

        const std::vector<Packet> packets = sim.Packets();
        const uint8_t pageA = amp == 1 ? 0 : 4;
        EXPECT_EQ(Values(packets, CmdPage), (std::vector<int>{pageA, pageA + 1}));
        EXPECT_EQ(Values(packets, CmdDacEnables), (std::vector<int>{amp == 1 ? 3 : 12}));
        EXPECT_EQ(Values(packets, amp == 1 ? CmdRelays1 : CmdRelays2), (std::vector<int>{1}));
        const std::vector<std::pair<int, int>> atts =
            amp == 1 ? std::vector<std::pair<int, int>>{{1, 32}, {2, 96}, {3, 96}, {4, 96}}
                     : std::vector<std::pair<int, int>>{{3, 32}, {1, 96}, {2, 96}, {4, 96}};
        EXPECT_EQ(Attenuators(packets), atts);
        EXPECT_EQ(Values(packets, CmdSweepNum), (std::vector<int>{52}));
        EXPECT_EQ(Values(packets, CmdAdcSweepNum), (std::vector<int>{52}));
        EXPECT_EQ(WithCode(packets, CmdGo).size(), 1u);
        // Low power straight after the capture, and nothing after it.
        ASSERT_GE(packets.size(), 2u);
        EXPECT_EQ(packets[packets.size() - 2], Packet{CmdStop});
        EXPECT_EQ(packets.back(), Packet{CmdLowPower});
        EXPECT_EQ(f.ui->ProgressBar1->value(), 100);
        Close();
    }
}

// Each simulated fault unit fails step 8 only when its fault is in amplifier 1's low-pass.
TEST_F(BenchTest, FrequencyStepFailsOnlyOnTheLowPassFault)
{
    const QStringList units{"nominal.ini",         "nominal-noamp2.ini",   "fault-adc-noise.ini",
                            "fault-amp1-noise.ini", "fault-amp2-noise.ini", "fault-second-order.ini",
                            "fault-third-order.ini", "fault-no-pad.ini",    "fault-atten-bit.ini",
                            "fault-atten-step.ini", "fault-hi-gain.ini",    "fault-lo-gain.ini",
                            "fault-low-pass.ini"};
    for (const QString& unit : units) {
        for (int amp : {1, 2}) {
            if (unit == "nominal-noamp2.ini" && amp == 2) continue;
            SCOPED_TRACE(unit.toStdString() + " amplifier " + std::to_string(amp));
            TForm1& f = Start(unit);
            int low = 0, high = 0;
            const StepResult r = f.FrequencyStep(amp, low, high);
            const bool faulty = amp == 1 && unit == "fault-low-pass.ini";
            EXPECT_EQ(r.pass, !faulty) << r.text.toStdString();
            if (faulty) {
                EXPECT_NEAR(high, 5990, 30);
            }
            Close();
        }
    }
}

// --- the button ----------------------------------------------------------------------------

TEST_F(BenchTest, FrequencyButtonMeasuresBothStimulusChannels)
{
    for (int amp : {1, 2}) {
        SCOPED_TRACE(amp);
        TForm1& f = Start();
        f.Amp1Selected = amp == 1;
        SimAccess sim;
        sim.ClearTrace();
        int readWaits = 0;
        long long slept = 0;
        SetSleepHook([&](unsigned ms) {
            slept += ms;
            if (ms == 1) ++readWaits;
        });
        Click("FrequencyBtn");
        SetSleepHook([](unsigned) {});
        EXPECT_EQ(readWaits, 50) << "1 ms before each read of the channel A pass only";
        EXPECT_EQ(slept, 300 + 1000 + 200 + 50 + 50);

        const QRegularExpression line(
            "^Pass, Stim1 Low=(\\d+)Hz, High=(\\d+)Hz;   Pass, Stim2 Low=(\\d+)Hz, High=(\\d+)Hz$");
        const QRegularExpressionMatch m = line.match(f.StatusText());
        ASSERT_TRUE(m.hasMatch()) << f.StatusText().toStdString();
        for (int i : {1, 3}) EXPECT_NEAR(m.captured(i).toInt(), 451, 10);
        for (int i : {2, 4}) EXPECT_NEAR(m.captured(i).toInt(), 6670, 30);
        const QStringList log = LogLines();
        ASSERT_GE(log.size(), 5);
        EXPECT_TRUE(log[log.size() - 4].startsWith("Frequency test  @ "));
        EXPECT_EQ(log[log.size() - 3], amp == 1 ? "Amplifier 1" : "Amplifier 2");
        EXPECT_EQ(log[log.size() - 2], f.StatusText());
        EXPECT_EQ(log[log.size() - 1], "----------------");

        // Channel A's response on SignalSpec, channel B's (the last one analysed, still in
        // AdcData1) on Series1; the stimulus spectrum was taken once and reused.
        TChart* chart = f.ui->FFTchart;
        EXPECT_EQ(chart->Title(), "Frequency Response");
        EXPECT_EQ(chart->BottomMin(), 0);
        EXPECT_EQ(chart->BottomMax(), 10);
        EXPECT_EQ(chart->BottomTitle(), "kHz");
        ASSERT_EQ(f.SignalSpec->Count(), 204);
        ASSERT_EQ(f.Series1->Count(), 204);
        for (int b = 1; b <= 204; ++b) {
            ASSERT_DOUBLE_EQ(f.Series1->XValue(b - 1), b / 20.4);
            ASSERT_DOUBLE_EQ(f.Series1->YValue(b - 1), f.AdcData1[b + 1] / 100.0) << b;
        }
        ExpectSameBins(f.DacWave, ChirpSpectrum(f), 1, 512);
        EXPECT_TRUE(f.ui->FrequencyBtn->isEnabled());

        const std::vector<Packet> packets = sim.Packets();
        const int a = amp == 1 ? 0 : 4, b = amp == 1 ? 2 : 6;
        EXPECT_EQ(Values(packets, CmdPage), (std::vector<int>{a, b, a + 1, b + 1}));
        EXPECT_EQ(Values(packets, CmdDacEnables), (std::vector<int>{amp == 1 ? 1 : 4, amp == 1 ? 2 : 8}));
        EXPECT_EQ(Values(packets, amp == 1 ? CmdRelays1 : CmdRelays2), (std::vector<int>{1, 2}));
        const std::vector<std::pair<int, int>> atts =
            amp == 1 ? std::vector<std::pair<int, int>>{{1, 32}, {2, 96}, {3, 96}, {4, 96},
                                                        {1, 96}, {2, 32}, {3, 96}, {4, 96}}
                     : std::vector<std::pair<int, int>>{{3, 32}, {1, 96}, {2, 96}, {4, 96},
                                                        {1, 96}, {2, 96}, {3, 96}, {4, 32}};
        EXPECT_EQ(Attenuators(packets), atts);
        EXPECT_EQ(WithCode(packets, CmdGo).size(), 2u);
        EXPECT_EQ(WithCode(packets, CmdLowPower).size(), 1u);
        EXPECT_EQ(packets.back(), Packet{CmdLowPower});
        Close();
    }
}

TEST_F(BenchTest, FrequencyButtonFailsBothChannelsOfALowCornerAmplifier)
{
    TForm1& f = Start("fault-low-pass.ini");
    Click("FrequencyBtn");
    EXPECT_TRUE(QRegularExpression("^Fail, Stim1 Low=\\d+Hz, High=59\\d\\dHz;   Fail, Stim2 Low=\\d+Hz, High=59\\d\\dHz$")
                    .match(f.StatusText())
                    .hasMatch())
        << f.StatusText().toStdString();
}

// --- fail dump ------------------------------------------------------------------------------

// In dump mode a failing frequency step leaves the response it judged: 256 levels, the
// response in bins 1..204.
TEST_F(BenchTest, FailingFrequencyStepLeavesItsResponse)
{
    TForm1& f = Start("fault-low-pass.ini", {"-", "Dump"});
    Click("FunctionalTestBtn");

    const QStringList memo = f.MemoLines();
    const int title = int(memo.indexOf("Frequency test"));
    ASSERT_GE(title, 0);
    const QString result = memo.value(title + 1);
    ASSERT_TRUE(result.startsWith("Fail")) << result.toStdString();
    const QRegularExpressionMatch m = StepText.match(result.mid(4));
    ASSERT_TRUE(m.hasMatch()) << result.toStdString();

    const QDir folder(AppPath("FailDump/Frequency"));
    const QStringList dumps = folder.entryList({"*.dump"}, QDir::Files);
    ASSERT_EQ(dumps.size(), 1) << "amplifier 2 passes";
    const QByteArray bytes = ReadFileBytes(folder.filePath(dumps[0]));
    ASSERT_EQ(bytes.size(), 512);
    TSmallIntArray response;
    std::memcpy(response.Data(), bytes.constData(), 512);
    int low = 0, high = 0;
    FindCutoffs(response, low, high);
    EXPECT_EQ(low, m.captured(1).toInt());
    EXPECT_EQ(high, m.captured(2).toInt());
    EXPECT_NEAR(high, 5990, 30);
    EXPECT_TRUE(folder.entryList({"*.raw"}, QDir::Files).isEmpty());
    for (const char* other : {"AmpNoise", "IMD", "THD", "Gain", "Attenuator"})
        EXPECT_TRUE(QDir(AppPath(QString("FailDump/") + other)).isEmpty()) << other;
}

// --- whole functional tests -----------------------------------------------------------------

// A nominal unit passes every step, with amplifier 2 fitted (steps 4 to 8 twice) and without;
// the results row has its 17 columns either way.
TEST_F(BenchTest, NominalUnitPassesTheWholeFunctionalTest)
{
    for (const bool amp2 : {true, false}) {
        SCOPED_TRACE(amp2 ? "amplifier 2 fitted" : "no amplifier 2");
        TForm1& f = Start(amp2 ? "nominal.ini" : "nominal-noamp2.ini");
        Click("FunctionalTestBtn");

        QStringList results;
        for (const QString& line : f.MemoLines())
            if (line.startsWith("Pass") || line.startsWith("Fail")) results << line;
        EXPECT_EQ(results.size(), amp2 ? 13 : 8) << results.join('\n').toStdString();
        for (const QString& line : results) EXPECT_TRUE(line.startsWith("Pass")) << line.toStdString();
        EXPECT_EQ(f.MemoLines().contains("Frequency test - Amplifier 2"), amp2);
        EXPECT_EQ(f.MemoLines().contains("Attenuator test - Amplifier 2"), amp2);

        QStringList rows = Results().split("\r\n", Qt::SkipEmptyParts);
        ASSERT_EQ(rows.size(), 2);
        const QStringList fields = rows[1].split(',');
        EXPECT_EQ(fields.size(), 17) << rows[1].toStdString();
        EXPECT_EQ(fields.value(10) == "No Amp2", !amp2);
        // Atten Slope, Atten Correl, LowCutHz, HighCutHz.
        EXPECT_NEAR(fields.value(11).toDouble(), 1.002, 0.0015);
        EXPECT_EQ(fields.value(12), "1.000");
        EXPECT_NEAR(fields.value(15).toInt(), 451, 10);
        EXPECT_NEAR(fields.value(16).toInt(), 6670, 30);
        EXPECT_TRUE(QDir(AppPath("FailDump")).exists() == false);
        Close();
        QFile::remove(AppPath("USBKestrumTest.csv"));
    }
}
