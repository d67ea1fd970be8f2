// The glitch test ("Glitch test" button): a steady 20-cycle tone on amplifier 1, whose period
// divides the sweep, so successive sweeps are nearly the same. Ten loops of 100 sweeps; a sweep
// whose root-mean-square difference from the one before is above 150 marks a glitch (a lost,
// repeated or corrupted run of samples). Its only output is the count line in the status bar.
#include "main.h"
#include "ui_main.h"

#include "AdcBurst.h"

#include "Formatting.h"
#include "Sleep.h"
#include "SpectrumAnalysis.h"

#include <array>
#include <cmath>

namespace {

constexpr int Loops = 10;
constexpr int BlocksPerLoop = 100;
constexpr int BlockBytes = 1024;
constexpr int Samples = 512;
constexpr double GlitchLimit = 150.0;
// Blocks in a row that could not be judged before the test gives up on the unit.
constexpr int MaxMissingBlocks = 3;

}  // namespace

void TForm1::GlitchBtnClick()
{
    if (TestRunning()) return;  // a click that waited while another test let messages through
    ButtonTestFrame frame(*this, ui->Chart1, QString());

    // Always amplifier 1, whatever amplifier is chosen.
    USB->SetAmp1PowerOn();
    Sleep(300);
    PowerUpAdcDac();
    USB->SetRelaysChan1(1);
    SetAttenuators(1, 27, SilentAttenuation);
    USB->SetAdcMUX(0);
    USB->cmdSetAdcChanEnables(1);
    USB->SetAdcNormalInputs();
    Sleep(200);
    USB->SetAdcDataLength(512);
    USB->SetAdcSweepNum(102);
    USB->SetAdcDelayCount(18);
    MakeSineWave(DacWave, 20);
    UploadDacWave(PageA(1));
    USB->SetDacChanEnables(3);
    USB->SetDataLength(512);
    USB->SetSweepNum(102);

    int32_t good = 0, glitches = 0;
    int missing = 0;  // blocks in a row not read in full
    std::array<uint8_t, BlockBytes> block{};
    std::array<int16_t, Samples> previous{};
    // The reads of a loop follow each other with no pause and no message processing, so the
    // host keeps pace with the 102 sweeps of one Go.
    for (int loop = 1; loop <= Loops && missing < MaxMissingBlocks; ++loop) {
        ui->ProgressBar1->setValue(0);
        AdcBurst burst(*USB);
        burst.Skip(block.data(), BlockBytes);
        burst.Skip(block.data(), BlockBytes);
        previous.fill(0);
        bool first = true;  // no whole block of this loop yet: the next one is good whatever it holds
        // Every block is judged, drop-out or not; only a block that did not arrive in full, or
        // out of step, cannot be judged, and counts as a glitch.
        const auto judge = [&](const AdcBurst::Block& b) {
            if (missing == MaxMissingBlocks) return;
            if (b.Whole()) {
                missing = 0;
                DecodeBlock(b.data, BlockBytes, false);
                int64_t sum = 0;  // a difference can reach 65535, its square 2^32
                for (int i = 1; i <= Samples; ++i) {
                    const int64_t d = int64_t(AdcData1[i]) - previous[size_t(i - 1)];
                    sum += d * d;
                    previous[size_t(i - 1)] = AdcData1[i];
                }
                const double difference = std::sqrt(double(sum) / Samples);
                if (!first && difference > GlitchLimit) ++glitches;
                else ++good;
                first = false;
            } else {
                ++missing;
                ++glitches;
            }
        };
        for (int n = 1; n <= BlocksPerLoop; ++n) {
            burst.Keep(block.data(), BlockBytes, judge);
            ui->ProgressBar1->setValue(RangeChecked<int>(Round(n / 10.0 + (loop - 1) * 10)));
            SetStatusText("Good loops = " + QString::number(good) + "  Glitches = " + QString::number(glitches));
            if (missing == MaxMissingBlocks) break;
        }
        burst.Stop();
    }
    LowPower();
    if (missing == MaxMissingBlocks) SetStatusText("Glitch test stopped: no data from the unit");
}
