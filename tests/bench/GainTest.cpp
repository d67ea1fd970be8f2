// The gain measurement: the "Gain Check" button and step 7 of the functional test, against
// the simulated unit (set-up order on the trace, bursts, verdicts, chart, log, dumps).
#include "BenchFixture.h"
#include "Formatting.h"
#include "SimAccess.h"
#include "Sleep.h"
#include "ui_main.h"

#include <QDir>
#include <QtEndian>
#include <vector>

namespace {

using Packet = std::vector<uint8_t>;
using Packets = std::vector<Packet>;

const QDateTime Moment(QDate(2026, 3, 4), QTime(5, 6, 7));
constexpr uint8_t WriteDacRamCode = 7, GoCode = 20;

// The commands the measurement sends, in order, for one amplifier; the DAC data writes are
// left out (counted separately). Gain check and functional test differ in their set-up order.
Packets ExpectedCommands(int amp, bool check)
{
    const uint8_t stim = amp == 1 ? 9 : 11;  // SetAttenuator1 / SetAttenuator3
    const uint8_t silent = check ? 95 : 96;
    const Packet relays = {uint8_t(amp == 1 ? 3 : 4), 1};
    const Packet mux = {19, uint8_t(amp - 1)};
    Packets p = {{uint8_t(amp == 1 ? 5 : 6), 1},                                     // power on
                 {23}, {13, 1}, {14, 1}, {15, 1}, {29, 0}, {29, 1}, {19, 0}, {28, 20}};  // converters
    if (check) p.push_back(relays);
    p.insert(p.end(), {{33, 3}, {39}, {8, uint8_t(amp == 1 ? 0 : 4)}, {8, uint8_t(amp == 1 ? 1 : 5)},
                       {18, uint8_t(amp == 1 ? 1 : 4)}, {16, 32}, {8, 0}, {17, 2}});
    if (check) p.push_back(mux);
    p.insert(p.end(), {{26, 32}, {27, 2}, {28, 10}});
    if (!check) p.push_back(relays);
    for (uint8_t a = 9; a <= 12; ++a) p.push_back({a, a == stim ? uint8_t(27) : silent});
    if (!check) p.push_back(mux);
    p.insert(p.end(), {{20}, {21}, {stim, 2}, {20}, {21}, {22}});
    return p;
}

class GainTest : public BenchTest {
protected:
    void SetUp() override
    {
        BenchTest::SetUp();
        SetClockHook([] { return Moment; });
    }
    // The nominal unit with one of its [Faults] keys (DropOuts, ShortReads) set to n.
    void StartWithFault(const QString& key, int n)
    {
        QString text = ReadFileText(UnitFile("nominal.ini"));
        text.replace(key + "=0", key + "=" + QString::number(n));
        Start(WriteUnit(dir, text));
    }
    Packets Commands() const
    {
        Packets out;
        for (Packet& p : sim.Packets())
            if (!p.empty() && p[0] != WriteDacRamCode) out.push_back(std::move(p));
        return out;
    }
    int Count(uint8_t code) const
    {
        int n = 0;
        for (const Packet& p : sim.Packets()) n += !p.empty() && p[0] == code;
        return n;
    }
    SimAccess sim;
};

TEST_F(GainTest, GainCheckOnEitherAmplifier)
{
    for (int amp : {1, 2}) {
        SCOPED_TRACE(amp);
        TForm1& f = Start();
        ASSERT_TRUE(sim.Loaded());
        Click(amp == 1 ? "RadioButton1" : "RadioButton2");
        const QStringList logBefore = LogLines();
        sim.ClearTrace();
        Click("GainCheckBtn");

        const QString line = "Pass,  HiGain = " + FormatFloat("0.00", 0.0) + "dB,  LoGain = " + FormatFloat("0.00", 0.3) + "dB";
        EXPECT_EQ(f.StatusText(), line);
        EXPECT_EQ(LogLines().mid(logBefore.size()),
                  QStringList({"", "Gain Check  @ " + DateTimeToStr(Moment), QString("Amplifier %1").arg(amp), line,
                               "----------------"}));
        EXPECT_EQ(Commands(), ExpectedCommands(amp, true));
        EXPECT_EQ(Count(WriteDacRamCode), 16);  // 2 pages, 4 repeats of 2 halves

        // The chart: the high-gain trace on the bins, the low-gain trace 0.5 right and up.
        EXPECT_EQ(f.ui->FFTchart->Title(), "Gain test");
        ASSERT_EQ(f.SignalSpec->Count(), 204);
        ASSERT_EQ(f.Series1->Count(), 204);
        EXPECT_DOUBLE_EQ(f.SignalSpec->XValue(19), 20 / 20.4);
        EXPECT_NEAR(f.SignalSpec->YValue(19), 0.0, 0.005);
        EXPECT_DOUBLE_EQ(f.Series1->XValue(19), 20 / 20.4 + 0.5);
        EXPECT_NEAR(f.Series1->YValue(19), -0.2 + 0.5, 0.005);  // the channel-2 level of LoGain 0.30
        EXPECT_TRUE(f.ui->GainCheckBtn->isEnabled());
        EXPECT_FALSE(f.TestRunning());
        Close();
    }
}

TEST_F(GainTest, StepSetsUpInItsOwnOrder)
{
    TForm1& f = Start();
    for (int amp : {1, 2}) {
        SCOPED_TRACE(amp);
        sim.ClearTrace();
        double hi = 9, lo = 9;
        const StepResult r = f.GainStep(amp, hi, lo);
        EXPECT_TRUE(r.pass);
        EXPECT_EQ(r.text, ",  HiGain = " + FormatFloat("0.00", 0.0) + "dB,  LoGain = " + FormatFloat("0.00", 0.3) + "dB");
        EXPECT_NEAR(hi, 0.0, 0.005);
        EXPECT_NEAR(lo, 0.3, 0.005);
        EXPECT_EQ(Commands(), ExpectedCommands(amp, false));
    }
}

TEST_F(GainTest, ADropOutOrAShortReadInAKeptBlockRepeatsTheBurst)
{
    // DropOuts=n spoils every nth block read, ShortReads=n brings only half of it: 8 reads per
    // burst, the last two kept. A short block holds the rest of the block read before it, so it
    // is never judged: its burst is repeated as for a drop-out.
    const struct {
        const char* key;
        int every;
        int bursts;
        bool pass;
    } cases[] = {
        {"DropOuts", 6, 2, true},     // reads 6 and 12: discarded blocks only
        {"DropOuts", 7, 3, true},     // read 7 is the first kept block of the high-gain burst
        {"DropOuts", 8, 42, false},   // always the second kept block: 1 + 20 repeats per gain, then Fail
        {"ShortReads", 6, 2, true},   // discarded blocks only
        {"ShortReads", 7, 3, true},   // the first kept block of the high-gain burst
        {"ShortReads", 8, 42, false}, // always the second kept block
    };
    const QString nominal = "Pass,  HiGain = " + FormatFloat("0.00", 0.0) + "dB,  LoGain = " + FormatFloat("0.00", 0.3) + "dB";
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << "=" << c.every);
        StartWithFault(c.key, c.every);
        sim.ClearTrace();
        Click("GainCheckBtn");
        EXPECT_EQ(Count(GoCode), c.bursts);
        // A repeated burst reads as a clean one.
        if (c.pass) EXPECT_EQ(form->StatusText(), nominal);
        else EXPECT_EQ(form->StatusText().left(4), "Fail") << form->StatusText().toStdString();
        // A measurement that gave up says why, on the status line and in the log.
        EXPECT_EQ(form->StatusText().endsWith(" (no good burst)"), !c.pass) << form->StatusText().toStdString();
        EXPECT_TRUE(LogLines().contains(form->StatusText()));
        EXPECT_EQ(form->DropOutCount, 0);  // nothing counted
        EXPECT_EQ(form->GoodCount, 0);
        if (!c.pass) {
            double hi = 0, lo = 0;
            const StepResult r = form->GainStep(1, hi, lo);
            EXPECT_FALSE(r.pass);
            EXPECT_TRUE(r.text.endsWith("dB (no good burst)")) << r.text.toStdString();
        }
        Close();
    }
}

TEST_F(GainTest, FaultyGainsFailStep7AndLeaveTheirDumps)
{
    const struct {
        QString unit;
        QString amp1Gains;  // the amplifier-1 result line
        int dumpedElement21;
    } cases[] = {
        {"fault-hi-gain.ini", "Fail,  HiGain = " + FormatFloat("0.00", -0.6) + "dB,  LoGain = " + FormatFloat("0.00", 0.3) + "dB", -60},
        {"fault-lo-gain.ini", "Fail,  HiGain = " + FormatFloat("0.00", 0.0) + "dB,  LoGain = " + FormatFloat("0.00", -0.7) + "dB", -120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit.toStdString());
        Start(c.unit, {"-", "Dump"});
        Click("FunctionalTestBtn");
        const QStringList memo = form->MemoLines();
        const int title = int(memo.indexOf("Amplifier gains"));
        ASSERT_GE(title, 0);
        EXPECT_EQ(memo[title + 1], c.amp1Gains);
        // Only amplifier 1 fails, with one spectrum dump: bins 0 to 255 of the failing channel.
        const QStringList dumps = QDir(AppPath("FailDump/Gain")).entryList(QDir::Files);
        ASSERT_EQ(dumps, QStringList{DumpFileStamp(Moment) + ".dump"});
        const QByteArray bytes = ReadFileBytes(AppPath("FailDump/Gain/" + dumps[0]));
        ASSERT_EQ(bytes.size(), 512);
        EXPECT_NEAR(qFromLittleEndian<int16_t>(bytes.constData() + 40), c.dumpedElement21, 1);
        Close();
        QDir(AppPath("FailDump")).removeRecursively();
    }
}

TEST_F(GainTest, LimitsAreOpenAndADumpNeedsMoreThanTheLimit)
{
    // Gain errors of the unit's amplifier 1, as the step reads them in dump mode.
    const struct {
        QString fault;
        QString gains;  // HiGain, LoGain as read
        bool pass;
        bool dumped;
    } cases[] = {
        {"Amp1HiGain=0.49", "0.49 0.30", true, false},
        {"Amp1HiGain=0.5", "0.50 0.30", false, false},
        {"Amp1HiGain=0.51", "0.51 0.30", false, true},
        {"Amp1LoGain=-0.49", "0.00 -0.19", true, false},
        {"Amp1LoGain=-0.5", "0.00 -0.20", false, false},  // 0.50 below the centre of 0.30
        {"Amp1LoGain=0.5", "0.00 0.80", false, false},
        {"Amp1LoGain=0.51", "0.00 0.81", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault.toStdString());
        Start(WriteUnit(dir, ReadFileText(UnitFile("nominal.ini")) + "\n" + c.fault + "\n"), {"-", "Dump"});
        double hi = 0, lo = 0;
        EXPECT_EQ(form->GainStep(1, hi, lo).pass, c.pass);
        EXPECT_EQ(FormatFloatDot("0.00", hi) + ' ' + FormatFloatDot("0.00", lo), c.gains);
        EXPECT_EQ(QDir(AppPath("FailDump/Gain")).entryList(QDir::Files).size(), c.dumped ? 1 : 0);
        Close();
        QDir(AppPath("FailDump")).removeRecursively();
    }
}

TEST_F(GainTest, NoDumpsOutsideDumpMode)
{
    QDir(dir.path()).mkpath("FailDump/Gain");
    Start("fault-hi-gain.ini");
    double hi = 0, lo = 0;
    EXPECT_FALSE(form->GainStep(1, hi, lo).pass);
    EXPECT_TRUE(QDir(AppPath("FailDump/Gain")).entryList(QDir::Files).isEmpty());
}

}  // namespace
