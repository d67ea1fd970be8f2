#include "RealTimeADCunit.h"

#include "AdcBurst.h"

#include "Bins.h"
#include "Forms.h"
#include "ui_RealTimeADCunit.h"

#include "Formatting.h"
#include "Modal.h"
#include "Sleep.h"
#include "ZUDSlide.h"
#include "main.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStyle>
#include <array>

TRealTimeADCForm* RealTimeADCForm = nullptr;

namespace {
constexpr int SweepSamples = 512;

void SetUpSlider(TCDKSlideBar* bar, const QString& name, QLabel* indicator, const QString& indicatorName, int min,
                 int max, int position, int fullTicks, int halfTicks)
{
    bar->BeginLoad();
    bar->setObjectName(name);
    indicator->setObjectName(indicatorName);
    bar->SetOrientation(TCDKSlideBar::Vertical);
    bar->setFixedSize(12, 129);
    bar->SetSliderColor(Qt::red);
    bar->SetMin(min);
    bar->SetMax(max);
    bar->SetPosition(position);
    bar->SetFullTickFrequency(fullTicks);
    bar->SetHalfTickFrequency(halfTicks);
    bar->SetIndicatorLabel(indicator);
    bar->EndLoad();
}
}  // namespace

TRealTimeADCForm::TRealTimeADCForm(TForm1& owner)
    : TStudyForm(&owner), ui(new Ui::TRealTimeADCForm), form(owner)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    ZUDSlideBar1 = ui->Panel1->Bar();
    ZUDSlideBar4 = ui->Panel4->Bar();
    ZUDSlideBar3 = ui->Panel3->Bar();
    ZUDSlideBar2 = ui->Panel2->Bar();
    SetUpSlider(ZUDSlideBar1, "ZUDSlideBar1", ui->Panel1->Indicator(), "Label4", 500, 6000, 2000, 1000, 500);
    SetUpSlider(ZUDSlideBar4, "ZUDSlideBar4", ui->Panel4->Indicator(), "Label10", 500, 6000, 2100, 1000, 500);
    SetUpSlider(ZUDSlideBar3, "ZUDSlideBar3", ui->Panel3->Indicator(), "Label8", -50, 0, 0, 10, 5);
    SetUpSlider(ZUDSlideBar2, "ZUDSlideBar2", ui->Panel2->Indicator(), "Label6", -50, 0, 0, 10, 5);

    TChart* chart = ui->RespChart;
    chart->SetTitle("Waveform viewer");
    chart->SetBackColor(Qt::black);
    chart->SetAxisColor(QColor(0, 255, 0));
    chart->SetLeftAxisTitle("bits");
    chart->SetLeftAxis(-32768, 32768);
    chart->SetBottomAxis(0, 512);
    RespSeries1 = chart->AddLineSeries("RespSeries1", Qt::white);

    ui->BitBtn3->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    ui->BitBtn4->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    NoDefaultButton(*this);  // the window's keys are its own (below), Return is not one
    connect(ui->RunBtn, &QPushButton::clicked, this, [this] { RunBtnClick(); });
    connect(ui->BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(ui->BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
    connect(ui->DCoffset, &QCheckBox::clicked, this, [this] { DCoffsetClick(); });

    // Client size from the chart and the range buttons.
    setFixedSize(chart->x() + chart->width() + 8, ui->BitBtn3->y() + ui->BitBtn3->height() + 8);
    // Key preview: the window sees every key pressed in it before the focused control does.
    new KeyPreview(this, [this](int key) {
        switch (key) {
        case Qt::Key_Up: BitBtn3Click(); return true;
        case Qt::Key_Down: BitBtn4Click(); return true;
        case Qt::Key_Space: RunBtnClick(); return true;
        case Qt::Key_Escape: close(); return true;
        default: return false;
        }
    });
}

TRealTimeADCForm::~TRealTimeADCForm()
{
    StopCollecting();
    delete ui;
}

void TRealTimeADCForm::Show(TForm1& owner)
{
    TRealTimeADCForm window(owner);
    RealTimeADCForm = &window;
    struct Clear {
        ~Clear() { RealTimeADCForm = nullptr; }
    } clear;
    ShowModal(window);
}

void TRealTimeADCForm::Start()
{
    const bool dacs = ui->EnableDACs->isChecked();
    const bool amps = ui->EnableAmps->isChecked();
    const bool loopback = ui->EnableLoopback->isChecked();
    Collect(*form.USB, [&] { SetUp(dacs, amps, loopback); }, [this, dacs] { Rounds(dacs); });
}

void TRealTimeADCForm::Controls(StudyControls state)
{
    ui->RunBtn->setText(state == StudyControls::Collecting ? "Stop sampling" : "Start sampling");
}

void TRealTimeADCForm::SetUp(bool dacs, bool amps, bool loopback)
{
    tUSBbase& usb = *form.USB;
    const int amp = form.SelectedAmp();
    if (amps) {
        if (amp == 1) usb.SetAmp1PowerOn();
        else usb.SetAmp2PowerOn();
    }
    Sleep(300);
    usb.Use25KHz();
    usb.SetAdcActive(true);
    usb.SetAdcHPF(true);
    Sleep(1000);
    usb.SetAdcHPF(false);
    if (dacs) {
        usb.SetDac1Active(true);
        usb.SetDac2Active(true);
    }
    if (amps && loopback) form.SetRelays(amp, 7);
    usb.cmdSetAdcChanEnables(1);
    usb.SetAdcNormalInputs();
    if (dacs) {
        // Levels 0..-50 dB: attenuator 7..57; 96 silences the other amplifier's stimuli.
        const auto level = [](TCDKSlideBar* bar) { return RangeChecked<uint8_t>(7 - int64_t(bar->Position())); };
        const uint8_t a = level(ZUDSlideBar3), b = level(ZUDSlideBar2);
        form.SetAttenuators(amp, a, b);
    }
    Sleep(800);
    form.SelectAdcMux(amp);
    usb.SetAdcDataLength(SweepSamples);
    usb.SetAdcDelayCount(10);
    if (dacs) {
        F1 = LoadTone(ZUDSlideBar1, TForm1::PageA(amp));
        F2 = LoadTone(ZUDSlideBar4, TForm1::PageB(amp));
        usb.SetDacChanEnables(TForm1::MaskBoth(amp));
        usb.SetDataLength(SweepSamples);
    }
    usb.SetAdcDataLength(SweepSamples);
}

int32_t TRealTimeADCForm::LoadTone(TCDKSlideBar* slider, uint8_t page)
{
    const int64_t bin = Round(slider->Position() / HzPerBin);
    const int32_t hz = RangeChecked<int32_t>(Round(double(bin) * HzPerBin));
    slider->SetPosition(hz);  // the slider shows the frequency played, beyond its Max if need be
    form.MakeSineWave(form.DacWave, RangeChecked<int>(Round(hz / HzPerBin)));
    form.UploadDacWave(page);
    return hz;
}

void TRealTimeADCForm::Rounds(bool dacs)
{
    tUSBbase& usb = *form.USB;
    if (dacs) usb.SetSweepNum(1);
    usb.SetAdcSweepNum(1);
    Sweeps = 0;
    while (true) {
        AdcBurst burst(usb);
        Sleep(1);
        // Zeroed for each sweep: a short read (the unit unplugged, say) fills only what came,
        // and a read of fewer than 16 bytes is still shown, so the rest of the sweep shows
        // zeros, never what the last read or the stack left there. A drop-out, or a sweep out of
        // step with the stream, is not shown and has no Stop; it still has the wait, so a unit
        // that sends no sweep to show is paced as one that does.
        std::array<uint8_t, 2 * SweepSamples> block{};
        bool good = false;
        burst.Keep(block.data(), int32_t(block.size()), [&](const AdcBurst::Block& b) {
            good = b.inStep && !b.read.dropOut;
            if (good)
                for (int n = 1; n <= SweepSamples; ++n) AdcData[n] = AdcSample(b.data + 2 * (n - 1));
        });
        if (good) {
            int64_t sum = 0;
            for (int n = 1; n <= SweepSamples; ++n) sum += AdcData[n];
            ++Sweeps;
            DCMean = double(sum) / SweepSamples;
        }
        if (good) {
            burst.Stop();
            worker.Display([this] { PlotData(); });
        }
        Sleep(10);
        if (worker.StopRequested()) return;
    }
}

void TRealTimeADCForm::PlotData()
{
    const bool removeDC = ui->DCoffset->isChecked();
    RespSeries1->Clear();
    for (int i = 1; i <= SweepSamples; ++i) RespSeries1->AddXY(i, removeDC ? AdcData[i] - DCMean : AdcData[i]);
    ui->Label3->setText(QString::number(Sweeps));  // the chart redraws once, as soon as the call is over
}

void TRealTimeADCForm::DCoffsetClick()
{
    if (worker.Running()) return;  // the next sweep is drawn with the new setting
    PlotData();
}

void TRealTimeADCForm::BitBtn3Click()
{
    TChart* chart = ui->RespChart;
    if (chart->LeftMax() < 32000) chart->SetLeftAxis(chart->LeftMin() * 2, chart->LeftMax() * 2);
}

void TRealTimeADCForm::BitBtn4Click()
{
    TChart* chart = ui->RespChart;
    if (chart->LeftMax() > 1) chart->SetLeftAxis(double(Round(chart->LeftMin()) / 2), double(Round(chart->LeftMax()) / 2));
}

