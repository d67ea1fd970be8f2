// The crosstalk test ("Crosstalk test" button): how much of a tone on an amplifier's stimulus
// channel B reaches its measuring path while channel A plays silence. Eight tones, bins 20 to
// 160, each averaged over 100 sweeps of ADC channel 1; the chart shows each tone's spectrum in
// turn and collects the level at each tone's own bin.
#include "main.h"
#include "ui_main.h"

#include "Sleep.h"
#include "SpectrumAnalysis.h"

#include <QStringList>

namespace {

constexpr int Tones = 8;
constexpr int BinStep = 20;       // tone k lies on bin 20 k
constexpr double PlotOffset = 6.0;
constexpr uint8_t ChannelBAttenuation = 30;

}  // namespace

void TForm1::CrosstalkBtnClick()
{
    if (TestRunning()) return;  // a click that waited while another test let messages through
    ButtonTestFrame frame(*this, ui->Chart1, QString());
    const int amp = frame.Amp();

    PowerOnAmp(amp);
    Sleep(300);
    PowerUpAdcDac();
    SetRelays(amp, 1);
    USB->cmdSetAdcChanEnables(1);
    USB->SetAdcNormalInputs();
    SetAttenuators(amp, SilentAttenuation, ChannelBAttenuation);
    SelectAdcMux(amp);
    Sleep(700);
    USB->SetAdcDelayCount(10);

    const TSmallIntArray silence;
    QStringList silentTones;
    for (int k = 1; k <= Tones; ++k) {
        MakeSineWave(DacWave, BinStep * k);
        UploadDacWave(PageB(amp));
        UploadDacWave(PageA(amp), 1, &silence);
        USB->SetDacChanEnables(MaskB(amp));
        USB->SetDataLength(512);
        USB->SetSweepNum(52);
        USB->SetAdcSweepNum(52);
        USB->SetAdcDataLength(512);

        // Two passes of 2 discarded and 50 counted blocks into one average; the bar counts the
        // reads of both passes, 1 to 100.
        ui->ProgressBar1->setValue(0);
        CaptureParams p;
        p.blockBytes = 1024;
        p.discarded = 2;
        p.counted = 50;
        p.passes = 2;
        p.waitBeforeRead = true;
        p.progressFactor = 1.0;
        TDoubleArray average;
        const bool measured = SpectrumAnalysis::Measured(AveragedCapture(p, &average));
        if (!measured) silentTones << "tone " + QString::number(k) + ": no good block";

        SpectrumAnalysis::ToneSpectrum(average, RealFFT1);
        LineSeries1->Clear();
        // A tone with no usable block leaves the spectrum empty and its point out.
        SpectrumAnalysis::DrawMeasured(measured, [&] {
            PlotSpectrum(LineSeries1, average, PlotOffset);
            LineSeries3->AddXY(k, average[BinStep * k + 1] / 100.0 + PlotOffset);
        });
        ProcessMessages();  // the chart shows this tone
        ui->Chart1->SetTitle("Crosstalk, ave=100, FFT spectrum");
    }
    LowPower();
    // The status line names each tone whose every block dropped out.
    SetStatusText(silentTones.join(", "));
}
