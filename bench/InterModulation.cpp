// Inter-modulation: the functional test's step 5 and the engineering "Inter-modulation"
// button. Two full-scale tones play at once, F1 from stimulus channel A and F2 from channel
// B, through the loopback pad; channel 1's sweeps are averaged in double precision, kept in
// the raw-capture stream, and the mixing products read from the spectrum.
#include "InterModulation.h"

#include "Formatting.h"
#include "Sleep.h"
#include "SpectrumAnalysis.h"
#include "main.h"
#include "ui_main.h"

#include "Exceptions.h"

using namespace SpectrumAnalysis;

namespace InterModulation {

double StepProduct(const TDoubleArray& spectrum, TSmallIntArray& levels)
{
    RoundSpectrum(spectrum, levels);
    return (double(levels[Bin2F1MinusF2 + 1]) - double(levels[F1 + 1])) / 100.0;
}

StepResult Judge(double product, int accepted)
{
    return CapturedStep(product < Limit, ",  2F1-F2 = " + FormatFloat("0.0", product) + "dB", accepted);
}

Products ButtonProducts(const TDoubleArray& spectrum)
{
    const auto P = [&spectrum](int bin) { return spectrum[bin + 1] / 100.0; };
    Products p;
    p.d1 = P(Bin2F1MinusF2) - P(F1);
    p.d2 = P(Bin2F2MinusF1) - P(F2);
    p.d3 = P(Bin2F1) - P(F1);
    p.d4 = P(Bin2F2) - P(F2);
    p.max = -300.0;
    for (int bin : {Bin2F1MinusF2, Bin2F2MinusF1, Bin2F1, Bin2F2})
        if (P(bin) > p.max) p.max = P(bin);
    return p;
}

QString StatusLine(const Products& p)
{
    const auto f = [](double v) { return FormatFloat("0.0", v); };
    return "IMD: 2F1-F2 = " + f(p.d1) + "dB, 2F2-F1 = " + f(p.d2) + "dB" + ", 2F1 = " + f(p.d3) + "dB" +
           ", 2F2 = " + f(p.d4) + "dB" + ", Max IMD/THD = " + f(p.max) + "dB";
}

void PlotBars(TBarSeries* bars, const TDoubleArray& spectrum)
{
    for (int b = 1; b <= 204; ++b) {
        const bool marked = b == F1 || b == F2 || b == Bin2F1MinusF2 || b == Bin2F2MinusF1;
        bars->AddXY(b / 20.4, spectrum[b + 1] / 100.0, marked ? QColor(Qt::white) : clTeeColor);
    }
}

}  // namespace InterModulation

namespace {
using namespace InterModulation;

// The two tones, F1 into channel A's pages and F2 into channel B's; DacWave ends holding F2.
void LoadTones(TForm1& f, int amp)
{
    f.MakeSineWave(f.DacWave, F1);
    f.UploadDacWave(TForm1::PageA(amp));
    f.MakeSineWave(f.DacWave, F2);
    f.UploadDacWave(TForm1::PageB(amp));
    f.USB->SetDacChanEnables(TForm1::MaskBoth(amp));
    f.USB->SetDataLength(512);
    f.USB->SetSweepNum(202);
    f.USB->SetAdcSweepNum(202);
    f.USB->SetAdcDataLength(512);
    f.RawCaptureBegin(RawPreSize);
}

CaptureParams ImdCapture(bool waitBeforeRead)
{
    CaptureParams p;
    p.blockBytes = 1024;
    p.discarded = 2;
    p.counted = 200;
    p.waitBeforeRead = waitBeforeRead;
    p.progressFactor = 0.5;
    p.toRawStream = true;
    return p;
}
}  // namespace

StepResult TForm1::InterModulationStep(int amp, double& imd)
{
    ui->ProgressBar1->setValue(0);
    PowerOnAmp(amp);
    Sleep(300);
    PowerUpAdcDac();
    SetRelays(amp, 7);
    SetAttenuators(amp, 8, 8);
    SelectAdcMux(amp);
    Sleep(2000);
    USB->SetAdcNormalInputs();
    USB->cmdSetAdcChanEnables(1);
    USB->SetAdcDataLength(512);
    USB->SetAdcDelayCount(10);
    LoadTones(*this, amp);

    TDoubleArray average;
    const int accepted = AveragedCapture(ImdCapture(false), &average);
    LowPower();

    SpectrumAnalysis::ToneSpectrum(average, RealFFT1);
    imd = InterModulation::StepProduct(average, AdcData1);
    return InterModulation::Judge(imd, accepted);
}

void TForm1::IMDbtnClick()
{
    ButtonTestFrame frame(*this, ui->Chart1, "IMD, ave=200, FFT spectrum");
    ui->ProgressBar1->setValue(0);
    const int amp = frame.Amp();
    PowerOnAmp(amp);
    Sleep(300);
    PowerUpAdcDac();
    SetRelays(amp, 7);
    USB->cmdSetAdcChanEnables(1);
    USB->SetAdcNormalInputs();
    SetAttenuators(amp, 7, 7);
    Sleep(800);
    SelectAdcMux(amp);
    USB->SetAdcDataLength(512);
    USB->SetAdcDelayCount(10);
    LoadTones(*this, amp);

    TDoubleArray average;
    const int accepted = AveragedCapture(ImdCapture(true), &average);
    LowPower();
    // The last capture is kept for the raw-file viewer whenever its folder exists. A capture of
    // no usable block holds no sweep: it is not written, and the file keeps the last capture
    // that had one.
    if (Measured(accepted))
        if (const QString error = RawCaptureSave("IMD", "latest.raw"); !error.isEmpty()) throw EInOutError(error);

    SpectrumAnalysis::ToneSpectrum(average, RealFFT1);
    DrawMeasured(Measured(accepted), [&] { InterModulation::PlotBars(BarSeries1, average); });
    // Products of an empty average are no measurement: the line says so, as the steps do.
    SetStatusText(InterModulation::StatusLine(InterModulation::ButtonProducts(average)) +
                  (Measured(accepted) ? QString() : NoGoodSweepNote));
}
