// The frequency response measurement: step 8 of the functional test and the "Frequency test"
// button. A linear chirp from 200 Hz to 9000 Hz plays through the amplifier; the averaged
// channel-1 sweeps are transformed, the chirp's own spectrum is taken out, and the corner
// finder reads the -3 dB points. The verdict rests on the upper corner.
#include "FrequencyResponse.h"
#include "Bins.h"

#include "Formatting.h"
#include "Sleep.h"
#include "SpectrumAnalysis.h"
#include "main.h"
#include "ui_main.h"

#include <array>

namespace FrequencyResponse {

// Starting at -100.00 dB, any bin quieter than that never becomes the peak, so a stimulus whose
// bins all lie below it returns -10000.
int StimulusPeak(const TSmallIntArray& stimulus)
{
    double peak = -100.0;
    for (int b = 1; b <= ResponseBins; ++b)
        if (stimulus[b + 1] / 100.0 > peak) peak = stimulus[b + 1] / 100.0;
    return int(Round(peak * 100));
}

void MakeResponse(TSmallIntArray& measured, const TSmallIntArray& stimulus)
{
    const int peak = StimulusPeak(stimulus);
    for (int b = 1; b <= ResponseBins; ++b)
        measured[b + 1] = RangeChecked<int16_t>(int32_t(measured[b + 1]) - stimulus[b + 1] + peak);
}

void FindCutoffs(const TSmallIntArray& response, int& low, int& high)
{
    constexpr int Drop = 300;  // 3 dB
    const auto L = [&response](int bin) { return int32_t(response[bin + 1]); };

    // The reference is the rounded mean of the ten bins 15 to 24, and the threshold lies 3 dB
    // under it; the corner finder takes no absolute level.
    int32_t sum = 0;
    for (int b = 15; b <= 24; ++b) sum += L(b);
    const int32_t reference = int32_t(Round(sum / 10.0));
    const int32_t threshold = reference - Drop;

    // Where the straight line from bin `from` to bin from+1 crosses the threshold.
    const auto crossing = [&](int from, int32_t d0, int32_t d1, int none) {
        if (d0 == d1) return none;
        return RangeChecked<int>(Round(HzPerBin * from + HzPerBin * (Drop + d0) / (d0 - d1)));
    };

    int li = 0;
    // The loop walks down from bin 20 to the first bin at or under the threshold. The crossing
    // then lies between that bin and the one above it, which is still over the threshold.
    for (int i = 20; i >= 1; --i)
        if (L(i) <= threshold) {
            li = i;
            break;
        }
    low = li > 0 ? crossing(li, L(li) - reference, L(li + 1) - reference, 0) : 0;

    int hi = 0;
    // The loop walks up from bin 20, so a dip beyond a higher corner is never reached. The
    // interpolation runs from the bin before the first low one.
    for (int i = 20; i <= ResponseBins; ++i)
        if (L(i) <= threshold) {
            hi = i;
            break;
        }
    high = hi > 0 ? crossing(hi - 1, L(hi - 1) - reference, L(hi) - reference, NoUpperCorner) : NoUpperCorner;
}

}  // namespace FrequencyResponse

namespace {

using namespace FrequencyResponse;

constexpr uint8_t Silent = 96;
constexpr uint8_t DrivenAttenuator = 32;
constexpr int WaveSamples = 512;
constexpr int Sweeps = 52;  // 2 discarded + 50 counted

// The chirp in DacWave into both channels of amp: low bytes of A, low bytes of B, high bytes
// of A, high bytes of B, each page as two 256-byte writes.
void UploadToBothChannels(TForm1& f, int amp)
{
    std::array<uint8_t, WaveSamples> low{}, high{};
    for (int n = 1; n <= WaveSamples; ++n) {
        // The cast to uint16_t keeps the two's-complement bits of negative samples, so each high
        // byte carries the sign.
        const uint16_t bits = uint16_t(f.DacWave[n]);
        low[size_t(n - 1)] = uint8_t(bits & 0xFF);
        high[size_t(n - 1)] = uint8_t(bits >> 8);
    }
    const auto send = [&f](uint8_t page, const std::array<uint8_t, WaveSamples>& bytes) {
        f.USB->SetDacRamPage(page, 0);
        f.USB->WriteDacRam(bytes.data(), 256);
        f.USB->WriteDacRam(bytes.data() + 256, 256);
    };
    send(TForm1::PageA(amp), low);
    send(TForm1::PageB(amp), low);
    send(uint8_t(TForm1::PageA(amp) + 1), high);
    send(uint8_t(TForm1::PageB(amp) + 1), high);
}

// Returns the blocks accepted.
int Capture(TForm1& f, bool waitBeforeRead)
{
    CaptureParams p;
    p.blockBytes = 1024;
    p.discarded = 2;
    p.counted = 50;
    p.waitBeforeRead = waitBeforeRead;
    p.progressFactor = 2.0;
    return f.AveragedCapture(p);
}

// The transform runs in place, so the time samples are gone afterwards. Transforming DacWave
// leaves the chirp's spectrum where the wave was.
void Transform(TForm1& f, TSmallIntArray& data)
{
    f.RealFFT1.SetGainAdjustment(-73.0);
    f.RealFFT1.DataType = tDataType::tInteger;
    f.RealFFT1.Execute(data, data);
}

QString StimLine(const StepResult& r, int stim) { return QString(r.pass ? "Pass" : "Fail") + ", Stim" + QString::number(stim) + r.text; }

// The button verdict uses ButtonTolerance (400 Hz), while FrequencyStep uses the wider
// StepTolerance (450 Hz).
StepResult StimResult(int low, int high, int accepted)
{
    return SpectrumAnalysis::CapturedStep(Passes(high, ButtonTolerance),
                                          " Low=" + QString::number(low) + "Hz, High=" + QString::number(high) + "Hz",
                                          accepted);
}

}  // namespace

void TForm1::FindCutoffs(const TSmallIntArray& response, int& lowCut, int& highCut)
{
    FrequencyResponse::FindCutoffs(response, lowCut, highCut);
}

StepResult TForm1::FrequencyStep(int amp, int& lowCut, int& highCut)
{
    ui->ProgressBar1->setValue(0);
    PowerOnAmp(amp);
    Sleep(300);
    PowerUpAdcDac();
    USB->cmdSetAdcChanEnables(1);
    USB->SetAdcNormalInputs();
    SetRelays(amp, 1);
    SetAttenuators(amp, DrivenAttenuator, Silent, Silent, AttenuatorOrder::ChannelAFirst);
    SelectAdcMux(amp);
    // Both channels are enabled here, but only page A receives the chirp.
    USB->SetDacChanEnables(MaskBoth(amp));
    USB->SetAdcDataLength(WaveSamples);
    USB->SetAdcSweepNum(Sweeps);
    USB->SetAdcDelayCount(10);
    Sleep(200);
    MakeSweepWave(DacWave, StartHz, EndHz);
    UploadDacWave(PageA(amp));
    USB->SetDataLength(WaveSamples);
    USB->SetSweepNum(Sweeps);

    const int accepted = Capture(*this, false);
    // The amplifier is powered down as soon as the sweeps are in, since everything after this
    // works on the averaged data alone.
    LowPower();

    Transform(*this, AdcData1);
    // The stimulus is transformed only after its upload. From here DacWave holds a spectrum, not a
    // wave.
    Transform(*this, DacWave);
    MakeResponse(AdcData1, DacWave);
    FindCutoffs(AdcData1, lowCut, highCut);

    return SpectrumAnalysis::CapturedStep(
        Passes(highCut, StepTolerance),
        ",  3dB pts. Low = " + QString::number(lowCut) + "Hz,  High = " + QString::number(highCut) + "Hz", accepted);
}

void TForm1::FrequencyBtnClick()
{
    ButtonTestFrame frame(*this, ui->FFTchart, "Frequency Response");
    const int amp = frame.Amp();
    ui->ProgressBar1->setValue(0);

    PowerOnAmp(amp);
    Sleep(300);
    PowerUpAdcDac();
    SetRelays(amp, 1);
    USB->cmdSetAdcChanEnables(1);
    USB->SetAdcNormalInputs();
    Sleep(200);
    SelectAdcMux(amp);
    USB->SetAdcDataLength(WaveSamples);
    USB->SetAdcSweepNum(Sweeps);
    USB->SetAdcDelayCount(10);
    USB->SetDataLength(WaveSamples);
    USB->SetSweepNum(Sweeps);
    USB->SetDacChanEnables(MaskA(amp));
    SetAttenuators(amp, DrivenAttenuator, Silent, Silent, AttenuatorOrder::ChannelAFirst);
    MakeSweepWave(DacWave, StartHz, EndHz);
    UploadToBothChannels(*this, amp);

    // Stimulus channel A.
    const int accepted1 = Capture(*this, true);
    Transform(*this, AdcData1);
    Transform(*this, DacWave);  // the stimulus spectrum serves both passes
    MakeResponse(AdcData1, DacWave);
    SpectrumAnalysis::DrawMeasured(SpectrumAnalysis::Measured(accepted1), [&] { PlotSpectrum(SignalSpec, AdcData1); });
    int low1 = 0, high1 = 0;
    FindCutoffs(AdcData1, low1, high1);
    const StepResult stim1 = StimResult(low1, high1, accepted1);

    // Stimulus channel B.
    USB->SetDacChanEnables(MaskB(amp));
    // The drive moves to channel B and relay setting 2. The 50 ms wait lets the switch settle
    // before the second capture, which skips the pre-read wait.
    SetAttenuators(amp, Silent, DrivenAttenuator, Silent);
    SetRelays(amp, 2);
    Sleep(50);
    const int accepted2 = Capture(*this, false);
    LowPower();
    Transform(*this, AdcData1);
    // DacWave still holds the stimulus spectrum from pass A, since the same chirp played on B.
    MakeResponse(AdcData1, DacWave);
    SpectrumAnalysis::DrawMeasured(SpectrumAnalysis::Measured(accepted2), [&] { PlotSpectrum(Series1, AdcData1); });
    int low2 = 0, high2 = 0;
    FindCutoffs(AdcData1, low2, high2);
    const StepResult stim2 = StimResult(low2, high2, accepted2);

    // The status line reads "Pass, Stim1 Low=…Hz, High=…Hz;   Fail, Stim2 …", with each channel
    // judged on its own upper corner.
    const QString line = StimLine(stim1, 1) + ";   " + StimLine(stim2, 2);
    SetStatusText(line);
    AppendCheckLog("Frequency test", amp, line);
}
