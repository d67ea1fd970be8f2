// The IMD study: the classes of the bins and the nine values on made-up spectra, and the
// window against the simulated unit (set-up, bursts, drop-outs, auto stop, closing, the
// levels the distortion model predicts, the chooser) and its print report.
#include "BenchFixture.h"
#include "Chart.h"
#include "Formatting.h"
#include "IMDGraphReportUnit.h"
#include "IMDGraphUnit.h"
#include "LevelSpectrum.h"
#include "Modal.h"
#include "SimAccess.h"
#include "Sleep.h"
#include "Studies.h"
#include "UiThread.h"
#include "StudyWindows.h"
#include "ZUDSlide.h"
#include "ui_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

using namespace IMDGraphUnit;

namespace {
using Bytes = std::vector<uint8_t>;

// A level spectrum of -120 dB in every element, with some elements set (hundredths of a dB).
TDoubleArray Flat(const std::map<int, double>& elements = {})
{
    TDoubleArray s;
    for (int k = 1; k <= 512; ++k) s[k] = -12000;
    for (const auto& [k, v] : elements) s[k] = v;
    return s;
}

TEST(IMDAnalysis, ClassesTheBinsOfTheDefaultTones)
{
    const Analysis a = Analyse(Flat({{42, -1000}}), 2001, 2391);  // b1 41, b2 49, d 8
    ASSERT_EQ(a.bars.size(), 204u);
    std::map<BinClass, std::set<int>> bins;
    for (int i = 1; i <= 204; ++i) bins[a.bars[size_t(i - 1)].cls].insert(i);
    EXPECT_EQ(bins[BinClass::Tone], (std::set<int>{41, 49}));
    EXPECT_EQ(bins[BinClass::Harmonic], (std::set<int>{82, 98, 123, 147, 164, 196}));
    EXPECT_EQ(bins[BinClass::SumProduct], (std::set<int>{90, 131, 139}));
    EXPECT_EQ(bins[BinClass::IMDProduct], (std::set<int>{33, 57}));
    EXPECT_EQ(bins[BinClass::Noise].size(), 204u - 13u);
    // Bar i stands at i/20.4 kHz with the level of bin i (element i + 1).
    EXPECT_DOUBLE_EQ(a.bars[40].x, 41 / 20.4);
    EXPECT_DOUBLE_EQ(a.bars[40].y, -10.0);
    EXPECT_EQ(WindowColours.Of(BinClass::SumProduct), QColor(Qt::green));
    EXPECT_EQ(ReportColours.Of(BinClass::SumProduct), QColor(Qt::darkCyan));
    EXPECT_EQ(ReportColours.Of(BinClass::IMDProduct), QColor(Qt::black));
}

TEST(IMDAnalysis, NineValuesAbsoluteAndRelativeToToneOne)
{
    // Tone 1 -10 dB, tone 2 -3 dB, both IMD bins -60 dB, 2f1 -50 dB, the rest -120 dB.
    const Analysis a = Analyse(Flat({{42, -1000}, {50, -300}, {34, -6000}, {58, -6000}, {83, -5000}}), 2001, 2391);
    QStringList values, relative;
    for (int c = 0; c < ValueCount; ++c) {
        values << a.Text(c);
        relative << a.RelativeText(c);
    }
    // IMD: the two IMD bins (2e-3). THD: element i of the 8 harmonic bins, each the -120 dB of
    // the bin below (8e-6), so not the -50 dB of 2f1. IMD/THD: element i of the 13 product and
    // harmonic bins (13e-6). Noise: the 191 unclassed bins at 1e-6 each.
    EXPECT_EQ(values, (QStringList{"-10.0", "-3.0", "-60.0", "-54.0", "-50.0", "-101.9", "-97.7", "-120.0", "-74.4"}));
    EXPECT_EQ(relative, (QStringList{"0.0", "7.0", "-50.0", "-44.0", "-40.0", "-91.9", "-87.7", "-110.0", "-64.4"}));
}

TEST(IMDAnalysis, ValuesThatCannotBeHadShowADash)
{
    // F2 beyond twice F1: 2·b1 - b2 + 1 = -10 lies outside the spectrum.
    const Analysis far = Analyse(Flat(), 976, 2489);
    EXPECT_EQ(far.Text(2), "-");
    EXPECT_EQ(far.RelativeText(2), "-");
    EXPECT_EQ(far.Text(7), "-120.0");
    // Every bin a multiple of bin 1: none is left for the noise.
    const Analysis none = Analyse(Flat(), 49, 49);
    EXPECT_EQ(none.Text(7), "-");
    EXPECT_EQ(none.Text(8), "-");
    EXPECT_EQ(none.RelativeText(8), "-");

    EXPECT_EQ(AmpTodB(0), 0.0);
    EXPECT_NEAR(AmpTodB(10), 20.0, 1e-6);
    EXPECT_NEAR(dBToAmp(-40), 0.01, 1e-9);
    EXPECT_DOUBLE_EQ(dBToAmp(-1000), std::exp(-20.0));
}

// --- the window against the simulated unit ----------------------------------------------

class IMDStudyTest : public BenchTest {
protected:
    SimAccess sim;
    std::unique_ptr<TIMDgraphForm> study;
    std::mutex lock;
    std::vector<int> avesAtDisplay;  // Aves after each displayed burst (seen at the 50 ms wait)
    int bursts = 0;                  // bursts completed, shown or not

    TIMDgraphForm& Open(const QString& unitText = "[Unit]\n", bool amp1 = true)
    {
        Start(WriteUnit(dir, unitText));
        if (!amp1) form->RadioButton2Click();
        study = std::make_unique<TIMDgraphForm>(*form);
        SetSleepHook([this](unsigned ms) {
            if (ms != 50) return;
            std::lock_guard g(lock);
            ++bursts;
            if (study->Aves > 0) avesAtDisplay.push_back(study->Aves);
        });
        sim.ClearTrace();
        return *study;
    }
    // Ends one case of a table: the study window and the main window closed, the counts of the
    // hook cleared for the next case.
    void EndCase()
    {
        study->close();
        study.reset();
        Close();
        std::lock_guard g(lock);
        avesAtDisplay.clear();
        bursts = 0;
    }
    void TearDown() override
    {
        if (study) study->close();
        study.reset();
        BenchTest::TearDown();
    }
    int Bursts()
    {
        std::lock_guard g(lock);
        return bursts;
    }
    // Serves the window (display calls, timer) until done() or 60 s.
    void Serve(const std::function<bool()>& done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 60000) {
            QApplication::processEvents();
            QThread::yieldCurrentThread();
        }
        ASSERT_TRUE(done()) << "timed out";
    }
    // Starts, collects until n sweeps were shown (no drop-outs: 16 to a burst), stops.
    void Collect(TIMDgraphForm& s, int n)
    {
        {
            std::lock_guard g(lock);
            avesAtDisplay.clear();
        }
        s.BitBtn1->click();
        ASSERT_TRUE(s.Running());
        Serve([&] {
            std::lock_guard g(lock);
            return !avesAtDisplay.empty() && avesAtDisplay.back() >= n;
        });
        s.BitBtn1->click();
        ASSERT_FALSE(s.Running());
    }
    std::vector<QString> Values(const TIMDgraphForm& s) const
    {
        std::vector<QString> v;
        for (QLabel* l : s.L) v.push_back(l->text());
        return v;
    }
};

// Reads as the unit sees them: block reads are counted from the open and every `every`th is
// spoiled (a drop-out or a short read). Each burst reads 2 ignored, 16 kept and 1 ignored
// block; `whole` is called with each unspoiled kept read's place in its burst (3 to 18). With
// `lastCostsBurst` a burst whose last read is spoiled keeps nothing (a short last read after a
// wrong acknowledgement of Go: the burst is not proven in step).
std::vector<int> ExpectedAves(int bursts, int every, const std::function<void(int)>& whole = {},
                              bool lastCostsBurst = false)
{
    std::vector<int> aves;
    int read = 0, total = 0;
    for (int b = 0; b < bursts; ++b) {
        std::vector<int> kept;
        for (int r = 1; r <= 19; ++r) {
            ++read;
            if (r < 3 || r > 18 || read % every == 0) continue;
            kept.push_back(r);
        }
        if (lastCostsBurst && read % every == 0) kept.clear();
        total += int(kept.size());
        if (whole)
            for (int r : kept) whole(r);
        aves.push_back(total);
    }
    return aves;
}

TEST_F(IMDStudyTest, StartSetsUpTheUnitAndEachBurstIsGoNineteenReadsStop)
{
    // Each tone's attenuator from its own slider: L1 on ZUDSlideBar3, L2 on ZUDSlideBar2.
    struct Case {
        bool amp1;
        int l1, l2;
    };
    for (const Case& c : {Case{true, -10, -25}, Case{false, -3, -70}}) {
        const bool amp1 = c.amp1;
        SCOPED_TRACE(amp1 ? "amplifier 1" : "amplifier 2");
        TIMDgraphForm& s = Open("[Faults]\nDropOuts=18\n", amp1);
        EXPECT_FALSE(s.BitBtn3->isEnabled());  // nothing to print yet
        s.ZUDSlideBar3->SetPosition(c.l1);
        s.ZUDSlideBar2->SetPosition(c.l2);
        s.BitBtn1->click();
        EXPECT_EQ(s.BitBtn1->text(), "Stop sampling");
        EXPECT_FALSE(s.BitBtn2->isEnabled());
        EXPECT_EQ(s.ZUDSlideBar1->Position(), 2001);
        EXPECT_EQ(s.ZUDSlideBar4->Position(), 2391);
        Serve([&] { return Bursts() >= 20; });
        s.BitBtn1->click();
        EXPECT_EQ(s.BitBtn1->text(), "Start sampling");
        EXPECT_TRUE(s.BitBtn3->isEnabled());

        const std::vector<Bytes> p = sim.Packets();
        const auto at = [&p](const Bytes& b) { return int(std::find(p.begin(), p.end(), b) - p.begin()); };
        const uint8_t t1 = uint8_t(7 - c.l1), t2 = uint8_t(7 - c.l2);
        // The set-up, in its order.
        const std::vector<Bytes> setUp = {{uint8_t(amp1 ? 5 : 6), 1}, {23}, {15, 1}, {29, 0}, {29, 1}, {13, 1}, {14, 1},
                                          {uint8_t(amp1 ? 3 : 4), 7}, {33, 1}, {39}, {9, amp1 ? t1 : uint8_t(96)},
                                          {10, amp1 ? t2 : uint8_t(96)}, {11, amp1 ? uint8_t(96) : t1},
                                          {12, amp1 ? uint8_t(96) : t2}, {19, uint8_t(amp1 ? 0 : 1)}, {26, 8}, {28, 10}};
        ASSERT_GE(p.size(), setUp.size());
        EXPECT_TRUE(std::equal(setUp.begin(), setUp.end(), p.begin()));
        EXPECT_LT(at({8, uint8_t(amp1 ? 0 : 4)}), at({8, uint8_t(amp1 ? 2 : 6)}));
        // Then the worker: the counts once, and bursts of Go and Stop with nothing between.
        const int first = at({17, 19});
        ASSERT_LT(first + 1, int(p.size()));
        EXPECT_EQ(p[size_t(first - 3)], (Bytes{18, uint8_t(amp1 ? 3 : 12)}));
        EXPECT_EQ(p[size_t(first + 1)], (Bytes{27, 19}));
        int goes = 0;
        for (size_t i = size_t(first + 2); i + 3 < p.size(); i += 2) {
            EXPECT_EQ(p[i], Bytes{20});
            EXPECT_EQ(p[i + 1], Bytes{21});
            ++goes;
        }
        EXPECT_EQ(goes, Bursts());
        EXPECT_EQ(std::count(p.begin(), p.end(), Bytes{17, 19}), 1);
        EXPECT_EQ((std::vector<Bytes>(p.end() - 2, p.end())), (std::vector<Bytes>{{22}, {5, 0}}));

        // A drop-out among the kept reads gives 15 more instead of 16: 19 reads to a burst.
        const std::vector<int> expected = ExpectedAves(Bursts(), 18);
        EXPECT_EQ(avesAtDisplay, expected);
        EXPECT_EQ(expected[0], 15);
        EXPECT_EQ(s.Label9->text(), "Aves=" + QString::number(expected.back()));
        EndCase();
    }
}

// Each burst shown is followed by one timer tick before the worker looks at its stop request,
// so the count at which the auto stop ends is exact: the first shown count at or above the
// spin edit's. A restart counts afresh from its Start, before the timer can look. Every tick
// comes from the test: the window's own timer is kept from reaching Timer1Timer, as it could
// otherwise stop the collection while the worker waits for a release that only Serve gives.
TEST_F(IMDStudyTest, AutoStopEndsAtTheFirstShownCountThatReachesItsNumberAndARestartCountsAfresh)
{
    struct Case {
        int number, stopsAt;
    };
    for (const Case& c : {Case{500, 512}, Case{2000, 2000}}) {
        SCOPED_TRACE(c.number);
        TIMDgraphForm& s = Open();
        // Outlive the test: the hook may still run in TearDown.
        static std::atomic<bool> beforeFirstRead;  // holds the worker before its first counted read
        static std::atomic<int> shown, ticked;     // holds it after each burst shown until its tick
        beforeFirstRead = false;
        shown = ticked = 0;
        SetSleepHook([](unsigned ms) {
            if (IsUiThread()) return;
            if (ms == 1) {
                while (beforeFirstRead) QThread::yieldCurrentThread();
            } else if (ms == 50) {
                const int n = ++shown;
                while (ticked < n) QThread::yieldCurrentThread();
            }
        });
        struct Free {
            ~Free()  // never leaves the worker waiting
            {
                beforeFirstRead = false;
                ticked = 1 << 30;
            }
        } free;
        s.Timer1->blockSignals(true);
        s.AutoStop->setChecked(true);
        s.SpinEdit1->setValue(c.number);
        for (int collection = 1; collection <= 2; ++collection) {
            SCOPED_TRACE(collection);
            beforeFirstRead = true;
            s.BitBtn1Click();
            ASSERT_TRUE(s.Timer1->isActive());  // Start armed the auto stop
            ASSERT_EQ(s.Aves, 0);
            s.Timer1Timer();  // a tick at once finds the new count, not the last one
            ASSERT_TRUE(s.Running());
            beforeFirstRead = false;
            int handled = shown;
            Serve([&] {
                if (shown > handled) {
                    handled = shown;
                    // Lets the worker on after the tick, or inside the tick's stop handshake.
                    QTimer::singleShot(0, &s, [n = handled] { ticked = n; });
                    s.Timer1Timer();
                }
                return !s.Running();
            });
            EXPECT_EQ(s.Aves, c.stopsAt);
            EXPECT_EQ(s.Label9->text(), "Aves=" + QString::number(c.stopsAt));
            EXPECT_EQ(s.BitBtn1->text(), "Start sampling");
        }
        study->close();
        study.reset();
        Close();
    }
}

TEST_F(IMDStudyTest, AutoStopEndsWithTheBurstUnderWay)
{
    TIMDgraphForm& s = Open();
    s.AutoStop->setChecked(true);
    s.SpinEdit1->setValue(500);
    s.BitBtn1->click();
    Serve([&] {
        s.Timer1Timer();  // a tick after every served message, as often as the timer could
        return !s.Running();
    });
    EXPECT_TRUE(s.Aves == 512 || s.Aves == 528) << s.Aves;
    EXPECT_EQ(s.Label9->text(), "Aves=" + QString::number(s.Aves));
    EXPECT_EQ(s.BitBtn1->text(), "Start sampling");
    EXPECT_TRUE(s.BitBtn3->isEnabled());
}

// Print: usable once a result is shown, also when the first one arrives during the stop
// handshake, and never while collecting.
TEST_F(IMDStudyTest, PrintIsEnabledByAFirstResultShownDuringTheStopAndDisabledWhileCollectingAgain)
{
    TIMDgraphForm& s = Open();
    s.BitBtn1->click();
    // The first burst's Stop went out, and nothing serves the display call that follows it.
    const auto stops = [&] {
        const auto p = sim.Packets();
        return std::count(p.begin(), p.end(), Bytes{21});
    };
    for (int i = 0; i < 5000 && stops() == 0; ++i) QThread::msleep(1);
    EXPECT_FALSE(s.BitBtn3->isEnabled());
    s.BitBtn1->click();  // the handshake serves the first display
    EXPECT_EQ(s.Label9->text(), "Aves=16");
    EXPECT_EQ(s.BitBtn1->text(), "Start sampling");
    EXPECT_TRUE(s.BitBtn2->isEnabled());
    EXPECT_TRUE(s.BitBtn3->isEnabled());

    s.BitBtn1->click();
    EXPECT_FALSE(s.BitBtn3->isEnabled());
    Serve([&] { return Bursts() >= 3; });
    EXPECT_FALSE(s.BitBtn2->isEnabled());
    EXPECT_FALSE(s.BitBtn3->isEnabled());  // with a result on show
    s.BitBtn1->click();
    EXPECT_TRUE(s.BitBtn3->isEnabled());
}

TEST_F(IMDStudyTest, AStartWhoseSetUpFailsRestoresTheControlsAndRestsTheUnit)
{
    TIMDgraphForm& s = Open();
    Collect(s, 304);  // a result on show, which the failed Start must not leave as its own
    SetSleepHook([](unsigned ms) {
        if (ms == 700) throw std::runtime_error("set-up failed");
    });
    EXPECT_THROW(s.BitBtn1Click(), std::runtime_error);
    EXPECT_FALSE(s.Running());
    EXPECT_EQ(s.BitBtn1->text(), "Start sampling");
    EXPECT_TRUE(s.BitBtn2->isEnabled());
    EXPECT_FALSE(s.BitBtn3->isEnabled());  // nothing of this Start to print
    EXPECT_EQ(s.Label9->text(), "Aves=0 (no good sweep)");
    EXPECT_EQ(s.BarSeries1->Count(), 0);
    EXPECT_FALSE(s.Timer1->isActive());
    const auto p = sim.Packets();
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(std::vector<Bytes>(p.end() - 2, p.end()), (std::vector<Bytes>{{22}, {5, 0}}));
    SetSleepHook([](unsigned) {});
    s.BitBtn1Click();  // the next Start collects
    EXPECT_TRUE(s.Running());
    s.BitBtn1Click();
    EXPECT_FALSE(s.Running());
}

// A collection that averaged nothing (every block a drop-out from the first, or the unit
// pulled out after a collection that showed its result and the sliders moved) shows no result
// and prints none: the count reads "Aves=0" while it collects, its note after the stop, no
// bar and no value stands, and "Print graph" stays disabled (its handler opens no report).
TEST_F(IMDStudyTest, ACollectionThatAveragedNothingShowsNoResultAndPrintsNone)
{
    for (const bool unplugged : {false, true}) {
        SCOPED_TRACE(unplugged ? "unplugged after a result" : "every block a drop-out");
        TIMDgraphForm& s = Open(unplugged ? "[Unit]\n" : "[Faults]\nDropOuts=1\n");
        if (unplugged) {
            Collect(s, 304);
            ASSERT_TRUE(s.BitBtn3->isEnabled());
            s.ZUDSlideBar1->SetPosition(3000);
            s.ZUDSlideBar4->SetPosition(3500);
            sim.Unplug();
        }
        {
            std::lock_guard g(lock);
            avesAtDisplay.clear();
        }
        s.BitBtn1->click();
        EXPECT_EQ(s.Label9->text(), "Aves=0");
        EXPECT_EQ(s.BarSeries1->Count(), 0);
        const int before = Bursts();
        Serve([&] { return Bursts() >= before + 3; });
        s.BitBtn1->click();
        ASSERT_FALSE(s.Running());
        EXPECT_EQ(s.Aves, 0);
        EXPECT_TRUE(avesAtDisplay.empty());
        EXPECT_EQ(s.Label9->text(), "Aves=0 (no good sweep)");
        for (int c = 0; c < ValueCount; ++c) {
            EXPECT_EQ(s.L[size_t(c)]->text(), "") << c;
            EXPECT_EQ(s.Lr[size_t(c)]->text(), "") << c;
        }
        EXPECT_EQ(s.BarSeries1->Count(), 0);
        EXPECT_FALSE(s.BitBtn3->isEnabled());
        int previews = 0;
        SetModalHook([&](QDialog&) {
            ++previews;
            return int(QDialog::Rejected);
        });
        s.BitBtn3Click();
        EXPECT_EQ(previews, 0);
        SetModalHook({});
        EndCase();
    }
}

// A kept read that brings only half its block leaves the rest of the block before it in the
// buffer: it is left out as a drop-out is, and not counted, after a wrong acknowledgement of Go
// as after a right one; after a wrong one, a burst whose last read is the short one is not
// proven in step and adds nothing (every 38th read short: the second burst's last). With the
// counting pattern each sample of a whole block is known (1 + its frame since Go), so the
// average of the whole blocks alone, and its spectrum, can be had here.
TEST_F(IMDStudyTest, AShortKeptReadIsLeftOutOfTheAverageAndTheCount)
{
    const struct {
        const char* faults;
        int every;
        int firstAves;
    } cases[] = {
        {"", 7, 14},  // reads 7 and 14 of the first burst were short
        {"BadAck=Go\n", 7, 14},
        {"", 38, 16},
        {"BadAck=Go\n", 38, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.faults) + std::to_string(c.every));
        const bool badAck = *c.faults != 0;
        TIMDgraphForm& s = Open(QString("[Unit]\nTestPattern=1\n[Faults]\nShortReads=%1\n").arg(c.every) + c.faults);
        s.BitBtn1->click();
        Serve([&] { return Bursts() >= 3; });
        s.BitBtn1->click();

        std::array<int64_t, 512> sums{};
        const std::vector<int> expected = ExpectedAves(
            Bursts(), c.every,
            [&sums](int r) {
                for (int n = 0; n < 512; ++n) sums[size_t(n)] += 1 + (r - 1) * 512 + n;
            },
            badAck);
        EXPECT_EQ(expected[0], c.firstAves);
        EXPECT_EQ(avesAtDisplay, expected);
        EXPECT_EQ(s.Aves, expected.back());
        EXPECT_EQ(s.Label9->text(), "Aves=" + QString::number(expected.back()));

        const auto spectrum = LevelSpectrum(sums, expected.back());
        int differing = 0;
        for (int k = 1; k <= 512; ++k) differing += std::abs(s.Spectrum[k] - (*spectrum)[k]) > 1e-6;
        EXPECT_EQ(differing, 0);
        EXPECT_NEAR(s.Spectrum[1], (*spectrum)[1], 1e-6);  // the mean's level, as one figure to read
        EndCase();
    }
}

// Go acknowledged with a wrong byte: its sweeps follow in step and every kept block is averaged
// (the counting pattern's sums known exactly). Not acknowledged at all: the stream's first byte
// took the acknowledgement's place, every block is a byte out of step, and none is averaged,
// also with short reads (every 4th: a kept block and each burst's last read short, the
// acknowledgement read taking stream bytes too).
TEST_F(IMDStudyTest, ABurstOfAGoOutOfStepAddsNothing)
{
    for (const char* fault : {"BadAck=Go\n", "NoAck=Go\n", "NoAck=Go\nShortReads=4\n"}) {
        SCOPED_TRACE(fault);
        const bool inStep = QString(fault).startsWith("BadAck");
        TIMDgraphForm& s = Open(QString("[Unit]\nTestPattern=1\n[Faults]\n") + fault);
        s.BitBtn1->click();
        Serve([&] { return Bursts() >= 3; });
        s.BitBtn1->click();
        ASSERT_FALSE(s.Running());
        std::array<int64_t, 512> sums{};
        for (int b = 0; b < Bursts(); ++b)
            for (int r = 2; r < 18; ++r)
                for (int n = 0; n < 512; ++n) sums[size_t(n)] += 1 + r * 512 + n;
        if (inStep) {
            EXPECT_EQ(s.Aves, 16 * Bursts());
            const auto spectrum = LevelSpectrum(sums, 16 * Bursts());
            for (int k = 1; k <= 512; ++k) ASSERT_NEAR(s.Spectrum[k], (*spectrum)[k], 1e-6) << k;
        } else {
            EXPECT_EQ(s.Aves, 0);
            EXPECT_TRUE(avesAtDisplay.empty());
            EXPECT_EQ(s.BarSeries1->Count(), 0);
        }
        EndCase();
    }
}

TEST_F(IMDStudyTest, ClosingRestsTheUnitAndKeepsTheAutoStopNumber)
{
    for (const bool collecting : {false, true}) {
        SCOPED_TRACE(collecting ? "Esc while collecting" : "closed while idle");
        TIMDgraphForm& s = Open();
        EXPECT_EQ(s.SpinEdit1->value(), collecting ? 1500 : 1000);  // the default, then what the last close kept
        s.SpinEdit1->setValue(collecting ? 2500 : 1500);
        if (collecting) {
            s.BitBtn1->click();
            Serve([&] { return Bursts() >= 2; });
            sim.ClearTrace();
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&s, &esc);
        } else {
            s.close();
        }
        EXPECT_FALSE(s.Running());
        std::vector<Bytes> p = sim.Packets();
        const std::vector<Bytes> rest = {{33, 3}, {22}, {5, 0}};
        ASSERT_GE(p.size(), 3u);
        EXPECT_EQ(std::vector<Bytes>(p.end() - 3, p.end()), rest);
        if (collecting) {  // the handshake's rest came first
            ASSERT_GE(p.size(), 5u);
            EXPECT_EQ(std::vector<Bytes>(p.end() - 5, p.end() - 3), (std::vector<Bytes>{{22}, {5, 0}}));
        } else {
            EXPECT_EQ(p.size(), 3u);
        }
        EXPECT_EQ(IMDAutoStopNum, collecting ? 2500 : 1500);
        study.reset();
        Close();
        EXPECT_TRUE(Ini().contains(collecting ? "IMDAutoStopNum=2500" : "IMDAutoStopNum=1500")) << Ini().toStdString();
    }
}

// The expected levels are those of sim/README.md for the default sliders; at 8192 averages
// the noise lies 7 to 12 dB below the products read here.
TEST_F(IMDStudyTest, ShowsTheDistortionProductsAtThePredictedLevels)
{
    TIMDgraphForm& s = Open();
    Collect(s, 8192);
    const TDoubleArray spectrum = s.Spectrum;
    const auto level = [&spectrum](int bin) { return spectrum[bin + 1] / 100.0; };
    EXPECT_NEAR(level(41), -6.74, 0.2);
    EXPECT_NEAR(level(49), -6.78, 0.2);
    EXPECT_NEAR(level(90), -103.7, 2.0);  // f1 + f2
    EXPECT_NEAR(level(8), -103.7, 2.0);   // f2 - f1
    EXPECT_NEAR(level(33), -116.0, 2.5);  // 2f1 - f2, lowered by the sine table's rounding
    EXPECT_NEAR(level(57), -110.0, 2.0);  // 2f2 - f1
    EXPECT_NEAR(level(82), -109.6, 3.0);  // 2f1, nearer the noise
    EXPECT_LT(level(20), -115.0);         // a bin of noise only
    EXPECT_EQ(s.L[0]->text(), FormatFloat("0.0", level(41)));
    EXPECT_EQ(s.L[2]->text(), FormatFloat("0.0", level(33)));
    EXPECT_EQ(s.Lr[1]->text(), FormatFloat("0.0", level(49) - level(41)));
    EXPECT_EQ(s.Label9->text(), "Aves=" + QString::number(s.Aves));

    // Without the internal loopback the relays switch to the probe, and no tone comes through.
    s.Loopback->setChecked(false);
    sim.ClearTrace();
    Collect(s, 64);
    EXPECT_EQ(sim.Packets()[7], (Bytes{3, 28}));
    EXPECT_LT(s.Spectrum[42] / 100.0, -90.0);

    if (qEnvironmentVariableIsSet("KESTRUM_SCREENSHOTS")) s.grab().save(PicturesDir(dir.path()) + "/imd-study.png");
}

TEST_F(IMDStudyTest, ChooserOpensTheStudyFromItsButton)
{
    const StudyWindows saved = studyWindows();
    InstallStudyWindows();
    Start("nominal.ini", {TestAccessCode});
    QStringList shown;
    SetModalHook([&](QDialog& d) {
        shown << d.windowTitle();
        if (auto* radio = d.findChild<QRadioButton*>("RadioButton0")) {
            radio->setChecked(true);
            d.accept();
            return int(QDialog::Accepted);
        }
        auto& s = dynamic_cast<TIMDgraphForm&>(d);
        shown << s.Chart1->Title();
        s.close();
        return int(QDialog::Rejected);
    });
    Click("IMDgraphBtn");
    SetModalHook({});
    studyWindows() = saved;
    EXPECT_EQ(shown, (QStringList{"IMD measurements", "IMD study - Amplifier 1", "IMDs - FFT spectrum - Amp1"}));
}

TEST_F(IMDStudyTest, PrintsTheReportPageThroughThePreview)
{
    TIMDgraphForm& s = Open();
    Collect(s, 256);
    const QString pdf = AppPath("imd-report.pdf");
    QString previewName;
    SetModalHook([&](QDialog& d) {
        previewName = d.objectName();
        auto& preview = dynamic_cast<QPrintPreviewDialog&>(d);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        emit preview.paintRequested(&printer);
        return int(QDialog::Accepted);
    });
    SetClockHook([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); });
    s.BitBtn3->click();
    SetModalHook({});
    EXPECT_EQ(previewName, "IMDGraphPreview");
    ASSERT_TRUE(QFileInfo::exists(pdf));

    const QString text = PdfText(pdf).simplified().replace(QChar(0xFB01), "fi");  // the "fi" ligature
    for (const QString& t : {QString("IMD study - Amplifier 1"), QString("FFT spectrum"), "Aves=" + QString::number(s.Aves),
                             QString("abs dB"), QString("re L1"), QString("Average"), QString("2f1-f2"),
                             QString("IMD/THD"), "printed @ " + DateTimeToStr(Now())})
        EXPECT_TRUE(text.contains(t)) << t.toStdString() << "\n" << text.toStdString();
    for (int c = 0; c < ValueCount; ++c) {
        EXPECT_TRUE(text.contains(s.L[size_t(c)]->text())) << c;
        EXPECT_TRUE(text.contains(s.Lr[size_t(c)]->text())) << c;
    }
    SetClockHook({});

    // The bars in the report's colours: tones blue, sum products teal, IMD products black.
    const QStringList pages = RenderPdf(pdf, PicturesDir(dir.path()) + "/imd-report", 150);
    ASSERT_EQ(pages.size(), 1);
    const QImage page(pages[0]);
    std::map<QRgb, int> count;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) ++count[page.pixel(x, y) & 0xFFFFFF];
    EXPECT_GT(count[0x0000FF], 20);  // tones
    EXPECT_GT(count[0x008080], 20);  // sum products
    EXPECT_GT(count[0xFF00FF], 20);  // harmonics
    EXPECT_GT(count[0xFF0000], 200); // noise
}

}  // namespace
