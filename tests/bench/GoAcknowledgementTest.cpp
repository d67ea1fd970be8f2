// The callers of the burst reader in the main window, on a unit whose Go gets a wrong
// acknowledgement byte (the sweeps follow in step: measured as on the nominal unit, one box a
// Go) and on one whose Go gets none (the stream's first byte taken for it: no block of that Go
// is used, and each test says so as it does for a unit that sends no usable block); and the
// same with short block reads, where a short block costs that block alone after a wrong
// acknowledgement as after a right one, unless it is its Go's last read: then that Go's blocks
// are not proven in step.
#include "BenchFixture.h"
#include "MeasurementSteps.h"
#include "ui_main.h"

#include "Formatting.h"
#include "SimAccess.h"
#include "SpectrumAnalysis.h"
#include "Sleep.h"

#include <gtest/gtest.h>
#include <functional>

namespace {

class GoAcknowledgementTest : public BenchTest {
protected:
    void SetUp() override
    {
        BenchTest::SetUp();
        SetClockHook([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); });
    }
    // The memo without its device-error count, which tells the boxes apart and nothing measured.
    QStringList MeasuredMemo() const
    {
        QStringList lines = form->MemoLines();
        lines.removeIf([](const QString& l) { return l.startsWith("Device errors during the test: "); });
        return lines;
    }
    struct Run {
        QStringList memo;
        int32_t good = 0, dropOuts = 0;  // the blocks the averaged captures used and left out
    };
    Run FunctionalTest(const QStringList& faults)
    {
        TForm1& f = Start(NominalUnitWith(dir, faults));
        Click("FunctionalTestBtn");
        Run r{MeasuredMemo(), f.GoodCount, f.DropOutCount};
        Close();
        dialogsScript.Log.clear();
        QFile::remove(AppPath("USBKestrumTest.csv"));
        return r;
    }
};

// The memo's steps, each its lines between the rules.
QStringList Steps(const QStringList& memo) { return memo.join('\n').split("---------------------------"); }

// Short block reads after a wrong acknowledgement: the same blocks are kept as with right
// acknowledgements and the same short reads, and every step measures the same, except a step
// with a Go whose last read is the short one: that Go's blocks are not proven in step and left
// out, so the step (an IMD or attenuator capture of one Go) has no good sweep and says so.
// After no acknowledgement no block is used and no step passes.
TEST_F(GoAcknowledgementTest, FunctionalTestWithShortReadsLosesOnlyTheShortBlocks)
{
    const Run nominal = FunctionalTest({});
    ASSERT_GT(nominal.good, 0);
    const Run noAck = FunctionalTest({"NoAck=Go"});
    EXPECT_EQ(noAck.good, 0);
    for (const char* every : {"7", "100", "400"}) {
        SCOPED_TRACE(std::string("ShortReads=") + every);
        const QString shortReads = QString("ShortReads=") + every;
        const Run acked = FunctionalTest({shortReads});
        EXPECT_GT(acked.good, nominal.good * 3 / 4);
        EXPECT_GT(acked.dropOuts, 0);
        const Run badAck = FunctionalTest({"BadAck=Go", shortReads});
        EXPECT_EQ(badAck.good + badAck.dropOuts, acked.good + acked.dropOuts);
        const QStringList steps = Steps(badAck.memo), ackedSteps = Steps(acked.memo);
        ASSERT_EQ(steps.size(), ackedSteps.size());
        int lostSteps = 0;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            if (steps[i].contains(SpectrumAnalysis::NoGoodSweepNote) && !ackedSteps[i].contains(SpectrumAnalysis::NoGoodSweepNote))
                ++lostSteps;
            else
                EXPECT_EQ(steps[i].toStdString(), ackedSteps[i].toStdString());
        }
        EXPECT_EQ(lostSteps > 0, badAck.good < acked.good);
        const Run outOfStep = FunctionalTest({"NoAck=Go", shortReads});
        EXPECT_EQ(outOfStep.good, 0);
        for (const QString& line : outOfStep.memo) EXPECT_FALSE(line.startsWith("Pass")) << line.toStdString();
    }
}

// The button tests with short reads, each clicked twice: after a wrong acknowledgement each
// measures what it measures after right ones with the same short reads (the same Go's, so no
// block but the short ones taken again, the same outcome), as long as no Go's last read is the
// short one; after none, what it says without short reads. The gain check and the ADC noise
// keep only their Go's last read, so a short one costs that Go with either acknowledgement; the
// glitch test's Go's read 102 blocks, and the periods where one of them ends in the short read
// are told apart: that Go's blocks are not proven in step, the glitch test finds them missing
// and stops ("no data from the unit"), on each click at the seventh Go with every seventh read
// short.
TEST_F(GoAcknowledgementTest, ButtonTestsWithShortReadsLoseOnlyTheShortBlocks)
{
    struct Outcome {
        QString status;
        int bars = 0, gos = 0;
    };
    const auto run = [&](const QString& button, const QStringList& faults) {
        TForm1& f = Start(NominalUnitWith(dir, faults), {TestAccessCode});
        SimAccess sim;
        sim.ClearTrace();
        Click(button);
        Click(button);  // its reads come after the first click's: other reads come short
        const auto packets = sim.Packets();
        Outcome o{f.StatusText(), f.BarSeries1->Count(),
                  int(std::count(packets.begin(), packets.end(), std::vector<uint8_t>{20}))};
        Close();
        dialogsScript.Log.clear();
        return o;
    };
    const struct {
        const char* button;
        std::vector<const char*> everies;  // short-read periods where no Go ends in a short read
        const char* lastShort = nullptr;   // one where a Go does
    } buttons[] = {
        {"GainCheckBtn", {"2", "3", "7", "100"}},
        {"ADCnoiseBtn", {"2", "3", "7", "100"}},
        {"GlitchBtn", {"23", "100"}, "7"},
    };
    for (const auto& b : buttons) {
        const Outcome noAck = run(b.button, {"NoAck=Go"});
        for (const char* every : b.everies) {
            SCOPED_TRACE(std::string(b.button) + ", ShortReads=" + every);
            const QString shortReads = QString("ShortReads=") + every;
            const Outcome acked = run(b.button, {shortReads});
            const Outcome badAck = run(b.button, {"BadAck=Go", shortReads});
            EXPECT_EQ(badAck.status, acked.status);
            EXPECT_EQ(badAck.bars, acked.bars);
            EXPECT_EQ(badAck.gos, acked.gos);
            const Outcome outOfStep = run(b.button, {"NoAck=Go", shortReads});
            EXPECT_TRUE(outOfStep.status.endsWith(noAck.status.mid(noAck.status.indexOf(" ("))))
                << outOfStep.status.toStdString() << " / " << noAck.status.toStdString();
            EXPECT_EQ(outOfStep.bars, 0);
        }
        if (!b.lastShort) continue;
        SCOPED_TRACE(std::string(b.button) + ", last read short: ShortReads=" + b.lastShort);
        const QString shortReads = QString("ShortReads=") + b.lastShort;
        EXPECT_EQ(run(b.button, {shortReads}).gos, 20);
        const Outcome badAck = run(b.button, {"BadAck=Go", shortReads});
        EXPECT_EQ(badAck.status, "Glitch test stopped: no data from the unit");
        EXPECT_EQ(badAck.gos, 2 * 7);
    }
}

TEST_F(GoAcknowledgementTest, ButtonTestsUseNoBlockOfAGoOutOfStep)
{
    const QString gains = "HiGain = " + FormatFloat("0.00", 0.0) + "dB,  LoGain = " + FormatFloat("0.00", 0.3) + "dB";
    const struct {
        const char* button;
        QString inStep;      // the status line after a wrong acknowledgement: as on the nominal unit
        QString outOfStep;   // and after none
        bool endsWith;       // the outcome is the line's end
    } cases[] = {
        {"GainCheckBtn", "Pass,  " + gains, " (no good burst)", true},
        {"ADCnoiseBtn", "", "ADC noise: no good sweep in 20 tries", false},
        {"GlitchBtn", "Good loops = 1000  Glitches = 0", "Glitch test stopped: no data from the unit", false},
    };
    for (const auto& c : cases)
        for (const char* fault : {"BadAck", "NoAck"}) {
            const bool inStep = QString(fault) == "BadAck";
            SCOPED_TRACE(std::string(c.button) + ", " + fault + "=Go");
            TForm1& f = Start(NominalUnitWith(dir, fault, "Go"), {TestAccessCode});
            Click(c.button);
            const QString expected = inStep ? c.inStep : c.outOfStep;
            if (c.endsWith && !inStep) {
                EXPECT_TRUE(f.StatusText().endsWith(expected)) << f.StatusText().toStdString();
            } else {
                EXPECT_EQ(f.StatusText(), expected);
            }
            if (QString(c.button) == "ADCnoiseBtn") {
                EXPECT_EQ(f.BarSeries1->Count(), inStep ? 204 : 0);
            }
            const QStringList boxes = dialogsScript.Messages();
            EXPECT_FALSE(boxes.isEmpty());
            for (const QString& box : boxes)
                EXPECT_TRUE(box == "Incorrect ACK data returned. (Go)" || (!inStep && box.startsWith("Incorrect count returned, ")))
                    << box.toStdString();
            Close();
            dialogsScript.Log.clear();
        }
}

}  // namespace
