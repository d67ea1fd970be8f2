// The functional test's loop and the study windows: the armed loop timer falls due while a
// study window's worker commands the unit; the tick starts no run, the worker stays the unit's
// only commander, and the loop goes on once the window has closed.
#include "BenchFixture.h"
#include "Dialogs.h"
#include "LoopTimer.h"
#include "Modal.h"
#include "SimAccess.h"
#include "Studies.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QThread>
#include <algorithm>

namespace {

using Bytes = std::vector<uint8_t>;

// What a run sends first (the probe chip's serial, the main-board chip's record and serial)
// and its low-power step; a study's worker sends none of them while it collects.
bool FromARun(const Bytes& p) { return !p.empty() && (p[0] == 1 || p[0] == 2 || p[0] == 37 || p[0] == 22); }

class StudyLoopTimerTest : public BenchTest {
protected:
    SimAccess sim;

    void SetUp() override
    {
        BenchTest::SetUp();
        InstallStudyWindows();
    }
    size_t Stops() const
    {
        const auto p = sim.Packets();
        return size_t(std::count(p.begin(), p.end(), Bytes{21}));
    }
    // Serves the window until the worker has sent n Stops since the trace was cleared.
    bool AwaitStops(size_t n) const
    {
        return Until([&] { return Stops() >= n; });
    }
};

TEST_F(StudyLoopTimerTest, ATickWhileAStudyWorkerCollectsStartsNothingAndTheLoopGoesOnAfterTheWindow)
{
    struct Case {
        const char* name;
        const char* button;  // on the main window
        int choice;          // in the IMD chooser (-1: none)
        const char* window;
        const char* startStop;
    };
    const Case cases[] = {
        {"the ADC monitor", "RealTimeBtn", -1, "TRealTimeADCForm", "RunBtn"},
        {"the IMD study", "IMDgraphBtn", 0, "TIMDgraphForm", "BitBtn1"},
        {"the IMD mapping", "IMDgraphBtn", 1, "TIMDmappingForm", "BitBtn1"},
    };

    TForm1& f = Start("nominal.ini", {TestAccessCode});
    ArmLoop(f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool shown = false;
        SetModalHook([&](QDialog& d) {
            if (c.choice >= 0 && d.windowTitle() == "IMD measurements") {
                auto* item = d.findChild<QRadioButton*>("RadioButton" + QString::number(c.choice));
                if (item) item->setChecked(true);
                return int(item ? QDialog::Accepted : QDialog::Rejected);
            }
            if (!d.inherits(c.window)) return int(QDialog::Rejected);
            shown = true;
            d.show();
            auto* startStop = d.findChild<QAbstractButton*>(c.startStop);
            if (!startStop) {
                ADD_FAILURE() << "no " << c.startStop;
                return int(QDialog::Rejected);
            }
            startStop->click();
            sim.ClearTrace();  // from here on the worker commands the unit
            EXPECT_TRUE(AwaitStops(2));

            const int runs = f.FuncTestCount;
            const qsizetype memoLines = f.MemoLines().size();
            EXPECT_GE(ModalWindowsOpen(), 1);
            EXPECT_FALSE(f.BenchIdle());
            LoopTimerFallsDue(f);
            EXPECT_EQ(f.FuncTestCount, runs);
            EXPECT_EQ(f.MemoLines().size(), memoLines);
            EXPECT_TRUE(f.FuncTestLoopTimer->isActive()) << "the loop is still armed";
            // The worker goes on collecting, and nothing of a run reaches the unit meanwhile.
            EXPECT_TRUE(AwaitStops(Stops() + 2));
            const auto sent = sim.Packets();
            EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), FromARun)) << "a run commanded the unit";

            startStop->click();  // Stop
            d.close();
            return int(QDialog::Rejected);
        });
        Click(c.button);
        SetModalHook({});
        EXPECT_TRUE(shown) << "the window was not shown";

        LoopGoesOnOnceIdle(f);  // the window closed
    }
}

}  // namespace
