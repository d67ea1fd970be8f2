// The stimulus output check ("Stimulus Output" button): a steady tone from each of the four
// stimulus channels for about 16 seconds, to be looked at with outside instruments. It
// captures nothing and judges nothing; the log records that it ran.
#include "main.h"
#include "ui_main.h"

#include "Dialogs.h"
#include "Formatting.h"
#include "Sleep.h"

namespace {

// Tones in cycles per 512 samples and the page pair each is played from, amplifier 1's
// channels A and B then amplifier 2's, whatever amplifier is chosen.
struct Tone {
    int cycles;
    uint8_t page;
};
constexpr Tone Tones[] = {{20, 0}, {22, 2}, {24, 4}, {26, 6}};
constexpr int Seconds = 16;

}  // namespace

void TForm1::StimulusOutputBtnClick()
{
    if (TestRunning()) return;  // a click that waited while another test let messages through
    const TestGuard guard(*this);  // the test runs from its question on
    dialogs().ShowMessage("A 0.2v pk/pk signal will be output from each stimulus output.");
    {
        ButtonTestFrame frame(*this, nullptr, QString());  // the chart's axes stay as they are
        const int amp = frame.Amp();
        for (int s = 0; s < ui->FFTchart->SeriesCount(); ++s) ui->FFTchart->Series(s)->Clear();
        SetStatusText("Stimulus outputs");
        ProcessMessages();

        PowerOnAmp(amp);
        Sleep(300);
        USB->Use25KHz();
        USB->SetDac1Active(true);
        USB->SetDac2Active(true);
        SetRelays(amp, 24);
        SetAttenuatorA(amp, 12);
        SetAttenuatorB(amp, 12);
        Sleep(200);
        for (const Tone& t : Tones) {
            MakeSineWave(DacWave, t.cycles);
            UploadDacWave(t.page, 4);  // the 512-sample wave four times: 2048 samples
        }
        USB->SetDacChanEnables(15);
        USB->SetDataLength(2048);
        USB->SetDacRamPage(0, 0);
        USB->SetSweepNum(200);
        USB->Go();

        // 200 sweeps of 2048 samples last 16.4 s; the check stops them after 16. No messages are
        // processed meanwhile and there is no way out early.
        ui->ProgressBar1->setValue(0);
        for (int i = 1; i <= Seconds; ++i) {
            Sleep(1000);
            ui->ProgressBar1->setValue(RangeChecked<int>(Round(i * 6.25)));
        }
        USB->Stop();
        LowPower();

        AppendCheckLog("Stimulus output");
    }  // the frame ends here, before the status is cleared
    SetStatusText(QString());
}
