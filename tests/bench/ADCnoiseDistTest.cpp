// The ADC noise distribution: sweep levels, histogram classes and the summary line, the three
// phases against scripted and nominal sweeps of the simulated unit, drop-outs, and the window.
#include "ADCnoiseDist.h"
#include "ADCnoiseDistUnit.h"
#include "BenchFixture.h"
#include "SimAccess.h"
#include "Modal.h"
#include "Chart.h"
#include "MeasurementSteps.h"
#include "ui_main.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <cmath>
#include <map>

namespace {

TEST(AdcNoiseDistLevels, LevelsAndClasses)
{
    EXPECT_EQ(AmpTodB(0.0), 0.0);
    EXPECT_EQ(AmpTodB(-3.0), 0.0);
    EXPECT_NEAR(AmpTodB(10.0), 20.0, 1e-6);
    const struct {
        double stdDev;
        int cls;
    } cases[] = {
        {1.0, 11},                          // 0 dB
        {0.0, 11},                          // all samples equal: 0 dB, not minus infinity
        {std::pow(10.0, 2.4 / 20), 13},     // 2.4 dB -> 2
        {std::pow(10.0, -11.0 / 20), 1},    // -11 dB held at -10
        {std::pow(10.0, 69.0 / 20), 80},
        {8000.0, 80},                       // 78 dB held at 69
    };
    for (const auto& c : cases) EXPECT_EQ(AdcNoiseDist::LevelClass(c.stdDev), c.cls) << c.stdDev;
}

TEST(AdcNoiseDistLevels, SummaryLine)
{
    const struct {
        std::map<int, int> counts;  // class -> count
        bool stuck;
        const char* text;
    } cases[] = {
        {{}, false, "LowPkN=0, HiPkN=0"},
        {{{11, 500}}, false, "LowPkN=500, HiPkN=0"},
        {{{11, 500}}, true, "LowPkN=500, HiPkN=0, stuck"},
        {{{17, 400}, {51, 100}}, false, "LowPkN=400, HiPkN=100, ratio=5.0"},
        // Two empty classes between the clusters do not split them.
        {{{17, 400}, {20, 100}}, false, "LowPkN=500, HiPkN=0"},
        // The split needs a class past 3: classes 2 and 3 empty after class 1 do not count.
        {{{1, 5}, {3, 1}, {7, 3}}, false, "LowPkN=6, HiPkN=3, ratio=3.0"},
    };
    for (const auto& c : cases) {
        AdcNoiseDist::Histogram h;
        for (const auto& [cls, n] : c.counts) h[cls] = n;
        EXPECT_EQ(AdcNoiseDist::Summary(h, c.stuck), c.text);
    }
}

// What the window showed.
struct Shown {
    bool shown = false;
    QString caption, label, title, bottomTitle, leftTitle;
    double bottomMin = 0, bottomMax = 0;
    std::array<std::map<int, int>, 3> counts;  // x -> count, non-zero points only
    std::array<int, 3> points{}, totals{};
    std::array<QColor, 3> colors;
};

class AdcNoiseDistButton : public BenchTest {
protected:
    void SetUp() override
    {
        BenchTest::SetUp();
        SetModalHook([this](QDialog& d) {
            auto& w = dynamic_cast<TADCnoiseDistForm&>(d);
            shown.shown = true;
            shown.caption = w.windowTitle();
            shown.label = w.Label1->text();
            shown.title = w.Chart1->Title();
            shown.bottomTitle = w.Chart1->BottomTitle();
            shown.leftTitle = w.Chart1->LeftTitle();
            shown.bottomMin = w.Chart1->BottomMin();
            shown.bottomMax = w.Chart1->BottomMax();
            const TBarSeries* series[] = {w.Series1, w.Series2, w.Series3};
            for (int s = 0; s < 3; ++s) {
                shown.points[size_t(s)] = series[s]->Count();
                shown.colors[size_t(s)] = series[s]->SeriesColor();
                for (int i = 0; i < series[s]->Count(); ++i) {
                    const int n = int(series[s]->YValue(i));
                    shown.totals[size_t(s)] += n;
                    if (n) shown.counts[size_t(s)][int(series[s]->XValue(i))] = n;
                }
            }
            EXPECT_EQ(ADCnoiseDistForm, &w);
            if (onShow) onShow(w);
            return int(QDialog::Accepted);
        });
    }
    void TearDown() override
    {
        SetModalHook({});
        BenchTest::TearDown();
    }
    // Runs the measurement: the answers to the power-cycling and probe questions.
    void Run(bool cycle, bool probe)
    {
        shown = Shown();
        dialogsScript.Log.clear();
        dialogsScript.MessageAnswers = {cycle ? mrYes : mrNo, probe ? mrYes : mrNo};
        Click("AdcNoiseDistBtn");
    }
    Shown shown;
    std::function<void(TADCnoiseDistForm&)> onShow;
};

const QStringList EngineeringMode = {TestAccessCode};

TEST_F(AdcNoiseDistButton, HistogramsOfScriptedSweeps)
{
    // The first 500 sweeps of the unit are phase 1's; x = class - 10 = level + 1.
    const struct {
        const char* script;
        std::map<int, int> adc;
        const char* label;
    } cases[] = {
        {"500 alt 1", {{1, 500}}, "LowPkN=500, HiPkN=0"},
        {"500 const 23", {{1, 500}}, "LowPkN=500, HiPkN=0, stuck"},
        {"400 alt 2, 100 alt 100", {{7, 400}, {41, 100}}, "LowPkN=400, HiPkN=100, ratio=5.0"},
        {"500 alt 8000", {{70, 500}}, "LowPkN=500, HiPkN=0"},
        {"250 const -5, 250 alt 1", {{1, 500}}, "LowPkN=500, HiPkN=0"},  // some sweeps not stuck
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Start(NominalUnitWith(dir, "SweepScript", c.script), EngineeringMode);
        Run(false, true);
        ASSERT_TRUE(shown.shown);
        EXPECT_EQ(shown.counts[0], c.adc);
        EXPECT_EQ(shown.label, c.label);
        EXPECT_EQ(shown.totals[1], 50);
        EXPECT_EQ(shown.totals[2], 50);
        Close();
    }
    // Gaussian sweeps of rms 4 (12.0 dB): each sweep's estimate spreads by about 0.3 dB.
    Start(NominalUnitWith(dir, "SweepScript", "500 gauss 4"), EngineeringMode);
    Run(false, false);
    EXPECT_EQ(shown.totals[0], 500);
    EXPECT_GT(shown.counts[0][13], 400);
    for (const auto& [x, n] : shown.counts[0]) EXPECT_TRUE(x >= 12 && x <= 14) << x;
    EXPECT_EQ(shown.label, "LowPkN=500, HiPkN=0");
}

TEST_F(AdcNoiseDistButton, NominalUnitWithAndWithoutPowerCyclingAndProbe)
{
    const struct {
        bool cycle, probe;
        int adcSetUps, lowPowers;  // InitAdcForNoise and LowPower calls of phases 1 and 2
    } cases[] = {
        {false, true, 1 + 1, 1 + 1},
        {true, false, 500 + 1, 500 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cycle);
        TForm1& f = Start("nominal.ini", EngineeringMode);
        SimAccess sim;
        sim.ClearTrace();
        Run(c.cycle, c.probe);
        ASSERT_TRUE(shown.shown);
        EXPECT_EQ(dialogsScript.Messages(),
                  QStringList({"Do you want the ADC to power cycled after each sweep?",
                               "Also do probe mic noise test? Yes to continue (make sure probe connected and mic port "
                               "blocked)"}));
        EXPECT_EQ(shown.caption, "ADC Noise Distribution");
        EXPECT_EQ(shown.title, "Noise Distribution");
        EXPECT_EQ(shown.bottomTitle, "dB re 1bit rms");
        EXPECT_EQ(shown.leftTitle, "N");
        EXPECT_EQ(shown.bottomMin, -10);
        EXPECT_EQ(shown.bottomMax, 60);
        EXPECT_EQ(shown.points, (std::array<int, 3>{80, 80, 80}));
        EXPECT_EQ(shown.colors, (std::array<QColor, 3>{QColor(Qt::red), QColor(Qt::magenta), QColor(Qt::blue)}));
        EXPECT_EQ(shown.totals, (std::array<int, 3>{500, 50, c.probe ? 50 : 0}));
        // ADC noise of 1.5 LSB (3.5 dB), amplifier noise about 36 dB, the probe path above it.
        for (const auto& [x, n] : shown.counts[0]) EXPECT_TRUE(x == 4 || x == 5) << x;
        for (const auto& [x, n] : shown.counts[1]) EXPECT_TRUE(x >= 35 && x <= 39) << x;
        for (const auto& [x, n] : shown.counts[2]) EXPECT_TRUE(x >= 42 && x <= 46) << x;
        EXPECT_EQ(shown.label, "LowPkN=500, HiPkN=0");

        const QStringList commands = CommandNames(sim);
        EXPECT_EQ(commands.count("Use25KHz"), c.adcSetUps + (c.probe ? 1 : 0));
        EXPECT_EQ(commands.count("SetLowPowerMode"), c.lowPowers + (c.probe ? 1 : 0));
        EXPECT_EQ(commands.count("Go"), 500 + 50 + (c.probe ? 50 : 0));
        EXPECT_EQ(commands.count("SetRelaysChan1(8)"), c.probe ? 1 : 0);
        EXPECT_EQ(commands.last(), "SetLowPowerMode");
        EXPECT_EQ(f.ui->ProgressBar1->value(), 100);
        EXPECT_TRUE(f.ui->AdcNoiseDistBtn->isEnabled());
        EXPECT_EQ(ADCnoiseDistForm, nullptr);
        Close();
    }
}

// The set-up of the ADC phase (both amplifiers off) and of the amplifier phase (amplifier 1
// powered, DAC 1 off, relays to the amplifier), up to each phase's first Go: the high-pass
// setting decides whether the filter is switched off again, the chosen amplifier only the
// multiplexer.
TEST_F(AdcNoiseDistButton, PhaseSetUpsFollowTheHighPassSettingAndTheChosenAmplifier)
{
    const struct {
        bool hpf, amp1;
    } cases[] = {{true, true}, {false, true}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "HPF " << c.hpf << ", amplifier " << (c.amp1 ? 1 : 2));
        TForm1& f = Start("nominal.ini", EngineeringMode);
        f.HPF = c.hpf;
        f.Amp1Selected = c.amp1;
        SimAccess sim;
        sim.ClearTrace();
        Run(false, false);
        ASSERT_TRUE(shown.shown);
        QStringList init = {"Use25KHz", "SetAdcActive(1)", "SetAdcHPF(0)"};
        if (c.hpf) init << "SetAdcHPF(1)";
        init << "SetAdcMUX(0)" << "SetAdcDelayCount(20)" << "SetAdcDataLength(10)" << "SetAdcSweepNum(1)"
             << "cmdSetAdcChanEnables(3)" << "SetAdcNormalInputs" << (c.amp1 ? "SetAdcMUX(0)" : "SetAdcMUX(1)");
        const QStringList commands = CommandNames(sim);
        EXPECT_EQ(SetupBeforeGo(sim), QStringList({"SetAmp1Power(0)", "SetAmp2Power(0)"}) + init + QStringList{"Go"});
        const qsizetype amp = commands.indexOf("SetAmp1Power(1)");
        ASSERT_GE(amp, 0);
        const qsizetype go = commands.indexOf("Go", amp);
        ASSERT_GT(go, amp);
        EXPECT_EQ(commands.mid(amp, go + 1 - amp), QStringList({"SetAmp1Power(1)", "SetAmp2Power(0)"}) + init +
                                                       QStringList({"SetDac1Active(0)", "SetRelaysChan1(1)", "Go"}));
        Close();
    }
}

// A wrong acknowledgement of Go leaves its sweep in step and measured; none lets the stream's
// first byte take its place, and such a sweep is taken again as a drop-out is. With short reads
// a wrong acknowledgement costs no more Go's than right ones do (a short sweep alone is taken
// again, also when the read before it came short).
TEST_F(AdcNoiseDistButton, ASweepOfAGoOutOfStepIsTakenAgain)
{
    int ackedGos = 0;  // the Go's of the run with right acknowledgements and those short reads
    for (const QString faults : {"BadAck=Go", "NoAck=Go", "ShortReads=3", "BadAck=Go ShortReads=3", "NoAck=Go ShortReads=3"}) {
        SCOPED_TRACE(faults.toStdString());
        const bool inStep = !faults.contains("NoAck");
        Start(NominalUnitWith(dir, faults.split(' ')), EngineeringMode);
        SimAccess sim;
        sim.ClearTrace();
        Run(false, true);
        ASSERT_TRUE(shown.shown);
        EXPECT_EQ(shown.totals, inStep ? (std::array<int, 3>{500, 50, 50}) : (std::array<int, 3>{0, 0, 0}));
        EXPECT_EQ(dialogsScript.Messages().contains(
                      "ADC noise distribution stopped: ADC noise, sweep 1: no good sweep in 20 tries"),
                  !inStep);
        const auto packets = sim.Packets();
        const int gos = int(std::count(packets.begin(), packets.end(), std::vector<uint8_t>{20}));
        if (faults == "ShortReads=3") ackedGos = gos;
        if (faults == "BadAck=Go ShortReads=3") {
            EXPECT_EQ(gos, ackedGos);
        }
        Close();
        dialogsScript.Log.clear();
    }
}

TEST_F(AdcNoiseDistButton, DropOutsAreTakenAgainUpToTwentyTries)
{
    {
        SCOPED_TRACE("every 10th read drops out");
        TForm1& f = Start(NominalUnitWith(dir, "DropOuts", "10"), EngineeringMode);
        Run(false, true);
        EXPECT_EQ(shown.totals, (std::array<int, 3>{500, 50, 50}));
        EXPECT_EQ(f.DropOutCount + f.GoodCount, 0);  // nothing counted
        Close();
    }
    SCOPED_TRACE("every read drops out");
    TForm1& f = Start(NominalUnitWith(dir, "DropOuts", "1"), EngineeringMode);
    SimAccess sim;
    sim.ClearTrace();
    Run(false, true);
    ASSERT_TRUE(shown.shown);  // with what was measured: nothing
    EXPECT_EQ(shown.totals, (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(shown.label, "LowPkN=0, HiPkN=0");
    EXPECT_EQ(dialogsScript.Messages(),
              QStringList({"Do you want the ADC to power cycled after each sweep?",
                           "ADC noise distribution stopped: ADC noise, sweep 1: no good sweep in 20 tries"}));
    const QStringList commands = CommandNames(sim);
    EXPECT_EQ(commands.count("Go"), 20);
    EXPECT_EQ(commands.last(), "SetLowPowerMode");
    EXPECT_TRUE(f.ui->AdcNoiseDistBtn->isEnabled());
}

TEST_F(AdcNoiseDistButton, WindowShowsItsOkButtonAndCopiesItselfToTheClipboard)
{
    Start(NominalUnitWith(dir, "SweepScript", "400 alt 2, 100 alt 100"), EngineeringMode);
    QSize size, copied;
    QRect client, ok;
    onShow = [&](TADCnoiseDistForm& w) {
        size = w.size();
        client = w.rect();
        if (const auto* b = w.findChild<QPushButton*>("BitBtn1")) ok = b->geometry();
        w.SpeedButton1Click();
        copied = QGuiApplication::clipboard()->image().size();
    };
    Run(false, true);
    EXPECT_FALSE(size.isEmpty());
    EXPECT_EQ(copied, size);
    // The window's size shows its OK button whole, 8 pixels from the bottom.
    ASSERT_FALSE(ok.isEmpty());
    EXPECT_TRUE(client.contains(ok)) << ok.bottom() << " " << client.bottom();
    EXPECT_EQ(client.height(), ok.y() + ok.height() + 8);
}

}  // namespace
