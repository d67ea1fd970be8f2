// The attenuator measurement: step 6 of the functional test and the "Attenuator test" button.
// A 20-cycle tone plays from stimulus channel A while its attenuator steps through 0 to 89;
// at each setting the averaged channel-1 sweeps give the level of bin 20, and a straight line
// fitted to level against setting gives the attenuator's slope and correlation.
#include "Attenuator.h"

#include "Formatting.h"
#include "Sleep.h"
#include "SpectrumAnalysis.h"
#include "main.h"
#include "ui_main.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace Attenuator {

int ToneAmplitude(int s) { return s < 10 ? 328 : s < 30 ? 3277 : 32767; }

double GainAdjustment(int s) { return s < 10 ? -64.0 : s < 30 ? -84.0 : -104.0; }

int CountedReads(int s) { return s < 70 ? 10 : 40; }

void AddStep(TStatistics& stats, int s, int16_t level) { stats.AddXY(-s, level / 100.0); }

bool Passes(double slope, double correlation)
{
    return std::abs(slope - 1.0025) < 0.0045 && correlation > 0.998;
}

QString ResultText(double slope, double correlation)
{
    return ",  Slope = " + FormatFloat("0.000", slope) + ",  Correlation = " + FormatFloat("0.000", correlation);
}

}  // namespace Attenuator

namespace {

using namespace Attenuator;

constexpr uint8_t Silent = 96;
constexpr int WaveSamples = 512;
constexpr int BlockBytes = 1024;  // 512 channel-1 samples
constexpr int64_t RawPreSize = 1536000;

enum class Caller { Button, FunctionalTest };

// DacWave[1..512] := the 20-cycle tone of the given peak, uploaded to channel A of amp.
void LoadTestSine(TForm1& f, int amp, int amplitude)
{
    for (int i = 1; i <= WaveSamples; ++i) {
        const double arg = (2.0 * ToneBin) * std::numbers::pi * (double(i) / WaveSamples);
        f.DacWave[i] = RangeChecked<int16_t>(Round(amplitude * std::sin(arg)));
    }
    f.UploadDacWave(TForm1::PageA(amp));
}

// The fewest and the most blocks that a step's capture accepted.
struct Accepted {
    int fewest = std::numeric_limits<int>::max();
    int most = 0;
};

// The 90 steps, after the caller's set-up has loaded the first tone and cleared the
// statistics. The button plots each step (a step with no usable block leaves the spectrum
// empty and its level out of the curve); the functional test keeps the levels and sweeps.
Accepted Sweep(TForm1& f, int amp, Caller caller)
{
    const bool button = caller == Caller::Button;
    Accepted accepted;
    for (int s = 1; s <= Steps; ++s) {
        if (s == 10 || s == 30) LoadTestSine(f, amp, ToneAmplitude(s));
        f.SetAttenuatorA(amp, uint8_t(s - 1));
        if (button) {
            f.USB->SetDacChanEnables(TForm1::MaskA(amp));
            f.USB->SetDataLength(WaveSamples);
            f.USB->SetSweepNum(SweepCount(1));
            f.USB->SetAdcSweepNum(SweepCount(1));
            f.USB->SetAdcDataLength(WaveSamples);
        }
        if (s >= 70) {
            f.USB->SetSweepNum(SweepCount(s));
            f.USB->SetAdcSweepNum(SweepCount(s));
        }

        CaptureParams p;
        p.blockBytes = BlockBytes;
        p.discarded = 2;
        p.counted = CountedReads(s);
        p.waitBeforeRead = button;
        p.toRawStream = !button;
        const int blocks = f.AveragedCapture(p);
        accepted.fewest = std::min(accepted.fewest, blocks);
        accepted.most = std::max(accepted.most, blocks);
        f.ui->ProgressBar1->setValue(int(Round(s * 10 / 9.0)));

        f.RealFFT1.SetGainAdjustment(GainAdjustment(s));
        f.RealFFT1.DataType = tDataType::tInteger;
        f.RealFFT1.Execute(f.AdcData1, f.AdcData1);
        const int16_t level = f.AdcData1[ToneBin + 1];

        if (button) {
            // The step's spectrum across the dB axis, and the level against the setting.
            f.SignalSpec->Clear();
            SpectrumAnalysis::DrawMeasured(SpectrumAnalysis::Measured(blocks), [&] {
                for (int b = 1; b <= 204; ++b) f.SignalSpec->AddXY(b / 2.04 - 120, f.AdcData1[b + 1] / 100.0 + 6);
                f.Series2->AddXY(1 - s, level / 100.0 + 6);
            });
            f.ProcessMessages();
            f.ui->FFTchart->SetTitle("Attenuator performance, ave=" + QString::number(p.counted));
        } else {
            f.AttenLevels[s] = level;
        }
        AddStep(f.Statistics1, s, level);
    }
    return accepted;
}

}  // namespace

StepResult TForm1::AttenuatorStep(int amp, double& slope, double& correl)
{
    ui->ProgressBar1->setValue(0);
    PowerOnAmp(amp);
    Sleep(300);
    PowerUpAdcDac();
    USB->cmdSetAdcChanEnables(1);
    USB->SetAdcNormalInputs();
    USB->SetDataLength(WaveSamples);
    USB->SetSweepNum(SweepCount(1));
    USB->SetAdcSweepNum(SweepCount(1));
    USB->SetAdcDataLength(WaveSamples);
    SetRelays(amp, 1);
    SetAttenuators(amp, std::nullopt, Silent);  // all but the one the steps sweep
    SelectAdcMux(amp);
    USB->SetDacChanEnables(MaskA(amp));
    Sleep(500);
    USB->SetAdcDelayCount(10);
    LoadTestSine(*this, amp, ToneAmplitude(1));
    Statistics1.Clear();
    RawCaptureBegin(RawPreSize);

    const Accepted accepted = Sweep(*this, amp, Caller::FunctionalTest);

    slope = Statistics1.Slope();
    correl = Statistics1.Regression();
    const StepResult r =
        SpectrumAnalysis::CapturedStep(Passes(slope, correl), ResultText(slope, correl), accepted.fewest, accepted.most);
    LowPower();
    return r;
}

void TForm1::AttenuatorBtnClick()
{
    // The chart shows level against level, from its first repaint on.
    ButtonTestFrame frame(*this, ui->FFTchart, QString(), true, FrameAxis{-120, 0, QStringLiteral("dB")});
    const int amp = frame.Amp();

    PowerOnAmp(amp);
    Sleep(300);
    PowerUpAdcDac();
    SetRelays(amp, 1);
    USB->cmdSetAdcChanEnables(1);
    USB->SetAdcNormalInputs();
    USB->SetAttenuator1(Silent);
    USB->SetAttenuator2(Silent);
    USB->SetAttenuator3(Silent);
    USB->SetAttenuator4(Silent);
    Sleep(200);
    SelectAdcMux(amp);
    USB->SetAdcDelayCount(10);
    LoadTestSine(*this, amp, ToneAmplitude(1));
    ui->ProgressBar1->setValue(0);
    Statistics1.Clear();

    const Accepted accepted = Sweep(*this, amp, Caller::Button);
    LowPower();

    const double slope = Statistics1.Slope();
    const double correl = Statistics1.Regression();
    const StepResult r =
        SpectrumAnalysis::CapturedStep(Passes(slope, correl), ResultText(slope, correl), accepted.fewest, accepted.most);
    const QString line = QString(r.pass ? "Pass" : "Fail") + r.text;
    SetStatusText(line);
    AppendCheckLog("Attenuator test", amp, line);
}
