// The real-time ADC monitor against the simulated unit: what Start sends for its options,
// the rounds with drop-outs, the range buttons and keys, every way of stopping with a display
// call pending, and an error inside a round.
#include "BenchFixture.h"
#include "Modal.h"
#include "RealTimeADCunit.h"
#include "SimAccess.h"
#include "Sleep.h"
#include "Studies.h"
#include "UiThread.h"
#include "ZUDSlide.h"
#include "ui_RealTimeADCunit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QThread>
#include <atomic>
#include <stdexcept>

namespace {
using Bytes = std::vector<uint8_t>;
using Packets = std::vector<Bytes>;
const Bytes LowPower{22}, Amp1Off{5, 0}, GoCmd{20}, StopCmd{21};

class RealTimeADCTest : public BenchTest {
protected:
    SimAccess sim;

    void SetUp() override
    {
        BenchTest::SetUp();
        InstallStudyWindows();
    }
    void TearDown() override
    {
        SetModalHook({});
        BenchTest::TearDown();
    }
    // Opens the monitor from its button on the engineering page and lets drive work it.
    void Monitor(const std::function<void(TRealTimeADCForm&)>& drive, const QString& unit = "nominal.ini")
    {
        Start(unit, {TestAccessCode});
        SetModalHook([&](QDialog& d) {
            d.show();
            drive(static_cast<TRealTimeADCForm&>(d));
            return 0;
        });
        Click("RealTimeBtn");
        EXPECT_EQ(RealTimeADCForm, nullptr);
    }
    // Packets written since the trace was cleared; a DAC memory block counts by its code alone.
    Packets Sent() const
    {
        Packets p = sim.Packets();
        for (auto& b : p)
            if (!b.empty() && b[0] == 7) b = {7};
        return p;
    }
    static void Key(QWidget* to, int key, bool post = false)
    {
        auto* e = new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier);
        if (post) {
            QCoreApplication::postEvent(to, e);
        } else {
            QApplication::sendEvent(to, e);
            delete e;
        }
    }
    // Waits until the worker has sent its n-th Stop: it then waits in its display call, which
    // nothing serves yet. The display calls before it are served.
    void AwaitStops(size_t n) const
    {
        for (int i = 0; i < 5000; ++i) {
            if (n > 1) QCoreApplication::processEvents();
            const auto p = sim.Packets();
            if (size_t(std::count(p.begin(), p.end(), StopCmd)) >= n) return;
            QThread::msleep(1);
        }
        FAIL() << "no display call";
    }
    bool EndsAtRest() const
    {
        const auto p = sim.Packets();
        return p.size() >= 2 && p[p.size() - 2] == LowPower && p.back() == Amp1Off;
    }
};

Packets Concat(std::initializer_list<Packets> parts)
{
    Packets all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(RealTimeADCTest, StartSendsWhatItsOptionsAskForAndPlaysTonesOnTheirBins)
{
    const Packets upload = {{8, 0}, {7}, {7}, {8, 1}, {7}, {7}};
    const auto pages = [&](uint8_t first) {
        Packets p = upload;
        p[0] = {8, first};
        p[3] = {8, uint8_t(first + 1)};
        return p;
    };
    const Packets adcOn = {{23}, {15, 1}, {29, 0}, {29, 1}};
    struct Case {
        const char* name;
        int amp;
        bool dacs, amps, loopback;
        int f1, l1;
        Packets setUp;
        int playedF1, playedF2;
    };
    const Case cases[] = {
        {"no option", 1, false, false, false, 2000, 0,
         Concat({adcOn, {{33, 1}, {39}, {19, 0}, {26, 8}, {28, 10}, {26, 8}}}), 2000, 2100},
        {"amplifier 2, every option", 2, true, true, true, 2000, -50,
         Concat({{{6, 1}}, adcOn, {{13, 1}, {14, 1}, {4, 7}, {33, 1}, {39}, {9, 96}, {10, 96}, {11, 57}, {12, 7},
                                   {19, 1}, {26, 8}, {28, 10}},
                 pages(4), pages(6), {{18, 12}, {16, 8}, {26, 8}}}),
         2001, 2098},
        {"amplifier 1, DACs and loopback without amplifier power", 1, true, false, true, 6000, 0,
         Concat({adcOn, {{13, 1}, {14, 1}, {33, 1}, {39}, {9, 7}, {10, 7}, {11, 96}, {12, 96}, {19, 0}, {26, 8}, {28, 10}},
                 pages(0), pages(2), {{18, 3}, {16, 8}, {26, 8}}}),
         6002, 2098},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Monitor([&](TRealTimeADCForm& w) {
            form->Amp1Selected = c.amp == 1;
            w.ui->EnableDACs->setChecked(c.dacs);
            w.ui->EnableAmps->setChecked(c.amps);
            w.ui->EnableLoopback->setChecked(c.loopback);
            w.ZUDSlideBar1->SetPosition(c.f1);
            w.ZUDSlideBar3->SetPosition(c.l1);
            sim.ClearTrace();
            w.ui->RunBtn->click();
            EXPECT_TRUE(w.Running());
            EXPECT_EQ(w.ui->RunBtn->text(), "Stop sampling");
            AwaitStops(1);
            w.ui->RunBtn->click();
            EXPECT_FALSE(w.Running());
            EXPECT_EQ(w.ui->RunBtn->text(), "Start sampling");

            const Packets rounds = Concat({c.dacs ? Packets{{17, 1}} : Packets{}, {{27, 1}, GoCmd, StopCmd}});
            EXPECT_EQ(Sent(), Concat({c.setUp, rounds, {LowPower, Amp1Off}}));
            EXPECT_EQ(w.ZUDSlideBar1->Position(), c.playedF1);
            EXPECT_EQ(w.ui->Panel1->Indicator()->text(), QString::number(c.playedF1));
            EXPECT_EQ(w.ZUDSlideBar4->Position(), c.playedF2);
            if (c.dacs) {
                EXPECT_EQ(w.F1, c.playedF1);
                EXPECT_EQ(w.F2, c.playedF2);
                TSmallIntArray tone;
                form->MakeSineWave(tone, 43);  // 2098 Hz: the last wave built
                for (int n = 1; n <= 512; ++n) ASSERT_EQ(form->DacWave[n], tone[n]) << n;
            }
            EXPECT_EQ(w.ui->Label3->text(), "1");
        });
        Close();
    }
}

TEST_F(RealTimeADCTest, ADropOutIsNeitherKeptNorCountedAndGoesStraightToTheNextGo)
{
    Monitor([&](TRealTimeADCForm& w) {
        sim.ClearTrace();
        w.ui->RunBtn->click();
        AwaitStops(2);  // read 1 good, read 2 a drop-out, read 3 good
        w.ui->RunBtn->click();

        Packets rounds = sim.Packets();
        rounds.erase(rounds.begin(), std::find(rounds.begin(), rounds.end(), Bytes{27, 1}) + 1);
        ASSERT_GE(rounds.size(), 5u);
        EXPECT_EQ(Packets(rounds.begin(), rounds.begin() + 5), (Packets{GoCmd, StopCmd, GoCmd, GoCmd, StopCmd}));
        const auto goodBlocks = std::count(rounds.begin(), rounds.end(), StopCmd);
        EXPECT_EQ(w.Sweeps, goodBlocks);
        EXPECT_EQ(w.ui->Label3->text(), QString::number(goodBlocks));
        ASSERT_EQ(w.RespSeries1->Count(), 512);
        for (int i = 504; i < 512; ++i) EXPECT_NE(w.RespSeries1->YValue(i), 0) << i;  // not a drop-out's tail

        // "Remove DC" while stopped redraws the kept sweep at once, without counting it.
        w.ui->DCoffset->click();
        EXPECT_DOUBLE_EQ(w.RespSeries1->YValue(0), w.AdcData[1] - w.DCMean);
        EXPECT_EQ(w.Sweeps, goodBlocks);
    }, WriteUnit(dir, "[Unit]\nTestPattern=1\n[Faults]\nDropOuts=2\n"));
}

// Go acknowledged with a wrong byte: the sweep follows in step and is shown as sent. Not
// acknowledged: the stream's first byte took the acknowledgement's place, the sweep is a byte out
// of step, and it is not shown, as a drop-out is not (no Stop, straight to the next Go); also
// when every sweep comes short (every second read: the acknowledgement read takes stream bytes
// too), whose loss could hide the missing byte.
TEST_F(RealTimeADCTest, ASweepOfAGoOutOfStepIsNotShown)
{
    for (const char* fault : {"BadAck=Go", "NoAck=Go", "NoAck=Go\nShortReads=2"}) {
        SCOPED_TRACE(fault);
        const bool inStep = QString(fault).startsWith("BadAck");
        Monitor([&](TRealTimeADCForm& w) {
            sim.ClearTrace();
            w.ui->RunBtn->click();
            for (int i = 0; i < 5000; ++i) {
                QCoreApplication::processEvents();
                const auto p = sim.Packets();
                if (std::count(p.begin(), p.end(), GoCmd) >= 3) break;
                QThread::msleep(1);
            }
            w.ui->RunBtn->click();
            ASSERT_FALSE(w.Running());
            Packets rounds = sim.Packets();
            rounds.erase(rounds.begin(), std::find(rounds.begin(), rounds.end(), Bytes{27, 1}) + 1);
            ASSERT_GE(rounds.size(), 3u);
            if (inStep) {
                EXPECT_EQ(Packets(rounds.begin(), rounds.begin() + 3), (Packets{GoCmd, StopCmd, GoCmd}));
                EXPECT_GE(w.Sweeps, 1);
                for (int n = 1; n <= 512; ++n) ASSERT_EQ(w.AdcData[n], n) << n;
            } else {
                EXPECT_EQ(Packets(rounds.begin(), rounds.begin() + 3), (Packets{GoCmd, GoCmd, GoCmd}));
                EXPECT_EQ(w.Sweeps, 0);
                EXPECT_EQ(w.RespSeries1->Count(), 0);
            }
        }, WriteUnit(dir, QString("[Unit]\nTestPattern=1\n[Faults]\n%1\n").arg(fault)));
        Close();
    }
}

// A sweep that is not shown (its Go never acknowledged, or its block a drop-out) has no Stop but
// the pacing wait of a shown one: at the worker's k-th 10 ms wait it has sent k Gos and no Stop,
// and every Go of the collection was followed by one such wait.
TEST_F(RealTimeADCTest, ASweepThatIsNotShownIsPacedAsAShownOne)
{
    for (const char* faults : {"NoAck=Go", "DropOuts=1"}) {
        SCOPED_TRACE(faults);
        std::atomic<int> waits{0};
        std::vector<int> traceAtWait;  // the trace's length at each of the worker's 10 ms waits
        NoWaits::Observe([&](unsigned ms) {
            if (IsUiThread() || ms != 10) return;
            traceAtWait.push_back(sim.TraceCount());
            ++waits;
        });
        Monitor([&](TRealTimeADCForm& w) {
            sim.ClearTrace();
            w.ui->RunBtn->click();
            const auto gos = [&] {
                const auto p = sim.Packets();
                return std::count(p.begin(), p.end(), GoCmd);
            };
            ASSERT_TRUE(Until([&] { return waits >= 5 || gos() > 50; }));  // bounded by the Gos
            w.ui->RunBtn->click();
            ASSERT_FALSE(w.Running());
            EXPECT_EQ(w.Sweeps, 0);
            EXPECT_EQ(w.RespSeries1->Count(), 0);
        }, WriteUnit(dir, QString("[Faults]\n%1\n").arg(faults)));
        NoWaits::Observe({});
        const auto trace = sim.Trace();
        const auto sent = [&](int entries, const Bytes& packet) {
            return std::count_if(trace.begin(), trace.begin() + entries,
                                 [&](const SimAccess::Entry& e) { return e.kind == 'W' && e.bytes == packet; });
        };
        ASSERT_GE(traceAtWait.size(), 5u);
        for (size_t k = 0; k < traceAtWait.size(); ++k) {
            EXPECT_EQ(sent(traceAtWait[k], GoCmd), long(k + 1)) << "wait " << k + 1;
            EXPECT_EQ(sent(traceAtWait[k], StopCmd), 0) << "wait " << k + 1;
        }
        EXPECT_EQ(sent(int(trace.size()), GoCmd), long(traceAtWait.size()));
        Close();
    }
}

// A short read is taken as a sweep (its last bytes are not all zero): it shows what the unit
// sent and zeros after it, never what an earlier read or the memory left there. A sweep is its
// Go's only read: after a wrong acknowledgement a short one is the read that reaches the
// stream's end, so its Go is not proven in step and the sweep is not shown; the next Go's
// whole sweep is the second one shown.
TEST_F(RealTimeADCTest, AShortReadShowsWhatTheUnitSentAndZerosAfterIt)
{
    for (const char* faults : {"", "BadAck=Go\n"}) {
        SCOPED_TRACE(faults);
        const bool shortShown = *faults == 0;
        // Outlive the drive, as the hook does: the worker is held in its wait after the second
        // sweep was shown (read 1 whole, read 2 half a block; or read 3 when read 2 is not
        // shown, which has its wait too) until the test has looked.
        static std::atomic<int> waits, heldAt;
        static std::atomic<bool> held, release;
        waits = 0;
        heldAt = shortShown ? 2 : 3;
        held = release = false;
        SetSleepHook([](unsigned ms) {
            if (IsUiThread() || ms != 10 || ++waits != heldAt) return;
            held = true;
            while (!release) QThread::yieldCurrentThread();
        });
        Monitor([&](TRealTimeADCForm& w) {
            struct Release {
                ~Release() { release = true; }  // never leaves the worker held
            } guard;
            w.ui->RunBtn->click();
            ASSERT_TRUE(Until([] { return held.load(); }));
            EXPECT_EQ(w.Sweeps, 2);
            ASSERT_EQ(w.RespSeries1->Count(), 512);
            for (int n = 1; n <= 512; ++n) {
                const int sent = n <= 256 || !shortShown ? n : 0;  // the pattern counts frames from the Go
                ASSERT_EQ(w.AdcData[n], sent) << n;
                ASSERT_EQ(w.RespSeries1->YValue(n - 1), sent) << n;
            }
            release = true;
            w.ui->RunBtn->click();
            EXPECT_FALSE(w.Running());
        }, WriteUnit(dir, QString("[Unit]\nTestPattern=1\n[Faults]\nShortReads=2\n") + faults));
        Close();
    }
}

TEST_F(RealTimeADCTest, RangeButtonsAndKeysHalveDownToOneAndDoubleBackUp)
{
    Monitor([&](TRealTimeADCForm& w) {
        TChart* chart = w.ui->RespChart;
        const auto range = [&] { return std::pair(chart->LeftMin(), chart->LeftMax()); };
        using R = std::pair<double, double>;
        w.ui->BitBtn3->click();  // at the widest range: nothing
        EXPECT_EQ(range(), R(-32768, 32768));
        w.ZUDSlideBar3->setFocus();
        for (int i = 0; i < 14; ++i) w.ui->BitBtn4->click();
        EXPECT_EQ(range(), R(-2, 2));
        Key(w.ZUDSlideBar3, Qt::Key_Down);  // reaches the window before the focused slider
        EXPECT_EQ(range(), R(-1, 1));
        w.ui->BitBtn4->click();
        EXPECT_EQ(range(), R(-1, 1));
        Key(w.ZUDSlideBar3, Qt::Key_Up);
        EXPECT_EQ(range(), R(-2, 2));
        for (int i = 0; i < 14; ++i) w.ui->BitBtn3->click();
        EXPECT_EQ(range(), R(-32768, 32768));
        EXPECT_EQ(w.ZUDSlideBar3->Position(), 0);
        Key(w.ZUDSlideBar3, Qt::Key_PageUp);  // the slider's own keys still reach it
        EXPECT_EQ(w.ZUDSlideBar3->Position(), -1);
    });
}

TEST_F(RealTimeADCTest, EveryWayOfStoppingServesThePendingDisplayAndRestsTheUnit)
{
    enum Way { Button, Space, Esc, CloseBox };
    const std::pair<Way, const char*> ways[] = {{Button, "button"}, {Space, "Space"}, {Esc, "Esc"}, {CloseBox, "close"}};
    for (const auto& [way, name] : ways) {
        SCOPED_TRACE(name);
        Monitor([&](TRealTimeADCForm& w) {
            w.ui->EnableDACs->setChecked(true);
            w.ui->EnableAmps->setChecked(true);
            w.ZUDSlideBar1->setFocus();
            w.ui->RunBtn->click();
            AwaitStops(1);
            // Input arriving during the handshake is ignored: no second Stop, no new Start.
            Key(w.ZUDSlideBar1, Qt::Key_Space, true);
            Key(w.ZUDSlideBar1, Qt::Key_Escape, true);
            sim.ClearTrace();
            switch (way) {
            case Button: w.ui->RunBtn->click(); break;
            case Space: Key(w.ZUDSlideBar1, Qt::Key_Space); break;
            case Esc: Key(w.ZUDSlideBar1, Qt::Key_Escape); break;
            case CloseBox: w.close(); break;
            }
            EXPECT_FALSE(w.Running());
            EXPECT_EQ(w.Sweeps, 1);
            EXPECT_EQ(Sent(), (Packets{LowPower, Amp1Off}));
            EXPECT_EQ(w.isVisible(), way == Button || way == Space);
            EXPECT_EQ(w.ui->RunBtn->text(), "Start sampling");
        });
        Close();
    }
}

TEST_F(RealTimeADCTest, AnErrorInsideARoundEndsTheCollectionAndLeavesTheWindowUsable)
{
    Monitor([&](TRealTimeADCForm& w) {
        // The worker's first wait of a round fails (the set-up's waits, on this thread, do not).
        static std::atomic<bool> fail;  // outlives the drive: the hook stays until TearDown
        fail = true;
        SetSleepHook([](unsigned) {
            if (!IsUiThread() && fail.exchange(false)) throw std::runtime_error("round failed");
        });
        w.ui->RunBtn->click();
        for (int i = 0; i < 5000 && w.Running(); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        EXPECT_FALSE(w.Running());
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(w.ui->RunBtn->text(), "Start sampling");
        EXPECT_TRUE(EndsAtRest());
        ASSERT_EQ(dialogsScript.Messages().size(), 1);
        EXPECT_TRUE(dialogsScript.Messages()[0].contains("round failed")) << dialogsScript.Messages()[0].toStdString();

        w.ui->RunBtn->click();  // collects again
        EXPECT_TRUE(w.Running());
        AwaitStops(1);
        w.ui->RunBtn->click();
        EXPECT_FALSE(w.Running());
        EXPECT_TRUE(EndsAtRest());
    });
}
}  // namespace
