// The gain measurement: a 20-cycle tone (bin 20) from the amplifier's first stimulus channel,
// captured on both ADC channels at once. Channel 1 with the stimulus attenuator at 27 gives the
// high gain, channel 2 with it at 2 the low gain. Used by the "Gain Check" button and by step 7
// of the functional test ("Amplifier gains").
#include "main.h"
#include "ui_main.h"

#include "AdcBurst.h"

#include "Formatting.h"
#include "Sleep.h"
#include "SpectrumAnalysis.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double GainAdjustment = -71.07;
constexpr int ToneCycles = 20;
constexpr int ToneElement = ToneCycles + 1;  // spectrum element of bin 20
constexpr uint8_t HiGainAttenuation = 27;
constexpr uint8_t LoGainAttenuation = 2;
constexpr int BlockBytes = 2048;
constexpr int DiscardedBlocks = 6;
// A kept block that is not usable repeats the burst; a unit that keeps
// sending such blocks fails the measurement after this many repeats instead of holding the
// bench for ever.
constexpr int MaxBurstRepeats = 20;

enum class Caller { GainCheck, FunctionalTest };

// Added to the result text when a burst's repeats ran out: the measurement then fails whatever
// the last burst's levels read.
const QString NoGoodBurstNote = QStringLiteral(" (no good burst)");

// Receive area of one measurement: two kept blocks end to end; the first also takes the six
// discarded blocks of a burst.
using ReceiveArea = std::array<uint8_t, 2 * BlockBytes>;

// Go, six blocks discarded, two kept, Stop; repeated from Go while a kept block is not usable
// (a drop-out, short, or out of step). The 1024 frames of the kept blocks land in AdcData1 and
// AdcData2. False when the repeats ran out, the last burst's samples left in place.
bool GainBurst(TForm1& f, ReceiveArea& rx)
{
    for (int repeat = 0;; ++repeat) {
        AdcBurst burst(*f.USB);
        for (int i = 0; i < DiscardedBlocks; ++i) burst.Skip(rx.data(), BlockBytes);
        bool ok1 = false, ok2 = false;
        burst.Keep(rx.data(), BlockBytes, [&](const AdcBurst::Block& b) { ok1 = b.Usable(); });
        burst.Keep(rx.data() + BlockBytes, BlockBytes, [&](const AdcBurst::Block& b) { ok2 = b.Usable(); });
        for (int i = 1; i <= 1024; ++i) {
            const uint8_t* frame = rx.data() + 4 * (i - 1);
            f.AdcData1[i] = AdcSample(frame);
            f.AdcData2[i] = AdcSample(frame + 2);
        }
        burst.Stop();
        if (ok1 && ok2) return true;
        if (repeat == MaxBurstRepeats) return false;
    }
}

struct GainOutcome {
    bool pass = false;
    bool captured = false;  // both bursts had usable blocks: the gains are a measurement
    bool loCaptured = false;  // the low-gain burst had: its spectrum is a measurement
    bool judgedData = false;  // either burst had
    double hiGain = 0.0;
    double loGain = 0.0;
    QString text;  // what follows the verdict on the result line
};

GainOutcome MeasureGains(TForm1& f, int amp, Caller caller)
{
    const bool check = caller == Caller::GainCheck;

    f.PowerOnAmp(amp);
    Sleep(500);
    f.PowerUpAdcDac();
    if (check) f.SetRelays(amp, 1);
    f.USB->cmdSetAdcChanEnables(3);
    f.USB->SetAdcNormalInputs();
    f.MakeSineWave(f.DacWave, ToneCycles);
    f.UploadDacWave(TForm1::PageA(amp), 4);
    f.USB->SetDacChanEnables(TForm1::MaskA(amp));
    f.USB->SetDataLength(2048);
    f.USB->SetDacRamPage(0, 0);
    f.USB->SetSweepNum(2);
    if (check) f.SelectAdcMux(amp);
    f.USB->SetAdcDataLength(2048);
    f.USB->SetAdcSweepNum(2);
    f.USB->SetAdcDelayCount(10);
    if (check) {
        f.SetAttenuators(amp, HiGainAttenuation, 95, 95);  // the gain check silences with 95
    } else {
        f.SetRelays(amp, 1);
        f.SetAttenuators(amp, HiGainAttenuation, TForm1::SilentAttenuation);
        f.SelectAdcMux(amp);
    }
    Sleep(200);

    ReceiveArea rx{};
    GainOutcome out;

    // High gain: channel 1 with its mean over all 1024 samples removed.
    const bool hiCaptured = GainBurst(f, rx);
    f.RealFFT1.SetGainAdjustment(GainAdjustment);
    double sum = 0.0;
    for (int i = 1; i <= 1024; ++i) sum += f.AdcData1[i];
    const double mean = sum / 1024.0;
    for (int i = 1; i <= 1024; ++i)
        f.AdcData1[i] = int16_t(std::clamp<int64_t>(Round(f.AdcData1[i] - mean), -32768, 32767));
    if (check) f.RealFFT1.DataType = tDataType::tInteger;
    f.RealFFT1.Execute(f.AdcData1, f.AdcData1);
    // The limits are judged on the levels in hundredths, as they are measured: HiGain within
    // 0.5 dB of 0 is |level| < 50, LoGain within 0.5 dB of 0.3 is |level + 20| < 50.
    const int hiLevel = f.AdcData1[ToneElement];
    out.hiGain = hiLevel / 100.0;
    // In dump mode each gain out by more than its limit leaves its spectrum, when its burst
    // had usable blocks.
    if (!check && f.DumpDue(std::abs(hiLevel) > 50, hiCaptured)) f.SaveFailDump("Gain", f.AdcData1.Data(), 512);
    if (check) SpectrumAnalysis::DrawMeasured(hiCaptured, [&] { f.PlotSpectrum(f.SignalSpec, f.AdcData1); });

    // Low gain: channel 2, its mean left in.
    f.SetAttenuatorA(amp, LoGainAttenuation);
    Sleep(200);
    const bool loCaptured = GainBurst(f, rx);
    f.RealFFT1.SetGainAdjustment(GainAdjustment);
    if (check) f.RealFFT1.DataType = tDataType::tInteger;
    f.RealFFT1.Execute(f.AdcData2, f.AdcData2);
    f.LowPower();
    const int loLevel = f.AdcData2[ToneElement];
    out.loGain = loLevel / 100.0 + 0.5;

    const bool captured = hiCaptured && loCaptured;
    out.captured = captured;
    out.loCaptured = loCaptured;
    out.judgedData = hiCaptured || loCaptured;
    out.pass = captured && std::abs(hiLevel) < 50 && std::abs(loLevel + 20) < 50;
    if (!check && f.DumpDue(std::abs(loLevel + 20) > 50, loCaptured)) f.SaveFailDump("Gain", f.AdcData2.Data(), 512);
    out.text = ",  HiGain = " + FormatFloat("0.00", out.hiGain) + "dB,  LoGain = " + FormatFloat("0.00", out.loGain) +
               "dB";
    if (!captured) out.text += NoGoodBurstNote;
    return out;
}

}  // namespace

StepResult TForm1::GainStep(int amp, double& hiGain, double& loGain)
{
    const GainOutcome g = MeasureGains(*this, amp, Caller::FunctionalTest);
    hiGain = g.hiGain;
    loGain = g.loGain;
    return {g.pass, g.text, g.captured, g.judgedData};
}

void TForm1::GainCheckBtnClick()
{
    if (TestRunning()) return;  // a click that waited while another test let messages through
    ButtonTestFrame frame(*this, ui->FFTchart, "Gain test", false);  // clears only Series1 and SignalSpec
    const int amp = frame.Amp();
    const GainOutcome g = MeasureGains(*this, amp, Caller::GainCheck);
    // The low-gain trace sits 0.5 to the right and 0.5 dB up, off the high-gain abscissae.
    SpectrumAnalysis::DrawMeasured(g.loCaptured, [&] {
        for (int b = 1; b <= 204; ++b) Series1->AddXY(b / 20.4 + 0.5, AdcData2[b + 1] / 100.0 + 0.5);
    });
    const QString line = QString(g.pass ? "Pass" : "Fail") + g.text;
    SetStatusText(line);
    AppendCheckLog("Gain Check", amp, line);
}
