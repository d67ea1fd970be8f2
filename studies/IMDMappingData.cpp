/*
 * Holds the IMD map's point table and what is worked out from it: the tone and product frequencies
 * of each map point, the attenuator and nominal level of each plot, a noise estimate around a bin
 * and the value each display mode draws. The table and its header go to and from a fixed-size
 * little-endian file through IMDdataBytes and FromIMDdataBytes. DataTableCells lays the table out
 * as rows of text, which TIMDMappingDataForm shows in a grid and saves as CSV, XML or HTML.
 */
#include "IMDMappingData.h"

#include "Bins.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "Files.h"
#include "Formatting.h"
#include "Forms.h"
#include "Grid.h"
#include "main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>

int TIMDTable::Index(int p, int s)
{
    // Points and plots are numbered from 1; any value outside the range throws ERangeError.
    if (p < 1 || p > MapPoints || s < 1 || s > MapPlots) throw ERangeError();
    // The index starts at 1 and keeps the plots of one point together: p = 2, s = 1 gives MapPlots
    // + 1.
    return (p - 1) * MapPlots + s;
}

int FreqBin(double hz) { return RangeChecked<int>(Round(hz / HzPerBin)); }

MapPointFreqs PointFrequencies(int start, double ppo, double ratio, int p)
{
    MapPointFreqs f;
    // At p = 1 F2 equals start, and each further point multiplies it by e^(1/ppo). F1 = F2 /
    // ratio, so F2 = 2400 with ratio 1.2 gives F1 = 2000 and a DP at 1600 Hz.
    f.F2 = RangeChecked<int>(Round(start * std::exp((p - 1) / ppo)));
    f.F1 = RangeChecked<int>(Round(f.F2 / ratio));
    f.binF1 = FreqBin(f.F1);
    f.binF2 = FreqBin(f.F2);
    // The DP bin is taken from the frequencies in hertz, b(2·F1 − F2), not as 2·b(F1) − b(F2)
    // from the tones' bins: at some points the two differ by one, and the stored maps were
    // measured this way.
    f.binDP = FreqBin(2.0 * f.F1 - f.F2);
    return f;
}

int PointsInPlot(int start, int stop, double ppo)
{
    int n = 0;
    while (n < MapPoints && PointFrequencies(start, ppo, 1.0, n + 1).F2 <= stop) ++n;
    return n;
}

// Rounded to whole steps: delta 2.5 at s = 3 gives 5.
int PlotDelta(double delta, int s) { return RangeChecked<int>(Round(delta * (s - 1))); }

// Not rounded: slider -10, delta 2.5 and s = 3 give -15.
double NominalLevel(int slider, double delta, int s) { return slider - delta * (s - 1); }

// The same 7 − level rule as the IMD study, with the plot's delta added: slider -10 and plot delta
// 5 give 22.
uint8_t ToneAttenuator(int slider, int plotDelta) { return RangeChecked<uint8_t>(7 - slider + plotDelta); }


double NoiseLevel(const TDoubleArray& spectrum, int centre, int excluded1, int excluded2)
{
    constexpr int FirstBin = 1, LastBin = 257;  // elements of bins 0 and 256: the level spectrum
    double sum = 0, squares = 0;
    int n = 0;
    // The window is centre ± 5, clipped to elements 1..257, so up to ten neighbours count. At
    // centre 1 only elements 2..6 remain.
    for (int k = std::max(centre - 5, FirstBin); k <= std::min(centre + 5, LastBin); ++k) {
        // The centre and the two tone elements are left out, so the estimate comes from the
        // neighbours alone.
        if (k == centre || k == excluded1 || k == excluded2) continue;
        const double a = dBToAmp(spectrum[k] / 100);
        sum += a;
        squares += a * a;
        ++n;
    }
    // When every element in the window is excluded there is nothing to average, and 0 is returned.
    if (n == 0) return 0;
    const double mean = sum / n;
    // Rounding can make squares / n − mean² slightly negative; the clamp keeps sqrt defined.
    const double variance = std::max(squares / n - mean * mean, 0.0);
    // Mean plus two standard deviations of the amplitudes, converted back to hundredths of a dB
    // like the spectrum.
    return AmpTodB(mean + 2 * std::sqrt(variance)) * 100;
}

double PointValue(const TIMDPoint& point, int mode)
{
    switch (mode) {
    case pmDP: return point.DP;
    // The relative modes subtract L2 from the point's value.
    case pmDPrelative: return point.DP - point.L2;
    case pmNoise: return point.Noise;
    case pmNoiseRelative: return point.Noise - point.L2;
    // The table keeps no phase (it is always 0), so the phase mode shows it as it is: every
    // point at 0.
    case pmPhase: return point.Phase;
    case pmSignalNoise: return point.DP - point.Noise;
    // An unknown mode draws DP.
    default: return point.DP;
    }
}

double DrawnValue(double value, double axisMin)
{
    // NaN and any value at or below the axis minimum are drawn on the minimum.
    return std::isnan(value) || value <= axisMin ? axisMin : value;
}

// l1Delta fills the low byte and l2Delta the next. A negative delta keeps its two's-complement low
// byte: (3, -2) gives 0xFE03.
int32_t PackDeltas(int l1Delta, int l2Delta) { return (l1Delta & 0xFF) | (l2Delta & 0xFF) << 8; }

// A count read from a file is clamped to 0..MapPoints before it sizes any row.
int HeldPointsPerPlot(int32_t pointsPerPlot) { return std::clamp<int32_t>(pointsPerPlot, 0, MapPoints); }

namespace {
// Little-endian fields, written and read at a position.
class LeWriter {
public:
    explicit LeWriter(QByteArray& out) : out(out) {}
    void I32(int32_t v) { Put(qToLittleEndian(v)); }
    void F64(double v)
    {
        // The double's bit pattern is copied into an integer so its bytes can be put in
        // little-endian order as a whole.
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        Put(qToLittleEndian(bits));
    }

private:
    template <typename T>
    void Put(T v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }
    QByteArray& out;
};

class LeReader {
public:
    explicit LeReader(const QByteArray& in) : in(in) {}
    int32_t I32() { return qFromLittleEndian<int32_t>(Next(4)); }
    double F64()
    {
        const uint64_t bits = qFromLittleEndian<uint64_t>(Next(8));
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }

private:
    const char* Next(int n)
    {
        // Reading past the end throws ERangeError rather than reading past the array.
        if (pos + n > in.size()) throw ERangeError();
        const char* p = in.constData() + pos;
        pos += n;
        return p;
    }
    const QByteArray& in;
    qsizetype pos = 0;
};
}  // namespace

QByteArray IMDdataBytes(const TIMDdataHeader& h, const TIMDTable& table)
{
    QByteArray out;
    out.reserve(int(IMDdataFileSize));
    LeWriter w(out);
    // The header is five 32-bit integers, the double Ratio and three more integers, 40 bytes in
    // all. Each record that follows is F2 in 32 bits and five doubles, 44 bytes.
    w.I32(h.Start);
    w.I32(h.Stop);
    w.I32(h.L1);
    w.I32(h.L2);
    w.I32(h.PointsPerOctave);
    w.F64(h.Ratio);
    w.I32(h.Deltas);
    w.I32(h.NumPlots);
    w.I32(h.PointsPerPlot);
    for (int i = 0; i < TIMDTable::Records; ++i) {
        const TIMDPoint& p = table.Data()[i];
        w.I32(p.F2);
        for (double v : {p.L1, p.L2, p.DP, p.Noise, p.Phase}) w.F64(v);
    }
    return out;
}

void FromIMDdataBytes(const QByteArray& bytes, TIMDdataHeader& h, TIMDTable& table)
{
    // The size is checked before any field is read, so a file of the wrong size leaves h and table
    // unchanged.
    if (bytes.size() != IMDdataFileSize) throw ERangeError();
    LeReader r(bytes);
    h.Start = r.I32();
    h.Stop = r.I32();
    h.L1 = r.I32();
    h.L2 = r.I32();
    h.PointsPerOctave = r.I32();
    h.Ratio = r.F64();
    h.Deltas = r.I32();
    h.NumPlots = r.I32();
    h.PointsPerPlot = r.I32();
    for (int i = 0; i < TIMDTable::Records; ++i) {
        TIMDPoint& p = table.Data()[i];
        // The record is packed: its doubles are set one by one, never through a pointer.
        p.F2 = r.I32();
        p.L1 = r.F64();
        p.L2 = r.F64();
        p.DP = r.F64();
        p.Noise = r.F64();
        p.Phase = r.F64();
    }
}

void SaveIMDdata(const QString& path, const TIMDdataHeader& header, const TIMDTable& table)
{
    WriteWholeFile(path, IMDdataBytes(header, table));
}

bool LoadIMDdata(const QString& path, TIMDdataHeader& header, TIMDTable& table, QString& refusal)
{
    // The size check runs before the bytes are read. An empty string lets the read go on; any
    // other text is the refusal passed back to the caller.
    const WholeFileRead read = ReadWholeFile(path, [&](qint64 size) {
        return size == IMDdataFileSize ? QString()
                                       : QString("%1 is not an IMD mapping data file: it holds %2 bytes, not %3.")
                                             .arg(QDir::toNativeSeparators(path), QString::number(size), QString::number(IMDdataFileSize));
    });
    refusal = read.refusal;
    // On refusal, header and table are left as they were.
    if (read.Refused()) return false;
    const QByteArray& bytes = read.bytes;
    FromIMDdataBytes(bytes, header, table);
    return true;
}

std::vector<QStringList> DataTableCells(const TIMDTable& table, int pointsPerPlot, double numPlots)
{
    const int points = HeldPointsPerPlot(pointsPerPlot);
    // numPlots × 5 value columns plus label column 0, rounded: 3 plots give 16 columns. plots
    // never exceeds MapPlots, even for a larger numPlots.
    const int columns = RangeChecked<int>(Round(numPlots * 5)) + 1;
    const int plots = std::min((columns - 1) / 5, MapPlots);
    // Row 0 holds the plot titles, row 1 the field names and rows 2..points + 1 the points; the
    // last row stays empty.
    std::vector<QStringList> rows(size_t(points + 3));
    for (auto& row : rows)
        for (int c = 0; c < columns; ++c) row.append(QString());
    rows[0][0] = " ";
    for (int s = 1; s <= plots; ++s) {
        // Plot s takes columns 5·(s − 1) + 1 through the next four: plot 1 has columns 1..5, plot
        // 2 columns 6..10.
        const int c = 5 * (s - 1) + 1;
        rows[0][c] = "Sweep" + QString::number(s);
        // The title's other four columns get a single space, not an empty string.
        for (int i = 1; i <= 4; ++i) rows[0][c + i] = " ";
        const QStringList names{"Freq", "L1", "L2", "DP", "Noise"};
        for (int i = 0; i < 5; ++i) rows[1][c + i] = names[i];
        for (int p = 1; p <= points; ++p) {
            const TIMDPoint& pt = table(p, s);
            QStringList& row = rows[size_t(p + 1)];
            row[c] = QString::number(pt.F2);
            row[c + 1] = FormatFloat("0.0", pt.L1);
            row[c + 2] = FormatFloat("0.0", pt.L2);
            row[c + 3] = FormatFloat("0.0", pt.DP);
            row[c + 4] = FormatFloat("0.0", pt.Noise);
        }
    }
    return rows;
}

TIMDMappingDataForm::TIMDMappingDataForm(QWidget* owner, const TIMDTable& table, int pointsPerPlot, double numPlots)
    : QDialog(owner)
{
    setWindowTitle("IMD Mapping Data");
    BitBtn1 = new QPushButton("Save to CSV file...", this);
    BitBtn2 = new QPushButton("Save to XML file...", this);
    BitBtn3 = new QPushButton("Save to HTML file...", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn2->setObjectName("BitBtn2");
    BitBtn3->setObjectName("BitBtn3");
    NoDefaultButton(*this);  // Return in the grid saves nothing
    janGrid1 = new TjanGrid(this);
    janGrid1->setObjectName("janGrid1");
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3}) buttons->addWidget(b);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(janGrid1);
    connect(BitBtn1, &QPushButton::clicked, this, &TIMDMappingDataForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TIMDMappingDataForm::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TIMDMappingDataForm::BitBtn3Click);

    const std::vector<QStringList> cells = DataTableCells(table, pointsPerPlot, numPlots);
    janGrid1->SetRowCount(int(cells.size()));
    // cells always has at least three rows, so cells[0] exists even when there are no points.
    janGrid1->SetColCount(int(cells[0].size()));
    janGrid1->SetFixed(2, 1);
    // Bands of five columns match the five fields of each plot.
    janGrid1->SetColumnBands(5);
    // Row 0 becomes the header, and the loop fills the grid from row 1 with SetCell(column, row).
    janGrid1->SetHeaderRow(cells[0]);
    for (size_t r = 1; r < cells.size(); ++r)
        for (int c = 0; c < cells[r].size(); ++c) janGrid1->SetCell(c, int(r), cells[r][c]);
    janGrid1->resizeColumnsToContents();
    resize(800, 500);
}

QString AskSaveFileName(const QString& title, const QString& extension, const QString& filter)
{
    QString path = dialogs().SaveFileName(title, AppDir, filter);
    // Cancelling returns the empty path, which every caller takes as "do not save".
    if (path.isEmpty()) return path;
    if (QFileInfo(path).suffix().isEmpty()) {
        // The extension is appended only when the typed name has none.
        path += "." + extension;
        // The dialog asked about the name as typed; ask again for the name that is written.
        if (QFileInfo::exists(path) &&
            dialogs().MessageDlg(QDir::toNativeSeparators(path) + " already exists.\nDo you want to replace it?",
                                 MsgType::Confirmation, mbYes | mbNo) != mrYes)
            return {};
    }
    return path;
}

void TIMDMappingDataForm::BitBtn1Click()
{
    const QString path = AskSaveFileName("Select CSV file name", "CSV", "CSV file (*.csv)");
    if (!path.isEmpty()) janGrid1->SaveToCSV(path);
}

void TIMDMappingDataForm::BitBtn2Click()
{
    const QString path = AskSaveFileName("Select XML file name", "XML", "XML file (*.xml)");
    if (!path.isEmpty()) janGrid1->SaveToXML(path);
}

void TIMDMappingDataForm::BitBtn3Click()
{
    const QString path = AskSaveFileName("Select HTML file name", "html", "HTML file (*.html)");
    if (!path.isEmpty()) janGrid1->SaveToHTML(path);
}
