#pragma once
// TRealTimeADCForm: the "Real time ADC data display", a live trace of the selected
// amplifier's ADC input, one 512-sample sweep at a time, optionally with both stimulus tones
// playing and the amplifier powered on its loopback. Collects on a StudyWorker; opened
// modally from the main window's "ADC monitor" button.
#include "ArrayTypes.h"
#include "StudyForm.h"

namespace Ui { class TRealTimeADCForm; }
class TCDKSlideBar;
class TForm1;
class TLineSeries;

class TRealTimeADCForm : public TStudyForm {
    Q_OBJECT
public:
    explicit TRealTimeADCForm(TForm1& owner);
    ~TRealTimeADCForm() override;

    Ui::TRealTimeADCForm* ui;
    TLineSeries* RespSeries1;
    TCDKSlideBar *ZUDSlideBar1, *ZUDSlideBar2, *ZUDSlideBar3, *ZUDSlideBar4;

    // Written by the worker; read on the user-interface thread inside PlotData or while not
    // Running.
    TArray<int16_t, 1, 512> AdcData;
    int32_t Sweeps = 0;
    double DCMean = 0;
    // The tones as played since the latest Start with "Enable DACs" checked.
    int32_t F1 = 0, F2 = 0;

    void RunBtnClick() { StartStop(); }
    void PlotData();
    void DCoffsetClick();
    void BitBtn3Click();  // doubles the vertical range
    void BitBtn4Click();  // halves it

    // Opens the monitor modally on owner's unit (the main window's "ADC monitor" button).
    static void Show(TForm1& owner);

private:
    void Start() override;
    void Controls(StudyControls state) override;
    void SetUp(bool dacs, bool amps, bool loopback);
    void Rounds(bool dacs);
    // Tone of slider's frequency rounded to its bin, written back into the slider; returns it.
    int32_t LoadTone(TCDKSlideBar* slider, uint8_t page);

    TForm1& form;
};

// The one open monitor.
extern TRealTimeADCForm* RealTimeADCForm;
