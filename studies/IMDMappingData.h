#pragma once
// The IMD mapping's data and its data table window: the point record and the point table, the
// point frequencies and bins, the plot levels and attenuators, the noise estimate, the values
// the chart shows in each plot mode, the ".IMDdata" file and the cells of the data table.
#include "ArrayTypes.h"
#include "Levels.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

constexpr int MapPoints = 160;  // points per plot at most
constexpr int MapPlots = 10;    // plots at most
constexpr double UnmeasuredLevel = -130.0;  // DP and noise of a point not measured yet

#pragma pack(push, 1)
struct TIMDPoint {
    int32_t F2;    // upper tone, Hz
    double L1;     // level of F1, dB: nominal until measured
    double L2;     // level of F2, dB: likewise
    double DP;     // level at the DP bin, dB
    double Noise;  // noise estimate around the DP bin, dB
    double Phase;  // always 0
};
#pragma pack(pop)
static_assert(sizeof(TIMDPoint) == 44);

// 160 points x 10 plots, point-major: the ten plots of point 1 first. All zero when made.
class TIMDTable {
public:
    // Point p (1..160) of plot s (1..10); ERangeError outside.
    TIMDPoint& operator()(int p, int s) { return items[Index(p, s)]; }
    const TIMDPoint& operator()(int p, int s) const { return items[Index(p, s)]; }
    TIMDPoint* Data() { return items.Data(); }
    const TIMDPoint* Data() const { return items.Data(); }
    static constexpr int Records = MapPoints * MapPlots;

private:
    static int Index(int p, int s);
    TArray<TIMDPoint, 1, Records> items;
};

// --- point frequencies and bins ---------------------------------------------------------

// Bin of a frequency: Round(hz / 48.8).
int FreqBin(double hz);

struct MapPointFreqs {
    int F1 = 0, F2 = 0;
    int binF1 = 0, binF2 = 0, binDP = 0;
};
// Point p (from 1) of a plot: F2 = Round(start·e^((p−1)/ppo)) (neighbours an e-fold/ppo
// apart, whatever "points/octave" says), F1 = Round(F2/ratio), and the three bins.
MapPointFreqs PointFrequencies(int start, double ppo, double ratio, int p);
// The points of a plot: those from p = 1 whose F2 does not exceed stop (0 to 160).
int PointsInPlot(int start, int stop, double ppo);

// Attenuation added for plot s (from 1): Round(delta·(s−1)) attenuator steps.
int PlotDelta(double delta, int s);
// The nominal level the layout writes for plot s: slider − delta·(s−1), not rounded.
double NominalLevel(int slider, double delta, int s);
// The attenuator of a tone: 7 − slider + the plot's delta.
uint8_t ToneAttenuator(int slider, int plotDelta);

// --- levels and the noise estimate ------------------------------------------------------

// AmpTodB and dBToAmp: analysis/Levels.h.

// The noise around the DP in a level spectrum in hundredths of a dB (element k+1 holds bin
// k): mean + 2 standard deviations of the amplitudes at elements centre−5 .. centre+5 other
// than centre, excluded1 and excluded2, in hundredths of a dB. Only elements of the level
// spectrum (bins 0 to 256) take part, so a DP bin below 5 uses the bins that exist (DP bin 5:
// bins 0 to 10); with none left it is 0.
double NoiseLevel(const TDoubleArray& spectrum, int centre, int excluded1, int excluded2);

// --- plot modes -------------------------------------------------------------------------

enum PlotModes : uint8_t { pmDP = 0, pmDPrelative = 1, pmNoise = 2, pmNoiseRelative = 3, pmPhase = 4, pmSignalNoise = 5 };

// The value a point shows in a mode: DP, DP − L2, Noise, Noise − L2, the phase, DP − Noise.
double PointValue(const TIMDPoint& point, int mode);
// Where the chart draws a value: at the axis minimum when at or below it or not a number.
double DrawnValue(double value, double axisMin);

// --- the ".IMDdata" file ------------------------------------------------------------------

#pragma pack(push, 1)
struct TIMDdataHeader {
    int32_t Start = 0, Stop = 0, L1 = 0, L2 = 0;
    int32_t PointsPerOctave = 0;
    double Ratio = 0;     // at offset 20, not aligned
    int32_t Deltas = 0;   // L1 delta in bits 0..7, L2 delta in bits 8..15
    int32_t NumPlots = 0;
    int32_t PointsPerPlot = 0;
};
#pragma pack(pop)
static_assert(sizeof(TIMDdataHeader) == 40);

constexpr qint64 IMDdataFileSize = qint64(sizeof(TIMDdataHeader)) + qint64(sizeof(TIMDPoint)) * TIMDTable::Records;
static_assert(IMDdataFileSize == 70440);

// L1 delta in bits 0..7, L2 delta in bits 8..15.
int32_t PackDeltas(int l1Delta, int l2Delta);
// Points per plot as a file gives it, held to 0..160.
int HeldPointsPerPlot(int32_t pointsPerPlot);

// The file's bytes (little-endian) and back.
QByteArray IMDdataBytes(const TIMDdataHeader& header, const TIMDTable& table);
void FromIMDdataBytes(const QByteArray& bytes, TIMDdataHeader& header, TIMDTable& table);  // exactly 70,440 bytes

// Writes the file atomically (an existing file stays whole when the write fails); raises
// EInOutError naming the file when it cannot be written.
void SaveIMDdata(const QString& path, const TIMDdataHeader& header, const TIMDTable& table);
// Reads a file of exactly 70,440 bytes into header and table. A file of another size, or a
// name that is no regular file (a FIFO would block the read), is refused with nothing
// changed: false and a message naming the file (and its size). An unreadable file raises
// EInOutError.
bool LoadIMDdata(const QString& path, TIMDdataHeader& header, TIMDTable& table, QString& refusal);

// --- the data table ---------------------------------------------------------------------

// The cells of the data table, row by row: pointsPerPlot + 3 rows and Round(numPlots·5) + 1
// columns; the header row, the names row, one row per point, an empty last row.
std::vector<QStringList> DataTableCells(const TIMDTable& table, int pointsPerPlot, double numPlots);

// The save dialog in the program's folder: the chosen name with the default extension added
// when it has none, or empty when cancelled. The dialog asks before a file is replaced; when
// the extension was added to an existing file's name, this asks too.
QString AskSaveFileName(const QString& title, const QString& extension, const QString& filter);

class TjanGrid;
class QPushButton;

// The data table window ("IMD Mapping Data"): the grid, filled once when it opens (a
// snapshot), and its three exports; the exports write the grid as it stands, edits included.
class TIMDMappingDataForm : public QDialog {
    Q_OBJECT
public:
    TIMDMappingDataForm(QWidget* owner, const TIMDTable& table, int pointsPerPlot, double numPlots);

    TjanGrid* janGrid1;
    QPushButton* BitBtn1;  // CSV
    QPushButton* BitBtn2;  // XML
    QPushButton* BitBtn3;  // HTML

    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
};
