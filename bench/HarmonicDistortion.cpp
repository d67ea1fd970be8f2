// Harmonic distortion: the functional test's step 4 and the engineering "Harmonic
// distortion" button. A full-scale 20-cycle sine plays from stimulus channel A; channel 1's
// sweeps are averaged in double precision and the harmonics read from the spectrum.
#include "HarmonicDistortion.h"

#include "Formatting.h"
#include "Sleep.h"
#include "SpectrumAnalysis.h"
#include "main.h"
#include "ui_main.h"

using namespace SpectrumAnalysis;

namespace HarmonicDistortion {

// Reads the harmonics from the rounded 16-bit levels rather than from the double spectrum, so they
// match what a dump of `levels` holds. Levels are hundredths of a dB: with L(40) = -9000 and L(20)
// = -500, second = (-9000 + 500) / 100 = -85.0 dB.
Harmonics StepHarmonics(const TDoubleArray& spectrum, TSmallIntArray& levels)
{
    RoundSpectrum(spectrum, levels);
    // Bin b sits at element b + 1 of the levels, so the tone on bin 20 is read from element 21.
    const auto L = [&levels](int bin) { return double(levels[bin + 1]); };
    Harmonics h;
    h.second = (L(2 * ToneBin) - L(ToneBin)) / 100.0;
    h.third = (L(3 * ToneBin) - L(ToneBin)) / 100.0;
    return h;
}

// Only the 2nd harmonic decides the verdict. A reading of -85.0 is below -80 and passes, while
// -79.5 fails. The 3rd harmonic appears only in the text, and `accepted` goes on to CapturedStep
// with them.
StepResult Judge(const Harmonics& h, int accepted)
{
    return CapturedStep(h.second < Limit,
                        ",  2nd Harmonic = " + FormatFloat("0.0", h.second) + "dB,  3rd Harmonic = " +
                            FormatFloat("0.0", h.third) + "dB",
                        accepted);
}

// Bin b is drawn at x = b / 20.4, so bin 20 lands near 0.98 and bin 204 at 10.0. Bars on bins 20,
// 40, 60, 80 and 100 are white; the rest take the series colour.
void PlotBars(TBarSeries* bars, const TDoubleArray& spectrum)
{
    for (int b = 1; b <= 204; ++b) {
        const bool marked = b % ToneBin == 0 && b <= 5 * ToneBin;
        bars->AddXY(b / 20.4, spectrum[b + 1] / 100.0, marked ? QColor(Qt::white) : clTeeColor);
    }
}

}  // namespace HarmonicDistortion

// Stimulus attenuator A is at 30 here, against 27 for the button. Both ADC and DAC run 252 sweeps,
// which are the 2 discarded plus the 250 counted blocks. 250 × 0.4 comes to 100, as the button's
// 100 × 1.0 does.
StepResult TForm1::HarmonicDistortionStep(int amp, double& second, double& third)
{
    ui->ProgressBar1->setValue(0);
    PowerOnAmp(amp);
    Sleep(300);
    PowerUpAdcDac();
    SetRelays(amp, 1);
    SetAttenuators(amp, 30, SilentAttenuation);
    SelectAdcMux(amp);
    USB->SetAdcNormalInputs();
    USB->cmdSetAdcChanEnables(1);
    USB->SetAdcDataLength(512);
    USB->SetAdcSweepNum(252);
    Sleep(800);
    USB->SetAdcDelayCount(10);
    MakeSineWave(DacWave, HarmonicDistortion::ToneBin);
    UploadDacWave(PageA(amp));
    USB->SetDacChanEnables(MaskA(amp));
    USB->SetDataLength(512);
    USB->SetSweepNum(252);

    CaptureParams p;
    p.blockBytes = 1024;
    p.discarded = 2;
    p.counted = 250;
    p.progressFactor = 0.4;
    TDoubleArray average;
    const int accepted = AveragedCapture(p, &average);
    LowPower();

    // The average becomes its spectrum, which StepHarmonics then rounds into AdcData1, overwriting
    // the samples held there.
    SpectrumAnalysis::ToneSpectrum(average, RealFFT1);
    const HarmonicDistortion::Harmonics h = HarmonicDistortion::StepHarmonics(average, AdcData1);
    second = h.second;
    third = h.third;
    return HarmonicDistortion::Judge(h, accepted);
}

// The button gives no verdict. It averages 100 counted blocks (102 sweeps less 2 discarded) and
// writes a status line only when no block was accepted.
void TForm1::THDbtnClick()
{
    ButtonTestFrame frame(*this, ui->Chart1, "THD, ave=100, FFT spectrum");
    const int amp = frame.Amp();
    PowerOnAmp(amp);
    Sleep(300);
    PowerUpAdcDac();
    SetRelays(amp, 1);
    SetAttenuators(amp, 27, SilentAttenuation);
    SelectAdcMux(amp);
    USB->cmdSetAdcChanEnables(1);
    USB->SetAdcNormalInputs();
    Sleep(200);
    USB->SetAdcDataLength(512);
    USB->SetAdcSweepNum(102);
    USB->SetAdcDelayCount(10);
    MakeSineWave(DacWave, HarmonicDistortion::ToneBin);
    UploadDacWave(PageA(amp));
    // Channel B plays too, whatever its pages hold, silenced by its attenuator.
    USB->SetDacChanEnables(MaskBoth(amp));
    USB->SetDataLength(512);
    USB->SetSweepNum(102);
    ui->ProgressBar1->setValue(0);

    CaptureParams p;
    p.blockBytes = 1024;
    p.discarded = 2;
    p.counted = 100;
    p.waitBeforeRead = true;
    p.progressFactor = 1.0;
    TDoubleArray average;
    const int accepted = AveragedCapture(p, &average);
    LowPower();

    // An empty average shows no harmonics: nothing is drawn, and the line says why.
    if (!Measured(accepted)) SetStatusText("THD" + NoGoodSweepNote);
    DrawMeasured(Measured(accepted), [&] {
        SpectrumAnalysis::ToneSpectrum(average, RealFFT1);
        HarmonicDistortion::PlotBars(BarSeries1, average);
    });
}
