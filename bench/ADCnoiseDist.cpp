// The ADC noise distribution ("ADC noise distribution" button): many short two-channel sweeps,
// each reduced to the level of its channel-1 noise in dB re 1 bit rms, counted in histograms of
// 1 dB classes for the ADC alone (500 sweeps, both amplifiers off), amplifier 1 (50 sweeps)
// and, when the engineer agrees, the probe microphone (50 sweeps). The histograms and a summary
// line are shown in the "ADC Noise Distribution" window.
#include "ADCnoiseDist.h"

#include "ADCnoiseDistUnit.h"
#include "AdcBurst.h"
#include "Chart.h"
#include "Dialogs.h"
#include "Formatting.h"
#include "Levels.h"
#include "Modal.h"
#include "Sleep.h"
#include "main.h"
#include "ui_main.h"

#include <QApplication>
#include <QLabel>
#include <algorithm>
#include <array>
#include <cmath>

namespace AdcNoiseDist {

int LevelClass(double stdDev)
{
    const int64_t level = std::clamp<int64_t>(Round(AmpTodB(stdDev)), -10, 69);
    return int(level) + 11;
}

QString Summary(const Histogram& adc, bool stuck)
{
    int64_t low = 0, high = 0;
    bool inHigh = false;
    for (int c = 1; c <= Classes; ++c) {
        (inHigh ? high : low) += adc[c];
        if (!inHigh && low > 0 && c > 3 && adc[c] == 0 && adc[c - 1] == 0 && adc[c - 2] == 0) inHigh = true;
    }
    QString text = "LowPkN=" + QString::number(low) + ", HiPkN=" + QString::number(high);
    if (high > 0) text += ", ratio=" + FormatFloat("0.0", double(low + high) / double(high));
    if (stuck) text += ", stuck";
    return text;
}

}  // namespace AdcNoiseDist

namespace {

using AdcNoiseDist::Histogram;

constexpr int AdcSweeps = 500;
constexpr int AmpSweeps = 50;
// A sweep that keeps dropping out ends the measurement after this many tries.
constexpr int MaxTries = 20;

// One phase's histogram and what the summary needs of it.
struct Phase {
    QString name;
    Histogram histogram;
    int sweeps = 0;      // sweeps counted
    int constant = 0;    // of them, sweeps whose samples were all equal
};

}  // namespace

void TForm1::AdcNoiseDistBtnClick()
{
    if (TestRunning()) return;  // a click that waited while another test let messages through
    const TestGuard guard(*this);  // the test runs from its first question on
    DisableButtons();
    const bool cycling = dialogs().MessageDlg("Do you want the ADC to power cycled after each sweep?",
                                              MsgType::Confirmation, mbYes | mbNo) == mrYes;
    ButtonTestFrame frame(*this, ui->Chart1, QString());

    // The ADC set-up for one 640-frame two-channel sweep; the DACs are not touched. The
    // amplifier chosen sets only the multiplexer.
    const auto InitAdcForNoise = [this, amp = frame.Amp()] {
        USB->Use25KHz();
        USB->SetAdcActive(true);
        USB->SetAdcHPF(true);
        Sleep(700);
        if (HPF) USB->SetAdcHPF(false);
        USB->SetAdcMUX(0);
        USB->SetAdcDelayCount(20);
        USB->SetAdcDataLength(640);
        USB->SetAdcSweepNum(1);
        USB->cmdSetAdcChanEnables(3);
        USB->SetAdcNormalInputs();
        SelectAdcMux(amp);
        Sleep(100);
    };

    std::array<Phase, 3> phases;
    phases[0].name = "ADC noise";
    phases[1].name = "Amp Noise";
    phases[2].name = "Probe noise";
    QString failure;  // set when a sweep found no good block: the rest of the measurement is skipped

    // One sweep, tried again while its block is not usable, up to MaxTries; its
    // level goes into the phase's histogram. False when every try failed.
    std::array<uint8_t, 2048> block{};
    const auto Sweep = [&](Phase& phase, int i, double progressFactor) {
        for (int attempt = 1; attempt <= MaxTries; ++attempt) {
            ui->ProgressBar1->setValue(RangeChecked<int>(Round(i * progressFactor)));
            ProcessMessages();
            AdcBurst burst(*USB);
            burst.Skip(block.data(), 512);  // the first 128 frames
            bool usable = false;
            burst.Keep(block.data(), 2048, [&](const AdcBurst::Block& b) { usable = b.Usable(); });
            burst.Stop();
            if (!usable) continue;
            DecodeBlock(block.data(), 2048, true);
            Statistics1.Clear();
            for (int k = 1; k <= 512; ++k) Statistics1.AddXY(k, AdcData1[k]);
            const double sd = Statistics1.YStDev();
            const int c = AdcNoiseDist::LevelClass(sd);
            phase.histogram[c] = OverflowChecked<int32_t>(int64_t(phase.histogram[c]) + 1);
            ++phase.sweeps;
            if (sd == 0) ++phase.constant;
            return true;
        }
        failure = "ADC noise distribution stopped: " + phase.name + ", sweep " + QString::number(i) +
                  ": no good sweep in " + QString::number(MaxTries) + " tries";
        return false;
    };
    const auto AmplifierPhase = [&](Phase& phase, uint8_t relays) {
        USB->SetAmp1PowerOn();
        USB->SetAmp2PowerOff();
        Sleep(300);
        InitAdcForNoise();
        USB->SetDac1Active(false);
        USB->SetRelaysChan1(relays);
        Sleep(300);
        for (int i = 1; i <= AmpSweeps; ++i)
            if (!Sweep(phase, i, 2.0)) break;
        LowPower();
    };

    // The ADC alone, both amplifiers off; with cycling the ADC is set up before and put into
    // low-power mode after every sweep.
    USB->SetAmp1PowerOff();
    USB->SetAmp2PowerOff();
    Sleep(300);
    if (!cycling) InitAdcForNoise();
    for (int i = 1; i <= AdcSweeps; ++i) {
        if (cycling) InitAdcForNoise();
        const bool ok = Sweep(phases[0], i, 0.2);
        if (cycling) LowPower();
        if (!ok) break;
    }
    if (!cycling) LowPower();

    if (failure.isEmpty()) AmplifierPhase(phases[1], 1);
    if (failure.isEmpty() &&
        dialogs().MessageDlg("Also do probe mic noise test? Yes to continue (make sure probe connected and mic port "
                             "blocked)",
                             MsgType::Confirmation, mbYes | mbNo) == mrYes)
        AmplifierPhase(phases[2], 8);
    if (!failure.isEmpty()) dialogs().ShowMessage(failure);

    TADCnoiseDistForm form(this);
    ADCnoiseDistForm = &form;
    TBarSeries* const series[] = {form.Series1, form.Series2, form.Series3};
    for (int p = 0; p < 3; ++p)
        for (int c = 1; c <= AdcNoiseDist::Classes; ++c) series[p]->AddXY(c - 10, phases[size_t(p)].histogram[c]);
    const Phase& adc = phases[0];
    form.Label1->setText(AdcNoiseDist::Summary(adc.histogram, adc.sweeps > 0 && adc.constant == adc.sweeps));
    // The hour-glass is the frame's; the window is used with the normal cursor.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    ShowModal(form);
    QApplication::restoreOverrideCursor();
    ADCnoiseDistForm = nullptr;
}
