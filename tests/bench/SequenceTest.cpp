// The whole sequence of each measurement, per caller and amplifier: every command, wait and
// ADC block read, compared with a table of what the measurement is meant to do. A settling
// wait shortened or dropped, a block discarded too few or a command out of place shows here.
#include "BenchFixture.h"
#include "MeasurementSteps.h"
#include "Sequence.h"

#include <gtest/gtest.h>
#include <array>
#include <functional>

namespace {

// Fixture for the sequence tables. Each test starts a form from a unit file, records one
// measurement at a time on `sim` through a SequenceRecorder, and compares the rows. Every test
// except NoiseFloorSteps closes the form before it starts the next one.
class SequenceTest : public BenchTest {
protected:
    // Starts the unit file with TestAccessCode in the start list. The button tests start this way,
    // while NoiseFloorSteps calls the steps directly after a plain Start().
    TForm1& StartEngineering(const QString& unit = "nominal.ini") { return Start(unit, {TestAccessCode}); }
    // Runs the functional-test step for the amplifier, then clicks the button with that
    // amplifier selected, each against its table.
    void ExpectStepAndButton(int amp, const std::function<void(TForm1&)>& step, const QStringList& stepRows,
                             const QString& button, const QStringList& buttonRows);
    // Every SequenceRecorder in a test reads this one SimAccess. A recorder clears its trace when
    // it is built, so its rows begin at that point.
    SimAccess sim;
};

// Compares the folded forms as std::string, so a failure prints both tables with runs already
// collapsed. `what` names the case in the failure message.
#define EXPECT_SEQUENCE(recorder, expected, what) \
    EXPECT_EQ(Folded((recorder).Rows()).toStdString(), Folded(expected).toStdString()) << (what)

// Uses one started form for both phases, so the button's table follows whatever state the step
// leaves behind.
void SequenceTest::ExpectStepAndButton(int amp, const std::function<void(TForm1&)>& step, const QStringList& stepRows,
                                       const QString& button, const QStringList& buttonRows)
{
    // One Start per call, and one Close at the end.
    TForm1& f = StartEngineering();
    // This suffix tells the two amplifiers' failures apart, for example "step, amplifier 2".
    const std::string which = ", amplifier " + std::to_string(amp);
    {
        // The braces end this recorder before the next one is made. Otherwise its destructor's
        // NoWaits::Observe({}) would remove the next recorder's wait observer.
        SequenceRecorder rec(sim);
        step(f);
        EXPECT_SEQUENCE(rec, stepRows, "step" + which);
    }
    // Set only after the step has run; the step takes the amplifier as an argument, while the
    // button reads it from the form. For amp 2 this is false.
    f.Amp1Selected = amp == 1;
    {
        SequenceRecorder rec(sim);
        Click(button);
        EXPECT_SEQUENCE(rec, buttonRows, button.toStdString() + which);
    }
    // Closes the form, so the next loop pass starts a fresh one.
    Close();
}

// The amplifier mapping's commands, by amplifier.
QString AmpPowerOn(int amp) { return amp == 1 ? "SetAmp1PowerOn" : "SetAmp2PowerOn"; }
// For example, Relays(2, 7) gives "SetRelaysChan2(7)".
QString Relays(int amp, int value) { return QString("SetRelaysChan%1(%2)").arg(amp).arg(value); }
// Amplifier 1 gives SetAdcMUX(0) and amplifier 2 gives SetAdcMUX(1).
QString Mux(int amp) { return QString("SetAdcMUX(%1)").arg(amp - 1); }
// Attenuators 1 to 4 in this order.
QStringList Attenuators(std::array<int, 4> values)
{
    QStringList out;
    // values[0] goes to attenuator 1, and so on, so Attenuators({96, 32, 96, 96}) puts 32 only on
    // SetAttenuator2.
    for (int n = 1; n <= 4; ++n) out << QString("SetAttenuator%1(%2)").arg(n).arg(values[size_t(n - 1)]);
    return out;
}
// `value` on the amplifier's channel A attenuator, `silent` on the others.
QStringList AttenuatorsA(int amp, int value, int silent)
{
    // Channel A is attenuator 1 for amplifier 1 and attenuator 3 for amplifier 2. For example,
    // AttenuatorsA(2, 27, 95) gives 95, 95, 27, 95.
    return amp == 1 ? Attenuators({value, silent, silent, silent}) : Attenuators({silent, silent, value, silent});
}
// Channel A's attenuator first, then the other three in their order.
QStringList ChannelAFirst(int amp, int value, int silent)
{
    // ChannelAFirst(2, 32, 96) gives SetAttenuator3(32) first, then attenuators 1, 2 and 4 at 96.
    const int a = amp == 1 ? 1 : 3;
    QStringList out{QString("SetAttenuator%1(%2)").arg(a).arg(value)};
    for (int n = 1; n <= 4; ++n)
        if (n != a) out << QString("SetAttenuator%1(%2)").arg(n).arg(silent);
    return out;
}
// `value` on both of the amplifier's attenuators, `silent` on the other amplifier's.
QStringList AttenuatorsAB(int amp, int value, int silent)
{
    // Amplifier 1 owns attenuators 1 and 2, amplifier 2 owns 3 and 4.
    return amp == 1 ? Attenuators({value, value, silent, silent}) : Attenuators({silent, silent, value, value});
}
// The DAC upload of a 512-sample wave into the page pair from `page`, each page getting its
// two 256-byte halves `repeats` times.
QStringList Upload(int page, int repeats)
{
    QStringList out;
    // Upload(4, 1) gives SetDacRamPage(4), WriteDacRam twice, SetDacRamPage(5), WriteDacRam twice.
    // Upload(0, 4) writes eight times per page.
    for (int p = page; p <= page + 1; ++p) out << QString("SetDacRamPage(%1)").arg(p) << Times(2 * repeats, {"WriteDacRam"});
    return out;
}

// --- noise floors -------------------------------------------------------------------------

TEST_F(SequenceTest, NoiseFloorSteps)
{
    TForm1& f = Start();
    // One peak variable is passed to each step in turn, as the steps are called in order.
    double peak = 0;
    {
        SequenceRecorder rec(sim);
        f.AdcNoiseFloorStep(peak);
        // The read count is written as 2 + 8 so that it matches SetAdcSweepNum(10) in the same
        // table. Reads follow the 2000 ms wait and Go, and Stop comes only after the last one.
        const QStringList step1 =
            QStringList{"SetAmp1PowerOff", "SetAmp2PowerOff", "SetRelaysChan1(0)", "SetRelaysChan2(0)"} +
            PowerUpSequence +
            QStringList{"SetDac1Active(0)", "SetDac2Active(0)", "SetAttenuator1(96)", "SetAttenuator2(96)",
                        "SetAttenuator3(96)", "SetAttenuator4(96)", "SetAdcNormalInputs", "SetAdcMUX(0)",
                        "SetAdcDataLength(512)", "SetAdcDelayCount(10)", "SetAdcSweepNum(10)",
                        "cmdSetAdcChanEnables(3)", "wait 2000", "Go"} +
            Times(2 + 8, {"read 2048"}) + QStringList{"Stop", "SetLowPowerMode"};
        EXPECT_SEQUENCE(rec, step1, "step 1");
    }
    // Steps 2 and 3 are the two amplifier floors, each with its own recorder.
    for (int amp = 1; amp <= 2; ++amp) {
        SequenceRecorder rec(sim);
        f.AmpNoiseFloorStep(amp, peak);
        // Only the amplifier under test is powered; the other is switched off explicitly.
        QStringList step = amp == 1 ? QStringList{"SetAmp1PowerOn", "SetAmp2PowerOff"}
                                    : QStringList{"SetAmp1PowerOff", "SetAmp2PowerOn"};
        step << "wait 300";
        step << PowerUpSequence;
        step << QStringList{"SetDac1Active(0)", "SetDac2Active(0)", "SetAdcDataLength(512)", "SetAdcSweepNum(52)",
                            "SetAdcNormalInputs"};
        // Amplifier 1 gets no MUX row here, because PowerUpSequence already leaves SetAdcMUX(0).
        if (amp == 2) step << "SetAdcMUX(1)";
        step << QStringList{"cmdSetAdcChanEnables(1)", Relays(amp, 1), "wait 1000", "Go"};
        // 2 + 50 reads, matching SetAdcSweepNum(52).
        step << Times(2 + 50, {"read 1024"});
        step << QStringList{"Stop", "SetLowPowerMode"};
        // The label is amp + 1, because step 1 is the converter's own floor.
        EXPECT_SEQUENCE(rec, step, "step " + std::to_string(amp + 1));
    }
}

TEST_F(SequenceTest, AdcNoiseButton)
{
    // One attempt is Go, a 512 read, a 2048 read and Stop. Only the attempt count varies between
    // the cases.
    const QStringList attempt = {"Go", "read 512", "read 2048", "Stop"};
    struct Case {
        const char* unitKey;
        const char* value;
        int amp;
        int attempts;  // a kept block that drops out or comes short means another attempt
    };
    // The Seed rows pass on the first attempt. The ShortReads and DropOuts rows spoil every 2048
    // block, so all 20 attempts run before SetLowPowerMode.
    const Case cases[] = {
        {"Seed", "1", 1, 1},
        {"Seed", "1", 2, 1},
        {"ShortReads", "2", 1, 20},  // every 2048-byte block short: the limit of attempts
        {"DropOuts", "2", 2, 20},    // every 2048-byte block a drop-out
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.unitKey) + "=" + c.value + ", amplifier " + std::to_string(c.amp);
        // The nominal unit with the case's one key set to its value.
        TForm1& f = StartEngineering(NominalUnitWith(dir, c.unitKey, c.value));
        f.Amp1Selected = c.amp == 1;
        SequenceRecorder rec(sim);
        Click("ADCnoiseBtn");
        // Unlike AmpNoiseButton, both amplifiers are powered off here, and the only per-amplifier
        // row is the MUX.
        const QStringList expected =
            QStringList{"SetAmp1PowerOff", "SetAmp2PowerOff", "wait 300"} + PowerUpSequence +
            QStringList{"SetDac1Active(0)", "SetDac2Active(0)", "SetAdcDataLength(640)", "SetAdcSweepNum(1)",
                        "cmdSetAdcChanEnables(3)", "SetAdcNormalInputs", Mux(c.amp), "wait 1500"} +
            Times(c.attempts, attempt) + QStringList{"SetLowPowerMode"};
        EXPECT_SEQUENCE(rec, expected, what);
        Close();
    }
}

TEST_F(SequenceTest, AmpNoiseButton)
{
    for (int amp = 1; amp <= 2; ++amp) {
        TForm1& f = StartEngineering();
        f.Amp1Selected = amp == 1;
        SequenceRecorder rec(sim);
        // The table expects 50 captures, each with a 1 ms wait between Go and the reads.
        Click("AmpNoiseBtn");
        const QStringList expected =
            QStringList{AmpPowerOn(amp), "wait 300"} + PowerUpSequence +
            QStringList{"SetDac1Active(0)", "SetDac2Active(0)", Mux(amp), "SetAdcDataLength(640)",
                        "SetAdcSweepNum(1)", "cmdSetAdcChanEnables(3)", Relays(amp, 1), "SetAdcNormalInputs",
                        "wait 800"} +
            Times(50, {"Go", "wait 1", "read 512", "read 2048", "Stop"}) + QStringList{"SetLowPowerMode"};
        EXPECT_SEQUENCE(rec, expected, "amplifier " + std::to_string(amp));
        Close();
    }
}

// --- gain ---------------------------------------------------------------------------------

TEST_F(SequenceTest, GainCheckButtonAndStep)
{
    // Go, six blocks discarded, two kept, Stop.
    const QStringList burst = QStringList{"Go"} + Times(8, {"read 2048"}) + QStringList{"Stop"};
    for (int amp = 1; amp <= 2; ++amp) {
        // Channel A's attenuator is the stimulus. Moving it to 2 gives the second burst, at the
        // lower gain.
        const int stimulus = amp == 1 ? 1 : 3;  // the attenuator of channel A
        const QString lowGain = QString("SetAttenuator%1(2)").arg(stimulus);
        // Rows shared by button and step: four repeats per page, pages 0/1 or 4/5, and DAC channel
        // mask 1 or 4.
        const QStringList common = QStringList{"cmdSetAdcChanEnables(3)", "SetAdcNormalInputs"} +
                                   Upload(amp == 1 ? 0 : 4, 4) +
                                   QStringList{QString("SetDacChanEnables(%1)").arg(amp == 1 ? 1 : 4),
                                               "SetDataLength(2048)", "SetDacRamPage(0)", "SetSweepNum(2)"};
        const QStringList adc = {"SetAdcDataLength(2048)", "SetAdcSweepNum(2)", "SetAdcDelayCount(10)"};
        // The button differs from the step in order and in one value. Its relays come before the
        // upload, the MUX before the ADC settings, and the other attenuators sit at 95 rather than
        // 96.
        const QStringList check = QStringList{AmpPowerOn(amp), "wait 500"} + PowerUpSequence +
                                  QStringList{Relays(amp, 1)} + common + QStringList{Mux(amp)} + adc +
                                  AttenuatorsA(amp, 27, 95) + QStringList{"wait 200"} + burst +
                                  QStringList{lowGain, "wait 200"} + burst + QStringList{"SetLowPowerMode"};
        // The step sets the relays and attenuators after the ADC rows, and the MUX just before the
        // first 200 ms wait.
        const QStringList step = QStringList{AmpPowerOn(amp), "wait 500"} + PowerUpSequence + common + adc +
                                 QStringList{Relays(amp, 1)} + AttenuatorsA(amp, 27, 96) +
                                 QStringList{Mux(amp), "wait 200"} + burst + QStringList{lowGain, "wait 200"} +
                                 burst + QStringList{"SetLowPowerMode"};
        ExpectStepAndButton(
            amp, [amp](TForm1& f) { double hi = 0, lo = 0; f.GainStep(amp, hi, lo); }, step, "GainCheckBtn", check);
    }
}

// --- harmonic distortion and inter-modulation ----------------------------------------------

TEST_F(SequenceTest, HarmonicDistortionStepAndButton)
{
    for (int amp = 1; amp <= 2; ++amp) {
        // Amplifier 2's waves go to pages 4 and 5; amplifier 1's go to 0 and 1.
        const int pageA = amp == 1 ? 0 : 4;
        // The step reads all 252 blocks back to back with no wait. Its 800 ms wait falls between
        // the sweep count and the delay count.
        const QStringList step =
            QStringList{AmpPowerOn(amp), "wait 300"} + PowerUpSequence + QStringList{Relays(amp, 1)} +
            AttenuatorsA(amp, 30, 96) +
            QStringList{Mux(amp), "SetAdcNormalInputs", "cmdSetAdcChanEnables(1)", "SetAdcDataLength(512)",
                        "SetAdcSweepNum(252)", "wait 800", "SetAdcDelayCount(10)"} +
            Upload(pageA, 1) +
            QStringList{QString("SetDacChanEnables(%1)").arg(amp == 1 ? 1 : 4), "SetDataLength(512)",
                        "SetSweepNum(252)", "Go"} +
            Times(252, {"read 1024"}) + QStringList{"Stop", "SetLowPowerMode"};
        // The button uses 102 sweeps: two reads straight after Go, then 100 reads each after a 1
        // ms wait. It also uses DAC mask 3 or 12, where the step uses 1 or 4.
        const QStringList button =
            QStringList{AmpPowerOn(amp), "wait 300"} + PowerUpSequence + QStringList{Relays(amp, 1)} +
            AttenuatorsA(amp, 27, 96) +
            QStringList{Mux(amp), "cmdSetAdcChanEnables(1)", "SetAdcNormalInputs", "wait 200",
                        "SetAdcDataLength(512)", "SetAdcSweepNum(102)", "SetAdcDelayCount(10)"} +
            Upload(pageA, 1) +
            QStringList{QString("SetDacChanEnables(%1)").arg(amp == 1 ? 3 : 12), "SetDataLength(512)",
                        "SetSweepNum(102)", "Go", "read 1024", "read 1024"} +
            Times(100, {"wait 1", "read 1024"}) + QStringList{"Stop", "SetLowPowerMode"};
        ExpectStepAndButton(
            amp, [amp](TForm1& f) { double h2 = 0, h3 = 0; f.HarmonicDistortionStep(amp, h2, h3); }, step, "THDbtn",
            button);
    }
}

TEST_F(SequenceTest, InterModulationStepAndButton)
{
    for (int amp = 1; amp <= 2; ++amp) {
        const int pageA = amp == 1 ? 0 : 4;
        // Two tones go to two page pairs, pageA and pageA + 2. The tones end with two reads after
        // Go, and the 200 further reads in each table bring the total to 202, the sweep count.
        const QStringList tones =
            Upload(pageA, 1) + Upload(pageA + 2, 1) +
            QStringList{QString("SetDacChanEnables(%1)").arg(amp == 1 ? 3 : 12), "SetDataLength(512)",
                        "SetSweepNum(202)", "SetAdcSweepNum(202)", "SetAdcDataLength(512)", "Go", "read 1024",
                        "read 1024"};
        // The step drives both attenuators at 8 and waits 2000 ms after the MUX. The button uses 7
        // and waits 800 ms before the MUX.
        const QStringList step =
            QStringList{AmpPowerOn(amp), "wait 300"} + PowerUpSequence + QStringList{Relays(amp, 7)} +
            AttenuatorsAB(amp, 8, 96) +
            QStringList{Mux(amp), "wait 2000", "SetAdcNormalInputs", "cmdSetAdcChanEnables(1)",
                        "SetAdcDataLength(512)", "SetAdcDelayCount(10)"} +
            tones + Times(200, {"read 1024"}) + QStringList{"Stop", "SetLowPowerMode"};
        const QStringList button =
            QStringList{AmpPowerOn(amp), "wait 300"} + PowerUpSequence +
            QStringList{Relays(amp, 7), "cmdSetAdcChanEnables(1)", "SetAdcNormalInputs"} +
            AttenuatorsAB(amp, 7, 96) +
            QStringList{"wait 800", Mux(amp), "SetAdcDataLength(512)", "SetAdcDelayCount(10)"} + tones +
            Times(200, {"wait 1", "read 1024"}) + QStringList{"Stop", "SetLowPowerMode"};
        ExpectStepAndButton(
            amp, [amp](TForm1& f) { double x = 0; f.InterModulationStep(amp, x); }, step, "IMDbtn", button);
    }
}

// --- attenuator ---------------------------------------------------------------------------

// The 90 steps of the attenuator measurement: step s sets the attenuator under test to s - 1,
// the tone is reloaded louder before steps 10 and 30, steps 70 on count 40 reads instead of
// 10; each capture discards two blocks.
QStringList AttenuatorSteps(int amp, bool button)
{
    const int pageA = amp == 1 ? 0 : 4;
    const QString mask = QString("SetDacChanEnables(%1)").arg(amp == 1 ? 1 : 4);
    QStringList out;
    for (int s = 1; s <= 90; ++s) {
        // The tone is reloaded before the step is set, and only at steps 10 and 30.
        if (s == 10 || s == 30) out << Upload(pageA, 1);
        // Step s sets s - 1, so the 90 steps cover 0 to 89.
        out << QString("SetAttenuator%1(%2)").arg(amp == 1 ? 1 : 3).arg(s - 1);
        // Only the button repeats the mask and the lengths at every step.
        if (button) out << mask << "SetDataLength(512)" << "SetSweepNum(12)" << "SetAdcSweepNum(12)" << "SetAdcDataLength(512)";
        if (s >= 70) out << "SetSweepNum(42)" << "SetAdcSweepNum(42)";
        // Two reads plus the counted ones give 12 blocks, or 42 from step 70 on, matching the
        // sweep counts.
        const int counted = s >= 70 ? 40 : 10;
        out << "Go" << "read 1024" << "read 1024";
        out << (button ? Times(counted, {"wait 1", "read 1024"}) : Times(counted, {"read 1024"}));
        out << "Stop";
    }
    return out;
}

TEST_F(SequenceTest, AttenuatorStepAndButton)
{
    for (int amp = 1; amp <= 2; ++amp) {
        const int pageA = amp == 1 ? 0 : 4;
        // The three attenuators other than the one under test, held at 96 for the whole step.
        const QStringList silent = amp == 1 ? QStringList{"SetAttenuator2(96)", "SetAttenuator3(96)", "SetAttenuator4(96)"}
                                            : QStringList{"SetAttenuator1(96)", "SetAttenuator2(96)", "SetAttenuator4(96)"};
        const QStringList step =
            QStringList{AmpPowerOn(amp), "wait 300"} + PowerUpSequence +
            QStringList{"cmdSetAdcChanEnables(1)", "SetAdcNormalInputs", "SetDataLength(512)", "SetSweepNum(12)",
                        "SetAdcSweepNum(12)", "SetAdcDataLength(512)", Relays(amp, 1)} +
            silent +
            QStringList{Mux(amp), QString("SetDacChanEnables(%1)").arg(amp == 1 ? 1 : 4), "wait 500",
                        "SetAdcDelayCount(10)"} +
            Upload(pageA, 1) + AttenuatorSteps(amp, false) + QStringList{"SetLowPowerMode"};
        const QStringList button =
            QStringList{AmpPowerOn(amp), "wait 300"} + PowerUpSequence +
            QStringList{Relays(amp, 1), "cmdSetAdcChanEnables(1)", "SetAdcNormalInputs"} +
            Attenuators({96, 96, 96, 96}) + QStringList{"wait 200", Mux(amp), "SetAdcDelayCount(10)"} +
            Upload(pageA, 1) + AttenuatorSteps(amp, true) + QStringList{"SetLowPowerMode"};
        ExpectStepAndButton(
            amp, [amp](TForm1& f) { double slope = 0, correl = 0; f.AttenuatorStep(amp, slope, correl); }, step,
            "AttenuatorBtn", button);
    }
}

// --- frequency response -------------------------------------------------------------------

TEST_F(SequenceTest, FrequencyStepAndButton)
{
    for (int amp = 1; amp <= 2; ++amp) {
        const int pageA = amp == 1 ? 0 : 4;
        // Channel A only: 52 reads with no wait, matching SetAdcSweepNum(52).
        const QStringList step =
            QStringList{AmpPowerOn(amp), "wait 300"} + PowerUpSequence +
            QStringList{"cmdSetAdcChanEnables(1)", "SetAdcNormalInputs", Relays(amp, 1)} + ChannelAFirst(amp, 32, 96) +
            QStringList{Mux(amp), QString("SetDacChanEnables(%1)").arg(amp == 1 ? 3 : 12), "SetAdcDataLength(512)",
                        "SetAdcSweepNum(52)", "SetAdcDelayCount(10)", "wait 200"} +
            Upload(pageA, 1) + QStringList{"SetDataLength(512)", "SetSweepNum(52)", "Go"} + Times(52, {"read 1024"}) +
            QStringList{"Stop", "SetLowPowerMode"};
        // The chirp's low bytes go to channel A's page, then B's, then the high bytes likewise.
        QStringList chirp;
        // The loop goes through offsets 0, 2, 1, 3 from pageA, writing twice per page.
        for (int p : {0, 2, 1, 3}) chirp << QString("SetDacRamPage(%1)").arg(pageA + p) << "WriteDacRam" << "WriteDacRam";
        // The button measures channel A first, as 2 + 50 reads. It then measures channel B with
        // mask 2 or 8, 32 on attenuator 2 or 4, relays at 2, a 50 ms wait and 52 reads without
        // waits.
        const QStringList button =
            QStringList{AmpPowerOn(amp), "wait 300"} + PowerUpSequence +
            QStringList{Relays(amp, 1), "cmdSetAdcChanEnables(1)", "SetAdcNormalInputs", "wait 200", Mux(amp),
                        "SetAdcDataLength(512)", "SetAdcSweepNum(52)", "SetAdcDelayCount(10)", "SetDataLength(512)",
                        "SetSweepNum(52)", QString("SetDacChanEnables(%1)").arg(amp == 1 ? 1 : 4)} +
            ChannelAFirst(amp, 32, 96) + chirp + QStringList{"Go", "read 1024", "read 1024"} +
            Times(50, {"wait 1", "read 1024"}) + QStringList{"Stop"} +
            // Channel B.
            QStringList{QString("SetDacChanEnables(%1)").arg(amp == 1 ? 2 : 8)} +
            Attenuators({96, amp == 1 ? 32 : 96, 96, amp == 2 ? 32 : 96}) +
            QStringList{Relays(amp, 2), "wait 50", "Go"} + Times(52, {"read 1024"}) +
            QStringList{"Stop", "SetLowPowerMode"};
        ExpectStepAndButton(
            amp, [amp](TForm1& f) { int low = 0, high = 0; f.FrequencyStep(amp, low, high); }, step, "FrequencyBtn",
            button);
    }
}

}  // namespace
