// The study windows' worker: the stop handshake with a display call pending, errors inside a
// round, inside the display call and inside the set-up, closing while collecting, and device
// error boxes raised on the worker.
#include "CrashHandler.h"
#include "Dialogs.h"
#include "ScriptedDialogs.h"
#include "SimAccess.h"
#include "StudyWorker.h"
#include "TestSupport.h"
#include "usb_base.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {
using Bytes = std::vector<uint8_t>;
const Bytes LowPower{22}, Amp1Off{5, 0};

class StudyWorkerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    SimAccess sim;
    ScriptedDialogs dlg;
    QObject window;
    std::unique_ptr<tUSBbase> usb;
    std::unique_ptr<NoWaits> noWaits;

    void SetUp() override
    {
        SetBugReportFolder(dir.path());
        WriteUnit(dir, "[Unit]\n");
        usb = std::make_unique<tUSBbase>();
        ASSERT_TRUE(usb->OpenDriver());
        ShowErrorBoxes();
        sim.ClearTrace();
    }
    void TearDown() override
    {
        usb->CloseDriver();
        SetBugReportFolder({});
    }
    // The owner's error sink, as the main window's: a box for each device error.
    void ShowErrorBoxes()
    {
        usb->SetErrorSink([](const QString& text) { dialogs().MessageDlg(text, MsgType::Error, mbOK); });
    }
    // The packets sent since the trace was last cleared.
    std::vector<Bytes> Sent() const { return sim.Packets(); }
    bool EndsAtRest() const
    {
        const auto p = Sent();
        return p.size() >= 2 && p[p.size() - 2] == LowPower && p.back() == Amp1Off;
    }
    static void Serve(int ms)
    {
        for (int i = 0; i < ms; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
    }
};

TEST_F(StudyWorkerTest, StopWithADisplayCallPendingRunsTheCallThenRestsTheUnit)
{
    StudyWorker worker(&window);
    std::atomic<bool> posting{false};
    int shown = 0, rounds = 0;
    bool shownOnUiThread = true;
    worker.Start(*usb, [&] { usb->Use25KHz(); }, [&] {
        while (true) {
            ++rounds;
            posting = true;
            worker.Display([&] {
                ++shown;
                shownOnUiThread = shownOnUiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            });
            if (worker.StopRequested()) return;
        }
    });
    EXPECT_TRUE(worker.Running());
    while (!posting) QThread::yieldCurrentThread();
    QThread::msleep(5);  // the worker now waits in its display call: nothing serves it yet
    EXPECT_EQ(shown, 0);

    worker.Stop();
    EXPECT_FALSE(worker.Running());
    EXPECT_FALSE(worker.Stopping());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(rounds, 1);
    EXPECT_TRUE(shownOnUiThread);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], Bytes{23});  // the set-up ran on this thread before the worker
    EXPECT_TRUE(EndsAtRest());
}

TEST_F(StudyWorkerTest, AnErrorEndsTheCollectionAndIsShownOnTheUserInterfaceThread)
{
    enum Where { InRound, InDisplay };
    for (Where where : {InRound, InDisplay}) {
        SCOPED_TRACE(where == InRound ? "error in a round" : "error in the display call");
        sim.ClearTrace();
        dlg.Log.clear();
        StudyWorker worker(&window);
        int ended = 0;
        worker.OnEnded = [&] { ++ended; };
        worker.Start(*usb, [] {}, [&] {
            if (where == InRound) throw std::runtime_error("round failed");
            worker.Display([] { throw std::runtime_error("display failed"); });
        });
        for (int i = 0; i < 2000 && worker.Running(); ++i) {
            if (where == InDisplay) QCoreApplication::processEvents();  // the display call runs here
            QThread::msleep(1);
        }
        EXPECT_FALSE(worker.Running());
        if (where == InRound) {
            EXPECT_TRUE(dlg.Messages().isEmpty());  // nothing is shown from the worker
        }
        Serve(20);
        EXPECT_EQ(ended, 1);
        EXPECT_TRUE(EndsAtRest());
        ASSERT_EQ(dlg.Messages().size(), 1);
        EXPECT_TRUE(dlg.Messages()[0].contains(where == InRound ? "round failed" : "display failed"))
            << dlg.Messages()[0].toStdString();

        // The window is usable: the next Start collects again and stops as usual.
        worker.Start(*usb, [] {}, [&] {
            while (!worker.StopRequested()) QThread::msleep(1);
        });
        EXPECT_TRUE(worker.Running());
        worker.Stop();
        EXPECT_FALSE(worker.Running());
        EXPECT_EQ(ended, 1);
    }
}

// Rounds that return without a Stop end the collection as an error does, without a box: the
// worker rests the unit, the window's restore runs once on the user-interface thread, and the
// next Start collects again.
TEST_F(StudyWorkerTest, RoundsThatEndByThemselvesRestTheUnitAndRestoreTheWindow)
{
    StudyWorker worker(&window);
    int ended = 0;
    bool endedOnUiThread = false;
    worker.OnEnded = [&] {
        ++ended;
        endedOnUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    };
    int shown = 0;
    worker.Start(*usb, [] {}, [&] { worker.Display([&] { ++shown; }); });
    for (int i = 0; i < 2000 && (worker.Running() || ended == 0); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    EXPECT_FALSE(worker.Running());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(endedOnUiThread);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{LowPower, Amp1Off}));
    Serve(20);
    EXPECT_TRUE(dlg.Messages().isEmpty());

    worker.Start(*usb, [] {}, [&] {
        while (!worker.StopRequested()) QThread::msleep(1);
    });
    EXPECT_TRUE(worker.Running());
    worker.Stop();
    EXPECT_FALSE(worker.Running());
    EXPECT_EQ(ended, 1);  // a Stop restores the window itself
}

TEST_F(StudyWorkerTest, AnErrorInTheSetUpClearsRunningRestsTheUnitAndIsPassedOn)
{
    StudyWorker worker(&window);
    bool roundsRan = false;
    EXPECT_THROW(worker.Start(*usb, [] { throw std::runtime_error("set-up failed"); }, [&] { roundsRan = true; }),
                 std::runtime_error);
    EXPECT_FALSE(worker.Running());
    EXPECT_FALSE(roundsRan);
    EXPECT_TRUE(EndsAtRest());
}

TEST_F(StudyWorkerTest, FreeingTheWindowWhileCollectingStopsFirst)
{
    std::atomic<int> rounds{0};
    {
        StudyWorker worker(&window);
        worker.Start(*usb, [] {}, [&] {
            while (!worker.StopRequested()) {
                ++rounds;
                worker.Display([] {});
            }
        });
        while (rounds == 0) QThread::yieldCurrentThread();
    }
    EXPECT_TRUE(EndsAtRest());
}

TEST_F(StudyWorkerTest, ADeviceErrorOnTheWorkerOpensItsBoxOnTheUserInterfaceThread)
{
    usb->CloseDriver();
    WriteUnit(dir, "[Faults]\nNoAck=Stop\n");
    ASSERT_TRUE(usb->OpenDriver());
    ShowErrorBoxes();
    StudyWorker worker(&window);
    std::atomic<int> boxesSeenByWorker{-1};
    worker.Start(*usb, [] {}, [&] {
        usb->Stop();
        boxesSeenByWorker = int(dlg.Messages().size());
        while (!worker.StopRequested()) QThread::msleep(1);
    });
    while (boxesSeenByWorker < 0) QThread::yieldCurrentThread();
    EXPECT_EQ(boxesSeenByWorker, 0);  // the worker went on without a box
    worker.Stop();                    // the handshake serves the posted box
    EXPECT_EQ(dlg.Messages(), QStringList{"No ACK byte returned. (Stop)"});
}
// The box of a device error raised on the worker: one a collection. Errors met while it waits
// to be shown or answered, also those its own event loop would serve, and errors met after it
// was answered show none; the next collection's first error shows a box again.
TEST_F(StudyWorkerTest, OneDeviceErrorBoxFromTheWorkerACollection)
{
    usb->CloseDriver();
    WriteUnit(dir, "[Faults]\nNoAck=Stop\n");
    ASSERT_TRUE(usb->OpenDriver());
    ShowErrorBoxes();
    // A box whose own event loop serves the window's messages while it is open.
    struct BoxWithItsLoop : ScriptedDialogs {
        std::function<void()> whileOpen;
        int MessageDlg(const QString& text, MsgType type, int buttons) override
        {
            const int answer = ScriptedDialogs::MessageDlg(text, type, buttons);
            if (auto open = std::exchange(whileOpen, nullptr)) open();
            return answer;
        }
    } boxes;
    const int before = usb->ErrorCount;
    std::atomic<int> asked{0}, raised{0};
    StudyWorker worker(&window);
    const auto collect = [&] {
        worker.Start(*usb, [] {}, [&] {
            while (!worker.StopRequested()) {
                if (raised < asked) {
                    usb->Stop();  // no acknowledgement: a device error
                    ++raised;
                } else {
                    QThread::msleep(1);
                }
            }
        });
    };
    const auto raise = [&](int n) {
        asked += n;
        while (raised < asked) QThread::yieldCurrentThread();
    };
    collect();
    raise(5);  // nothing serves the box meanwhile
    boxes.whileOpen = [&] {
        raise(3);
        Serve(20);
    };
    Serve(20);
    EXPECT_EQ(boxes.Messages().size(), 1);
    raise(4);  // answered: still none for the rest of the collection
    Serve(20);
    worker.Stop();
    EXPECT_EQ(boxes.Messages().size(), 1);

    collect();  // a new collection: its first error has a box again
    raise(2);
    Serve(20);
    worker.Stop();
    EXPECT_EQ(boxes.Messages(), QStringList(2, "No ACK byte returned. (Stop)"));
    EXPECT_EQ(usb->ErrorCount - before, 14);  // every error still counts
}

// A collection that meets a device error and then ends by an error, its worker freed before the
// user-interface thread serves anything: the device error's box still opens, then the ending's.
// The owner's sink is back in place: each error met after the collection has its box at once.
TEST_F(StudyWorkerTest, TheWorkersBoxOutlivesItAndTheOwnersSinkIsBackAfterAnErrorEnding)
{
    usb->CloseDriver();
    WriteUnit(dir, "[Faults]\nNoAck=Stop\n");
    ASSERT_TRUE(usb->OpenDriver());
    ShowErrorBoxes();
    {
        StudyWorker worker(&window);
        worker.Start(*usb, [] {}, [&] {
            usb->Stop();
            throw std::runtime_error("round failed");
        });
        while (worker.Running()) QThread::yieldCurrentThread();
        EXPECT_TRUE(dlg.Messages().isEmpty());
    }
    Serve(20);
    const QStringList shown = dlg.Messages();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], "No ACK byte returned. (Stop)");
    EXPECT_TRUE(shown[1].contains("round failed")) << shown[1].toStdString();

    usb->Stop();
    usb->Stop();
    EXPECT_EQ(dlg.Messages().mid(2), QStringList(2, "No ACK byte returned. (Stop)"));
}
}  // namespace
