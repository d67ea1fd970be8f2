/*
 * Runs an IMD map: two tones are swept over up to ten plots, and each plot adds more attenuation
 * to both tones. The distortion product, the tone levels and the noise are measured at each point.
 * Start copies the controls into map, lays out every point in IMDTable and on the chart at its
 * nominal level, and hands SetUpDevice and Rounds to Collect. Rounds loops over rounds, plots and
 * points until stop is requested. It adds each accepted burst into the point's AccumStream record,
 * transforms the running sum, and stores the point through worker.Display. The display, the pop-up
 * menu and the file load and save all work from IMDTable, PointsPerPlot and PlotMode.
 */
#include "IMDMappingUnit.h"

#include "AdcBurst.h"
#include "Forms.h"
#include "ImdSetUp.h"

#include "Chart3D.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "Formatting.h"
#include "Modal.h"
#include "Printing.h"
#include "Sleep.h"
#include "SpectrumAnalysis.h"
#include "ZUDSlide.h"
#include "main.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// A 1024-byte block holds 512 two-byte samples (AdcSample reads at data + 2·n), and 512 is also
// the FFT length.
constexpr int Samples = 512;
constexpr int BlockBytes = 1024;
// Blocks kept per burst after the two skipped ones; Rounds counts 16 averages per round to match.
constexpr int KeptReads = 16;
// A burst is accepted only when its noise estimate, in dB, lies below this gate, unless the probe
// route is chosen.
constexpr double NoiseGateDb = -60.0;
// Bursts at one point without a usable block after which the collection ends: a unit that
// sends no usable block would otherwise hold the map at that point for ever.
constexpr int MaxEmptyBursts = 20;
// The gain adjustment for the FFT and the relay code for ImdConverterSetUp, chosen by the route at
// Start.
constexpr double LoopbackGain = -73.0, ProbeGain = 13.7;
constexpr uint8_t LoopbackRelays = 7, ProbeRelays = 28;
const QColor Lime(0, 255, 0);

// A fixed 34×24 checkable tool button; UpBtn and DownBtn are made non-checkable after creation.
QToolButton* SmallButton(QWidget* parent, const QString& name, const QString& text, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setCheckable(true);
    b->setFixedSize(34, 24);
    return b;
}

QDoubleSpinBox* SpinEdit(QWidget* parent, const QString& name, double min, double max, double step, double value,
                         int decimals)
{
    auto* e = new QDoubleSpinBox(parent);
    e->setObjectName(name);
    e->setRange(min, max);
    e->setSingleStep(step);
    e->setDecimals(decimals);
    e->setValue(value);
    return e;
}

// An exclusive group, so exactly one button of each set stays checked once one is set; the group
// is owned by parent.
QButtonGroup* Group(QObject* parent, std::initializer_list<QToolButton*> buttons)
{
    auto* g = new QButtonGroup(parent);
    g->setExclusive(true);
    for (QToolButton* b : buttons) g->addButton(b);
    return g;
}
}  // namespace

TIMDmappingForm::TIMDmappingForm(TForm1& owner) : TStudyForm(&owner), owner(owner)
{
    setWindowTitle(owner.Amp1Selected ? "IMD mapping - Amplifier 1" : "IMD mapping - Amplifier 2");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // Sliders: Start, Stop, L1, L2 side by side.
    const auto slider = [this](TCDKSlideBar*& bar, const QString& name, const QString& title, int min, int max,
                               int full, int half, int position) {
        // The lambda writes the bar pointer through the reference, so the member (ZUDSlideBar1
        // etc.) is set when the panel is made.
        auto* panel = new TSliderPanel(title, this);
        bar = panel->Bar();
        bar->setObjectName(name);
        bar->SetOrientation(TCDKSlideBar::Vertical);
        bar->setFixedSize(24, 204);
        bar->SetSliderColor(Qt::red);
        // Ticks before the range: each change fits the track's length to the ticks.
        bar->SetFullTickFrequency(full);
        bar->SetHalfTickFrequency(half);
        bar->SetMin(min);
        bar->SetMax(max);
        bar->SetPosition(position);
        return panel;
    };
    auto* sliders = new QHBoxLayout;
    // Start 500–6000 Hz at 700, Stop 1000–8000 Hz at 6000, L1 and L2 −50–0 dB at 0.
    sliders->addWidget(slider(ZUDSlideBar1, "ZUDSlideBar1", "Start", 500, 6000, 1000, 500, 700));
    sliders->addWidget(slider(ZUDSlideBar4, "ZUDSlideBar4", "Stop", 1000, 8000, 1000, 500, 6000));
    sliders->addWidget(slider(ZUDSlideBar3, "ZUDSlideBar3", "L1", -50, 0, 10, 5, 0));
    sliders->addWidget(slider(ZUDSlideBar2, "ZUDSlideBar2", "L2", -50, 0, 10, 5, 0));

    // Points/octave 1–8, ratio 1.05–1.6, both deltas 1–5, plots 1–10 (MapPlots); RxSpinEdit5 is
    // the L2 delta.
    RxSpinEdit1 = SpinEdit(this, "RxSpinEdit1", 1, 8, 1, 2, 0);
    RxSpinEdit2 = SpinEdit(this, "RxSpinEdit2", 1.05, 1.6, 0.02, 1.22, 2);
    RxSpinEdit3 = SpinEdit(this, "RxSpinEdit3", 1, 5, 1, 1, 0);
    RxSpinEdit5 = SpinEdit(this, "RxSpinEdit5", 1, 5, 1, 1, 0);
    RxSpinEdit4 = SpinEdit(this, "RxSpinEdit4", 1, 10, 1, 1, 0);
    auto* settings = new QGridLayout;
    int row = 0;
    for (auto [label, edit] : {std::pair{"Points/octave", RxSpinEdit1}, {"F1/F2 ratio", RxSpinEdit2},
                               {"L1 delta (dB)", RxSpinEdit3}, {"L2 delta (dB)", RxSpinEdit5}, {"Num plots", RxSpinEdit4}}) {
        settings->addWidget(new QLabel(label, this), row, 0);
        settings->addWidget(edit, row++, 1);
    }

    BitBtn1 = new QPushButton("Start collecting", this);
    BitBtn1->setObjectName("BitBtn1");
    Label9 = new QLabel("Aves=", this);
    Label9->setObjectName("Label9");
    // The reason a collection ended takes two lines within the column, never a wider window.
    Label9->setWordWrap(true);
    Label9->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    BitBtn2 = new QPushButton("Help", this);
    BitBtn2->setObjectName("BitBtn2");
    NoDefaultButton(*this);  // Return starts nothing
    auto* leftColumn = new QVBoxLayout;
    leftColumn->addLayout(sliders);
    leftColumn->addLayout(settings);
    leftColumn->addWidget(BitBtn1);
    leftColumn->addWidget(Label9);
    leftColumn->addWidget(BitBtn2);
    leftColumn->addStretch();

    // The column of small buttons.
    UpBtn = SmallButton(this, "UpBtn", QString::fromUtf8("\u25b2"), "Move display up by 5dB");
    DownBtn = SmallButton(this, "DownBtn", QString::fromUtf8("\u25bc"), "Move display down by 5dB");
    UpBtn->setCheckable(false);
    DownBtn->setCheckable(false);
    SpeedButton3 = SmallButton(this, "SpeedButton3", "DP", "Plot IMD");
    SpeedButton4 = SmallButton(this, "SpeedButton4", "N", "Plot noise");
    SpeedButton5 = SmallButton(this, "SpeedButton5", QString::fromUtf8("\u03c6"), "Plot phase");
    SpeedButton10 = SmallButton(this, "SpeedButton10", "s/n", "");
    SpeedButton6 = SmallButton(this, "SpeedButton6", "abs", "Plot absolute levels");
    SpeedButton7 = SmallButton(this, "SpeedButton7", "re", "Plot signal relative to L2");
    SpeedButton1 = SmallButton(this, "SpeedButton1", "LB", "Use loopback relay");
    SpeedButton2 = SmallButton(this, "SpeedButton2", "Pr", "Route signal through probe");
    SpeedButton8 = SmallButton(this, "SpeedButton8", QString::fromUtf8("\u25b6"), "Continue collecting data");
    SpeedButton9 = SmallButton(this, "SpeedButton9", QString::fromUtf8("\u2016"), "Freeze data collection");
    // Four exclusive sets: plot value (DP, N, phase, s/n), absolute or relative, loopback or
    // probe, continue or freeze.
    Group(this, {SpeedButton3, SpeedButton4, SpeedButton5, SpeedButton10});
    Group(this, {SpeedButton6, SpeedButton7});
    Group(this, {SpeedButton1, SpeedButton2});
    Group(this, {SpeedButton8, SpeedButton9});
    // Defaults match PlotMode pmDP and the loopback axis of SetRouteAxis.
    SpeedButton3->setChecked(true);
    SpeedButton6->setChecked(true);
    SpeedButton1->setChecked(true);
    SpeedButton8->setChecked(true);
    auto* buttons = new QVBoxLayout;
    const auto pair = [&](QToolButton* a, QToolButton* b) {
        auto* h = new QHBoxLayout;
        h->setSpacing(2);
        h->addWidget(a);
        h->addWidget(b);
        buttons->addLayout(h);
        buttons->addSpacing(8);
    };
    pair(UpBtn, DownBtn);
    pair(SpeedButton3, SpeedButton4);
    pair(SpeedButton5, SpeedButton10);
    pair(SpeedButton6, SpeedButton7);
    pair(SpeedButton1, SpeedButton2);
    pair(SpeedButton8, SpeedButton9);
    buttons->addStretch();

    // The chart.
    Chart1 = new TChart3D(this);
    Chart1->setObjectName("Chart1");
    Chart1->setFixedSize(620, 480);
    Chart1->SetChartColor(Qt::black);
    Chart1->SetBackColor(Qt::gray);
    Chart1->SetAxisColor(Lime);
    Chart1->SetTitle("IMDs relative to L1/L2");
    // The bottom axis in kHz covers the Stop slider's 8000 Hz; the left axis starts at
    // UnmeasuredLevel.
    Chart1->SetBottomAxis(0, 8, 1);
    Chart1->SetBottomTitle("KHz");
    Chart1->SetLeftMin(-130);
    Chart1->SetLeftMax(10);
    Chart1->SetLeftIncrement(5);
    Chart1->SetLeftTitle("dB");
    Chart1->SetDepthPercent(7);
    // One series per plot: series s−1 holds plot s, point p at index p−1.
    for (int s = 0; s < MapPlots; ++s) Chart1->AddSeries(Qt::red, QColor(128, 255, 255));
    Chart1->setToolTip("Right mouse button for local menu");
    Chart1->OnAfterDraw = [this](QPainter& p) {
        // markerPlot 0 means no marker; a point beyond what the series holds is not drawn either.
        if (markerPlot == 0 || markerPoint > Chart1->Count(markerPlot - 1)) return;
        // The point where the 3D chart draws it, and a 30-pixel arrow pointing down onto it.
        const int s = markerPlot - 1, i = markerPoint - 1, k = MapPlots + 1 - markerPlot;
        // Plot 1 gets k = 10 and plot 10 gets k = 1, so the marker shifts by as many depth offsets
        // as the 3D chart gives that series.
        const int x = Chart1->CalcXPos(s, i) + k * Chart1->Offset3DX();
        const int y = Chart1->CalcYPos(s, i) - k * Chart1->Offset3DY();
        p.setPen(QPen(Lime, 2, Qt::SolidLine));
        p.drawLine(x, y, x, y - 30);
        p.drawLine(x, y, x + 3, y - 3);
        p.drawLine(x, y, x - 3, y - 3);
    };
    PopupMenu1 = new QMenu(this);
    Printgraph1 = PopupMenu1->addAction("Print graph", this, &TIMDmappingForm::Printgraph1Click);
    Displaydatatable1 = PopupMenu1->addAction("Display data table", this, &TIMDmappingForm::Displaydatatable1Click);
    Savedatatofile1 = PopupMenu1->addAction("Save data to file", this, &TIMDmappingForm::Savedatatofile1Click);
    Loaddatafromfile1 = PopupMenu1->addAction("Load data from file", this, &TIMDmappingForm::Loaddatafromfile1Click);
    // ShowPopup pops the menu only while popupEnabled, which Controls clears during a collection.
    Chart1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Chart1, &QWidget::customContextMenuRequested, this, &TIMDmappingForm::ShowPopup);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(leftColumn);
    layout->addLayout(buttons);
    layout->addWidget(Chart1);
    layout->setContentsMargins(10, 10, 10, 10);
    // The window takes the size of its fixed-size contents and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(BitBtn1, &QPushButton::clicked, this, &TIMDmappingForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TIMDmappingForm::BitBtn2Click);
    connect(UpBtn, &QToolButton::clicked, this, &TIMDmappingForm::UpBtnClick);
    connect(DownBtn, &QToolButton::clicked, this, &TIMDmappingForm::DownBtnClick);
    // All six plot-mode buttons share one handler, which reads the checked states to pick the
    // mode.
    for (QToolButton* b : {SpeedButton3, SpeedButton4, SpeedButton5, SpeedButton10, SpeedButton6, SpeedButton7})
        connect(b, &QToolButton::clicked, this, &TIMDmappingForm::SpeedButton3Click);
    for (QToolButton* b : {SpeedButton1, SpeedButton2})
        connect(b, &QToolButton::clicked, this, &TIMDmappingForm::SpeedButton1Click);
    // continueDown is read by the worker: with freeze down every burst is rejected, so Rounds
    // keeps bursting at the current point without storing anything until continue is pressed or
    // stop is requested.
    connect(SpeedButton8, &QToolButton::toggled, this, [this](bool down) { continueDown = down; });

    // Results come in hundredths of a dB, so Rounds divides levels and noise by 100.
    RealFFT1.SetNumberDataPoints(Samples);
    RealFFT1.DataType = tDataType::tReal;
    RealFFT1.Precision = tResultPrecision::p10mdB;
    // One accumulator per table slot, indexed plot-major as (s−1)·160 + (p−1), unlike IMDTable's
    // point-major order.
    AccumStream.resize(size_t(TIMDTable::Records));
    // Key preview: the window sees the arrow keys before its controls.
    new KeyPreview(this, [this](int key) {
        if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
        (key == Qt::Key_Up ? UpBtn : DownBtn)->click();
        return true;
    });
}

TIMDmappingForm::~TIMDmappingForm()
{
    // The collection is asked to stop before the members that Rounds uses are destroyed.
    StopCollecting();
}

// --- Start and Stop -------------------------------------------------------------------

void TIMDmappingForm::Controls(StudyControls state)
{
    const bool collecting = state == StudyControls::Collecting;
    BitBtn1->setText(collecting ? "Stop sampling" : "Start sampling");
    // Stopping only relabels the button; the controls stay disabled until Idle or Collecting
    // arrives.
    if (state == StudyControls::Stopping) return;
    popupEnabled = !collecting;
    SpeedButton1->setEnabled(!collecting);
    SpeedButton2->setEnabled(!collecting);
    // What shapes the map stays as Start laid it out while the worker runs.
    for (QWidget* w : std::initializer_list<QWidget*>{ZUDSlideBar1, ZUDSlideBar4, RxSpinEdit1, RxSpinEdit2, RxSpinEdit3,
                                                      RxSpinEdit5, RxSpinEdit4})
        w->setEnabled(!collecting);
    // Clearing the marker makes OnAfterDraw draw nothing once collecting ends.
    if (!collecting) markerPlot = markerPoint = 0;
}

void TIMDmappingForm::Start()
{
    // The worker uses these copies for the layout of points, so only the L1 and L2 sliders are
    // read again during a collection.
    map.start = ZUDSlideBar1->Position();
    map.stop = ZUDSlideBar4->Position();
    map.ppo = RxSpinEdit1->value();
    map.ratio = RxSpinEdit2->value();
    map.l1Delta = RxSpinEdit3->value();
    map.l2Delta = RxSpinEdit5->value();
    map.plots = RangeChecked<int>(Round(RxSpinEdit4->value()));
    map.amp = owner.SelectedAmp();
    map.probe = SpeedButton2->isChecked();
    // Example: Start 700, Stop 6000, 2 points/octave: p = 5 gives 700·e² ≈ 5172 Hz and p = 6 gives
    // ≈ 8527 Hz, so 5 points.
    const int points = PointsInPlot(map.start, map.stop, map.ppo);
    if (points == 0) {
        dialogs().ShowMessage(QString("No point to measure: Start (%1 Hz) lies above Stop (%2 Hz).").arg(map.start).arg(map.stop));
        return;
    }

    RealFFT1.SetGainAdjustment(map.probe ? ProbeGain : LoopbackGain);
    // Zero deltas let SetUpDevice's SetLevels apply plot 1's levels.
    L1Delta = L2Delta = CurPoint = CurPlot = 0;
    PlotMode = pmDP;
    // Cleared so a new collection does not average in the sums of the last one.
    for (StoreRecord& r : AccumStream) r = StoreRecord{};
    for (int s = 0; s < MapPlots; ++s) Chart1->Clear(s);
    // Each point starts at its nominal levels with DP and noise unmeasured. Example: slider −10,
    // delta 2, plot 3 gives L1 = −14. The chart draws it at the axis minimum.
    for (int s = 1; s <= map.plots; ++s)
        for (int p = 1; p <= points; ++p) {
            const MapPointFreqs f = PointFrequencies(map.start, map.ppo, map.ratio, p);
            IMDTable(p, s) = TIMDPoint{f.F2, NominalLevel(ZUDSlideBar3->Position(), map.l1Delta, s),
                                       NominalLevel(ZUDSlideBar2->Position(), map.l2Delta, s), UnmeasuredLevel,
                                       UnmeasuredLevel, 0};
            Chart1->AddXY(s - 1, f.F2 / 1000.0, DrawnValue(UnmeasuredLevel, Chart1->LeftMin()));
        }
    // TotalPoints is the denominator of the percentage UpdatePoint shows.
    PointsPerPlot = points;
    TotalPoints = map.plots * PointsPerPlot;
    Label9->setText("Aves=");  // not the reason a last collection ended
    {
        // Signals are blocked so the mode handler and its RedrawAll do not run while the buttons
        // are reset to match pmDP.
        const QSignalBlocker b3(SpeedButton3), b6(SpeedButton6);
        SpeedButton3->setChecked(true);
        SpeedButton6->setChecked(true);
    }
    Collect(*owner.USB, [this] { SetUpDevice(); }, [this] { Rounds(); });
}

void TIMDmappingForm::SetUpDevice()
{
    tUSBbase& usb = *owner.USB;
    // The relays follow the route chosen at Start; the levels follow the sliders with the zero
    // deltas Start set.
    ImdConverterSetUp(owner, map.amp, map.probe ? ProbeRelays : LoopbackRelays);
    SetLevels(ZUDSlideBar3->Position(), ZUDSlideBar2->Position());
    Sleep(800);
    owner.SelectAdcMux(map.amp);
    usb.SetAdcDataLength(Samples);
    usb.SetAdcDelayCount(10);
    usb.SetDacChanEnables(TForm1::MaskBoth(map.amp));
    usb.SetDataLength(Samples);
    usb.SetAdcDataLength(Samples);
}

// --- the worker -------------------------------------------------------------------------

void TIMDmappingForm::SetTones()
{
    // Each tone is made at a whole bin of 48.8 Hz: 1000 Hz gives Round(20.49) = 20. F1 goes to
    // page A and F2 to page B.
    owner.MakeSineWave(owner.DacWave, FreqBin(F1));
    owner.UploadDacWave(TForm1::PageA(map.amp));
    owner.MakeSineWave(owner.DacWave, FreqBin(F2));
    owner.UploadDacWave(TForm1::PageB(map.amp));
}

void TIMDmappingForm::SetLevels(int l1Slider, int l2Slider)
{
    // Example: slider −10 and a plot delta of 2 give 7 + 10 + 2 = 19 attenuator steps.
    const uint8_t a1 = ToneAttenuator(l1Slider, L1Delta), a2 = ToneAttenuator(l2Slider, L2Delta);
    owner.SetAttenuators(map.amp, a1, a2);
}

int TIMDmappingForm::Burst(std::array<int64_t, 512>& sums)
{
    tUSBbase& usb = *owner.USB;
    std::array<uint8_t, BlockBytes> block{};
    sums.fill(0);
    int good = 0;
    AdcBurst burst(usb);
    // The first two blocks of each burst are read and discarded.
    for (int i = 0; i < 2; ++i) burst.Skip(block.data(), BlockBytes);
    for (int i = 0; i < KeptReads; ++i) {
        Sleep(1);
        burst.Keep(block.data(), BlockBytes, [&](const AdcBurst::Block& b) {
            if (!b.Usable()) return;  // a block that is not usable adds nothing
            for (int n = 0; n < Samples; ++n) sums[size_t(n)] += AdcSample(b.data + 2 * n);
            ++good;
        });
    }
    burst.Stop();
    Sleep(50);
    return good;
}

void TIMDmappingForm::Transform(TDoubleArray& spectrum, const std::array<int64_t, 512>& sums, int64_t blocks)
{
    for (int i = 1; i <= Samples; ++i) spectrum[i] = double(sums[size_t(i - 1)]) / double(blocks);
    RealFFT1.Execute(spectrum, spectrum);
}

// Each round passes every plot and point once and repeats until stop is requested. aves grows by
// 16 per round, and done counts the points of the current round for the percentage.
void TIMDmappingForm::Rounds()
{
    tUSBbase& usb = *owner.USB;
    usb.SetSweepNum(18);
    usb.SetAdcSweepNum(18);
    TDoubleArray spectrum;
    std::array<int64_t, 512> sums{};
    int32_t aves = 0;
    while (!worker.StopRequested()) {
        aves += 16;
        int32_t done = 0;
        for (int s = 1; s <= map.plots && !worker.StopRequested(); ++s) {
            // Walks p upward and ends at the first F2 above Stop, the same count PointsInPlot
            // gives.
            for (int p = 1; p <= MapPoints; ++p) {
                if (worker.StopRequested()) break;
                const MapPointFreqs f = PointFrequencies(map.start, map.ppo, map.ratio, p);
                if (f.F2 > map.stop) break;
                ++done;
                F1 = f.F1;
                F2 = f.F2;
                SetTones();
                int l1 = 0, l2 = 0;
                // The sliders are read inside Display and l1 and l2 are used just after, so levels
                // moved during a collection reach the next point.
                worker.Display([&] {
                    CurPoint = p;
                    CurPlot = s;
                    Aves = aves;
                    PointsDone = done;
                    DrawPointMarker();
                    l1 = ZUDSlideBar3->Position();
                    l2 = ZUDSlideBar2->Position();
                });
                // Plot s adds Round(delta·(s−1)): a delta of 1.5 on plot 3 gives 3 steps.
                L1Delta = PlotDelta(map.l1Delta, s);
                L2Delta = PlotDelta(map.l2Delta, s);
                SetLevels(l1, l2);

                // Bursts until the noise gate lets one through. A burst is averaged over its
                // good blocks; one with none is not taken, and the collection ends at the
                // point's MaxEmptyBursts-th such burst, the points stored so far kept.
                int good = 0, empty = 0;
                bool accepted = false;
                while (!accepted && !worker.StopRequested()) {
                    good = Burst(sums);
                    if (worker.StopRequested()) break;
                    if (good == 0) {
                        if (++empty < MaxEmptyBursts) continue;
                        const QString why = QString("Stopped at F2 = %1 Hz, plot %2").arg(f.F2).arg(s) +
                                            SpectrumAnalysis::NoGoodSweepNote;
                        worker.Display([&] { Label9->setText(why); });
                        return;
                    }
                    Transform(spectrum, sums, good);
                    // Bins are passed plus one because element k+1 of the spectrum holds bin k.
                    const double noise = NoiseLevel(spectrum, f.binDP + 1, f.binF1 + 1, f.binF2 + 1) / 100;
                    accepted = continueDown && (noise < NoiseGateDb || map.probe);
                }
                // Leaves the point loop when stop was requested; the plot loop checks the same
                // condition.
                if (!accepted) break;

                // The record averages every accepted burst of every round: 16 good blocks in round
                // 1 and 13 in round 2 make 29.
                StoreRecord& record = AccumStream[size_t((s - 1) * MapPoints + (p - 1))];
                for (int i = 0; i < Samples; ++i) record.sums[size_t(i)] += sums[size_t(i)];
                record.blocks += good;
                Transform(spectrum, record.sums, record.blocks);
                // Levels at the F1, F2 and DP bins, in dB after the division by 100, from the
                // accumulated spectrum rather than this burst alone.
                const TIMDPoint point{f.F2, spectrum[f.binF1 + 1] / 100, spectrum[f.binF2 + 1] / 100,
                                      spectrum[f.binDP + 1] / 100,
                                      NoiseLevel(spectrum, f.binDP + 1, f.binF1 + 1, f.binF2 + 1) / 100, 0};
                // CurPoint and CurPlot are set again because UpdatePoint reads them to find the
                // chart slot.
                worker.Display([&] {
                    CurPoint = p;
                    CurPlot = s;
                    IMDTable(p, s) = point;
                    UpdatePoint();
                });
            }
        }
    }
}

// --- the display ------------------------------------------------------------------------

void TIMDmappingForm::DrawPointMarker()
{
    // The marker shows the point about to be measured; UpdatePoint clears it once the point is
    // stored.
    markerPlot = CurPlot;
    markerPoint = CurPoint;
    Chart1->update();
}

void TIMDmappingForm::UpdatePoint()
{
    markerPlot = markerPoint = 0;
    const int s = CurPlot - 1, i = CurPoint - 1;
    // Writes the value only if the series holds that point.
    if (s >= 0 && s < Chart1->SeriesCount() && i >= 0 && i < Chart1->Count(s))
        Chart1->SetYValue(s, i, DrawnValue(PointValue(IMDTable(CurPoint, CurPlot), PlotMode), Chart1->LeftMin()));
    Chart1->repaint();
    // Example: 3 plots × 5 points = 15 in total; 6 done this round gives 40%.
    const int percent = TotalPoints > 0 ? RangeChecked<int>(Round(PointsDone * 100.0 / TotalPoints)) : 0;
    Label9->setText("Aves=" + QString::number(Aves) + "  " + QString::number(percent) + "%");
}

void TIMDmappingForm::RedrawAll()
{
    for (int s = 0; s < MapPlots; ++s) Chart1->Clear(s);
    // The plot count comes from the spin edit held to 0–10, and the points from PointsPerPlot held
    // to 0–160, so a loaded file's header shapes the chart.
    const int plots = std::clamp<int>(RangeChecked<int>(Round(RxSpinEdit4->value())), 0, MapPlots);
    const int points = HeldPointsPerPlot(PointsPerPlot);
    for (int s = 1; s <= plots; ++s)
        for (int p = 1; p <= points; ++p) {
            const TIMDPoint& pt = IMDTable(p, s);
            Chart1->AddXY(s - 1, pt.F2 / 1000.0, DrawnValue(PointValue(pt, PlotMode), Chart1->LeftMin()));
        }
}

void TIMDmappingForm::SetRouteAxis()
{
    // Between the two routes, each branch sets the limits so the minimum stays below the maximum
    // at every step.
    if (SpeedButton1->isChecked()) {
        Chart1->SetLeftMin(-130);
        Chart1->SetLeftMax(10);
        Chart1->SetLeftTitle("dB");
    } else {
        Chart1->SetLeftMax(90);
        Chart1->SetLeftMin(-20);
        Chart1->SetLeftTitle("dB spl");
    }
}

void TIMDmappingForm::SpeedButton3Click()
{
    // Leaving the s/n mode puts back the route's axis, since s/n sets its own 0–30 dB.
    if (RatioAxis) {
        RatioAxis = false;
        SetRouteAxis();
    }
    // Absolute or relative applies only to DP and noise; phase and s/n ignore it.
    const bool abs = SpeedButton6->isChecked();
    if (SpeedButton3->isChecked()) {
        Chart1->SetTitle(abs ? "IMDs absolute dB" : "IMDs relative to L1/L2");
        PlotMode = abs ? pmDP : pmDPrelative;
    } else if (SpeedButton4->isChecked()) {
        Chart1->SetTitle(abs ? "Noise absolute dB" : "Noise relative to L1/L2");
        PlotMode = abs ? pmNoise : pmNoiseRelative;
    } else if (SpeedButton5->isChecked()) {
        Chart1->SetTitle("IMD phase");
        PlotMode = pmPhase;
    } else if (SpeedButton10->isChecked()) {
        Chart1->SetTitle("Sig/Noise ratio");
        PlotMode = pmSignalNoise;
        RatioAxis = true;
        Chart1->SetLeftMax(30);
        Chart1->SetLeftMin(0);
    }
    RedrawAll();
}

void TIMDmappingForm::UpBtnClick()
{
    // DrawnValue holds values to the axis minimum, so after a shift every point is recomputed, not
    // just rescaled.
    Chart1->SetLeftMax(Chart1->LeftMax() + 5);
    Chart1->SetLeftMin(Chart1->LeftMin() + 5);
    RedrawAll();
}

void TIMDmappingForm::DownBtnClick()
{
    Chart1->SetLeftMax(Chart1->LeftMax() - 5);
    Chart1->SetLeftMin(Chart1->LeftMin() - 5);
    RedrawAll();
}

void TIMDmappingForm::SpeedButton1Click() { SetRouteAxis(); }

void TIMDmappingForm::BitBtn2Click()
{
    dialogs().ShowMessage("No help file is installed.");
}

// --- the pop-up menu --------------------------------------------------------------------

void TIMDmappingForm::ShowPopup(const QPoint& at)
{
    if (popupEnabled) PopupMenu1->popup(Chart1->mapToGlobal(at));
}

void TIMDmappingForm::Printgraph1Click()
{
    // The chart is printed on white and the scope guard restores black even if printing throws.
    if (!dialogs().PrintDialog(printer)) return;
    Chart1->SetChartColor(Qt::white);
    const auto screenColour = qScopeGuard([this] { Chart1->SetChartColor(Qt::black); });  // also after an error
    QPainter painter;
    PrintJob job(painter, printer);
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // Height is three quarters of the width but no more than the page: a 4800-pixel width gives
    // 3600.
    const int w = page.width(), h = std::min(page.height(), RangeChecked<int>(Round(w * 0.75)));
    Chart1->PrintRect(painter, QRect(0, 0, w, h));
    job.End();
}

void TIMDmappingForm::Displaydatatable1Click()
{
    // The table window gets a copy of the table as it stands now; numPlots comes from the spin
    // edit.
    TIMDMappingDataForm table(this, IMDTable, PointsPerPlot, RxSpinEdit4->value());
    ShowModal(table);
}

void TIMDmappingForm::Savedatatofile1Click()
{
    const QString path = AskSaveFileName("Save data to file", "IMDdata", "IMD data file (*.IMDdata)");
    if (path.isEmpty()) return;
    TIMDdataHeader h;
    // The header is taken from the controls as they stand now, not from the values Start used.
    h.Start = ZUDSlideBar1->Position();
    h.Stop = ZUDSlideBar4->Position();
    h.L1 = ZUDSlideBar3->Position();
    h.L2 = ZUDSlideBar2->Position();
    h.PointsPerOctave = RangeChecked<int32_t>(Round(RxSpinEdit1->value()));
    h.Ratio = RxSpinEdit2->value();
    h.Deltas = PackDeltas(RangeChecked<int>(Round(RxSpinEdit3->value())), RangeChecked<int>(Round(RxSpinEdit5->value())));
    h.NumPlots = RangeChecked<int32_t>(Round(RxSpinEdit4->value()));
    h.PointsPerPlot = PointsPerPlot;
    SaveIMDdata(path, h, IMDTable);
}

void TIMDmappingForm::Loaddatafromfile1Click()
{
    // The file is read into a separate table so a refused file leaves IMDTable untouched.
    const QString path = dialogs().OpenFileName("Load data from file", AppDir, "IMD mapping data (*.IMDdata)");
    if (path.isEmpty()) return;
    TIMDdataHeader h;
    auto table = std::make_unique<TIMDTable>();
    QString refusal;
    if (!LoadIMDdata(path, h, *table, refusal)) {
        dialogs().ShowMessage(refusal);
        return;
    }
    IMDTable = *table;
    // The sliders take the file's positions held to their ranges, as the spin edits hold
    // theirs: a position outside would reach the attenuators and the map at the next Start.
    const auto held = [](TCDKSlideBar* bar, int32_t position) { bar->SetPosition(std::clamp(position, bar->Min(), bar->Max())); };
    held(ZUDSlideBar1, h.Start);
    held(ZUDSlideBar4, h.Stop);
    held(ZUDSlideBar3, h.L1);
    held(ZUDSlideBar2, h.L2);
    // The spin edits hold any out-of-range value to their own ranges.
    RxSpinEdit1->setValue(h.PointsPerOctave);
    RxSpinEdit2->setValue(h.Ratio);
    // L1 delta in bits 0..7; L2 delta in bits 8..15, or, when those are 0, the L1 delta as
    // the spin edit now holds it.
    RxSpinEdit3->setValue(h.Deltas & 0xFF);
    const int l2Delta = (h.Deltas >> 8) & 0xFF;
    // Example: Deltas 0x0302 gives L1 delta 2 and L2 delta 3; 0x0002 gives 2 for both.
    RxSpinEdit5->setValue(l2Delta != 0 ? l2Delta : RxSpinEdit3->value());
    RxSpinEdit4->setValue(h.NumPlots);
    // Held to 0–160 so RedrawAll never indexes beyond the table.
    PointsPerPlot = HeldPointsPerPlot(h.PointsPerPlot);
    RedrawAll();
}
