// The IMD mapping window against the simulated unit: the commands of one point, the noise gate
// and freeze, averaging over passes, Start refused without points, the display's modes and
// axes, saving and loading maps, the data table's exports, printing and closing.
#include "BenchFixture.h"
#include "Chart3D.h"
#include "Exceptions.h"
#include "Files.h"
#include "Grid.h"
#include "IMDMappingUnit.h"
#include "LevelSpectrum.h"
#include "Modal.h"
#include "SimAccess.h"
#include "ZUDSlide.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QToolButton>
#include <cstring>
#include <gmock/gmock.h>
#include <functional>
#include <limits>

namespace {
using Bytes = std::vector<uint8_t>;

class IMDMappingTest : public BenchTest {
protected:
    SimAccess sim;
    std::unique_ptr<TIMDmappingForm> w;

    TIMDmappingForm& Open(const QString& unit = "nominal.ini")
    {
        Start(unit);
        w = std::make_unique<TIMDmappingForm>(*form);
        sim.ClearTrace();
        return *w;
    }
    void TearDown() override
    {
        w.reset();
        SetModalHook({});
        BenchTest::TearDown();
    }
    int Sent(const Bytes& packet) const
    {
        int n = 0;
        for (const auto& p : sim.Packets()) n += p == packet;
        return n;
    }
    bool Measured(int p, int s) const { return w->IMDTable(p, s).DP != UnmeasuredLevel; }
    // A map laid into the table as a run or a file would leave it: five points of plot 1.
    void FillTable(double dp, double noise)
    {
        for (int p = 1; p <= 5; ++p) w->IMDTable(p, 1) = TIMDPoint{PointFrequencies(700, 2, 1.22, p).F2, -7, -8, dp, noise, 0};
        w->PointsPerPlot = 5;
        w->RedrawAll();
    }
    QString Dir(const QString& name) const { return dir.filePath(name); }
};

TEST_F(IMDMappingTest, CommandsOfTheFirstPoint)
{
    for (const int amp : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "amplifier " << amp);
        Open();
        if (amp == 2) form->RadioButton2Click();
        w = std::make_unique<TIMDmappingForm>(*form);
        sim.ClearTrace();
        EXPECT_EQ(w->windowTitle(), amp == 1 ? "IMD mapping - Amplifier 1" : "IMD mapping - Amplifier 2");
        w->ZUDSlideBar3->SetPosition(-3);  // L1
        w->ZUDSlideBar2->SetPosition(-5);  // L2
        w->BitBtn1Click();
        EXPECT_EQ(w->BitBtn1->text(), "Stop sampling");
        EXPECT_FALSE(w->PopupEnabled());
        EXPECT_FALSE(w->SpeedButton2->isEnabled());
        EXPECT_FALSE(w->RxSpinEdit4->isEnabled());
        ASSERT_TRUE(Until([&] { return Measured(1, 1); }));
        w->BitBtn1Click();
        EXPECT_FALSE(w->Running());
        EXPECT_EQ(w->BitBtn1->text(), "Start sampling");
        EXPECT_TRUE(w->PopupEnabled());
        EXPECT_TRUE(w->RxSpinEdit4->isEnabled());
        EXPECT_EQ(w->PointsPerPlot, 5);
        EXPECT_EQ(w->TotalPoints, 5);

        // The tones' attenuators (7 − L1 and 7 − L2) are the chosen amplifier's, 1 and 2 or 3
        // and 4; the other amplifier's are silent.
        const std::vector<Bytes> levels = amp == 1 ? std::vector<Bytes>{{9, 10}, {10, 12}, {11, 96}, {12, 96}}
                                                   : std::vector<Bytes>{{9, 96}, {10, 96}, {11, 10}, {12, 12}};
        const auto packets = sim.Packets();
        std::vector<Bytes> setUp{{uint8_t(amp == 1 ? 5 : 6), 1}, {23}, {15, 1}, {29, 0}, {29, 1}, {13, 1}, {14, 1},
                                 {uint8_t(amp == 1 ? 3 : 4), 7}, {33, 1}, {39}};
        setUp.insert(setUp.end(), levels.begin(), levels.end());
        for (const Bytes& p : std::vector<Bytes>{{19, uint8_t(amp - 1)}, {26, 8}, {28, 10}, {18, uint8_t(amp == 1 ? 3 : 12)},
                                                 {16, 8}, {26, 8}, {17, 18}, {27, 18}})
            setUp.push_back(p);
        ASSERT_GE(packets.size(), setUp.size() + 20);
        for (size_t i = 0; i < setUp.size(); ++i) EXPECT_EQ(packets[i], setUp[i]) << "packet " << i;

        // The first point: the F1 tone (bin 12) to the amplifier's pages A, F2 (bin 14) to its
        // pages B, the levels, then one burst: Go and Stop.
        TSmallIntArray wave;
        size_t at = setUp.size();
        for (auto [page, bin] : {std::pair{amp == 1 ? 0 : 4, 12}, {amp == 1 ? 2 : 6, 14}}) {
            form->MakeSineWave(wave, bin);
            for (int half = 0; half < 2; ++half) {
                EXPECT_EQ(packets[at++], (Bytes{8, uint8_t(page + half)}));
                for (int block = 0; block < 2; ++block) {
                    const Bytes& p = packets[at++];
                    ASSERT_EQ(p.size(), 257u);
                    EXPECT_EQ(p[0], 7);
                    for (int n = 0; n < 256; ++n) {
                        const uint16_t bits = uint16_t(wave[block * 256 + n + 1]);
                        ASSERT_EQ(p[size_t(n + 1)], half == 0 ? (bits & 0xFF) : (bits >> 8)) << page << " " << n;
                    }
                }
            }
        }
        for (const Bytes& p : levels) EXPECT_EQ(packets[at++], p);
        EXPECT_EQ(packets[at++], Bytes{20});
        EXPECT_EQ(packets[at++], Bytes{21});
        EXPECT_EQ(packets[packets.size() - 2], Bytes{22});  // low-power mode, amplifier 1 off
        EXPECT_EQ(packets.back(), (Bytes{5, 0}));

        // Measured on the nominal unit: the tones near −8 dB less their sliders' 3 and 5 dB, the
        // DP and noise far below the gate.
        const TIMDPoint& p = w->IMDTable(1, 1);
        EXPECT_EQ(p.F2, 700);
        EXPECT_NEAR(p.L1, -11, 2.5);
        EXPECT_NEAR(p.L2, -13, 2.5);
        EXPECT_LT(p.Noise, -80);
        EXPECT_LT(p.DP, -80);
        w.reset();
        Close();
    }
}

TEST_F(IMDMappingTest, LevelsOfLaterPlots)
{
    Open();
    w->RxSpinEdit4->setValue(3);
    w->RxSpinEdit3->setValue(2);
    w->RxSpinEdit5->setValue(3);
    w->ZUDSlideBar3->SetPosition(-10);
    w->ZUDSlideBar2->SetPosition(-10);
    w->BitBtn1Click();
    EXPECT_DOUBLE_EQ(w->IMDTable(5, 3).L1, -14);  // nominal until measured
    EXPECT_DOUBLE_EQ(w->IMDTable(5, 3).L2, -16);
    EXPECT_EQ(w->TotalPoints, 15);
    ASSERT_TRUE(Until([&] { return Measured(1, 3); }));
    w->BitBtn1Click();
    // Plot 3's attenuators: 7 + 10 + 4 and 7 + 10 + 6, the other two silent.
    const auto packets = sim.Packets();
    const auto plot3 = std::find(packets.begin(), packets.end(), Bytes{9, 21});
    ASSERT_LT(plot3 + 3, packets.end());
    EXPECT_EQ(plot3[1], (Bytes{10, 23}));
    EXPECT_EQ(plot3[2], (Bytes{11, 96}));
    EXPECT_EQ(plot3[3], (Bytes{12, 96}));
    EXPECT_GE(Sent({10, 17}), 1 + 5);  // the set-up and plot 1 (7 + 10 + 0)
    EXPECT_GE(Sent({10, 20}), 5);      // plot 2
    // Each plot's first point has a store record of its own: one burst of 16 blocks each, and
    // plot 3's point is the transform of its own record (6 dB below plot 1's L2 by the deltas).
    for (int s = 1; s <= 3; ++s) EXPECT_EQ(w->Accumulated(1, s).blocks, 16) << "plot " << s;
    EXPECT_NEAR(w->IMDTable(1, 3).L2, w->IMDTable(1, 1).L2 - 6, 1.0);
}

TEST_F(IMDMappingTest, NoiseGateRepeatsAPointOnLoopbackAndPassesOnTheProbe)
{
    WriteUnit(dir, ReadFileText(UnitFile("imd-noisy.ini")) + ReadFileText(UnitFile("probe-route.ini")), "noisy.ini");
    Open(Dir("noisy.ini"));
    w->BitBtn1Click();
    ASSERT_TRUE(Until([&] { return Sent({20}) >= 5; }));
    w->BitBtn1Click();
    EXPECT_EQ(w->Label9->text(), "Aves=");  // no point was taken
    EXPECT_FALSE(Measured(1, 1));
    EXPECT_EQ(Sent({8, 0}), 1);  // the same point measured again, its tones loaded once

    sim.ClearTrace();
    w->SpeedButton2->click();  // the probe route takes every burst
    EXPECT_EQ(w->Chart1->LeftMax(), 90);
    EXPECT_EQ(w->Chart1->LeftMin(), -20);
    EXPECT_EQ(w->Chart1->LeftTitle(), "dB spl");
    w->BitBtn1Click();
    ASSERT_TRUE(Until([&] { return Measured(2, 1); }));
    w->BitBtn1Click();
    EXPECT_EQ(Sent({3, 28}), 1);
    EXPECT_GT(w->IMDTable(1, 1).Noise, -60);
}

// The gate reads the bins of the DP bin ± 5. Excess noise between 650 and 950 Hz (bins 14 to
// 19) holds the second point (DP bin 15) and spares the first (DP bin 9: bins 4 to 14 without
// the tone bins 12 and 14); noise in bin 3 alone, just below the first point's window, or in
// bin 15 alone, just above it and the second point's own DP bin, refuses no burst: the five
// points take five bursts (and the next pass may have begun a sixth).
TEST_F(IMDMappingTest, NoiseAroundOneDpHoldsThatPoint)
{
    const struct {
        const char* band;  // of the excess noise, in Hz; none: imd-held-point.ini
        bool holdsPoint2;
    } cases[] = {{nullptr, true}, {"120,170", false}, {"710,760", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.band ? c.band : "650,950");
        Open(c.band ? WriteUnit(dir, QString("[Faults]\nAmp1ExcessNoise=65\nAmp1ExcessNoiseHz=") + c.band + "\n", "gate.ini")
                    : QString("imd-held-point.ini"));
        w->BitBtn1Click();
        if (c.holdsPoint2) {
            ASSERT_TRUE(Until([&] { return Measured(1, 1) && Sent({20}) >= 8; }));
            w->BitBtn1Click();
            EXPECT_EQ(w->Accumulated(1, 1).blocks, 16);
            EXPECT_FALSE(Measured(2, 1));
            EXPECT_EQ(w->CurPoint, 2);
            EXPECT_EQ(w->Label9->text(), "Aves=16  20%");
        } else {
            int bursts = 0;
            ASSERT_TRUE(Until([&] { return Measured(5, 1) && (bursts = Sent({20})) > 0; }));
            w->BitBtn1Click();
            EXPECT_LE(bursts, 6);
        }
        w.reset();
        Close();
    }
}

TEST_F(IMDMappingTest, FreezeHoldsThePointUntilContinue)
{
    Open();
    w->SpeedButton9->click();
    w->BitBtn1Click();
    ASSERT_TRUE(Until([&] { return Sent({20}) >= 4; }));
    EXPECT_FALSE(Measured(1, 1));
    EXPECT_EQ(w->Label9->text(), "Aves=");
    w->SpeedButton8->click();
    ASSERT_TRUE(Until([&] { return Measured(1, 1); }));
    w->BitBtn1Click();
    EXPECT_EQ(w->Accumulated(1, 1).blocks, 16);  // only the accepted burst reached the store
}

TEST_F(IMDMappingTest, SecondPassAveragesTwoBurstsAndDropOutsDoNotLowerTheLevel)
{
    Open("dropouts.ini");
    w->BitBtn1Click();
    ASSERT_TRUE(Until([&] { return w->Label9->text().startsWith("Aves=32") && w->Label9->text().endsWith("  20%"); }));
    w->BitBtn1Click();
    EXPECT_EQ(w->Label9->text(), "Aves=32  20%");
    const TIMDmappingForm::StoreRecord& r = w->Accumulated(1, 1);
    EXPECT_GT(r.blocks, 16);  // two bursts' good blocks: every 10th read drops out
    EXPECT_LT(r.blocks, 32);
    EXPECT_EQ(w->Accumulated(2, 1).blocks % 16 != 0 || w->Accumulated(2, 1).blocks > 0, true);

    // The table holds the transform of the two bursts' mean.
    const auto spectrum = LevelSpectrum(r.sums, double(r.blocks));
    EXPECT_DOUBLE_EQ(w->IMDTable(1, 1).L1, (*spectrum)[13] / 100);
    EXPECT_DOUBLE_EQ(w->IMDTable(1, 1).DP, (*spectrum)[10] / 100);

    // A second Start begins from zero sums and Aves 16.
    w->BitBtn1Click();
    ASSERT_TRUE(Until([&] { return w->Label9->text() == "Aves=16  20%"; }));
    w->BitBtn1Click();
    EXPECT_LE(w->Accumulated(1, 1).blocks, 16);
}

// A kept read that brings only half its block adds nothing and is not counted good, as a
// dropped block, after a wrong acknowledgement of Go as after a right one. The counting pattern
// makes each whole block known (sample 1 + its frame since Go); the probe route takes the first
// burst whatever the gate would read of it.
TEST_F(IMDMappingTest, AShortKeptReadAddsNothingAndIsNotCountedGood)
{
    for (const char* faults : {"", "BadAck=Go\n"}) {
        SCOPED_TRACE(faults);
        Open(WriteUnit(dir, QString("[Unit]\nTestPattern=1\n[Faults]\nShortReads=5\n") + faults, "short.ini"));
        w->SpeedButton2->click();
        w->BitBtn1Click();
        ASSERT_TRUE(Until([&] { return Measured(1, 1); }));
        w->BitBtn1Click();

        // The first burst: reads 1 to 18 from the open, 3 to 18 kept; 5, 10 and 15 came short.
        TIMDmappingForm::StoreRecord whole;
        for (int read = 3; read <= 18; ++read) {
            if (read % 5 == 0) continue;
            ++whole.blocks;
            for (int n = 0; n < 512; ++n) whole.sums[size_t(n)] += 1 + (read - 1) * 512 + n;
        }
        const TIMDmappingForm::StoreRecord& r = w->Accumulated(1, 1);
        EXPECT_EQ(r.blocks, 13);
        EXPECT_TRUE(r.sums == whole.sums);
        w.reset();
        Close();
    }
}

// Go acknowledged with a wrong byte: the burst's sweeps are in step and its sixteen kept blocks
// are stored (the counting pattern's sums). Not acknowledged: every block is a byte out of step,
// none is stored, and the point's burst is taken again as one with no good block is; also when
// each burst's last read comes short (every 19th read: the acknowledgement read takes stream
// bytes too). A wrong acknowledgement with each burst's last read short (every 18th read): no
// burst is proven in step, so none is stored either.
TEST_F(IMDMappingTest, ABurstOfAGoOutOfStepIsTakenAgain)
{
    const struct {
        const char* fault;
        bool inStep;
    } cases[] = {
        {"BadAck=Go\n", true},
        {"NoAck=Go\n", false},
        {"NoAck=Go\nShortReads=19\n", false},
        {"BadAck=Go\nShortReads=18\n", false},
    };
    for (const auto& [fault, inStep] : cases) {
        SCOPED_TRACE(fault);
        Open(WriteUnit(dir, QString("[Unit]\nTestPattern=1\n[Faults]\n") + fault, "ack.ini"));
        w->SpeedButton2->click();
        sim.ClearTrace();
        w->BitBtn1Click();
        const auto gos = [&] {
            const auto packets = sim.Packets();
            return int(std::count(packets.begin(), packets.end(), std::vector<uint8_t>{20}));
        };
        ASSERT_TRUE(Until([&] { return inStep ? Measured(1, 1) : gos() >= 3; }));
        w->BitBtn1Click();
        TIMDmappingForm::StoreRecord whole;
        for (int read = 3; read <= 18; ++read) {
            ++whole.blocks;
            for (int n = 0; n < 512; ++n) whole.sums[size_t(n)] += 1 + (read - 1) * 512 + n;
        }
        const TIMDmappingForm::StoreRecord& r = w->Accumulated(1, 1);
        if (inStep) {
            // One burst, or one a pass when passes ran on before Stop was seen.
            ASSERT_GE(r.blocks, 16);
            ASSERT_EQ(r.blocks % 16, 0);
            for (int n = 0; n < 512; ++n) ASSERT_EQ(r.sums[size_t(n)], r.blocks / 16 * whole.sums[size_t(n)]) << n;
        } else {
            EXPECT_FALSE(Measured(1, 1));
            EXPECT_EQ(r.blocks, 0);
        }
        w.reset();
        Close();
    }
}

// A unit whose bursts bring no usable block: after 20 of them at one point the collection ends
// by itself, through the worker's way out (the unit at rest, the controls idle), keeps the
// points stored before it and names the point in the progress line. The scripted unit streams
// noise for the first two points' bursts (18 sweeps each) and nothing but zeros (drop-outs)
// after them; the probe route takes each burst that has a good block.
TEST_F(IMDMappingTest, TwentyBurstsWithoutAUsableBlockAtAPointEndTheCollection)
{
    const struct {
        const char* name;
        const char* faults;
        int goodPoints;
        const char* text;
    } cases[] = {
        {"Go never acknowledged", "NoAck=Go", 0, "Stopped at F2 = 700 Hz, plot 1 (no good sweep)"},
        {"every block a drop-out", "DropOuts=1", 0, "Stopped at F2 = 700 Hz, plot 1 (no good sweep)"},
        {"every block short", "ShortReads=1", 0, "Stopped at F2 = 700 Hz, plot 1 (no good sweep)"},
        {"drop-outs from the third point on", "SweepScript=36 gauss 100, 1000000 const 0", 2,
         "Stopped at F2 = 1903 Hz, plot 1 (no good sweep)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open(WriteUnit(dir, QString("[Faults]\n%1\n").arg(c.faults), "bad.ini"));
        w->SpeedButton2->click();
        w->show();
        QCoreApplication::processEvents();
        const int width = w->width();
        for (int collection = 1; collection <= 2; ++collection) {
            SCOPED_TRACE(collection);
            sim.ClearTrace();
            w->BitBtn1Click();
            EXPECT_EQ(w->Label9->text(), "Aves=");  // not the last collection's reason
            // Bounded by the Gos, so a collection that never ends fails at once.
            ASSERT_TRUE(Until([&] { return (!w->Running() && w->BitBtn1->text() == "Start sampling") || Sent({20}) > 60; }));
            ASSERT_FALSE(w->Running());
            const auto packets = sim.Packets();
            // Points before it took one burst each; the point it stopped at took 20, each with its Stop.
            const int points = collection == 1 ? c.goodPoints : 0;
            EXPECT_EQ(Sent({20}), points + 20);
            EXPECT_EQ(Sent({21}), points + 20);
            const auto lastTones = std::find(packets.rbegin(), packets.rend(), Bytes{8, 3});
            EXPECT_EQ(std::count(packets.rbegin(), lastTones, Bytes{20}), 20);
            for (int p = 1; p <= points; ++p) {
                EXPECT_TRUE(Measured(p, 1)) << p;
                EXPECT_EQ(w->Accumulated(p, 1).blocks, 16) << p;
            }
            EXPECT_FALSE(Measured(points + 1, 1));
            EXPECT_EQ(w->Accumulated(points + 1, 1).blocks, 0);
            EXPECT_EQ(w->CurPoint, points + 1);
            EXPECT_EQ(w->Label9->text(), collection == 1 ? c.text : "Stopped at F2 = 700 Hz, plot 1 (no good sweep)");
            EXPECT_EQ(w->width(), width);  // the text wraps within its column
            EXPECT_TRUE(w->PopupEnabled());
            EXPECT_TRUE(w->RxSpinEdit4->isEnabled());
            EXPECT_TRUE(w->SpeedButton2->isEnabled());
            ASSERT_GE(packets.size(), 2u);
            EXPECT_EQ(packets[packets.size() - 2], Bytes{22});  // put to rest by the worker
            EXPECT_EQ(packets.back(), (Bytes{5, 0}));
        }
        w.reset();
        Close();
    }
}

TEST_F(IMDMappingTest, StartAboveStopIsRefusedAndStartAtStopMeasuresItsOnePoint)
{
    Open();
    FillTable(-100, -110);
    w->ZUDSlideBar1->SetPosition(6000);
    w->ZUDSlideBar4->SetPosition(5000);
    w->BitBtn1Click();
    EXPECT_FALSE(w->Running());
    EXPECT_EQ(w->BitBtn1->text(), "Start collecting");
    ASSERT_EQ(dialogsScript.Messages().size(), 1);
    EXPECT_TRUE(dialogsScript.Messages()[0].contains("6000")) << dialogsScript.Messages()[0].toStdString();
    EXPECT_TRUE(sim.Packets().empty());
    EXPECT_EQ(w->PointsPerPlot, 5);
    EXPECT_EQ(w->Chart1->Count(0), 5);

    // Start at Stop: the one point there, F2 = Stop, is measured.
    w->ZUDSlideBar1->SetPosition(1000);
    w->ZUDSlideBar4->SetPosition(1000);
    w->BitBtn1Click();
    ASSERT_TRUE(w->Running());
    EXPECT_EQ(w->PointsPerPlot, 1);
    EXPECT_EQ(w->TotalPoints, 1);
    ASSERT_TRUE(Until([&] { return Measured(1, 1); }));
    w->BitBtn1Click();
    EXPECT_EQ(w->IMDTable(1, 1).F2, 1000);
    EXPECT_EQ(w->Label9->text().section("  ", 1), "100%");
}

TEST_F(IMDMappingTest, AxesModesAndTheMinimumRule)
{
    Open();
    EXPECT_EQ(w->Chart1->Title(), "IMDs relative to L1/L2");
    FillTable(-127, -70);
    EXPECT_EQ(w->Chart1->YValue(0, 0), -127);
    w->UpBtn->click();
    EXPECT_EQ(w->Chart1->LeftMin(), -125);
    EXPECT_EQ(w->Chart1->LeftMax(), 15);
    EXPECT_EQ(w->Chart1->YValue(0, 0), -125);  // at or below the minimum: drawn at it

    // The arrow keys reach the window before its controls.
    const double ppo = w->RxSpinEdit1->value();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(w->RxSpinEdit1, &down);
    EXPECT_EQ(w->Chart1->LeftMin(), -130);
    EXPECT_EQ(w->RxSpinEdit1->value(), ppo);

    FillTable(-40, -70);
    w->SpeedButton10->click();
    EXPECT_EQ(w->Chart1->Title(), "Sig/Noise ratio");
    EXPECT_TRUE(w->RatioAxis);
    EXPECT_EQ(w->Chart1->LeftMin(), 0);
    EXPECT_EQ(w->Chart1->LeftMax(), 30);
    EXPECT_EQ(w->Chart1->YValue(0, 2), 30);
    w->SpeedButton3->click();
    EXPECT_FALSE(w->RatioAxis);
    EXPECT_EQ(w->Chart1->LeftMin(), -130);
    EXPECT_EQ(w->Chart1->LeftMax(), 10);
    EXPECT_EQ(w->Chart1->Title(), "IMDs absolute dB");
    EXPECT_EQ(w->PlotMode, pmDP);

    struct Case { QToolButton* group1; QToolButton* group2; const char* title; int mode; double y; };
    for (const Case& c : {Case{w->SpeedButton4, w->SpeedButton6, "Noise absolute dB", pmNoise, -70},
                          {w->SpeedButton4, w->SpeedButton7, "Noise relative to L1/L2", pmNoiseRelative, -62},
                          {w->SpeedButton3, w->SpeedButton7, "IMDs relative to L1/L2", pmDPrelative, -32},
                          {w->SpeedButton5, w->SpeedButton7, "IMD phase", pmPhase, 0}}) {
        c.group1->click();
        c.group2->click();
        EXPECT_EQ(w->Chart1->Title(), c.title);
        EXPECT_EQ(w->PlotMode, c.mode);
        EXPECT_EQ(w->Chart1->YValue(0, 4), c.y) << c.title;
    }

    w->Aves = 32;
    w->PointsDone = 4;
    w->TotalPoints = 10;
    w->CurPoint = 4;
    w->CurPlot = 1;
    w->UpdatePoint();
    EXPECT_EQ(w->Label9->text(), "Aves=32  40%");
}

// The marker: a 30-pixel arrow pointing down onto the point about to be measured, where the 3D
// chart draws that point of its plot: plot s lies 11 − s slots behind the front plane.
TEST_F(IMDMappingTest, TheMarkerPointsAtItsPointAtItsPlotsDepth)
{
    Open();
    w->RxSpinEdit4->setValue(3);
    for (int s = 1; s <= 3; ++s)
        for (int p = 1; p <= 5; ++p)
            w->IMDTable(p, s) = TIMDPoint{PointFrequencies(700, 2, 1.22, p).F2, -7, -8, -60.0 - 10 * s, -110, 0};
    w->PointsPerPlot = 5;
    w->RedrawAll();
    const QImage plain = w->Chart1->grab().toImage();
    ASSERT_GE(w->Chart1->Offset3DX(), 2);  // a slot wide enough to tell the plots apart
    for (const int plot : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "plot " << plot);
        w->CurPlot = plot;
        w->CurPoint = 3;
        w->DrawPointMarker();
        const QImage marked = w->Chart1->grab().toImage();
        ASSERT_EQ(marked.size(), plain.size());
        QRect changed;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                if (marked.pixel(x, y) != plain.pixel(x, y)) changed |= QRect(x, y, 1, 1);
        const int k = 11 - plot;
        const int x = w->Chart1->CalcXPos(plot - 1, 2) + k * w->Chart1->Offset3DX();
        const int y = w->Chart1->CalcYPos(plot - 1, 2) - k * w->Chart1->Offset3DY();
        ASSERT_FALSE(changed.isEmpty());
        EXPECT_NEAR(changed.center().x(), x, 1);
        EXPECT_NEAR(changed.bottom(), y, 2);
        EXPECT_NEAR(changed.top(), y - 30, 2);
        EXPECT_LE(changed.width(), 10);
        w->UpdatePoint();  // its repaint removes the marker
        EXPECT_EQ(w->Chart1->grab().toImage(), plain);
    }
}

TEST_F(IMDMappingTest, SaveAndLoadAMap)
{
    Open();
    FillTable(-100, -110);
    w->ZUDSlideBar1->SetPosition(800);
    w->RxSpinEdit2->setValue(1.3);
    w->RxSpinEdit3->setValue(3);
    w->RxSpinEdit5->setValue(2);
    const QString path = Dir("map.IMDdata");
    dialogsScript.FileAnswers = {Dir("map")};  // the default extension is added
    w->Savedatatofile1Click();
    ASSERT_EQ(QFileInfo(path).size(), 70440);
    QByteArray bytes = ReadFileBytes(path);
    int32_t deltas = 0;
    std::memcpy(&deltas, bytes.constData() + 28, 4);
    EXPECT_EQ(deltas, 2 * 256 + 3);

    // Saving again over the file asks first; "No" leaves it.
    dialogsScript.FileAnswers = {Dir("map")};
    dialogsScript.MessageAnswers = {mrNo};
    w->ZUDSlideBar1->SetPosition(900);
    w->Savedatatofile1Click();
    EXPECT_EQ(ReadFileBytes(path), bytes);

    w.reset();
    w = std::make_unique<TIMDmappingForm>(*form);
    dialogsScript.FileAnswers = {path};
    w->Loaddatafromfile1Click();
    EXPECT_EQ(w->ZUDSlideBar1->Position(), 800);
    EXPECT_EQ(w->ZUDSlideBar4->Position(), 6000);
    EXPECT_DOUBLE_EQ(w->RxSpinEdit2->value(), 1.3);
    EXPECT_EQ(w->RxSpinEdit3->value(), 3);
    EXPECT_EQ(w->RxSpinEdit5->value(), 2);
    EXPECT_EQ(w->PointsPerPlot, 5);
    EXPECT_EQ(w->IMDTable(3, 1).DP, -100);
    EXPECT_EQ(w->Chart1->Count(0), 5);
    EXPECT_EQ(w->Label9->text(), "Aves=");

    // Deltas 3: both deltas 3. Points per plot 200: held to 160.
    std::memcpy(bytes.data() + 28, "\x03\x00\x00\x00", 4);
    std::memcpy(bytes.data() + 36, "\xC8\x00\x00\x00", 4);
    WriteAppFile("other.IMDdata", bytes);
    dialogsScript.FileAnswers = {AppPath("other.IMDdata")};
    w->Loaddatafromfile1Click();
    EXPECT_EQ(w->RxSpinEdit3->value(), 3);
    EXPECT_EQ(w->RxSpinEdit5->value(), 3);
    EXPECT_EQ(w->PointsPerPlot, 160);
    EXPECT_EQ(w->Chart1->Count(0), 160);

    // A file of another size is refused, and nothing changes.
    for (int size : {100, 70441}) {
        WriteAppFile("bad.IMDdata", QByteArray(size, '\0'));
        dialogsScript.FileAnswers = {AppPath("bad.IMDdata")};
        dialogsScript.Log.clear();
        w->ZUDSlideBar1->SetPosition(1000);
        w->Loaddatafromfile1Click();
        ASSERT_EQ(dialogsScript.Messages().size(), 1);
        EXPECT_TRUE(dialogsScript.Messages()[0].contains(QString::number(size)));
        EXPECT_EQ(w->ZUDSlideBar1->Position(), 1000);
        EXPECT_EQ(w->PointsPerPlot, 160);
        EXPECT_EQ(w->IMDTable(3, 1).DP, -100);
        EXPECT_EQ(w->Chart1->Count(0), 160);
    }
}

TEST_F(IMDMappingTest, LoadedSliderPositionsAreHeldToTheSlidersRanges)
{
    // Positions no save of this window writes, held to each slider's range as the spin edits
    // hold theirs; the next Start then runs with the held values.
    Open();
    constexpr int32_t Lowest = std::numeric_limits<int32_t>::min(), Highest = std::numeric_limits<int32_t>::max();
    struct Case { int32_t start, stop, l1, l2; int heldStart, heldStop, heldL1, heldL2; };
    for (const Case& c : {Case{Lowest, Highest, Lowest, 10, 500, 8000, -50, 0}, Case{100, 1000000, 10, Lowest, 500, 8000, 0, -50}}) {
        SCOPED_TRACE(c.l1);
        auto table = std::make_unique<TIMDTable>();
        SaveIMDdata(Dir("odd.IMDdata"), TIMDdataHeader{c.start, c.stop, c.l1, c.l2, 2, 1.22, PackDeltas(1, 1), 1, 5}, *table);
        dialogsScript.FileAnswers = {Dir("odd.IMDdata")};
        w->Loaddatafromfile1Click();
        EXPECT_EQ(w->ZUDSlideBar1->Position(), c.heldStart);
        EXPECT_EQ(w->ZUDSlideBar4->Position(), c.heldStop);
        EXPECT_EQ(w->ZUDSlideBar3->Position(), c.heldL1);
        EXPECT_EQ(w->ZUDSlideBar2->Position(), c.heldL2);
    }
    sim.ClearTrace();
    w->BitBtn1Click();
    ASSERT_TRUE(Until([&] { return Measured(1, 1); }));
    w->BitBtn1Click();
    EXPECT_TRUE(dialogsScript.Messages().isEmpty());
    EXPECT_EQ(w->IMDTable(1, 1).F2, 500);
    EXPECT_GE(Sent({9, 7}), 1);   // L1 0
    EXPECT_GE(Sent({10, 57}), 1); // L2 −50
}

TEST_F(IMDMappingTest, DataTableAndItsExports)
{
    Open();
    FillTable(-100, -110);
    TjanGrid* grid = nullptr;
    dialogsScript.FileAnswers = {Dir("run1.csv"), Dir("run1.xml"), Dir("run1")};
    SetModalHook([&](QDialog& d) {
        auto* table = dynamic_cast<TIMDMappingDataForm*>(&d);
        if (!table) return 0;
        EXPECT_EQ(table->windowTitle(), "IMD Mapping Data");
        grid = table->janGrid1;
        EXPECT_EQ(grid->RowCount(), 8);
        EXPECT_EQ(grid->ColCount(), 6);
        table->BitBtn1->click();
        table->BitBtn2->click();
        table->BitBtn3->click();
        return 0;
    });
    w->Displaydatatable1Click();
    ASSERT_NE(grid, nullptr);
    const QStringList csv = ReadFileText(Dir("run1.csv")).split("\r\n");
    ASSERT_EQ(csv.size(), 9);
    EXPECT_EQ(csv[0], R"(Sweep1," "," "," "," ")");
    EXPECT_EQ(csv[2], "700,-7.0,-8.0,-100.0,-110.0");
    EXPECT_EQ(csv[7], ",,,,");
    EXPECT_TRUE(QFileInfo::exists(Dir("run1.cvf")));
    EXPECT_TRUE(ReadFileText(Dir("run1.xml")).contains("<run1s>\r\n<run1>\r\n<Sweep1>Freq</Sweep1>"));
    EXPECT_TRUE(ReadFileText(Dir("run1.html")).startsWith("<html><head><meta charset=\"utf-8\"/><title>run1</title></head>"));
    EXPECT_EQ(dialogsScript.Log.filter("SaveFileName").size(), 3);
}

TEST_F(IMDMappingTest, APrintJobThatCannotBeginIsAPrinterErrorAndTheChartIsBlackAgain)
{
    Open();
    FillTable(-100, -110);
    // A PDF file under a regular file: no one can create it, root neither.
    WriteAppFile("plain.txt", "x");
    dialogsScript.PrintToPdf = AppPath("plain.txt/map.pdf");
    const std::string notStarted = ("Printer error: the print job could not be started. " +
                                    CannotWriteText(AppPath("plain.txt/map.pdf"), "Not a directory")).toStdString();
    EXPECT_THAT([&] { w->Printgraph1Click(); },
                testing::ThrowsMessage<Exception>(testing::StrEq(notStarted)));
    EXPECT_EQ(w->Chart1->ChartColor(), QColor(Qt::black));
}

TEST_F(IMDMappingTest, PrintsTheChartAndClosingWhileCollectingStopsFirst)
{
    Open();
    FillTable(-100, -110);
    dialogsScript.PrintToPdf = Dir("map.pdf");
    w->Printgraph1Click();
    EXPECT_GT(QFileInfo(Dir("map.pdf")).size(), 1000);
    EXPECT_EQ(w->Chart1->ChartColor(), QColor(Qt::black));
    // The chart is printed on white: on its part of the page (the top, three quarters of the
    // width high) only lines and texts are black, where the screen's black would fill the
    // chart's margins.
    const QStringList pages = RenderPdf(Dir("map.pdf"), PicturesDir(dir.path()) + "/imd-map", 30);
    ASSERT_EQ(pages.size(), 1);
    const QImage page(pages[0]);
    int dark = 0, all = 0;
    for (int y = 0; y < std::min(page.height(), page.width() * 3 / 4); ++y)
        for (int x = 0; x < page.width(); ++x, ++all) dark += qGray(page.pixel(x, y)) < 64;
    EXPECT_LT(dark, all / 20) << dark << " of " << all;

    sim.ClearTrace();
    w->show();
    w->BitBtn1Click();
    ASSERT_TRUE(Until([&] { return Measured(1, 1); }));
    w->close();
    EXPECT_FALSE(w->Running());
    const auto packets = sim.Packets();
    ASSERT_GE(packets.size(), 2u);
    EXPECT_EQ(packets[packets.size() - 2], Bytes{22});
    EXPECT_EQ(packets.back(), (Bytes{5, 0}));
}
// The display call that a Stop's handshake serves runs with the window still as collecting:
// the map settings and the pop-up menu (whose commands reach the table) come back after it.
TEST_F(IMDMappingTest, ControlsComeBackOnlyAfterTheLastDisplayCallOfTheStop)
{
    Open();
    struct Watch : QObject {
        TIMDmappingForm* w = nullptr;
        bool armed = false;
        QStringList seen;  // at each display call: pop-up, map settings
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (armed && e->type() == QEvent::MetaCall)
                seen << QString("pop-up %1, settings %2").arg(w->PopupEnabled()).arg(w->RxSpinEdit4->isEnabled());
            return false;
        }
    } watch;
    watch.w = w.get();
    w->installEventFilter(&watch);
    w->BitBtn1Click();
    // A point begins with its two tones, eight DAC memory blocks; its marker's display call
    // follows at once, and nothing serves it before the Stop.
    const auto blocks = [&] {
        int n = 0;
        for (const auto& p : sim.Packets()) n += !p.empty() && p[0] == 7;
        return n;
    };
    for (int i = 0; i < 5000 && blocks() < 8; ++i) QThread::msleep(1);
    ASSERT_EQ(blocks(), 8);
    watch.armed = true;
    w->BitBtn1Click();
    watch.armed = false;
    w->removeEventFilter(&watch);
    EXPECT_EQ(watch.seen, QStringList{"pop-up 0, settings 0"});
    EXPECT_FALSE(w->Running());
    EXPECT_EQ(w->BitBtn1->text(), "Start sampling");
    EXPECT_TRUE(w->PopupEnabled());
    EXPECT_TRUE(w->RxSpinEdit4->isEnabled());
    EXPECT_TRUE(w->ZUDSlideBar1->isEnabled());
}
}  // namespace
