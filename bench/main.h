#pragma once
// TForm1: the test bench's main window. Its behaviour is split by concern:
//   main.cpp               start-up, shutdown, button state
//   MainControls.cpp       page lock, amplifier choice, printing
//   TestHelpers.cpp        waveform builders, converter set-up, upload, averaged capture, frame
//   FunctionalTest.cpp     the functional test's frame and loop
//   FailDumps.cpp          fail dumps and raw captures
//   IDchipRecords.cpp      identity-chip record handlers
//   ViewDumpsUnit.cpp      the "View error dumps" button (the dump and raw viewers' windows)
//   one file per measurement (NoiseFloor, HarmonicDistortion, InterModulation, Attenuator,
//   Gain, FrequencyResponse) holding its functional-test step and its button test
//   one file per other button test (StimulusOutput, Crosstalk, Glitch, ADCnoiseDist)
#include "ArrayTypes.h"
#include "Levels.h"
#include "Chart.h"
#include "DSPprocs.h"
#include "PcbRecord.h"
#include "fft.h"
#include "stats.h"
#include "usb_base.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

namespace Ui { class TForm1; }
class QPrinter;
class TestGuard;
class TFormResizer;
class TIniFile;
class TRadioDialog;

// The program's folder with one trailing '/'; every file of the bench lives below it.
extern QString AppDir;
// The files and the dump folder beside the program, by name.
extern const QString SettingsFileName;  // "USBKestrumTest.ini"
extern const QString LogFileName;       // "USBKestrumTest.Log"
extern const QString ResultsFileName;   // "USBKestrumTest.csv"
extern const QString DumpFolderName;    // "FailDump"
// Its sub-folders, in the order the bench looks at them: "AmpNoise", "IMD", "THD", "Gain",
// "Attenuator", "Frequency".
extern const QStringList DumpSubFolders;
// The dumps of one sub-folder, by name: regular files named "*.dump" (hidden ones too, links
// followed); a FIFO or device named like a dump is no dump.
QFileInfoList DumpFiles(const QString& subFolder);
// The IMD study's number of averages at which it stops by itself (loaded and saved here).
extern int32_t IMDAutoStopNum;

// Parameters of one averaged capture (see TForm1::AveragedCapture).
struct CaptureParams {
    int blockBytes = 1024;        // bytes per kept block
    bool bothChannels = false;    // 2048-byte blocks of two-channel frames: decode AdcData2 too
    int discarded = 2;            // leading blocks read and ignored
    int counted = 0;              // N counted reads
    bool waitBeforeRead = false;  // 1 ms before each counted read
    double progressFactor = 0.0;  // ProgressBar1 := Round(i * factor); 0: the bar is left alone
    bool toRawStream = false;     // append each accepted block's channel 1 to RawStream
    // Passes of Go, discarded and counted reads, Stop into one sum and count; the read number
    // i counts on over the passes (ProgressBar1 := Round(i * factor)).
    int passes = 1;
    // One Go/Stop per counted read: Go, the 1 ms wait (when asked), the discarded reads, the
    // counted block, Stop (the "Amp Noise" sweeps).
    bool goPerRead = false;
    int discardedBytes = 0;        // bytes per discarded read; 0: blockBytes
    bool twoChannelFrames = false; // blocks of two-channel frames of which only channel 1 is wanted
};

// A step of the functional test as the frame sees it.
struct StepResult {
    bool pass = false;
    QString text;  // what follows "Pass"/"Fail" on the result line
    // Some usable block went into each of the step's captures, so into its figures. A step that
    // is not measured keeps its verdict line (it fails, its note after the figures), but its
    // figures are no measurement: the results row leaves their fields empty and nothing is
    // decided from them.
    bool measured = false;
    // Some usable block went into the step at all (for a step of several captures, into one of
    // them at least). A step with none judged no data: dump mode leaves no file of it, while one
    // with some leaves its files as a measured step does.
    bool judgedData = false;
};

// What the functional test knows of amplifier 2 from its noise step (NoiseFloor::Amp2Decision).
enum class Amp2Fitting { Fitted, Absent, Unknown };

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    Ui::TForm1* ui;

    // --- state set at start-up ---
    std::unique_ptr<tUSBbase> USB;
    bool DevicePresent = false;
    bool EngineeringMode = false;
    bool DumpOnFail = false;
    bool Amp1Selected = true;
    int32_t DropOutCount = 0;
    int32_t GoodCount = 0;
    QString UserName;
    bool HPF = true;
    bool SettingsRead = false;  // start-up got as far as reading the settings file
    TDoubleArray HannWindow;
    TArray<int16_t, 1, 512> SineTable;
    std::unique_ptr<QBuffer> RawStream;

    TSmallIntArray DacWave;
    TSmallIntArray AdcData1;
    TSmallIntArray AdcData2;

    // Non-visual components placed on the window.
    TRealFFT RealFFT1;
    TStatistics Statistics1;
    TDSProutines DSProutines1;
    QTimer* FuncTestLoopTimer;
    TFormResizer* FormResizer1;  // keeps the layout in proportion to the window's size
    TRadioDialog* RadioDialog1;  // the IMD chooser's dialog

    // Chart series (System checks: FFTchart; Engineering tests: Chart1).
    TLineSeries* SignalSpec = nullptr;
    TLineSeries* Series1 = nullptr;
    TLineSeries* Series2 = nullptr;
    TBarSeries* IMDbar = nullptr;
    TLineSeries* LineSeries1 = nullptr;
    TLineSeries* LineSeries2 = nullptr;
    TLineSeries* LineSeries3 = nullptr;
    TBarSeries* BarSeries1 = nullptr;

    // Functional test
    int32_t FuncTestCount = 0;
    int32_t FuncTestFailCount = 0;
    bool CancelRequested = false;
    Amp2Fitting Amp2 = Amp2Fitting::Unknown;  // as the last run's amplifier-2 noise step found it

    // --- start-up and shutdown ---
    void FormCreate();
    // Start-up from the log on: log, the settings read at start (`ini`), login, results file,
    // caption, dump folders.
    void StartFiles(const TIniFile& ini);
    void FormResize();
    void FormClose();
    void DisableButtons();
    void EnableButtons();
    QString StatusText() const;
    void SetStatusText(const QString& text);

    // --- window controls and printing ---
    void PageControl1Change();
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton3Click();
    void RadioButton4Click();
    void PrintBtnClick();
    void PrintSetupBtnClick();
    QPrinter& Printer();

    // --- test helpers ---
    void MakeSineWave(TSmallIntArray& Dest, int Cycles);
    void MakeSweepWave(TSmallIntArray& Dest, int StartHz, int EndHz);
    void PowerUpAdcDac();
    void LowPower();
    // Amplifier mapping (amp 1 or 2).
    void PowerOnAmp(int amp);
    void SetRelays(int amp, uint8_t relays);
    void SelectAdcMux(int amp);
    void SetAttenuatorA(int amp, uint8_t value);
    void SetAttenuatorB(int amp, uint8_t value);
    // The value that silences a stimulus channel.
    static constexpr uint8_t SilentAttenuation = 96;
    // The order the four stimulus attenuators go out in: by number (1, 2, 3, 4), or the
    // amplifier's channel A first and the other three by number.
    enum class AttenuatorOrder { ByNumber, ChannelAFirst };
    // The four stimulus attenuators of a step on amplifier amp: its channels A and B get a and b,
    // the other amplifier's two get `others` (silent, unless a step silences with another
    // value). An empty value is not sent (an attenuator the step sets itself later).
    void SetAttenuators(int amp, std::optional<uint8_t> a, std::optional<uint8_t> b,
                        std::optional<uint8_t> others = SilentAttenuation,
                        AttenuatorOrder order = AttenuatorOrder::ByNumber);
    static uint8_t PageA(int amp) { return amp == 1 ? 0 : 4; }
    static uint8_t PageB(int amp) { return amp == 1 ? 2 : 6; }
    static uint8_t MaskA(int amp) { return amp == 1 ? 1 : 4; }
    static uint8_t MaskB(int amp) { return amp == 1 ? 2 : 8; }
    static uint8_t MaskBoth(int amp) { return amp == 1 ? 3 : 12; }
    // The amplifier the radio buttons choose now (1 or 2). A button test takes it once, through
    // its ButtonTestFrame, and passes that amplifier on.
    int SelectedAmp() const { return Amp1Selected ? 1 : 2; }
    // Uploads DacWave[1..512] (or another wave) into page p (low bytes) and p+1 (high bytes),
    // each page's pair of 256-byte writes repeated `repeats` times (4 for a 2048-sample DAC
    // length).
    void UploadDacWave(uint8_t page, int repeats = 1, const TSmallIntArray* wave = nullptr);
    // Go, discarded and counted reads, Stop; returns the number of accepted blocks. The average
    // of channel 1 goes rounded into AdcData1, or as doubles into *average when given.
    int AveragedCapture(const CaptureParams& p, TDoubleArray* average = nullptr);
    // Decodes a block of big-endian samples into AdcData1 (and AdcData2 for two channels).
    // twoChannelFrames: the block holds two-channel frames but only channel 1 is decoded.
    void DecodeBlock(const uint8_t* block, int bytes, bool bothChannels, bool twoChannelFrames = false);
    // Plots 204 points b = 1..204 at x = b/20.4, y = element b+1 / 100 + offset.
    void PlotSpectrum(TChartSeries* series, const TSmallIntArray& spectrum, double offset = 0.0);
    void PlotSpectrum(TChartSeries* series, const TDoubleArray& spectrum, double offset = 0.0);
    // The log block of the system checks: an empty line, title @ time, "Amplifier 1" or
    // "Amplifier 2" for amp (the one the check measured), the result line, dashes.
    void AppendCheckLog(const QString& title, int amp, const QString& resultLine);
    // The block without amplifier and result lines (the stimulus output check).
    void AppendCheckLog(const QString& title);
    void ProcessMessages();
    bool TestRunning() const { return testDepth > 0; }
    // No test running, no modal window open (ModalWindowsOpen, platform/Dialogs.h), no pop-up
    // open (a menu) and no nested event loop running (a menu's, a drag's): the thread's loop
    // level is at most 1, the application's own loop (0 when a test calls the handler with no
    // loop running). Only then does the loop timer start a run.
    bool BenchIdle() const;

    // --- functional test ---
    void FunctionalTestBtnClick();
    void FuncTestLoopTimerTimer();
    void CancelBtnClick();
    void RunFunctionalTest();
    void MemoAdd(const QString& line);
    QStringList MemoLines() const;

    // --- fail dumps and raw captures ---
    // Writes count bytes of data to FailDump/<subFolder>/<date-time>.dump; a name already taken
    // in that second gets " (2)", " (3)", ... before the extension. No folder: nothing written.
    // A dump that cannot be written is reported in the memo (ReportDumpError); nothing raises.
    void SaveFailDump(const QString& subFolder, const void* data, int32_t count);
    // Whether dump mode leaves the data of a failed judgement: only data into which some usable
    // block went (judgedData); data of no usable block is no record of the unit and leaves no
    // file. The functional test asks it of each step's outcome, the gain step of each gain.
    bool DumpDue(bool failed, bool judgedData) const { return DumpOnFail && failed && judgedData; }
    bool DumpDue(const StepResult& r) const { return DumpDue(!r.pass, r.judgedData); }
    void ReportDumpError(const QString& error);  // the memo line "Dump not written: " + error
    void RawCaptureBegin(int64_t preSize);  // RawStream emptied, zero-filled to preSize, at 0
    void RawCaptureAdd();  // channel 1 of AdcData1[1..512], little-endian
    // Writes the whole of RawStream to FailDump/<subFolder>/<fileName> (replacing it), or with
    // an empty fileName to a new "<date-time>.raw" named as the dumps are. No folder: nothing
    // written. Returns what went wrong when the file could not be written (it is then left as
    // it was), else an empty text.
    [[nodiscard]] QString RawCaptureSave(const QString& subFolder, const QString& fileName = QString());

    // --- measurements: functional-test steps and button tests ---
    // A step leaves what the frame dumps on failure: its 16-bit spectrum in AdcData1 (the gain
    // step writes its own two dumps), the attenuator step its level table in AttenLevels, and
    // the steps with a raw capture (inter-modulation, attenuator) their sweeps in RawStream.
    // The frame (RunFunctionalTest) writes them in dump mode when DumpDue(step) holds (the step
    // failed and some usable block went into it): step 1 none; steps 2 and 3 AdcData1 to
    // "AmpNoise", 4 to "THD", 5 to "IMD" and then RawStream, 6 AttenLevels to "Attenuator" and
    // then RawStream, 8 AdcData1 to "Frequency". Step 7 judges each gain on a rule of its own
    // and dumps inside GainStep (DumpDue of that gain and its burst), before its result line,
    // since the low-gain burst overwrites the high-gain spectrum.
    TArray<int32_t, 1, 90> AttenLevels;
    StepResult AdcNoiseFloorStep(double& peak);
    StepResult AmpNoiseFloorStep(int amp, double& peak);
    StepResult HarmonicDistortionStep(int amp, double& second, double& third);
    StepResult InterModulationStep(int amp, double& imd);
    StepResult AttenuatorStep(int amp, double& slope, double& correl);
    StepResult GainStep(int amp, double& hiGain, double& loGain);
    StepResult FrequencyStep(int amp, int& lowCut, int& highCut);
    void FindCutoffs(const TSmallIntArray& response, int& lowCut, int& highCut);

    void StimulusOutputBtnClick();
    void GainCheckBtnClick();
    void AttenuatorBtnClick();
    void FrequencyBtnClick();
    void THDbtnClick();
    void IMDbtnClick();
    void IMDgraphBtnClick();
    void CrosstalkBtnClick();
    void ADCnoiseBtnClick();
    void AmpNoiseBtnClick();
    void GlitchBtnClick();
    void AdcNoiseDistBtnClick();
    void RealTimeBtnClick();
    void ViewErrorDumpsBtnClick();

    // --- identity-chip records ---
    void ReadPcbBtnClick();
    void ReadProbeBtnClick();
    void StorePcbBtnClick();
    void WipePcbBtnClick();
    void WipeProbeBtnClick();

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void connectHandlers();
    void CreateCharts();
    bool resizeAttached = false;
    int testDepth = 0;
    std::unique_ptr<QPrinter> printer;
    void PrintChart(TChart* chart);
    void PrintMemo();
    friend class TestGuard;
};

// Marks a test as running for its scope: the loop timer does not start a run inside it and the
// window refuses to close until it ends. A test takes it before its first question.
class TestGuard {
public:
    explicit TestGuard(TForm1& f) : form(f) { ++form.testDepth; }
    ~TestGuard() { --form.testDepth; }
    TestGuard(const TestGuard&) = delete;
    TestGuard& operator=(const TestGuard&) = delete;

private:
    TForm1& form;
};

// The bottom axis a button test's chart shows while it runs.
struct FrameAxis {
    double min = 0;
    double max = 10;
    QString title = QStringLiteral("kHz");
};

// The frame of every button test, for its scope: it takes the amplifier chosen (Amp(): the one
// the test measures and names from start to end, whatever is clicked while it runs), marks the
// test as running, disables the buttons (the amplifier choice stays enabled), clears the
// status, sets the chart's bottom axis and title (an empty title leaves it), shows the hour-glass, clears the page's series (clearAllSeries false: only the first
// two series of FFTchart, the signal and Series1) and lets pending messages be processed once, so
// the cleared chart repaints. Leaving the scope, also by an exception, enables the buttons,
// restores the cursor and ends the test, so the window stays usable and closable.
class ButtonTestFrame {
public:
    ButtonTestFrame(TForm1& f, TChart* chart, const QString& title, bool clearAllSeries = true,
                    const FrameAxis& axis = {});
    ~ButtonTestFrame();
    ButtonTestFrame(const ButtonTestFrame&) = delete;
    ButtonTestFrame& operator=(const ButtonTestFrame&) = delete;

    int Amp() const { return amp; }

private:
    TForm1& form;
    const int amp;
    TestGuard guard;
};

extern TForm1* Form1;

