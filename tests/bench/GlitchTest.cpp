// The glitch test: 1000 blocks judged against the block before, on units with glitch faults
// of the simulated unit, and a unit whose blocks do not arrive.
#include "BenchFixture.h"
#include "MeasurementSteps.h"
#include "ui_main.h"

namespace {

class GlitchButton : public BenchTest {};

// Sweeps since the open: each loop's Go sends 102, the first two discarded, so block n of the
// first loop is sweep n + 2.
const QString Quiet = "AdcNoise=0\n[Analog]\nAmpNoise=0";  // sweeps repeat exactly

TEST_F(GlitchButton, CountsGlitchesOfEachKind)
{
    const struct {
        const char* name;
        QString unit;  // lines after the nominal unit's [Faults]
        int good, glitches;
    } cases[] = {
        {"clean, with noise", "", 1000, 0},
        {"offset 150: a difference of exactly 150 is good", "GlitchSweep=52\nGlitchOffset=150\n" + Quiet, 1000, 0},
        {"offset 151: that block and the next", "GlitchSweep=52\nGlitchOffset=151\n" + Quiet, 998, 2},
        {"offset on the last block of a loop", "GlitchSweep=102\nGlitchOffset=151\n" + Quiet, 999, 1},
        {"offset on the first block of a loop", "GlitchSweep=3\nGlitchOffset=151\n" + Quiet, 999, 1},
        {"an all-zero block", "GlitchSweep=52\nGlitchZero=1", 998, 2},
        {"a lost run of samples", "GlitchSweep=52\nGlitchLost=5", 998, 2},
        {"a repeated run of samples", "GlitchSweep=52\nGlitchRepeat=5", 998, 2},
        // Every 7th read short: 143 of them among the judged blocks. Two are a loop's first
        // block: its second block, with none before it in the loop, is then good.
        {"short reads", "ShortReads=7", 857, 143},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TForm1& f = Start(NominalUnitPlus(dir, c.unit), {TestAccessCode});
        Click("RadioButton4");  // amplifier 2 chosen: the test still uses amplifier 1
        SimAccess sim;
        sim.ClearTrace();
        Click("GlitchBtn");
        EXPECT_EQ(f.StatusText(), QString("Good loops = %1  Glitches = %2").arg(c.good).arg(c.glitches));
        EXPECT_EQ(f.ui->ProgressBar1->value(), 100);
        const QStringList commands = CommandNames(sim);
        EXPECT_EQ(commands.mid(0, 1), QStringList{"SetAmp1Power(1)"});
        EXPECT_FALSE(commands.contains("SetAdcMUX(1)"));
        EXPECT_EQ(commands.count("Go"), 10);
        EXPECT_EQ(commands.last(), "SetLowPowerMode");
        EXPECT_TRUE(f.ui->GlitchBtn->isEnabled());
        Close();
    }
}

TEST_F(GlitchButton, StopsWhenTheUnitSendsNoWholeBlock)
{
    TForm1& f = Start(NominalUnitWith(dir, "ShortReads", "1"), {TestAccessCode});
    SimAccess sim;
    sim.ClearTrace();
    Click("GlitchBtn");
    EXPECT_EQ(f.StatusText(), "Glitch test stopped: no data from the unit");
    // The two discarded reads and three judged blocks, each reported once.
    EXPECT_EQ(dialogsScript.Messages().count("Incorrect count returned, 512/1024"), 5);
    const QStringList commands = CommandNames(sim);
    EXPECT_EQ(commands.count("Go"), 1);
    EXPECT_EQ(commands.mid(commands.size() - 2), QStringList({"Stop", "SetLowPowerMode"}));
    SimState s;
    ASSERT_TRUE(sim.State(s));
    EXPECT_TRUE(s.lowPower);
    EXPECT_TRUE(f.ui->GlitchBtn->isEnabled());
}

}  // namespace
