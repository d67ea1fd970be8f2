/*
 * Works out and shows the IMD study's result, and drives its measurement. Analyse classes the bins
 * of an averaged level spectrum against the two tone bins and sums their amplitudes into the nine
 * table values. PlotBars, the captions and the palettes turn that Analysis into the window's or
 * the report's chart and table. TIMDgraphForm builds the window. On Start it zeroes Aves, runs
 * SetUp and then Rounds on the worker, which averages bursts, transforms them into Spectrum and
 * has ShowSpectrum display them. Timer1 stops the collection at the auto-stop count, and
 * ClosingStep keeps that count for the next window.
 */
#include "IMDGraphUnit.h"
#include "ImdSetUp.h"

#include "AdcBurst.h"

#include "Bins.h"
#include "Chart.h"
#include "Dialogs.h"
#include "Formatting.h"
#include "Forms.h"
#include "IMDGraphReportUnit.h"
#include "Sleep.h"
#include "SpectrumAnalysis.h"
#include "ZUDSlide.h"
#include "main.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace IMDGraphUnit {

namespace {
// Bar i stands at i / 20.4 kHz, so bin 204 lands at 10.0 kHz, the chart's right edge.
constexpr int Bins = 204;  // up to 10 kHz

// Analyse passes the tones and every product frequency through this, so each is rounded to a whole
// bin the same way before bins are compared.
int Bin(double hz) { return int(Round(hz / HzPerBin)); }

// The fractional part of a / b is (nearly) zero: a is a whole multiple of b.
bool Multiple(int a, int b, double tolerance)
{
    // A tone that rounds to bin 0 or below would divide by zero, so no bin counts as its multiple.
    if (b <= 0) return false;
    const double q = double(a) / b;
    // For positive a and b this is the fractional part of q, tested only from above: 12 / 4 gives
    // 3.0 and passes, 13 / 4 gives 3.25 and fails. With whole a and b the fraction is either 0 or
    // at least 1 / b, so for b below 1 / tolerance this is an exact divisibility test.
    return q - std::trunc(q) < tolerance;
}
}  // namespace

// Fields in declaration order: noise, harmonic, sum product, tone, IMD product. The report's
// palette differs from the window's only in the sum-product and IMD-product colours.
const Palette WindowColours{Qt::red, Qt::magenta, Qt::green, Qt::blue, Qt::cyan};
const Palette ReportColours{Qt::red, Qt::magenta, Qt::darkCyan, Qt::blue, Qt::black};

QColor Palette::Of(BinClass c) const
{
    // Noise, and any value outside the enumerators, leaves the switch and gets the noise colour.
    switch (c) {
    case BinClass::Harmonic: return harmonic;
    case BinClass::SumProduct: return sumProduct;
    case BinClass::Tone: return tone;
    case BinClass::IMDProduct: return imdProduct;
    case BinClass::Noise: break;
    }
    return noise;
}

Analysis Analyse(const TDoubleArray& S, int f1, int f2)
{
    // d is the tones' distance in bins. With b1 = 41 and b2 = 49 it is 8, and the sum products
    // below sit d or 2·d above the bins of 2·f1 and 3·f1.
    const int b1 = Bin(f1), b2 = Bin(f2), d = b2 - b1;
    // Element k holds hundredths of a dB. A turns it into an amplitude so that bins can be summed
    // before being converted back with AmpTodB.
    const auto A = [&S](int k) { return dBToAmp(S[k] / 100.0); };
    double Sh = 0, Sa = 0, Si = 0, Sn = 0;
    int n = 0;
    Analysis a;
    a.bars.reserve(Bins);
    for (int i = 1; i <= Bins; ++i) {
        // The tests in this order; a later match gives the bin its class, every match adds to
        // its own sums. Element i + 1 holds bin i. Sh and Sa take element i (the level of the
        // bin below) for every product bin, as the study has always summed them, so that its
        // readings stay comparable with the reports made before.
        BinClass cls = BinClass::Noise;
        bool classed = false;
        // Each tone bin passes this test too, since b1 is a multiple of b1. Its level is added to
        // Sh and Sa here before the tone test below reclasses the bin as Tone.
        if (Multiple(i, b1, 0.0001) || Multiple(i, b2, 0.001)) {
            cls = BinClass::Harmonic;
            classed = true;
            Sh += A(i);
            Sa += A(i);
        }
        // With Bin(2·f1) = 82, Bin(3·f1) = 123 and d = 8, these are bins 90, 131 and 139.
        if (i == Bin(2.0 * f1) + d || i == Bin(3.0 * f1) + d || i == Bin(3.0 * f1) + 2 * d) {
            cls = BinClass::SumProduct;
            classed = true;
            Sa += A(i);
        }
        // The tone test adds to no sum; it only sets the class.
        if (i == b1 || i == b2) {
            cls = BinClass::Tone;
            classed = true;
        }
        // Si takes element i + 1, the product bin's own level, while Sa takes element i.
        if (i == Bin(2.0 * f1 - f2) || i == Bin(2.0 * f2 - f1)) {
            cls = BinClass::IMDProduct;
            classed = true;
            Si += A(i + 1);
            Sa += A(i);
        }
        // Only bins that no test matched count as noise; n keeps their number for the mean.
        if (!classed) {
            ++n;
            Sn += A(i + 1);
        }
        // Whatever the class, y is the bin's own level, element i + 1, in dB.
        a.bars.push_back({i / 20.4, S[i + 1] / 100.0, cls});
    }

    // Elements outside 1..512 give an empty value instead of reading past the spectrum.
    const auto level = [&S](int element) -> std::optional<double> {
        if (element < 1 || element > 512) return std::nullopt;
        return S[element] / 100.0;
    };
    // A tone's level is read from the element of its own bin, b + 1.
    a.values[0] = level(b1 + 1);
    a.values[1] = level(b2 + 1);
    a.values[2] = level(2 * b1 - b2 + 1);  // none when F2 lies beyond about twice F1
    a.values[3] = AmpTodB(Si);
    // 2·b1 is the bin the harmonic test marks as the second multiple of tone 1.
    a.values[4] = level(2 * b1 + 1);
    a.values[5] = AmpTodB(Sh);
    a.values[6] = AmpTodB(Sa);
    // When every bin was classed, n stays 0 and both noise values stay empty (shown as "-"), so
    // nothing divides by zero.
    if (n > 0) {
        a.values[7] = AmpTodB(Sn / n);
        a.values[8] = AmpTodB(Sn);
    }
    return a;
}

QString Analysis::Text(int column) const
{
    // at throws std::out_of_range for a column outside 0..8.
    const auto& v = values.at(size_t(column));
    return v ? FormatFloat("0.0", *v) : QStringLiteral("-");
}

QString Analysis::RelativeText(int column) const
{
    // Column 0 is tone 1 measured against itself, so it reads "0.0" even when tone 1 has no value.
    if (column == 0) return QStringLiteral("0.0");
    const auto& v = values.at(size_t(column));
    // Every other column needs both its own value and tone 1. In dB the difference is the ratio to
    // tone 1: -43.5 with tone 1 at -3.0 reads "-40.5".
    if (!v || !values[0]) return QStringLiteral("-");
    return FormatFloat("0.0", *v - *values[0]);
}

void PlotBars(TBarSeries* series, const Analysis& a, const Palette& colours)
{
    // Clearing first lets each new analysis replace the bars instead of adding to them.
    series->Clear();
    for (const Analysis::Bar& b : a.bars) series->AddXY(b.x, b.y, colours.Of(b.cls));
}

TBarSeries* SetUpSpectrumChart(TChart* chart, double barWidth)
{
    chart->SetTitle("FFT spectrum");
    chart->SetBottomAxis(0, 10);
    chart->SetBottomAxisTitle("KHz");
    chart->SetLeftAxis(-130, 10);
    chart->SetLeftAxisTitle("dB");
    chart->SetAxisIncrements(1, 5);
    TBarSeries* bars = chart->AddBarSeries("IMDbar", Qt::red);
    bars->SetBarWidth(barWidth);
    // The bar origin equals the left axis minimum, so every bar rises from the bottom of the
    // chart.
    bars->SetBarOrigin(-130);
    return bars;
}

QString CaptionTop(int column, bool report)
{
    static const QStringList top = {"L1", "L2", "DP", "Total", "2f1", "Total", "Total", "Ave", "Total"};
    // at throws std::out_of_range outside columns 0..8. Column 7 is the only caption the report
    // renames.
    return report && column == 7 ? QStringLiteral("Average") : top.at(column);
}

QString CaptionBottom(int column)
{
    static const QStringList bottom = {"", "", "2f1-f2", "IMD", "", "THD", "IMD/THD", "Noise", "Noise"};
    return bottom.at(column);
}

}  // namespace IMDGraphUnit

using namespace IMDGraphUnit;

namespace {
// One block is 512 samples of 2 bytes each, the way the add lambda in Rounds reads them.
constexpr int BlockBytes = 1024;
// Each burst reads 19 blocks: two skipped, KeptReads kept and one more skipped.
constexpr int SweepsPerBurst = 19;
constexpr int KeptReads = 16;

QLabel* NewLabel(QWidget* parent, const QString& name, const QString& text, const QRect& at)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(at);
    return l;
}

// Each slider panel stands at x, 8 pixels down, and is 42 by 300 pixels.
TCDKSlideBar* NewSlider(QWidget* parent, const QString& panelName, const QString& title, int x, int min, int max,
                        int position, int fullTicks, int halfTicks, const QString& barName, const QString& labelName)
{
    auto* panel = new TSliderPanel(title, parent);
    panel->setObjectName(panelName);
    panel->setGeometry(x, 8, 42, 300);
    TCDKSlideBar* bar = panel->Bar();
    bar->setObjectName(barName);
    panel->Indicator()->setObjectName(labelName);
    bar->BeginLoad();
    bar->SetOrientation(TCDKSlideBar::Vertical);
    bar->setFixedSize(12, 249);  // a whole number of full-tick intervals on either range
    bar->SetSliderColor(Qt::red);
    bar->SetMin(min);
    bar->SetMax(max);
    bar->SetFullTickFrequency(fullTicks);
    bar->SetHalfTickFrequency(halfTicks);
    bar->SetQuarterTickFrequency(0);
    bar->SetPosition(position);
    bar->EndLoad();
    return bar;
}
}  // namespace

TIMDgraphForm::TIMDgraphForm(TForm1& owner) : TStudyForm(&owner), main(owner)
{
    setObjectName("IMDgraphForm");
    setWindowTitle("IMD study");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    // Tone frequencies in hertz, 500..6000, starting at 2000 and 2400. SetUp moves them to whole
    // bins.
    ZUDSlideBar1 = NewSlider(this, "Panel1", "F1", 8, 500, 6000, 2000, 1000, 500, "ZUDSlideBar1", "Label1");
    ZUDSlideBar4 = NewSlider(this, "Panel4", "F2", 54, 500, 6000, 2400, 1000, 500, "ZUDSlideBar4", "Label7");
    // Tone levels run from -70 to 0. SetUp turns position p into attenuator setting 7 − p, so 0
    // gives 7 and -70 gives 77.
    ZUDSlideBar3 = NewSlider(this, "Panel3", "L1", 100, -70, 0, 0, 10, 5, "ZUDSlideBar3", "Label5");
    ZUDSlideBar2 = NewSlider(this, "Panel2", "L2", 146, -70, 0, 0, 10, 5, "ZUDSlideBar2", "Label3");

    BitBtn1 = new QPushButton("Start collecting", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(8, 316, 180, 28);

    auto* panel5 = new QFrame(this);
    panel5->setObjectName("Panel5");
    panel5->setFrameShape(QFrame::StyledPanel);
    panel5->setGeometry(8, 350, 180, 30);
    AutoStop = new QCheckBox("Auto stop", panel5);
    AutoStop->setObjectName("AutoStop");
    AutoStop->setGeometry(6, 4, 84, 22);
    SpinEdit1 = new QSpinBox(panel5);
    SpinEdit1->setObjectName("SpinEdit1");
    SpinEdit1->setGeometry(92, 4, 82, 22);
    // The auto-stop number of averaged sweeps. The end of the constructor replaces this 1000 with
    // IMDAutoStopNum.
    SpinEdit1->setRange(500, 100000);
    SpinEdit1->setSingleStep(500);
    SpinEdit1->setValue(1000);

    Loopback = new QCheckBox("Use int. loopback", this);
    Loopback->setObjectName("Loopback");
    Loopback->setGeometry(8, 386, 180, 22);
    Loopback->setChecked(true);

    Label9 = NewLabel(this, "Label9", "Aves=", QRect(8, 412, 180, 20));

    BitBtn2 = new QPushButton("Help", this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setGeometry(8, 438, 86, 28);
    BitBtn3 = new QPushButton("Print graph", this);
    BitBtn3->setObjectName("BitBtn3");
    BitBtn3->setGeometry(100, 438, 88, 28);
    BitBtn3->setEnabled(false);  // nothing to print before a result
    NoDefaultButton(*this);      // Return starts nothing: Esc is the window's only key
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setGeometry(8, 472, 28, 28);
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    SpeedButton1->setToolTip("copy bmp of this form to clipboard");

    Chart1 = new TChart(this);
    Chart1->setObjectName("Chart1");
    Chart1->setGeometry(196, 8, 620, 400);
    Chart1->SetBackColor(Qt::black);
    // At 100 per cent each bar is as wide as the spacing between bars.
    BarSeries1 = SetUpSpectrumChart(Chart1, 100);

    // The result table: captions over nine columns, the rows "abs dB" and "re L1".
    constexpr int tableLeft = 252, columnStep = 62, valueWidth = 58, rowHeight = 20;
    NewLabel(this, "Label10", "abs dB", QRect(196, 452, 54, rowHeight));
    NewLabel(this, "Label11", "re L1", QRect(196, 476, 54, rowHeight));
    // Column c stands at x = 252 + 62·c, so column 8 spans 748..805, inside the chart's right edge
    // at 815.
    for (int c = 0; c < ValueCount; ++c) {
        const int x = tableLeft + c * columnStep;
        NewLabel(this, QString("Caption%1a").arg(c + 1), CaptionTop(c, false), QRect(x, 414, valueWidth, 16))
            ->setAlignment(Qt::AlignCenter);
        NewLabel(this, QString("Caption%1b").arg(c + 1), CaptionBottom(c), QRect(x, 430, valueWidth, 16))
            ->setAlignment(Qt::AlignCenter);
        L[size_t(c)] = NewLabel(this, QString("L%1").arg(c + 1), "", QRect(x, 452, valueWidth, rowHeight));
        Lr[size_t(c)] = NewLabel(this, QString("L%1r").arg(c + 1), "", QRect(x, 476, valueWidth, rowHeight));
        const bool marked = c == 2 || c == 3 || c == 5;  // 2f1-f2, total IMD, total THD
        L[size_t(c)]->setStyleSheet("background: white; color: black;");
        Lr[size_t(c)]->setStyleSheet(marked ? "background: lime; color: black;" : "background: white; color: black;");
        for (QLabel* v : {L[size_t(c)], Lr[size_t(c)]}) v->setAlignment(Qt::AlignCenter);
    }

    Timer1 = new QTimer(this);
    // The auto-stop check runs every 200 ms while collecting, and Controls stops it in any other
    // state.
    Timer1->setInterval(200);

    // 512 points match the 512-sample blocks. The 10 mdB precision gives the hundredths of a dB
    // that Analyse divides by 100.
    RealFFT1.SetNumberDataPoints(512);
    RealFFT1.DataType = tDataType::tReal;
    RealFFT1.Precision = tResultPrecision::p10mdB;
    RealFFT1.SetGainAdjustment(-73.0);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    // Creation: size, captions, the auto-stop number.
    const QRect last = Lr[ValueCount - 1]->geometry();
    // The chart's right edge is 196 + 620 − 1 = 815, so the window is 826 wide. The last row ends
    // at 476 + 20, so the window is 504 high.
    setFixedSize(Chart1->geometry().right() + 1 + 10, last.top() + last.height() + 8);
    const QString amp = main.Amp1Selected ? "Amp1" : "Amp2";
    setWindowTitle(main.Amp1Selected ? "IMD study - Amplifier 1" : "IMD study - Amplifier 2");
    Chart1->SetTitle("IMDs - FFT spectrum - " + amp);
    // ClosingStep stores the spin box's value back into IMDAutoStopNum.
    SpinEdit1->setValue(IMDAutoStopNum);
}

TIMDgraphForm::~TIMDgraphForm()
{
    StopCollecting();  // before any of the window goes
}

void TIMDgraphForm::Controls(StudyControls state)
{
    const bool collecting = state == StudyControls::Collecting, idle = state == StudyControls::Idle;
    if (!collecting) Timer1->stop();
    BitBtn1->setText(collecting ? "Stop sampling" : "Start sampling");
    BitBtn2->setEnabled(idle);
    // Printing needs an idle worker and a shown result; BitBtn3Click checks both again.
    BitBtn3->setEnabled(idle && hasResult);
    // A collection that averaged nothing leaves no result, and says so.
    if (idle && begun && !hasResult) Label9->setText("Aves=" + QString::number(Aves.load()) + SpectrumAnalysis::NoGoodSweepNote);
}

void TIMDgraphForm::Start()
{
    // Each collection shows and prints its own result only: the last one's goes, and the print
    // waits for this one's first.
    begun = true;
    hasResult = false;
    BarSeries1->Clear();
    for (int c = 0; c < ValueCount; ++c) {
        L[size_t(c)]->clear();
        Lr[size_t(c)]->clear();
    }
    Label9->setText("Aves=0");
    // A new average: Aves is zeroed before the set-up, the worker and the auto-stop timer start,
    // so a set-up that fails leaves no count of the last collection.
    Collect(*main.USB, [this] { Aves = 0; SetUp(); }, [this] { Rounds(); });
    Timer1->start();
}

void TIMDgraphForm::SetUp()
{
    tUSBbase& usb = *main.USB;
    const int amp = main.SelectedAmp();
    ImdConverterSetUp(main, amp, Loopback->isChecked() ? 7 : 28);  // internal loopback, or the probe
    // Position 0 gives attenuator setting 7 and -70 gives 77. L1 sets the first attenuator, L2 the
    // second.
    const uint8_t a = RangeChecked<uint8_t>(7 - ZUDSlideBar3->Position());
    const uint8_t b = RangeChecked<uint8_t>(7 - ZUDSlideBar2->Position());
    main.SetAttenuators(amp, a, b);
    Sleep(800);
    main.SelectAdcMux(amp);
    usb.SetAdcDataLength(512);
    usb.SetAdcDelayCount(10);

    // The tones on whole bins; the sliders show the frequencies played.
    const auto tone = [this, amp](TCDKSlideBar* slider, int& f, uint8_t page) {
        // The position is rounded to a whole bin and back to whole hertz. F1 and F2 take that
        // value, which Analyse and the print use later.
        f = int(Round(double(Round(slider->Position() / HzPerBin)) * HzPerBin));
        slider->SetPosition(f);
        // The wave is made from the same bin number, int(Round(f / HzPerBin)), that Bin gives
        // Analyse.
        main.MakeSineWave(main.DacWave, int(Round(f / HzPerBin)));
        main.UploadDacWave(page);
    };
    tone(ZUDSlideBar1, F1, TForm1::PageA(amp));
    tone(ZUDSlideBar4, F2, TForm1::PageB(amp));
    usb.SetDacChanEnables(TForm1::MaskBoth(amp));
    usb.SetDataLength(512);
    usb.SetAdcDataLength(512);
}

void TIMDgraphForm::Rounds()
{
    tUSBbase& usb = *main.USB;
    // 19 sweeps are the 2 + 16 + 1 blocks each burst reads.
    usb.SetSweepNum(SweepsPerBurst);
    usb.SetAdcSweepNum(SweepsPerBurst);
    // The running sums of every good sweep since Start, in 64 bits: 32 would overflow after
    // about 65,000 full-scale sweeps, below the auto-stop number's maximum.
    std::array<int64_t, 512> sums{};  // Aves was zeroed by Start
    std::array<uint8_t, BlockBytes> block{};
    // A block that is not usable is left out and not counted.
    const auto add = [&](const AdcBurst::Block& b) {
        if (!b.Usable()) return;
        // Each usable block adds its 512 two-byte samples to sums. Aves counts the blocks added,
        // up to 16 per burst.
        for (size_t n = 0; n < 512; ++n) sums[n] += AdcSample(b.data + 2 * n);
        ++Aves;
    };
    while (true) {
        // Each burst is made and stopped within one pass of the loop, so a stop request is seen
        // only after a whole burst and the 50 ms pause.
        AdcBurst burst(usb);
        burst.Skip(block.data(), BlockBytes);
        burst.Skip(block.data(), BlockBytes);
        for (int r = 0; r < KeptReads; ++r) {
            Sleep(1);
            burst.Keep(block.data(), BlockBytes, add);
        }
        burst.Skip(block.data(), BlockBytes);
        burst.Stop();

        // Nothing to show or divide by until a sweep was good.
        const int32_t aves = Aves;
        if (aves > 0) {
            // Spectrum is indexed 1..512. The average of the sums is transformed in place into a
            // level spectrum.
            for (int n = 1; n <= 512; ++n) Spectrum[n] = double(sums[size_t(n - 1)]) / aves;
            RealFFT1.SetGainAdjustment(-73.0);
            RealFFT1.Execute(Spectrum, Spectrum);
            // ShowSpectrum runs on the user-interface thread and reads Spectrum, F1 and F2 there.
            worker.Display([this] { ShowSpectrum(); });
        }
        Sleep(50);
        if (worker.StopRequested()) return;
    }
}

void TIMDgraphForm::ShowSpectrum()
{
    const Analysis a = Analyse(Spectrum, F1, F2);
    PlotBars(BarSeries1, a, WindowColours);
    Label9->setText("Aves=" + QString::number(Aves.load()));
    for (int c = 0; c < ValueCount; ++c) {
        L[size_t(c)]->setText(a.Text(c));
        Lr[size_t(c)]->setText(a.RelativeText(c));
    }
    hasResult = true;
}

void TIMDgraphForm::Timer1Timer()
{
    // BitBtn1 toggles between start and stop, so clicking it while running stops the collection.
    // The count is checked every 200 ms and can pass the number: at 16 good sweeps per burst, 1000
    // is reached after 63 bursts, with 1008.
    if (worker.Running() && AutoStop->isChecked() && SpinEdit1->value() <= Aves)
        BitBtn1->click();
}

void TIMDgraphForm::BitBtn2Click() { dialogs().ShowMessage("There is no help file for the IMD study."); }

void TIMDgraphForm::BitBtn3Click()
{
    // The report re-analyses Spectrum with F1 and F2, so it needs a stopped worker and a shown
    // result.
    if (worker.Running() || !hasResult) return;
    // The report lives only until the modal preview returns.
    TIMDGraphReport report(this);
    report.SetTitle(main.Amp1Selected ? "IMD study - Amplifier 1" : "IMD study - Amplifier 2");
    report.Fill(Analyse(Spectrum, F1, F2), Aves);
    report.Preview();
}

void TIMDgraphForm::SpeedButton1Click() { QApplication::clipboard()->setImage(grab().toImage()); }

void TIMDgraphForm::ClosingStep()
{
    tUSBbase& usb = *main.USB;
    // Channel mask 3, low power and amplifier 1 off are sent on closing, whichever amplifier was
    // used.
    usb.cmdSetAdcChanEnables(3);
    usb.SetLowPowerMode();
    usb.SetAmp1PowerOff();
    // The next window's constructor reads this value into SpinEdit1.
    IMDAutoStopNum = SpinEdit1->value();
}
