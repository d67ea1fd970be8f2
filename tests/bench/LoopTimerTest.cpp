// The functional test's loop and the modal windows of the main window: a tick of the armed
// loop timer inside any of them starts no run and sends the unit nothing; the loop goes on at
// the first tick after the window has closed. The study windows' rows are in the studies'
// tests (they need the study windows).
#include "BenchFixture.h"
#include "Dialogs.h"
#include "LoopTimer.h"
#include "Modal.h"
#include "SimAccess.h"

#include <QDialog>
#include <deque>
#include <functional>

namespace {

class LoopTimerTest : public BenchTest {
protected:
    SimAccess sim;

    void TearDown() override
    {
        dialogsScript.WhileOpen = {};
        BenchTest::TearDown();
    }
};

TEST_F(LoopTimerTest, ATickInsideAModalWindowOfTheMainWindowStartsNothingAndTheLoopGoesOnAfterIt)
{
    struct Case {
        const char* name;
        const char* button;
        QString box;             // the Log entry of the box, by its start; or
        const char* window;      // the class of the window shown through ShowModal
        bool inTest;             // it belongs to a test, which runs from its first question on
        std::deque<int> answers = {};
        std::deque<bool> printAnswers = {};
    };
    const Case cases[] = {
        {"the stimulus check's confirmation", "StimulusOutputBtn",
         "ShowMessage: A 0.2v pk/pk signal will be output", nullptr, true},
        {"the noise distribution's power-cycling question", "AdcNoiseDistBtn",
         "MessageDlg: Do you want the ADC to power cycled", nullptr, true, {mrNo, mrNo}},
        {"the noise distribution's probe question", "AdcNoiseDistBtn", "MessageDlg: Also do probe mic noise test?",
         nullptr, true, {mrNo, mrNo}},
        {"the noise distribution's result window", "AdcNoiseDistBtn", {}, "TADCnoiseDistForm", true, {mrNo, mrNo}},
        {"the identity-chip listing", "ReadPcbBtn", {}, "TIDchipMemoForm", true},
        {"the identity-chip editor", "StorePcbBtn", {}, "TManufactureDetailsForm", true},
        {"the wipe confirmation", "WipePcbBtn", "MessageDlg: You are about to delete", nullptr, true, {mrCancel}},
        {"the dump viewer", "ViewErrorDumpsBtn", {}, "TViewErrorDumpsForm", false},
        {"the IMD chooser", "IMDgraphBtn", {}, "TRadioDialogForm", false},
        {"the print dialog", "PrintBtn", "PrintDialog", nullptr, false, {}, {false}},
        {"the printer set-up", "PrintSetupBtn", "PrinterSetup", nullptr, false},
    };

    TForm1& f = Start("nominal.ini", {TestAccessCode});
    ArmLoop(f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int ticks = 0;
        // While the case's window is open: the loop timer falls due.
        const auto inside = [&] {
            if (ticks++) return;
            const int commands = sim.TraceCount();
            const int runs = f.FuncTestCount;
            const qsizetype memoLines = f.MemoLines().size();
            EXPECT_GE(ModalWindowsOpen(), 1);
            EXPECT_EQ(f.TestRunning(), c.inTest);
            EXPECT_FALSE(f.BenchIdle());
            LoopTimerFallsDue(f);
            EXPECT_EQ(sim.TraceCount(), commands) << "the unit was commanded inside the window";
            EXPECT_EQ(f.FuncTestCount, runs);
            EXPECT_EQ(f.MemoLines().size(), memoLines);
            EXPECT_TRUE(f.FuncTestLoopTimer->isActive()) << "the loop is still armed";
        };
        dialogsScript.MessageAnswers = c.answers;
        dialogsScript.PrintAnswers = c.printAnswers;
        dialogsScript.WhileOpen = [&](const QString& entry) {
            if (!c.box.isEmpty() && entry.startsWith(c.box)) inside();
        };
        SetModalHook([&](QDialog& d) {
            if (c.window && d.inherits(c.window)) inside();
            return int(QDialog::Rejected);
        });

        Click(c.button);
        EXPECT_EQ(ticks, 1) << "the window was not shown";
        dialogsScript.WhileOpen = {};
        SetModalHook({});

        LoopGoesOnOnceIdle(f);  // the window closed
    }
}

}  // namespace
