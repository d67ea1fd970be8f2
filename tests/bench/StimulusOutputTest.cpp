// The stimulus output check: set-up of the chosen amplifier only, the four tones in DAC
// memory, the 16 seconds of progress before Stop, and the log block.
#include "BenchFixture.h"
#include "Formatting.h"
#include "MeasurementSteps.h"
#include "Sleep.h"
#include "ui_main.h"

#include <QProgressBar>
#include <vector>

namespace {

// A fixed clock value: the log's time stamp line is compared against DateTimeToStr of this moment,
// so the expected text is exact.
const QDateTime Moment(QDate(2026, 3, 4), QTime(5, 6, 7));

class StimulusOutputButton : public BenchTest {
protected:
    void SetUp() override
    {
        BenchTest::SetUp();
        // The hook goes in after the base SetUp, so every test of this fixture reads Moment as the
        // current time.
        SetClockHook([] { return Moment; });
    }
};

// The expected commands for loading 2048 DAC samples, which take two pages of eight WriteDacRam
// each; Upload2048(2), for example, gives SetDacRamPage(2), eight writes, SetDacRamPage(3), eight
// writes.
QStringList Upload2048(int page)
{
    QStringList out;
    for (int p : {page, page + 1}) {
        out << "SetDacRamPage(" + QString::number(p) + ")";
        for (int i = 0; i < 8; ++i) out << "WriteDacRam";
    }
    return out;
}

TEST_F(StimulusOutputButton, Amplifier2PlaysAllFourTonesAndTouchesNothingElse)
{
    TForm1& f = Start();
    Click("RadioButton2");
    SimAccess sim;
    // Clearing the trace after start-up leaves only the button's own commands to compare.
    sim.ClearTrace();
    // A point put in the chart so the test can show the button empties it.
    f.Series1->AddXY(1, 1);
    const QStringList logBefore = LogLines();
    const long long slept = NoWaits::Slept();
    // Each value the bar takes, and whether Stop had been sent by then.
    std::vector<std::pair<int, bool>> progress;
    // The second value of each pair tells whether Stop had already reached the unit when the bar
    // moved.
    QObject::connect(f.ui->ProgressBar1, &QProgressBar::valueChanged,
                     [&](int v) { progress.emplace_back(v, CommandNames(sim).contains("Stop")); });

    Click("StimulusOutputBtn");

    EXPECT_EQ(dialogsScript.Messages(), QStringList{"A 0.2v pk/pk signal will be output from each stimulus output."});
    EXPECT_EQ(CommandNames(sim), QStringList({"SetAmp2Power(1)", "Use25KHz", "SetDac1Active(1)", "SetDac2Active(1)",
                                              "SetRelaysChan2(24)", "SetAttenuator3(12)", "SetAttenuator4(12)"}) +
                                     Upload2048(0) + Upload2048(2) + Upload2048(4) + Upload2048(6) +
                                     QStringList({"SetDacChanEnables(15)", "SetDataLength(32)", "SetDacRamPage(0)",
                                                  "SetSweepNum(200)", "Go", "Stop", "SetLowPowerMode"}));
    // 16 one-second progress steps plus 500 ms of other waits, 16500 ms in all.
    EXPECT_EQ(NoWaits::Slept() - slept, 300 + 200 + 16 * 1000);

    // Each page pair holds its tone four times over: 20, 22, 24, 26 cycles in 512 samples.
    SimState s;
    ASSERT_TRUE(sim.State(s));
    const int cycles[] = {20, 22, 24, 26};
    for (int k = 0; k < 4; ++k)
        for (int n = 0; n < 2048; ++n)
            ASSERT_EQ(s.DacSample(k, n), f.SineTable[(cycles[k] * (n % 512 + 1) - 1) % 512 + 1]) << k << " " << n;

    // 100*i/16 for i = 0..16, rounded half to even: 12.5 gives 12, 37.5 gives 38.
    const std::vector<int> expected = {0, 6, 12, 19, 25, 31, 38, 44, 50, 56, 62, 69, 75, 81, 88, 94, 100};
    std::vector<int> values;
    for (const auto& [v, stopped] : progress) {
        values.push_back(v);
        EXPECT_FALSE(stopped) << v;  // 100 is shown before Stop
    }
    // valueChanged does not fire for a bar already at 0, so a missing leading 0 is put back.
    if (!values.empty() && values.front() != 0) values.insert(values.begin(), 0);  // the bar stood at 0
    EXPECT_EQ(values, expected);

    EXPECT_EQ(LogLines(), logBefore + QStringList({"", "Stimulus output  @ " + DateTimeToStr(Moment), "----------------"}));
    EXPECT_EQ(f.StatusText(), "");
    EXPECT_EQ(f.Series1->Count(), 0);
    EXPECT_TRUE(f.ui->StimulusOutputBtn->isEnabled());
}

TEST_F(StimulusOutputButton, LogsItsThreeLinesWhenTheUnitDoesNotAnswer)
{
    // The unit sends no ACK for these commands, yet the log block, progress 100 and the re-enabled
    // button are still expected.
    TForm1& f = Start(NominalUnitWith(dir, "NoAck", "SetAmp1PowerOn,Go,Stop,SetLowPowerMode"));
    const QStringList logBefore = LogLines();
    Click("StimulusOutputBtn");
    EXPECT_TRUE(dialogsScript.Messages().contains("No ACK byte returned. (Stop)"));
    EXPECT_EQ(LogLines(), logBefore + QStringList({"", "Stimulus output  @ " + DateTimeToStr(Moment), "----------------"}));
    EXPECT_EQ(f.ui->ProgressBar1->value(), 100);
    EXPECT_TRUE(f.ui->StimulusOutputBtn->isEnabled());
}

}  // namespace
