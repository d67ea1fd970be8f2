// The edges of verdicts not covered with their measurements: the amplifier-2 decision, the
// corner finder's search bounds, the frequency step's own tolerance on a unit whose upper
// corner lies between the button's and the step's; and the attenuator step's raw capture,
// which keeps its pre-size when drop-outs leave fewer blocks; and the attenuator and frequency
// measurements and the button tests' status lines and charts on a unit from which no usable
// block comes, or none for one attenuator setting or one crosstalk tone.
#include "Attenuator.h"
#include "BenchFixture.h"
#include "FrequencyResponse.h"
#include "MeasurementSteps.h"
#include "NoiseFloor.h"

#include <QDir>
#include <QRegularExpression>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <functional>
#include <initializer_list>
#include <vector>

namespace {

// Fitted from -88.0 dB, absent below it; unknown whatever the peak when no usable block went
// into it.
TEST(VerdictEdges, Amplifier2IsFittedFromMinus88dBOfAMeasuredPeak)
{
    const struct {
        double peak;
        bool measured;
        Amp2Fitting fitting;
    } cases[] = {
        {-88.1, true, Amp2Fitting::Absent},   {-88.0, true, Amp2Fitting::Fitted},
        {-87.9, true, Amp2Fitting::Fitted},   {-150.0, true, Amp2Fitting::Absent},
        {-105.0, false, Amp2Fitting::Unknown}, {-60.0, false, Amp2Fitting::Unknown},
    };
    for (const auto& c : cases) {
        StepResult step3;
        step3.measured = c.measured;
        EXPECT_EQ(NoiseFloor::Amp2Decision(step3, c.peak), c.fitting) << c.peak << " " << c.measured;
    }
}

// Each search bound and threshold comparison of the corner finder, at and beyond its edge.
// Bins other than those named read 0, so the reference is 0 and the threshold -3.00 dB.
TEST(VerdictEdges, CornerFinderSearchesBins1To204ThresholdIncluded)
{
    struct Case {
        const char* name;
        std::function<int(int)> level;
        int low, high;
    } cases[] = {
        {"bin 5 on the threshold: lower corner", [](int b) { return b == 5 ? -300 : 0; }, 244, 12500},
        {"bin 5 just above the threshold", [](int b) { return b == 5 ? -299 : 0; }, 0, 12500},
        {"bin 1, the last searched down", [](int b) { return b == 1 ? -300 : 0; }, 49, 12500},
        {"bin 0, not searched", [](int b) { return b == 0 ? -3000 : 0; }, 0, 12500},
        {"bin 204, the last searched up", [](int b) { return b == 204 ? -300 : 0; }, 0, 9955},
        {"bin 205, not searched", [](int b) { return b == 205 ? -3000 : 0; }, 0, 12500},
        // The reference is bins 15..24: high levels just outside it change nothing.
        {"bins 14 and 25 outside the reference", [](int b) { return b == 14 || b == 25 ? 5000 : 0; }, 0, 12500},
    };
    for (const Case& c : cases) {
        TSmallIntArray s;
        for (int b = 0; b <= 256; ++b) s[b + 1] = int16_t(c.level(b));
        int low = -1, high = -1;
        FrequencyResponse::FindCutoffs(s, low, high);
        EXPECT_EQ(low, c.low) << c.name;
        EXPECT_EQ(high, c.high) << c.name;
    }
}

class FrequencyToleranceTest : public BenchTest {};

// An upper corner 400 to 450 Hz below nominal fails the button but passes the functional
// test's step.
TEST_F(FrequencyToleranceTest, StepAllowsItsOwn450Hz)
{
    for (int amp = 1; amp <= 2; ++amp) {
        TForm1& f = Start(NominalUnitWith(dir, QString("Amp%1LowPassHz").arg(amp), "6030"));  // reads about 6232 Hz
        int low = 0, high = 0;
        const StepResult r = f.FrequencyStep(amp, low, high);
        ASSERT_GT(high, 6200) << "amplifier " << amp;
        ASSERT_LE(high, 6250) << "amplifier " << amp;
        EXPECT_TRUE(r.pass) << "amplifier " << amp << ": " << high;
        EXPECT_FALSE(FrequencyResponse::Passes(high, FrequencyResponse::ButtonTolerance));
        Close();
    }
}

class RawCaptureSizeTest : public BenchTest {};

TEST_F(RawCaptureSizeTest, AttenuatorRawFileKeepsItsPreSizeWhenBlocksDropOut)
{
    TForm1& f = Start(NominalUnitWith(dir, "DropOuts", "2"));  // half the blocks: 765 of 1530 written
    double slope = 0, correl = 0;
    f.AttenuatorStep(1, slope, correl);
    ASSERT_TRUE(QDir().mkpath(AppPath("FailDump/Attenuator")));
    EXPECT_TRUE(f.RawCaptureSave("Attenuator", "step.raw").isEmpty());
    EXPECT_EQ(QFileInfo(AppPath("FailDump/Attenuator/step.raw")).size(), 1536000);
}

// Figures made from no block at all are no measurement: the attenuator and frequency steps and
// their buttons (and the inter-modulation button's line) fail with the averaged steps' note, the figures of the empty average still
// shown before it (the results row keeps its columns, their fields empty).
class NoUsableBlockTest : public BenchTest {};

TEST_F(NoUsableBlockTest, AttenuatorAndFrequencyFailWithoutAGoodSweep)
{
    TForm1& f = Start(NominalUnitWith(dir, "DropOuts", "1"), {TestAccessCode});
    double slope = 0, correl = 0;
    StepResult r = f.AttenuatorStep(1, slope, correl);
    EXPECT_FALSE(r.pass);
    EXPECT_EQ(r.text, Attenuator::ResultText(slope, correl) + " (no good sweep)");
    EXPECT_EQ(f.GoodCount, 0);

    int low = 0, high = 0;
    r = f.FrequencyStep(1, low, high);
    EXPECT_FALSE(r.pass);
    EXPECT_EQ(r.text, ",  3dB pts. Low = " + QString::number(low) + "Hz,  High = " + QString::number(high) +
                          "Hz (no good sweep)");

    Click("AttenuatorBtn");
    EXPECT_TRUE(f.StatusText().startsWith("Fail,  Slope = ")) << f.StatusText().toStdString();
    EXPECT_TRUE(f.StatusText().endsWith(" (no good sweep)")) << f.StatusText().toStdString();
    Click("FrequencyBtn");
    const QRegularExpression line("^Fail, Stim1 Low=\\d+Hz, High=\\d+Hz \\(no good sweep\\);   "
                                  "Fail, Stim2 Low=\\d+Hz, High=\\d+Hz \\(no good sweep\\)$");
    EXPECT_TRUE(line.match(f.StatusText()).hasMatch()) << f.StatusText().toStdString();

    // The engineering inter-modulation button's products of nothing carry the same note.
    Click("IMDbtn");
    EXPECT_TRUE(f.StatusText().startsWith("IMD: 2F1-F2 = ")) << f.StatusText().toStdString();
    EXPECT_TRUE(f.StatusText().endsWith("dB (no good sweep)")) << f.StatusText().toStdString();
}

// The points of every series of both charts, in the order of their declaration.
std::vector<int> SeriesPoints(const TForm1& f)
{
    std::vector<int> points;
    for (const TChartSeries* s : std::initializer_list<const TChartSeries*>{
             f.SignalSpec, f.Series1, f.Series2, f.IMDbar, f.LineSeries1, f.LineSeries2, f.LineSeries3, f.BarSeries1})
        points.push_back(s->Count());
    return points;
}

// The five buttons with charts of captured data, on every unit from which no usable block comes,
// draw no curve, bar or point (the chart of a measurement of nothing, and its print, stay empty);
// each status line keeps its text and its note.
TEST_F(NoUsableBlockTest, ButtonChartsDrawNothingWithoutAGoodSweep)
{
    const QString noGoodBlock = "tone 1: no good block, tone 2: no good block, tone 3: no good block, tone 4: no good "
                                "block, tone 5: no good block, tone 6: no good block, tone 7: no good block, tone 8: "
                                "no good block";
    const struct {
        const char* button;
        QRegularExpression status;
    } buttons[] = {
        {"FrequencyBtn", QRegularExpression("^Fail, Stim1 Low=\\d+Hz, High=\\d+Hz \\(no good sweep\\);   "
                                            "Fail, Stim2 Low=\\d+Hz, High=\\d+Hz \\(no good sweep\\)$")},
        {"AttenuatorBtn", QRegularExpression("^Fail,  Slope = -?[\\d.,]+,  Correlation = -?[\\d.,]+ \\(no good sweep\\)$")},
        {"GainCheckBtn", QRegularExpression("^Fail,  HiGain = .*dB,  LoGain = .*dB \\(no good burst\\)$")},
        {"IMDbtn", QRegularExpression("^IMD: 2F1-F2 = .*, Max IMD/THD = .*dB \\(no good sweep\\)$")},
        {"CrosstalkBtn", QRegularExpression("^" + QRegularExpression::escape(noGoodBlock) + "$")},
    };
    for (const QStringList& faults : {QStringList{"DropOuts=1"}, QStringList{"NoAck=Go"}, QStringList{"ShortReads=1"}}) {
        TForm1& f = Start(NominalUnitWith(dir, faults), {TestAccessCode});
        for (const auto& b : buttons) {
            SCOPED_TRACE(faults.join(' ').toStdString() + " " + b.button);
            Click(b.button);
            EXPECT_EQ(SeriesPoints(f), std::vector<int>(8, 0));
            EXPECT_TRUE(b.status.match(f.StatusText()).hasMatch()) << f.StatusText().toStdString();
        }
        Close();
        dialogsScript.Log.clear();
    }
}

// A level of the attenuator sweep, or a tone of the crosstalk test, into which no usable block
// went is left out of its curve; the others are drawn. The first sweeps since the open are
// scripted as drop-outs: those of the attenuator's first setting (12 sweeps) or of the crosstalk
// test's first tone (two passes of 52).
TEST_F(NoUsableBlockTest, AStepOrToneWithoutAGoodSweepIsLeftOutOfItsCurve)
{
    {
        TForm1& f = Start(NominalUnitWith(dir, "SweepScript", "12 const 0"), {TestAccessCode});
        Click("AttenuatorBtn");
        EXPECT_EQ(f.DropOutCount, 10);
        ASSERT_EQ(f.Series2->Count(), 89);
        EXPECT_EQ(f.Series2->XValue(0), -1.0);  // setting 1: setting 0 is left out
        EXPECT_EQ(f.Series2->XValue(88), -89.0);
        EXPECT_EQ(f.SignalSpec->Count(), 204);  // the last setting's spectrum
        EXPECT_TRUE(f.StatusText().endsWith(" (no good sweep)")) << f.StatusText().toStdString();
        Close();
    }
    {
        TForm1& f = Start(NominalUnitWith(dir, "SweepScript", "104 const 0"), {TestAccessCode});
        Click("CrosstalkBtn");
        EXPECT_EQ(f.DropOutCount, 100);
        ASSERT_EQ(f.LineSeries3->Count(), 7);
        for (int k = 2; k <= 8; ++k) EXPECT_EQ(f.LineSeries3->XValue(k - 2), k);
        EXPECT_EQ(f.LineSeries1->Count(), 204);  // the last tone's spectrum
        EXPECT_EQ(f.StatusText(), "tone 1: no good block");
    }
}

// The harmonic-distortion and amplifier-noise buttons draw no bars of an empty average, and say
// why on the status line, on every unit from which no usable block comes.
TEST_F(NoUsableBlockTest, HarmonicDistortionAndAmpNoiseButtonsDrawNothingWithoutAGoodSweep)
{
    const std::pair<QString, QString> faults[] = {{"DropOuts", "1"}, {"NoAck", "Go"}, {"ShortReads", "1"}};
    const std::pair<QString, QString> buttons[] = {{"THDbtn", "THD (no good sweep)"},
                                                   {"AmpNoiseBtn", "Amp noise (no good sweep)"}};
    for (const auto& [key, value] : faults) {
        TForm1& f = Start(NominalUnitWith(dir, key, value), {TestAccessCode});
        for (const auto& [button, status] : buttons) {
            SCOPED_TRACE((key + "=" + value + " " + button).toStdString());
            Click(button);
            EXPECT_EQ(f.StatusText(), status);
            EXPECT_EQ(f.BarSeries1->Count(), 0);
        }
        Close();
    }
}

}  // namespace
