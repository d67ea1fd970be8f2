#pragma once
// The IMD study: one two-tone stimulus on one amplifier, measured continuously. The worker
// repeats bursts of 19 sweeps, keeps the running sums of every good sweep since Start,
// transforms their average into a level spectrum and hands it to the window, which shows bins
// 1..204 as bars classed as tone, harmonic, sum product, IMD product or noise, and nine result
// values, absolute and relative to tone 1. It stops by itself after a set number of averaged
// sweeps when asked, copies itself to the clipboard and prints a one-page report.
#include "ArrayTypes.h"
#include "Levels.h"
#include "StudyForm.h"
#include "fft.h"

#include <QColor>
#include <array>
#include <atomic>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;
class TBarSeries;
class TCDKSlideBar;
class TChart;
class TForm1;

namespace IMDGraphUnit {

// 20/ln 10 · ln x for x > 0, else 0; and back, the exponent limited to -20..40.
using ::AmpTodB;  // analysis/Levels.h
using ::dBToAmp;

enum class BinClass { Noise, Harmonic, SumProduct, Tone, IMDProduct };

// The colour of each class on the window and in the report.
struct Palette {
    QColor noise, harmonic, sumProduct, tone, imdProduct;
    QColor Of(BinClass c) const;
};
extern const Palette WindowColours;
extern const Palette ReportColours;

// The nine values of the result table: tone 1, tone 2, 2f1-f2, total IMD, 2f1, total THD,
// total IMD/THD, mean noise per bin, total noise. A value that cannot be had is empty
// (2f1-f2 outside the spectrum, the noise values when no bin is left unclassed).
constexpr int ValueCount = 9;
struct Analysis {
    struct Bar {
        double x;  // kHz
        double y;  // dB
        BinClass cls;
    };
    std::vector<Bar> bars;  // bins 1..204
    std::array<std::optional<double>, ValueCount> values;
    QString Text(int column) const;          // "0.0", or "-"
    QString RelativeText(int column) const;  // minus column 1; column 1 always "0.0"
};

// Classes bins 1..204 of a level spectrum (element k+1: bin k, hundredths of a dB) for the
// tones f1 and f2 (Hz) and works out the nine values.
Analysis Analyse(const TDoubleArray& spectrum, int f1, int f2);

// Adds the bars to a series in the palette's colours.
void PlotBars(TBarSeries* series, const Analysis& a, const Palette& colours);

// The spectrum chart of the window and of the report: "FFT spectrum", 0..10 kHz by 1, -130..10
// dB by 5, and its bar series "IMDbar" standing on -130 dB, bars barWidth per cent wide.
TBarSeries* SetUpSpectrumChart(TChart* chart, double barWidth);

// The result table's column captions, upper and lower line; the report writes "Average" where
// the window has "Ave".
QString CaptionTop(int column, bool report);
QString CaptionBottom(int column);

}  // namespace IMDGraphUnit

class TIMDgraphForm : public TStudyForm {
    Q_OBJECT
public:
    explicit TIMDgraphForm(TForm1& owner);
    ~TIMDgraphForm() override;

    void BitBtn1Click() { StartStop(); }
    void BitBtn2Click();  // help
    void BitBtn3Click();  // print report with preview
    void SpeedButton1Click();  // a picture of the window to the clipboard
    void Timer1Timer();   // auto stop
    void ShowSpectrum();  // user-interface thread: the analysis and display of Spectrum

    TCDKSlideBar *ZUDSlideBar1, *ZUDSlideBar2, *ZUDSlideBar3, *ZUDSlideBar4;
    QPushButton *BitBtn1, *BitBtn2, *BitBtn3;
    QToolButton* SpeedButton1;
    QCheckBox *AutoStop, *Loopback;
    QSpinBox* SpinEdit1;
    QLabel* Label9;
    TChart* Chart1;
    TBarSeries* BarSeries1;
    QTimer* Timer1;
    std::array<QLabel*, IMDGraphUnit::ValueCount> L;   // L1..L9
    std::array<QLabel*, IMDGraphUnit::ValueCount> Lr;  // L1r..L9r

    // Set by Start, read while collecting and by the print.
    int F1 = 0, F2 = 0;
    // Zeroed by Start before the worker and the auto-stop timer begin; the timer reads it
    // while the worker counts.
    std::atomic<int32_t> Aves{0};
    TDoubleArray Spectrum;

private:
    void Start() override;
    void Controls(StudyControls state) override;
    void ClosingStep() override;  // the unit's closing commands; the auto-stop number kept
    void SetUp();   // user-interface thread, before the worker
    void Rounds();  // worker thread

    TForm1& main;
    TRealFFT RealFFT1;
    bool begun = false;      // a Start was made
    bool hasResult = false;  // the latest collection showed a result: the print reproduces it
};
