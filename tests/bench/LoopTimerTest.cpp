// The functional test's loop and the modal windows of the main window, and Qt's own nested
// event loops (a menu's, a drag's): a tick of the armed loop timer inside any of them starts no
// run and sends the unit nothing; the loop goes on at the first tick after the window, menu or
// drag has closed. The study windows' rows are in the studies' tests (they need the study
// windows).
#include "BenchFixture.h"
#include "Dialogs.h"
#include "LoopTimer.h"
#include "Modal.h"
#include "SimAccess.h"
#include "ui_main.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDrag>
#include <QEventLoop>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QThread>
#include <chrono>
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

    // The armed loop timer falls due while something is open: no run, nothing sent to the unit
    // or written to the memo, the timer still armed.
    void TickStartsNothing(TForm1& f)
    {
        const int commands = sim.TraceCount();
        const int runs = f.FuncTestCount;
        const qsizetype memoLines = f.MemoLines().size();
        EXPECT_FALSE(f.BenchIdle());
        LoopTimerFallsDue(f);
        EXPECT_EQ(sim.TraceCount(), commands) << "the unit was commanded";
        EXPECT_EQ(f.FuncTestCount, runs);
        EXPECT_EQ(f.MemoLines().size(), memoLines);
        EXPECT_TRUE(f.FuncTestLoopTimer->isActive()) << "the loop is still armed";
    }

    // The loop armed, its real timer too slow to fall due by itself: every tick comes from the
    // test.
    TForm1& StartWithLoopArmed()
    {
        TForm1& f = Start("nominal.ini", {TestAccessCode});
        ArmLoop(f);
        f.FuncTestLoopTimer->setInterval(std::chrono::hours(24));
        EXPECT_TRUE(f.FuncTestLoopTimer->isActive());
        return f;
    }

    // Runs inside an outer event loop that stands for the application's own (loop level 1).
    // open() opens what Qt opens from a user's action; it may run Qt's own loop until it is
    // closed. A queued call finds it open at loopLevel, lets the loop timer fall due and calls
    // close(); back in the outer loop with nothing open, a tick starts the next run. Returns
    // whether the queued call found it open (a platform may return from open() at once).
    bool TickWhileOpen(TForm1& f, int loopLevel, const std::function<bool()>& isOpen,
                       const std::function<void()>& open, const std::function<void()>& close)
    {
        QEventLoop app;
        bool wasOpen = false;
        const auto post = [&](const std::function<void()>& step) {
            QMetaObject::invokeMethod(&app, step, Qt::QueuedConnection);
        };
        post([&] {
            EXPECT_EQ(QThread::currentThread()->loopLevel(), 1);
            post([&] {
                wasOpen = isOpen();
                if (wasOpen) {
                    EXPECT_EQ(QThread::currentThread()->loopLevel(), loopLevel);
                    TickStartsNothing(f);
                }
                close();
                post([&] {
                    EXPECT_EQ(QThread::currentThread()->loopLevel(), 1);
                    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
                    if (wasOpen) LoopGoesOnOnceIdle(f);
                    app.quit();
                });
            });
            open();
        });
        app.exec();
        return wasOpen;
    }
};

// A context menu event as the user's right click sends it.
void RightClick(QWidget* w)
{
    const QPoint at(4, 4);
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &e);
}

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
            EXPECT_GE(ModalWindowsOpen(), 1);
            EXPECT_EQ(f.TestRunning(), c.inTest);
            TickStartsNothing(f);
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

TEST_F(LoopTimerTest, ATickInsideAContextMenuOfTheMemoStartsNothingAndTheLoopGoesOnAfterIt)
{
    TForm1& f = StartWithLoopArmed();
    struct Case {
        const char* name;
        QWidget* rightClicked;
        int loopLevel;  // where the tick comes: in the menu's own loop, or in the outer one
    };
    const Case cases[] = {
        {"the scroll bar's menu (QMenu::exec)", f.ui->Memo1->verticalScrollBar(), 2},
        {"the text's menu (a pop-up)", f.ui->Memo1->viewport(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool shown = TickWhileOpen(
            f, c.loopLevel, [] { return QApplication::activePopupWidget() != nullptr; },
            [&] { RightClick(c.rightClicked); },
            [] {
                if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
            });
        EXPECT_TRUE(shown) << "no menu was open";
    }
}

TEST_F(LoopTimerTest, ATickInsideADragFromTheMemoStartsNothingAndTheLoopGoesOnAfterIt)
{
    TForm1& f = StartWithLoopArmed();
    bool dragging = false;
    const bool inside = TickWhileOpen(
        f, 2, [&] { return dragging; },
        [&] {
            // As the memo drags its selected text: the drag object is the source's and is
            // deleted by Qt.
            auto* drag = new QDrag(f.ui->Memo1);
            auto* data = new QMimeData;
            data->setText(f.ui->Memo1->toPlainText());
            drag->setMimeData(data);
            dragging = true;
            drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
            dragging = false;
        },
        [&] {
            if (dragging) QDrag::cancel();
        });
    // The offscreen platform's drag returns at once, without an event loop of its own; ctest
    // runs this test on the minimal platform only, whose drag runs one (the skip is for a run of
    // the whole program by hand).
    if (!inside && QApplication::platformName() == "offscreen") GTEST_SKIP() << "no drag loop on offscreen";
    EXPECT_TRUE(inside) << "the drag ran no event loop on " << QApplication::platformName().toStdString();
}

}  // namespace
