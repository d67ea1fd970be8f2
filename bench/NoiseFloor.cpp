// Noise floors: the functional test's ADC noise floor (step 1) and amplifier noise floors
// (steps 2 and 3), and the engineering "ADC noise" and "Amp Noise" buttons. No stimulus
// plays; the captured block has its mean removed, is Hann-windowed and transformed.
#include "NoiseFloor.h"

#include "AdcBurst.h"
#include "Formatting.h"
#include "Sleep.h"
#include "SpectrumAnalysis.h"
#include "main.h"
#include "ui_main.h"

#include <array>

using namespace SpectrumAnalysis;

namespace NoiseFloor {

void StepSpectrum(TSmallIntArray& data, const TDoubleArray& hann, TRealFFT& fft)
{
    // The mean comes out before the window so the constant level does not spread into the low
    // bins. The transform then runs in place on the 16-bit data.
    RemoveMeanAndWindow(data, hann);
    fft.DataType = tDataType::tInteger;
    fft.SetGainAdjustment(-67.0);
    fft.Execute(data, data);
}

double StepPeak(TSmallIntArray& spectrum, TDSProutines& dsp, bool smooth)
{
    // Only the ADC step smooths; the amplifier steps read the peak from the unsmoothed spectrum.
    if (smooth) dsp.Smooth5(spectrum, int16_t(BlockSize));
    return PeakLevel(spectrum);
}

StepResult Judge(double peak, double limit, int accepted)
{
    // The result text carries the peak to one decimal, e.g. ",  peak level = -93.4dB".
    return CapturedStep(peak < limit, ",  peak level = " + FormatFloat("0.0", peak) + "dB", accepted);
}

Amp2Fitting Amp2Decision(const StepResult& step3, double peak)
{
    // No accepted block gives Unknown. Otherwise -88.0 is the split: -90.2 is Absent, while -88.0
    // itself is Fitted.
    if (!step3.measured) return Amp2Fitting::Unknown;
    return peak < -88.0 ? Amp2Fitting::Absent : Amp2Fitting::Fitted;
}

void ButtonSpectrum(TDoubleArray& work, const TDoubleArray& hann, TRealFFT& fft)
{
    RemoveMeanAndWindow(work, hann);
    fft.SetGainAdjustment(-73.0);
    fft.DataType = tDataType::tReal;
    fft.Execute(work, work);
}

void PlotBars(TBarSeries* bars, const TDoubleArray& spectrum)
{
    // Bar b sits at b/20.4 kHz, e.g. bar 204 at 10 kHz, and is raised by 6 dB.
    for (int b = 1; b <= 204; ++b) bars->AddXY(b / 20.4, spectrum[b] / 100.0 + 6.0);
}

}  // namespace NoiseFloor

StepResult TForm1::AdcNoiseFloorStep(double& peak)
{
    // Both amplifiers are off, the relays are at 0, the DACs are idle and all four attenuators are
    // at 96. Both ADC channels are enabled with mask 3.
    USB->SetAmp1PowerOff();
    USB->SetAmp2PowerOff();
    USB->SetRelaysChan1(0);
    USB->SetRelaysChan2(0);
    PowerUpAdcDac();
    USB->SetDac1Active(false);
    USB->SetDac2Active(false);
    USB->SetAttenuator1(96);
    USB->SetAttenuator2(96);
    USB->SetAttenuator3(96);
    USB->SetAttenuator4(96);
    USB->SetAdcNormalInputs();
    USB->SetAdcMUX(0);
    USB->SetAdcDataLength(512);
    USB->SetAdcDelayCount(10);
    USB->SetAdcSweepNum(10);
    USB->cmdSetAdcChanEnables(3);
    Sleep(2000);

    // The 2048-byte blocks hold both channels. Two dropped sweeps plus 8 averaged ones make the 10
    // sweeps set above.
    CaptureParams p;
    p.blockBytes = 2048;
    p.bothChannels = true;
    p.discarded = 2;
    p.counted = 8;
    const int accepted = AveragedCapture(p);
    // Power goes low as soon as the capture ends, before the analysis.
    LowPower();

    NoiseFloor::StepSpectrum(AdcData1, HannWindow, RealFFT1);
    peak = NoiseFloor::StepPeak(AdcData1, DSProutines1, true);
    return NoiseFloor::Judge(peak, NoiseFloor::AdcLimit, accepted);
}

StepResult TForm1::AmpNoiseFloorStep(int amp, double& peak)
{
    ui->ProgressBar1->setValue(0);
    // Only the amplifier under test is powered.
    if (amp == 1) {
        USB->SetAmp1PowerOn();
        USB->SetAmp2PowerOff();
    } else {
        USB->SetAmp1PowerOff();
        USB->SetAmp2PowerOn();
    }
    Sleep(300);
    PowerUpAdcDac();
    USB->SetDac1Active(false);
    USB->SetDac2Active(false);
    USB->SetAdcDataLength(512);
    USB->SetAdcSweepNum(52);
    USB->SetAdcNormalInputs();
    if (amp != 1) USB->SetAdcMUX(1);  // amplifier 1 reads through the multiplexer's power-up setting
    USB->cmdSetAdcChanEnables(1);
    SetRelays(amp, 1);
    Sleep(1000);

    // The 1024-byte blocks hold channel 1 only. Two dropped sweeps plus 50 averaged ones make the
    // 52 sweeps set above.
    CaptureParams p;
    p.blockBytes = 1024;
    p.discarded = 2;
    p.counted = 50;
    p.progressFactor = 2.0;
    const int accepted = AveragedCapture(p);
    LowPower();

    NoiseFloor::StepSpectrum(AdcData1, HannWindow, RealFFT1);
    // The amplifier steps skip smoothing and are judged against AmpLimit, -72.0 dB.
    peak = NoiseFloor::StepPeak(AdcData1, DSProutines1, false);
    return NoiseFloor::Judge(peak, NoiseFloor::AmpLimit, accepted);
}

void TForm1::ADCnoiseBtnClick()
{
    ButtonTestFrame frame(*this, ui->Chart1, "ADC noise floor, ave=1, FFT spectrum");
    USB->SetAmp1PowerOff();
    USB->SetAmp2PowerOff();
    Sleep(300);
    PowerUpAdcDac();
    USB->SetDac1Active(false);
    USB->SetDac2Active(false);
    USB->SetAdcDataLength(640);
    USB->SetAdcSweepNum(1);
    USB->cmdSetAdcChanEnables(3);
    USB->SetAdcNormalInputs();
    SelectAdcMux(frame.Amp());
    Sleep(1500);

    // One sweep of 640 frames: the first 128 are read and dropped, the last 512 kept. A kept
    // block that is not usable means a new attempt, up to a limit.
    std::array<uint8_t, 2048> block{};
    bool good = false;
    // Stops at the first usable kept block or after AdcNoiseTries (20) attempts. A failed last
    // attempt leaves its bytes in block, but good stays false.
    for (int attempt = 1; attempt <= NoiseFloor::AdcNoiseTries && !good; ++attempt) {
        AdcBurst burst(*USB);
        burst.Skip(block.data(), 512);
        burst.Keep(block.data(), 2048, [&](const AdcBurst::Block& b) { good = b.Usable(); });
        burst.Stop();
    }
    LowPower();

    // The drawing step decodes the kept block and copies AdcData1's first BlockSize samples into a
    // double array for the buttons' analysis.
    DrawMeasured(good, [&] {
        DecodeBlock(block.data(), 2048, true);
        TDoubleArray work;
        for (int i = 1; i <= BlockSize; ++i) work[i] = AdcData1[i];
        NoiseFloor::ButtonSpectrum(work, HannWindow, RealFFT1);
        NoiseFloor::PlotBars(BarSeries1, work);
    });
    // The status line names the attempt count, e.g. "ADC noise: no good sweep in 20 tries".
    if (!good) SetStatusText("ADC noise: no good sweep in " + QString::number(NoiseFloor::AdcNoiseTries) + " tries");
}

void TForm1::AmpNoiseBtnClick()
{
    ButtonTestFrame frame(*this, ui->Chart1, "Amp noise floor, ave=50, FFT spectrum");
    const int amp = frame.Amp();
    PowerOnAmp(amp);
    Sleep(300);
    ui->ProgressBar1->setValue(0);
    PowerUpAdcDac();
    USB->SetDac1Active(false);
    USB->SetDac2Active(false);
    SelectAdcMux(amp);
    USB->SetAdcDataLength(640);
    USB->SetAdcSweepNum(1);
    USB->cmdSetAdcChanEnables(3);
    SetRelays(amp, 1);
    USB->SetAdcNormalInputs();
    Sleep(800);

    // One Go per sweep of 640 frames: the first 128 frames are read and dropped, channel 1
    // of the last 512 averaged.
    CaptureParams p;
    p.goPerRead = true;
    p.discarded = 1;
    p.discardedBytes = 512;
    p.blockBytes = 2048;
    p.twoChannelFrames = true;
    p.counted = NoiseFloor::ButtonSweeps;
    p.waitBeforeRead = true;
    p.progressFactor = 2.0;
    TDoubleArray work;
    // The average lands in work and is analysed in double precision, unlike the steps' 16-bit
    // path.
    const int accepted = AveragedCapture(p, &work);
    LowPower();

    // An empty average is no noise floor: nothing is drawn, and the line says why.
    if (!Measured(accepted)) SetStatusText("Amp noise" + NoGoodSweepNote);
    DrawMeasured(Measured(accepted), [&] {
        NoiseFloor::ButtonSpectrum(work, HannWindow, RealFFT1);
        NoiseFloor::PlotBars(BarSeries1, work);
    });
}
