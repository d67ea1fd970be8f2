// The crosstalk test: eight tones from stimulus channel B, each spectrum plotted and the level
// at the tone's own bin collected; set-up of either amplifier; drop-outs.
#include "BenchFixture.h"
#include "MeasurementSteps.h"
#include "ui_main.h"

namespace {

class CrosstalkButton : public BenchTest {};

const QStringList EngineeringMode = {TestAccessCode};

TEST_F(CrosstalkButton, ACoupledSineReadsAtEachTonesBin)
{
    // Channel B reaches ADC channel 1 as a sine of peak 32: 6 log2(32/32767) + 6 = -54 dB.
    TForm1& f = Start(NominalUnitPlus(dir, "[Analog]\nCouplingB=-60"), EngineeringMode);
    Click("CrosstalkBtn");
    ASSERT_EQ(f.LineSeries3->Count(), 8);
    for (int k = 1; k <= 8; ++k) {
        EXPECT_EQ(f.LineSeries3->XValue(k - 1), k);
        EXPECT_NEAR(f.LineSeries3->YValue(k - 1), -54.0, 0.5) << k;
    }
    // The last tone's spectrum (bin 160 at 160/20.4 kHz) and its moving average.
    ASSERT_EQ(f.LineSeries1->Count(), 204);
    EXPECT_DOUBLE_EQ(f.LineSeries1->XValue(203), 10.0);
    EXPECT_DOUBLE_EQ(f.LineSeries1->YValue(159), f.LineSeries3->YValue(7));
    EXPECT_EQ(f.LineSeries2->Count(), 200);
    EXPECT_EQ(f.ui->Chart1->Title(), "Crosstalk, ave=100, FFT spectrum");
    EXPECT_EQ(f.StatusText(), "");
    EXPECT_EQ(f.ui->ProgressBar1->value(), 100);
    EXPECT_EQ(f.GoodCount, 800);
    EXPECT_TRUE(f.ui->CrosstalkBtn->isEnabled());
}

TEST_F(CrosstalkButton, Amplifier2SetUp)
{
    TForm1& f = Start("nominal.ini", EngineeringMode);
    Click("RadioButton4");
    SimAccess sim;
    sim.ClearTrace();
    Click("CrosstalkBtn");
    const QStringList upload = {"SetDacRamPage(6)", "WriteDacRam", "WriteDacRam", "SetDacRamPage(7)",
                                "WriteDacRam",      "WriteDacRam", "SetDacRamPage(4)", "WriteDacRam",
                                "WriteDacRam",      "SetDacRamPage(5)", "WriteDacRam", "WriteDacRam"};
    const QStringList tone = upload + QStringList({"SetDacChanEnables(8)", "SetDataLength(8)", "SetSweepNum(52)",
                                                   "SetAdcSweepNum(52)", "SetAdcDataLength(8)", "Go", "Stop", "Go",
                                                   "Stop"});
    QStringList expected = QStringList({"SetAmp2Power(1)"}) + PowerUpCommands +
                           QStringList({"SetRelaysChan2(1)", "cmdSetAdcChanEnables(1)", "SetAdcNormalInputs",
                                        "SetAttenuator1(96)", "SetAttenuator2(96)", "SetAttenuator3(96)",
                                        "SetAttenuator4(30)", "SetAdcMUX(1)", "SetAdcDelayCount(10)"});
    for (int k = 1; k <= 8; ++k) expected += tone;
    expected << "SetLowPowerMode";
    EXPECT_EQ(CommandNames(sim), expected);
    SimState s;
    ASSERT_TRUE(sim.State(s));
    for (int n = 0; n < 512; ++n) {
        ASSERT_EQ(s.DacSample(2, n), 0) << n;  // channel A silent
        ASSERT_EQ(s.DacSample(3, n), f.SineTable[(160 * (n + 1) - 1) % 512 + 1]) << n;  // the last tone on B
    }
    EXPECT_EQ(f.LineSeries3->Count(), 8);
}

TEST_F(CrosstalkButton, DropOutsAreCountedAndAToneWithoutAGoodBlockIsNamed)
{
    const struct {
        int dropOuts;
        int dropped;
        const char* status;
        int points;  // of LineSeries3: a tone with no usable block is left out
    } cases[] = {
        // Every 10th of the 832 reads; those among the 32 discarded reads are not counted.
        {10, 80, "", 8},
        {1, 800,
         "tone 1: no good block, tone 2: no good block, tone 3: no good block, tone 4: no good block, "
         "tone 5: no good block, tone 6: no good block, tone 7: no good block, tone 8: no good block", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dropOuts);
        TForm1& f = Start(NominalUnitWith(dir, "DropOuts", QString::number(c.dropOuts)), EngineeringMode);
        Click("CrosstalkBtn");
        EXPECT_EQ(f.DropOutCount, c.dropped);
        EXPECT_EQ(f.GoodCount, 800 - c.dropped);
        EXPECT_EQ(f.StatusText(), c.status);
        EXPECT_EQ(f.LineSeries3->Count(), c.points);
        Close();
    }
}

}  // namespace
