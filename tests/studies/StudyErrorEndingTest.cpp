// How an error inside a round ends a collection, the same for every study window (the monitor,
// the IMD study, the IMD mapping), whichever the user-interface thread meets first: the
// window's restore while the worker has not yet cleared Running, or a close (and free) of the
// window before the restore runs. Also what a wrong acknowledgement of Go costs a collection,
// where the windows open and how every way out of them closes them.
#include "BenchFixture.h"
#include "IMDGraphUnit.h"
#include "IMDMappingUnit.h"
#include "RealTimeADCunit.h"
#include "SimAccess.h"
#include "Sleep.h"
#include "StudyWorker.h"
#include "UiThread.h"
#include "usb_base.h"
#include "ZUDSlide.h"
#include "ui_RealTimeADCunit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QScreen>
#include <QThread>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {
using Bytes = std::vector<uint8_t>;
const Bytes LowPower{22}, Amp1Off{5, 0};

// A study window as these tests drive it: its start/stop button and the state of the controls
// that collecting changes, in words.
struct StudyWindow {
    const char* name;
    std::function<std::unique_ptr<QDialog>(TForm1&)> open;
    std::function<void(QDialog&)> click;  // the start/stop button
    std::function<bool(QDialog&)> running;
    std::function<QString(QDialog&)> state;
    QString idle;  // the state after a collection whose first burst was shown
};

QString On(bool on) { return on ? "on" : "off"; }

const StudyWindow Windows[] = {
    {"monitor", [](TForm1& f) { return std::make_unique<TRealTimeADCForm>(f); },
     [](QDialog& d) { static_cast<TRealTimeADCForm&>(d).RunBtnClick(); },
     [](QDialog& d) { return static_cast<TRealTimeADCForm&>(d).Running(); },
     [](QDialog& d) {
         const auto& w = static_cast<TRealTimeADCForm&>(d);
         return w.ui->RunBtn->text() + ", button " + On(w.ui->RunBtn->isEnabled());
     },
     "Start sampling, button on"},
    {"IMD study", [](TForm1& f) { return std::make_unique<TIMDgraphForm>(f); },
     [](QDialog& d) { static_cast<TIMDgraphForm&>(d).BitBtn1Click(); },
     [](QDialog& d) { return static_cast<TIMDgraphForm&>(d).Running(); },
     [](QDialog& d) {
         const auto& w = static_cast<TIMDgraphForm&>(d);
         return w.BitBtn1->text() + ", help " + On(w.BitBtn2->isEnabled()) + ", print " + On(w.BitBtn3->isEnabled()) +
                ", timer " + On(w.Timer1->isActive());
     },
     "Start sampling, help on, print on, timer off"},
    {"IMD mapping", [](TForm1& f) { return std::make_unique<TIMDmappingForm>(f); },
     [](QDialog& d) { static_cast<TIMDmappingForm&>(d).BitBtn1Click(); },
     [](QDialog& d) { return static_cast<TIMDmappingForm&>(d).Running(); },
     [](QDialog& d) {
         const auto& w = static_cast<TIMDmappingForm&>(d);
         return w.BitBtn1->text() + ", map settings " + On(w.ZUDSlideBar1->isEnabled() && w.RxSpinEdit4->isEnabled()) +
                ", route " + On(w.SpeedButton2->isEnabled()) + ", pop-up " + On(w.PopupEnabled());
     },
     "Start sampling, map settings on, route on, pop-up on"},
};

class StudyErrorEndingTest : public BenchTest {
protected:
    SimAccess sim;
    std::unique_ptr<QDialog> w;
    // The worker's first wait after a shown result (the monitor's 10 ms, the studies' 50 ms)
    // fails; atFailingWait is set there, and the error is raised once release is set.
    std::atomic<bool> failed{false}, atFailingWait{false}, release{false};
    std::atomic<bool> endingHeld{false}, endingRelease{false};  // the worker's error ending

    QDialog& Open(const StudyWindow& row)
    {
        failed = atFailingWait = release = endingHeld = endingRelease = false;
        dialogsScript.Log.clear();
        Start("nominal.ini");
        form->move(0, 0);  // away from the middle of the screen
        w = row.open(*form);
        w->show();
        SetSleepHook([this](unsigned ms) {
            if (IsUiThread() || (ms != 10 && ms != 50) || failed.exchange(true)) return;
            atFailingWait = true;
            while (!release) std::this_thread::yield();
            throw std::runtime_error("round failed");
        });
        sim.ClearTrace();
        return *w;
    }
    void TearDown() override
    {
        release = endingRelease = true;
        w.reset();
        StudyWorker::SetErrorEndingHook({});
        StudyWorker::SetOwnEndingHook({});
        BenchTest::TearDown();
    }
    bool EndsAtRest() const
    {
        const auto p = sim.Packets();
        return p.size() >= 2 && p[p.size() - 2] == LowPower && p.back() == Amp1Off;
    }
    int Boxes(const QString& text) const
    {
        int n = 0;
        for (const QString& m : dialogsScript.Messages()) n += m.contains(text);
        return n;
    }
};

TEST_F(StudyErrorEndingTest, TheWindowRestoresItselfWhileTheWorkerHasNotYetClearedRunning)
{
    for (const StudyWindow& row : Windows) {
        SCOPED_TRACE(row.name);
        QDialog& d = Open(row);
        // The worker is held after its error ending was posted, with Running still set.
        StudyWorker::SetErrorEndingHook([this] {
            endingHeld = true;
            while (!endingRelease) std::this_thread::yield();
        });
        row.click(d);
        release = true;
        ASSERT_TRUE(Until([&] { return endingHeld.load(); }));
        const bool restored = Until([&] { return row.state(d) == row.idle; });
        EXPECT_TRUE(restored) << row.state(d).toStdString();
        EXPECT_TRUE(row.running(d));  // the order this test forces
        EXPECT_TRUE(EndsAtRest());    // put to rest by the worker
        endingRelease = true;
        ASSERT_TRUE(Until([&] { return !row.running(d) && Boxes("round failed") == 1; }));
        EXPECT_EQ(row.state(d), row.idle);
        EXPECT_TRUE(EndsAtRest());

        // The next click collects again, the one after stops.
        row.click(d);
        EXPECT_TRUE(row.running(d));
        row.click(d);
        EXPECT_FALSE(row.running(d));
        EXPECT_EQ(row.state(d), row.idle);
        EXPECT_TRUE(EndsAtRest());
        w.reset();
        StudyWorker::SetErrorEndingHook({});
        Close();
    }
}

TEST_F(StudyErrorEndingTest, AWindowClosedAndFreedBeforeItsRestoreRunsLeavesTheUnitAtRest)
{
    for (const StudyWindow& row : Windows) {
        SCOPED_TRACE(row.name);
        QDialog& d = Open(row);
        row.click(d);
        ASSERT_TRUE(Until([&] { return atFailingWait.load(); }));
        // From here nothing serves the window's messages until it is gone.
        release = true;
        QElapsedTimer t;
        t.start();
        while (row.running(d) && t.elapsed() < 10000) std::this_thread::yield();
        ASSERT_FALSE(row.running(d));
        EXPECT_TRUE(row.state(d).startsWith("Stop sampling"));  // its restore waits, queued
        d.close();
        w.reset();
        EXPECT_TRUE(EndsAtRest());
        // The queued restore went with the window; the error's box still comes, once.
        EXPECT_TRUE(Until([&] { return Boxes("round failed") == 1; }));
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(Boxes("round failed"), 1);
        EXPECT_TRUE(EndsAtRest());
        Close();
    }
}

// A click on "Stop sampling" that is handled after the collection ended by itself, once the
// worker cleared Running and before the window's restore, starts nothing, and what the
// collection kept stays. The endings: an error in a round, in every window; the mapping's 20th
// burst with no usable block at a point, the unit pulled out after two points. The clicks: the
// user's press and release, queued while the worker is held at the start of its ending; and the
// IMD study's auto stop, whose tick finds Running still set and clicks, the worker let go to its
// end between the button's press and its click.
TEST_F(StudyErrorEndingTest, AStopClickHandledAfterTheStudyEndedByItselfStartsNothing)
{
    enum Way { ErrorThenClick, ErrorInAutoStop, UnpluggedThenClick };
    struct Case {
        const StudyWindow& row;
        Way way;
        const char* name;
    };
    const Case cases[] = {{Windows[0], ErrorThenClick, "error, click"},
                          {Windows[1], ErrorThenClick, "error, click"},
                          {Windows[1], ErrorInAutoStop, "error, auto stop"},
                          {Windows[2], ErrorThenClick, "error, click"},
                          {Windows[2], UnpluggedThenClick, "unplugged after two points, click"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row.name) + ", " + c.name);
        QDialog& d = Open(c.row);
        auto* map = dynamic_cast<TIMDmappingForm*>(&d);
        auto* study = dynamic_cast<TIMDgraphForm*>(&d);
        if (study) study->Timer1->blockSignals(true);  // every tick comes from the test
        if (c.way == UnpluggedThenClick) SetSleepHook([](unsigned) {});
        if (c.way == ErrorInAutoStop) {
            study->AutoStop->setChecked(true);
            study->SpinEdit1->setValue(500);
            SetSleepHook([this, study](unsigned ms) {  // the error once the count has reached it
                if (IsUiThread() || ms != 50 || study->Aves < 500 || failed.exchange(true)) return;
                throw std::runtime_error("round failed");
            });
        }
        StudyWorker::SetOwnEndingHook([this] {
            endingHeld = true;
            while (!endingRelease) std::this_thread::yield();
        });
        c.row.click(d);
        ASSERT_TRUE(c.row.running(d));
        if (c.way == UnpluggedThenClick) {
            ASSERT_TRUE(Until([&] { return map->IMDTable(2, 1).DP != -130; }));
            sim.Unplug();
        } else {
            release = true;
        }
        ASSERT_TRUE(Until([&] { return endingHeld.load(); }));
        QPushButton* button = nullptr;
        for (QPushButton* b : d.findChildren<QPushButton*>())
            if (b->text() == "Stop sampling") button = b;
        ASSERT_NE(button, nullptr);
        const QString reason = map ? map->Label9->text() : QString();
        sim.ClearTrace();
        const auto letTheWorkerEnd = [&] {
            endingRelease = true;
            QElapsedTimer t;
            t.start();
            while (c.row.running(d) && t.elapsed() < 10000) std::this_thread::yield();
        };
        if (c.way == ErrorInAutoStop) {
            QObject::connect(button, &QPushButton::pressed, &d, letTheWorkerEnd, Qt::SingleShotConnection);
            study->Timer1Timer();
        } else {
            const QPointF at = QRectF(button->rect()).center();
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                QCoreApplication::postEvent(button, new QMouseEvent(type, at, button->mapToGlobal(at), Qt::LeftButton,
                                                                    type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                                     : Qt::NoButton,
                                                                    Qt::NoModifier));
            letTheWorkerEnd();
        }
        ASSERT_TRUE(endingRelease.load());
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();  // the click, then the restore

        EXPECT_FALSE(c.row.running(d));
        EXPECT_TRUE(c.row.state(d).startsWith("Start sampling")) << c.row.state(d).toStdString();
        if (map) {
            EXPECT_EQ(map->Label9->text(), reason);
        }
        if (c.way == UnpluggedThenClick) {
            EXPECT_TRUE(reason.startsWith("Stopped at F2 = ")) << reason.toStdString();
            EXPECT_TRUE(map->IMDTable(1, 1).DP != -130 && map->IMDTable(2, 1).DP != -130);  // the points kept
        } else {
            EXPECT_EQ(sim.Packets(), (std::vector<Bytes>{LowPower, Amp1Off}));  // the worker's rest, no set-up
            EXPECT_TRUE(Until([&] { return Boxes("round failed") == 1; }));
        }
        if (c.row.running(d)) c.row.click(d);
        w.reset();
        StudyWorker::SetOwnEndingHook({});
        Close();
    }
}

// A unit that fails in every round, one that never acknowledges Stop or one unplugged while
// the window collects: the worker carries on, its first device error shows a box, and once that
// is answered no later error of the same collection shows one, so the user reaches Stop. Stop
// ends the collection and rests the unit, and the next collection shows a box again. (That no
// box is posted while another is open is the worker's own test.) The mapping's bursts get no
// usable block from a unit that is gone: its collection ends by itself at the point's 20th,
// with that one box.
TEST_F(StudyErrorEndingTest, AUnitFailingInEveryRoundAsksOneAnswerACollectionAndStopEndsIt)
{
    enum Fault { NoAckStop, Unplugged };
    for (const Fault fault : {NoAckStop, Unplugged})
        for (const StudyWindow& row : Windows) {
            SCOPED_TRACE(std::string(row.name) + (fault == NoAckStop ? ", no ack for Stop" : ", unplugged"));
            dialogsScript.Log.clear();
            Start(fault == NoAckStop ? WriteUnit(dir, "[Faults]\nNoAck=Stop\n") : QString("nominal.ini"));
            w = row.open(*form);
            w->show();
            QDialog& d = *w;
            const tUSBbase& usb = *form->USB;
            const auto boxes = [this] { return dialogsScript.Messages().size(); };
            for (int collection = 1; collection <= 2; ++collection) {
                SCOPED_TRACE(collection);
                row.click(d);
                ASSERT_TRUE(row.running(d));
                if (fault == Unplugged && collection == 1) sim.Unplug();
                // From here every box is the worker's: the set-up's boxes (the second Start on
                // an unplugged unit) were answered on this thread before the click returned.
                const qsizetype before = boxes();
                ASSERT_TRUE(Until([&] { return boxes() == before + 1; }));  // shown and answered
                if (fault == Unplugged && std::string(row.name) == "IMD mapping") {
                    ASSERT_TRUE(Until([&] { return !row.running(d) && row.state(d) == row.idle; }));
                    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
                    EXPECT_EQ(boxes(), before + 1);
                    continue;
                }
                const int answered = usb.ErrorCount;
                ASSERT_TRUE(Until([&] { return usb.ErrorCount >= answered + 20; }));
                EXPECT_EQ(boxes(), before + 1);
                EXPECT_TRUE(row.running(d));  // the worker carried on

                row.click(d);  // reached: Stop
                EXPECT_FALSE(row.running(d));
                EXPECT_TRUE(row.state(d).startsWith("Start sampling")) << row.state(d).toStdString();
                const QStringList after = dialogsScript.Messages().mid(before + 1);
                if (fault == NoAckStop) {
                    EXPECT_TRUE(after.isEmpty()) << after.join(" | ").toStdString();
                    EXPECT_TRUE(EndsAtRest());
                } else {  // the rest was sent to a unit that is no longer there, and said so
                    EXPECT_EQ(after, (QStringList{"No ACK byte returned. (SetLowPowerMode)",
                                                  "No ACK byte returned. (SetAmp1PowerOff)"}));
                }
            }
            w.reset();
            Close();
        }
}

// For each Go in the trace: the bytes its sweeps stream (ADC sweeps x ADC length, 2 bytes a
// frame for each channel, as last set before it) and the bytes the block reads after it asked for.
std::vector<std::pair<long, long>> StreamedAndRead(const SimAccess& sim)
{
    std::vector<std::pair<long, long>> gos;
    long sweeps = 0, frames = 0, channels = 0;
    for (const auto& e : sim.Trace()) {
        const Bytes& b = e.bytes;
        if (e.kind == 'D' && !gos.empty() && b.size() == 4)
            gos.back().second += long(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
        if (e.kind != 'W' || b.empty()) continue;
        if (b.size() == 2 && b[0] == 26) frames = 64L * b[1];
        if (b.size() == 2 && b[0] == 27) sweeps = b[1];
        if (b.size() == 2 && b[0] == 33) channels = (b[1] & 1) + (b[1] >> 1 & 1);
        if (b == Bytes{20}) gos.emplace_back(sweeps * frames * 2 * channels, 0);
    }
    return gos;
}

// A unit that acknowledges Go with a wrong byte still streams the sweeps after it: each Go
// costs its error, one box a collection, and nothing else. Every block read is whole (no count
// error), nothing is purged, and the reads after each Go take all of its sweeps.
TEST_F(StudyErrorEndingTest, AWrongAcknowledgementOfGoCostsItsErrorAndNoSweep)
{
    for (const StudyWindow& row : Windows) {
        SCOPED_TRACE(row.name);
        dialogsScript.Log.clear();
        Start(UnitFile("badack-go.ini"));
        w = row.open(*form);
        w->show();
        const tUSBbase& usb = *form->USB;
        const int before = usb.ErrorCount;
        sim.ClearTrace();
        row.click(*w);
        ASSERT_TRUE(Until([&] { return usb.ErrorCount >= before + 3 && !dialogsScript.Messages().isEmpty(); }));
        row.click(*w);
        ASSERT_FALSE(row.running(*w));
        EXPECT_EQ(dialogsScript.Messages().join(" | ").toStdString(), "Incorrect ACK data returned. (Go)");
        const auto gos = StreamedAndRead(sim);
        EXPECT_EQ(usb.ErrorCount - before, int(gos.size()));
        for (size_t i = 0; i < gos.size(); ++i) {
            EXPECT_GT(gos[i].first, 0) << "Go " << i;
            EXPECT_EQ(gos[i].second, gos[i].first) << "Go " << i;
        }
        const auto trace = sim.Trace();
        EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const auto& e) { return e.kind == 'P'; }), 0);
        EXPECT_TRUE(EndsAtRest());
        w.reset();
        Close();
    }
}

TEST_F(StudyErrorEndingTest, EveryStudyWindowOpensInTheMiddleOfTheScreen)
{
    for (const StudyWindow& row : Windows) {
        SCOPED_TRACE(row.name);
        QDialog& d = Open(row);
        ASSERT_NE(d.screen(), nullptr);
        const QPoint off = d.geometry().center() - d.screen()->availableGeometry().center();
        EXPECT_TRUE(std::abs(off.x()) <= 3 && std::abs(off.y()) <= 3) << off.x() << ", " << off.y();  // the frame
        w.reset();
        Close();
    }
}
// Every way out of a study window: the close box, close(), reject(), done(), Esc.
enum class WayOut { CloseBox, Close, Reject, Done, Esc };
const std::pair<WayOut, const char*> WaysOut[] = {
    {WayOut::CloseBox, "close box"}, {WayOut::Close, "close()"}, {WayOut::Reject, "reject()"},
    {WayOut::Done, "done()"}, {WayOut::Esc, "Esc"}};

// Asks the window to close that way, at once or (post) when its messages are next served.
void Leave(QDialog& d, WayOut way, bool post = false)
{
    QWidget* control = d.findChild<TCDKSlideBar*>();  // Esc as a focused slider meets it
    switch (way) {
    case WayOut::CloseBox:  // the window system's close request
        if (post) QCoreApplication::postEvent(d.windowHandle(), new QCloseEvent);
        else {
            QCloseEvent e;
            QCoreApplication::sendEvent(d.windowHandle(), &e);
        }
        return;
    case WayOut::Esc:
        if (post) QCoreApplication::postEvent(control, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        else {
            QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(control, &e);
        }
        return;
    default: break;
    }
    const auto call = [&d, way] {
        if (way == WayOut::Close) d.close();
        else if (way == WayOut::Reject) d.reject();
        else d.done(QDialog::Accepted);
    };
    if (post) QMetaObject::invokeMethod(&d, call, Qt::QueuedConnection);
    else call();
}

// Each way out, while collecting and while idle, passes the one closing path: the worker is
// stopped and the unit rested first, then the window's own closing step runs where it has one
// (the IMD study's commands, and its auto-stop number kept), and the window goes.
TEST_F(StudyErrorEndingTest, EveryWayOutStopsTheWorkerFirstAndRunsTheWindowsClosingStep)
{
    const std::vector<Bytes> rest{LowPower, Amp1Off}, studyClosing{{33, 3}, LowPower, Amp1Off};
    for (const StudyWindow& row : Windows)
        for (const auto& [way, wayName] : WaysOut)
            for (const bool collecting : {true, false}) {
                SCOPED_TRACE(std::string(row.name) + ", " + wayName + (collecting ? ", collecting" : ", idle"));
                Start("nominal.ini");
                w = row.open(*form);
                w->show();
                QDialog& d = *w;
                auto* study = dynamic_cast<TIMDgraphForm*>(&d);
                if (study) study->SpinEdit1->setValue(2500);
                IMDAutoStopNum = 1000;
                std::atomic<bool> inRounds{false};
                NoWaits::Observe([&](unsigned) {
                    if (!IsUiThread()) inRounds = true;
                });
                if (collecting) {
                    row.click(d);
                    ASSERT_TRUE(Until([&] { return inRounds.load(); }));
                }
                sim.ClearTrace();
                Leave(d, way);
                EXPECT_FALSE(row.running(d));
                EXPECT_FALSE(d.isVisible());
                std::vector<Bytes> expected = collecting ? rest : std::vector<Bytes>{};
                if (study) expected.insert(expected.end(), studyClosing.begin(), studyClosing.end());
                // Idle: nothing else is sent; collecting: this ends what the rounds sent.
                std::vector<Bytes> p = sim.Packets();
                if (collecting && p.size() > expected.size()) p.erase(p.begin(), p.end() - qsizetype(expected.size()));
                EXPECT_EQ(p, expected);
                EXPECT_EQ(IMDAutoStopNum, study ? 2500 : 1000);
                w.reset();
                NoWaits::Observe({});
                Close();
            }
}

// A close request of any way that arrives while the stop handshake serves the window's
// messages is ignored: the window stays, idle, and no closing step runs. The worker is held in
// a round until the requests have been served.
TEST_F(StudyErrorEndingTest, ACloseRequestWhileStoppingIsIgnored)
{
    for (const StudyWindow& row : Windows)
        for (const auto& [way, wayName] : WaysOut) {
            SCOPED_TRACE(std::string(row.name) + ", " + wayName);
            Start("nominal.ini");
            w = row.open(*form);
            w->show();
            QDialog& d = *w;
            IMDAutoStopNum = 1000;
            if (auto* study = dynamic_cast<TIMDgraphForm*>(&d)) study->SpinEdit1->setValue(2500);
            std::atomic<bool> held{false}, let{false};
            NoWaits::Observe([&](unsigned) {
                if (IsUiThread() || let) return;
                held = true;
                while (!let) std::this_thread::yield();
            });
            row.click(d);
            ASSERT_TRUE(Until([&] { return held.load(); }));
            Leave(d, way, true);
            QMetaObject::invokeMethod(&d, [&] { let = true; }, Qt::QueuedConnection);  // after the request
            sim.ClearTrace();
            row.click(d);  // Stop: its handshake serves the request, then lets the worker go
            EXPECT_TRUE(let.load());
            EXPECT_FALSE(row.running(d));
            EXPECT_TRUE(d.isVisible());
            EXPECT_TRUE(row.state(d).startsWith("Start sampling")) << row.state(d).toStdString();
            EXPECT_TRUE(EndsAtRest());
            const auto p = sim.Packets();
            EXPECT_EQ(std::count(p.begin(), p.end(), Bytes{33, 3}), 0);  // the IMD study's closing step
            EXPECT_EQ(IMDAutoStopNum, 1000);
            for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
            EXPECT_TRUE(d.isVisible());  // nothing of the request was left for later
            w.reset();
            NoWaits::Observe({});
            Close();
        }
}
}  // namespace
