// The IMD mapping's data: point frequencies and bins, plot levels and attenuators, the noise
// estimate, the plot-mode values, the ".IMDdata" file, the data table's cells and the grid's
// CSV, XML and HTML texts.
#include "Exceptions.h"
#include "Files.h"
#include "Grid.h"
#include "IMDMappingData.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace {

TEST(IMDMappingPoints, DefaultMapFrequenciesAndBins)
{
    struct Case { int p, F2, F1; };
    for (const Case c : {Case{1, 700, 574}, {2, 1154, 946}, {3, 1903, 1560}, {4, 3137, 2571}, {5, 5172, 4239}, {6, 8528, 6990}}) {
        const MapPointFreqs f = PointFrequencies(700, 2, 1.22, c.p);
        EXPECT_EQ(f.F2, c.F2) << c.p;
        EXPECT_EQ(f.F1, c.F1) << c.p;
    }
    EXPECT_EQ(PointsInPlot(700, 6000, 2), 5);  // the sixth F2 lies above Stop
    EXPECT_EQ(PointsInPlot(1000, 1000, 2), 1); // an F2 equal to Stop is measured
    EXPECT_EQ(PointsInPlot(6000, 5000, 2), 0);
    EXPECT_EQ(PointsInPlot(500, 8000, 8), 23);

    // Point 1: the DP bin from hertz (448 Hz: bin 9), not from the tones' bins (2·12 − 14 = 10).
    const MapPointFreqs f = PointFrequencies(700, 2, 1.22, 1);
    EXPECT_EQ(f.binF2, 14);
    EXPECT_EQ(f.binF1, 12);
    EXPECT_EQ(f.binDP, 9);
}

TEST(IMDMappingPoints, PlotLevelsAndAttenuators)
{
    // Three plots, L1 delta 2, L2 delta 3, both sliders at −10: plot 3.
    EXPECT_EQ(PlotDelta(2, 3), 4);
    EXPECT_EQ(PlotDelta(3, 3), 6);
    EXPECT_EQ(ToneAttenuator(-10, PlotDelta(2, 3)), 21);
    EXPECT_EQ(ToneAttenuator(-10, PlotDelta(3, 3)), 23);
    EXPECT_DOUBLE_EQ(NominalLevel(-10, 2, 3), -14);
    EXPECT_EQ(PlotDelta(2.5, 2), 2);  // halves to even
    EXPECT_EQ(ToneAttenuator(-50, PlotDelta(5, 10)), 102);
}

// A spectrum in hundredths of a dB: every element at `rest`, the given elements at their levels.
std::unique_ptr<TDoubleArray> Spectrum(double rest, std::initializer_list<std::pair<int, double>> levels)
{
    auto s = std::make_unique<TDoubleArray>();
    for (int i = 1; i <= 2048; ++i) (*s)[i] = rest;
    for (auto [i, v] : levels) (*s)[i] = v;
    return s;
}

double Estimate(const std::vector<double>& dbs)
{
    double sum = 0, squares = 0;
    for (double d : dbs) {
        sum += dBToAmp(d);
        squares += dBToAmp(d) * dBToAmp(d);
    }
    const double mean = sum / dbs.size();
    return AmpTodB(mean + 2 * std::sqrt(std::max(squares / dbs.size() - mean * mean, 0.0))) * 100;
}

TEST(IMDMappingNoise, WindowOfPointOneAndOfALowDpBin)
{
    // Point 1: elements 5..15 (bins 4..14) without 10 (DP), 13 (F1) and 15 (F2): eight bins.
    // Everything outside the window, and the three excluded bins, is loud.
    auto s = Spectrum(0, {{5, -9000}, {6, -9500}, {7, -10000}, {8, -9000}, {9, -9500}, {11, -10000}, {12, -9000}, {14, -9500}});
    EXPECT_NEAR(NoiseLevel(*s, 10, 13, 15), Estimate({-90, -95, -100, -90, -95, -100, -90, -95}), 1e-6);

    // Low DP bins: the window is the DP bin ± 5 as far as the spectrum reaches, bin 0
    // (element 1) included. Bins 0 and 2 at −90 dB, bin 11 at +50 dB, the rest at −80 dB.
    auto low = Spectrum(-8000, {{1, -9000}, {3, -9000}, {12, 5000}});
    struct Case { int dpBin; std::vector<double> window; };
    for (const Case& c : {Case{5, {-90, -80, -90, -80, -80, -80, -80, -80, -80, -80}},  // bins 0..10 without 5
                          Case{3, {-90, -80, -90, -80, -80, -80, -80, -80}},            // bins 0..8 without 3
                          Case{0, {-80, -90, -80, -80, -80}}})                          // bins 1..5
        EXPECT_NEAR(NoiseLevel(*low, c.dpBin + 1, 100, 110), Estimate(c.window), 1e-6) << c.dpBin;
    // Uniform levels: no spread, the estimate is the level.
    EXPECT_NEAR(NoiseLevel(*Spectrum(-6000, {}), 100, 90, 110), -6000, 1e-3);
}

TEST(IMDMappingNoise, LevelConversions)
{
    EXPECT_EQ(AmpTodB(0), 0);
    EXPECT_EQ(AmpTodB(-1), 0);
    EXPECT_EQ(AmpTodB(NAN), 0);
    EXPECT_NEAR(AmpTodB(10), 20.0, 1e-6);
    EXPECT_NEAR(dBToAmp(20), 10.0, 1e-6);
    EXPECT_DOUBLE_EQ(dBToAmp(-1000), std::exp(-20.0));
    EXPECT_DOUBLE_EQ(dBToAmp(NAN), std::exp(-20.0));
    EXPECT_DOUBLE_EQ(dBToAmp(1000), std::exp(40.0));
}

TEST(IMDMappingDisplay, ValuesOfTheModesAndTheMinimumRule)
{
    const TIMDPoint p{700, -7, -8, -40, -70, 0};
    EXPECT_EQ(PointValue(p, pmDP), -40);
    EXPECT_EQ(PointValue(p, pmDPrelative), -32);  // relative to L2 alone
    EXPECT_EQ(PointValue(p, pmNoise), -70);
    EXPECT_EQ(PointValue(p, pmNoiseRelative), -62);
    EXPECT_EQ(PointValue(p, pmPhase), 0);
    EXPECT_EQ(PointValue(p, pmSignalNoise), 30);
    EXPECT_EQ(DrawnValue(-127, -125), -125);
    EXPECT_EQ(DrawnValue(-125, -125), -125);
    EXPECT_EQ(DrawnValue(NAN, -125), -125);
    EXPECT_EQ(DrawnValue(-124, -125), -124);
}

// The header and table of the default map after Start laid it out.
void DefaultMap(TIMDdataHeader& h, TIMDTable& t)
{
    h = TIMDdataHeader{700, 6000, 0, 0, 2, 1.22, PackDeltas(1, 1), 1, 5};
    for (int p = 1; p <= 5; ++p)
        t(p, 1) = TIMDPoint{PointFrequencies(700, 2, 1.22, p).F2, 0, 0, UnmeasuredLevel, UnmeasuredLevel, 0};
}

template <typename T>
T At(const QByteArray& b, int offset)
{
    T v;
    std::memcpy(&v, b.constData() + offset, sizeof v);
    return v;
}

TEST(IMDMappingFile, BytesOfTheDefaultSave)
{
    TIMDdataHeader h;
    auto t = std::make_unique<TIMDTable>();
    DefaultMap(h, *t);
    (*t)(2, 3) = TIMDPoint{1154, -7.5, -8.25, -99.5, -101.0, 0};
    const QByteArray b = IMDdataBytes(h, *t);
    ASSERT_EQ(b.size(), 70440);
    EXPECT_EQ(At<int32_t>(b, 0), 700);
    EXPECT_EQ(At<int32_t>(b, 4), 6000);
    EXPECT_EQ(At<int32_t>(b, 8), 0);
    EXPECT_EQ(At<int32_t>(b, 12), 0);
    EXPECT_EQ(At<int32_t>(b, 16), 2);
    EXPECT_EQ(At<double>(b, 20), 1.22);  // unaligned
    EXPECT_EQ(At<int32_t>(b, 28), 0x0101);
    EXPECT_EQ(At<int32_t>(b, 32), 1);
    EXPECT_EQ(At<int32_t>(b, 36), 5);
    // Record (p − 1)·10 + (s − 1): point 1 of plot 1 at 40, point 2 of plot 3 at 40 + 12·44.
    EXPECT_EQ(At<int32_t>(b, 40), 700);
    EXPECT_EQ(At<double>(b, 40 + 20), -130.0);
    EXPECT_EQ(At<double>(b, 40 + 28), -130.0);
    EXPECT_EQ(At<int32_t>(b, 40 + 10 * 44), 1154);  // point 2 of plot 1
    const int r = 40 + 12 * 44;
    EXPECT_EQ(At<int32_t>(b, r), 1154);
    EXPECT_EQ(At<double>(b, r + 4), -7.5);
    EXPECT_EQ(At<double>(b, r + 12), -8.25);
    EXPECT_EQ(At<double>(b, r + 20), -99.5);
    EXPECT_EQ(At<double>(b, r + 28), -101.0);
    EXPECT_EQ(At<double>(b, r + 36), 0.0);
    EXPECT_EQ(At<int32_t>(b, 40 + 1 * 44), 0);  // plot 2 of point 1: never filled
    EXPECT_EQ(PackDeltas(3, 2), 2 * 256 + 3);
}

TEST(IMDMappingFile, RoundTripAndRefusedSizes)
{
    QTemporaryDir dir;
    TIMDdataHeader h;
    auto t = std::make_unique<TIMDTable>();
    DefaultMap(h, *t);
    (*t)(160, 10) = TIMDPoint{8000, 1, 2, 3, 4, 5};
    const QString path = dir.filePath("map.IMDdata");
    SaveIMDdata(path, h, *t);
    EXPECT_EQ(QFileInfo(path).size(), 70440);

    TIMDdataHeader back;
    auto read = std::make_unique<TIMDTable>();
    QString refusal;
    ASSERT_TRUE(LoadIMDdata(path, back, *read, refusal));
    EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);
    EXPECT_EQ(std::memcmp(read->Data(), t->Data(), sizeof(TIMDPoint) * TIMDTable::Records), 0);

    for (int size : {100, 70441}) {
        // A name holding %1..%4 is shown as it stands.
        const QString name = "%1%2%3%4 bad" + QString::number(size) + ".IMDdata";
        const QString bad = dir.filePath(name);
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, char(0x55)));
        f.close();
        TIMDdataHeader h2 = h;
        auto t2 = std::make_unique<TIMDTable>(*t);
        refusal.clear();
        EXPECT_FALSE(LoadIMDdata(bad, h2, *t2, refusal));
        EXPECT_EQ(refusal, QString(bad + " is not an IMD mapping data file: it holds " + QString::number(size) +
                                   " bytes, not 70440."));
        EXPECT_EQ(std::memcmp(&h2, &h, sizeof h), 0);
        EXPECT_EQ(std::memcmp(t2->Data(), t->Data(), sizeof(TIMDPoint) * TIMDTable::Records), 0);
    }
    EXPECT_THROW(LoadIMDdata(dir.filePath("missing.IMDdata"), back, *read, refusal), EInOutError);
    // A FIFO or a folder named like a map is refused without opening it (a FIFO would block).
    const QString fifo = dir.filePath("pipe.IMDdata");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.IMDdata"));
    for (const QString& special : {fifo, dir.filePath("folder.IMDdata")}) {
        TIMDdataHeader h2 = h;
        EXPECT_FALSE(LoadIMDdata(special, h2, *read, refusal));
        EXPECT_EQ(refusal, "Cannot open file \"" + special + "\". It is not a regular file.");
        EXPECT_EQ(std::memcmp(&h2, &h, sizeof h), 0);
    }
    EXPECT_EQ(HeldPointsPerPlot(200), 160);
    EXPECT_EQ(HeldPointsPerPlot(-3), 0);
}

TEST(IMDMappingTable, DefaultMapGridAndItsCsvLines)
{
    TIMDdataHeader h;
    auto t = std::make_unique<TIMDTable>();
    DefaultMap(h, *t);
    (*t)(1, 1).L1 = -7.04;
    const std::vector<QStringList> cells = DataTableCells(*t, 5, 1);
    ASSERT_EQ(cells.size(), 8u);
    for (const QStringList& row : cells) ASSERT_EQ(row.size(), 6);
    EXPECT_EQ(cells[0], (QStringList{" ", "Sweep1", " ", " ", " ", " "}));
    EXPECT_EQ(cells[1], (QStringList{"", "Freq", "L1", "L2", "DP", "Noise"}));
    EXPECT_EQ(cells[2], (QStringList{"", "700", "-7.0", "0.0", "-130.0", "-130.0"}));
    EXPECT_EQ(cells[6][1], "5172");

    const QStringList lines = QString::fromUtf8(TjanGrid::CsvText(cells)).split("\r\n");
    ASSERT_EQ(lines.size(), 9);  // eight lines, each ended by CR LF
    EXPECT_EQ(lines[0], R"(Sweep1," "," "," "," ")");
    EXPECT_EQ(lines[1], "Freq,L1,L2,DP,Noise");
    EXPECT_EQ(lines[2], "700,-7.0,0.0,-130.0,-130.0");
    EXPECT_EQ(lines[7], ",,,,");
    EXPECT_EQ(lines[8], "");

    // Three plots: 16 columns; points per plot held to 160.
    const auto wide = DataTableCells(*t, 200, 3);
    EXPECT_EQ(wide.size(), 163u);
    EXPECT_EQ(wide[0].size(), 16);
    EXPECT_EQ(wide[0][11], "Sweep3");
}

TEST(IMDMappingTable, CsvQuoting)
{
    struct Case { QString cell, written; };
    for (const Case& c : {Case{"plain", "plain"}, {"a b", "\"a b\""}, {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""},
                          {"tab\there", "\"tab\there\""}, {"", ""}}) {
        EXPECT_EQ(QString::fromUtf8(TjanGrid::CsvText({QStringList{"x", c.cell}})), c.written + "\r\n") << c.cell.toStdString();
    }
}

// The XML text read back by a real parser: the root's name, and per row its element name and
// its children's names and texts.
struct ParsedXml {
    QString root;
    QStringList rowNames;
    std::vector<QStringList> childNames, texts;
    bool ok = false;
};

ParsedXml ParseXml(const QByteArray& text)
{
    ParsedXml out;
    QXmlStreamReader r(text);
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            if (depth == 1) out.root = r.name().toString();
            else if (depth == 2) {
                out.rowNames.append(r.name().toString());
                out.childNames.emplace_back();
                out.texts.emplace_back();
            } else if (depth == 3) {
                out.childNames.back().append(r.name().toString());
                out.texts.back().append(r.readElementText());
                --depth;
            }
        } else if (r.isEndElement()) {
            --depth;
        }
    }
    out.ok = !r.hasError();
    return out;
}

// The HTML text read back by an XML parser (the page is well-formed): its title and the cells
// of each table row.
struct ParsedHtml {
    QString title;
    std::vector<QStringList> rows;
    QString error;
};

ParsedHtml ParseHtml(const QByteArray& text)
{
    ParsedHtml out;
    QXmlStreamReader r(text);
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        if (r.name() == QLatin1String("title")) out.title = r.readElementText();
        else if (r.name() == QLatin1String("tr")) out.rows.emplace_back();
        else if (r.name() == QLatin1String("td") && !out.rows.empty()) out.rows.back().append(r.readElementText());
    }
    if (r.hasError()) out.error = r.errorString();
    return out;
}

TEST(IMDMappingTable, XmlAndHtmlParseBack)
{
    TIMDdataHeader h;
    auto t = std::make_unique<TIMDTable>();
    DefaultMap(h, *t);
    std::vector<QStringList> cells = DataTableCells(*t, 5, 1);
    cells[3][2] = "<&\"edited\">";  // an edit in the grid

    const ParsedXml x = ParseXml(TjanGrid::XmlText(cells, "run1"));
    ASSERT_TRUE(x.ok);
    EXPECT_EQ(x.root, "run1s");
    EXPECT_EQ(x.rowNames, QStringList(7, "run1"));
    EXPECT_EQ(x.childNames[0], (QStringList{"Sweep1", "Col2", "Col3", "Col4", "Col5"}));
    EXPECT_EQ(x.texts[0], (QStringList{"Freq", "L1", "L2", "DP", "Noise"}));
    EXPECT_EQ(x.texts[1][0], "700");
    EXPECT_EQ(x.texts[2][1], "<&\"edited\">");
    EXPECT_EQ(x.texts[6], QStringList(5, ""));
    EXPECT_TRUE(TjanGrid::XmlText(cells, "run1").startsWith("<?xml version=\"1.0\"?>\r\n<run1s>\r\n<run1>\r\n<Sweep1>Freq</Sweep1>\r\n"));

    const ParsedXml odd = ParseXml(TjanGrid::XmlText(cells, "my map"));
    ASSERT_TRUE(odd.ok);
    EXPECT_EQ(odd.root, "rows");
    EXPECT_EQ(odd.rowNames.value(0), "row");

    // HTML: <html><head><title/></head><body><table> with one <tr> per row from 1.
    const QByteArray html = TjanGrid::HtmlText(cells, "run1");
    const ParsedHtml page = ParseHtml(html);
    EXPECT_TRUE(page.error.isEmpty()) << page.error.toStdString();
    EXPECT_EQ(page.title, "run1");
    ASSERT_EQ(page.rows.size(), 7u);
    EXPECT_EQ(page.rows[0], (QStringList{"Freq", "L1", "L2", "DP", "Noise"}));
    EXPECT_EQ(page.rows[2][1], "<&\"edited\">");
    EXPECT_EQ(page.rows[6], QStringList(5, " "));
    EXPECT_TRUE(html.contains("<td> </td>"));  // an empty cell
}

TEST(IMDMappingTable, EveryTypeableCellReadsBackThroughAnXmlParser)
{
    // What a cell may hold, and what an XML parser reads back from the XML and the HTML export
    // alike: a carriage return kept (written as a character reference), characters XML 1.0
    // forbids replaced by U+FFFD.
    const QChar bad(QChar::ReplacementCharacter);
    struct Case { QString cell, read; };
    const Case cases[] = {
        {"a\rb", "a\rb"},
        {"a\r\nb", "a\r\nb"},
        {"a\nb\tc", "a\nb\tc"},
        {QString("x") + QChar(0) + QChar(1) + QChar(0x0B) + QChar(0x0C) + QChar(0x1F) + "y", QString("x") + QString(5, bad) + "y"},
        {QString("e") + QChar(0xFFFE) + QChar(0xFFFF), QString("e") + bad + bad},
        {QString("lone ") + QChar(0xD800) + " " + QChar(0xDC00), QString("lone ") + bad + " " + bad},
        {QString::fromUtf8("M\u00e4rz \U0001F600"), QString::fromUtf8("M\u00e4rz \U0001F600")},
        {"]]> <&\"'>", "]]> <&\"'>"},
    };
    std::vector<QStringList> cells{QStringList{" ", "Sweep1"}};
    for (const Case& c : cases) cells.push_back(QStringList{"", c.cell});
    const QByteArray xml = TjanGrid::XmlText(cells, "run1");
    EXPECT_FALSE(xml.contains('\r' + QByteArray("b")));  // no bare carriage return inside a cell
    const ParsedXml x = ParseXml(xml);
    ASSERT_TRUE(x.ok) << xml.toStdString();
    ASSERT_EQ(x.texts.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(x.texts[i], QStringList{cases[i].read}) << i;

    // The HTML export declares the encoding it is written in, holds no raw control character
    // but tab and line feed inside a cell, and reads back the same texts.
    const QByteArray html = TjanGrid::HtmlText(cells, "run1");
    EXPECT_TRUE(html.startsWith("<html><head><meta charset=\"utf-8\"/><title>run1</title></head>\r\n"));
    EXPECT_TRUE(html.contains(QString::fromUtf8("<td>M\u00e4rz \U0001F600</td>").toUtf8()));
    EXPECT_TRUE(html.contains("<td>a&#13;b</td>"));
    for (qsizetype at = html.indexOf("<td>"); at >= 0; at = html.indexOf("<td>", at + 1)) {
        const QByteArray cell = html.mid(at + 4, html.indexOf("</td>", at) - at - 4);
        for (const char ch : cell) EXPECT_TRUE(uchar(ch) >= 0x20 || ch == '\t' || ch == '\n') << int(ch) << " in the cell at byte " << at;
    }
    const ParsedHtml page = ParseHtml(html);
    ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();
    ASSERT_EQ(page.rows.size(), x.texts.size());
    for (size_t i = 0; i < x.texts.size(); ++i) EXPECT_EQ(page.rows[i], x.texts[i]) << i;
}

TEST(IMDMappingTable, ACsvNameNeverCoincidesWithItsLayoutFile)
{
    QTemporaryDir dir;
    TjanGrid grid;
    grid.SetRowCount(2);
    grid.SetColCount(2);
    grid.SetCell(1, 1, "1.0");
    // A ".cvf" name (in any case) would be overwritten by the layout file: refused, nothing written.
    for (const QString name : {"run1.cvf", "run1.CVF", ".cvf"}) {
        const QString path = dir.filePath(name);
        EXPECT_THROW(grid.SaveToCSV(path), EInOutError) << name.toStdString();
        EXPECT_TRUE(QDir(dir.path()).isEmpty()) << name.toStdString();
    }
    grid.SaveToCSV(dir.filePath("run1.csv"));
    EXPECT_EQ(ReadFileText(dir.filePath("run1.csv")), "\r\n1.0\r\n");
    EXPECT_TRUE(ReadFileText(dir.filePath("run1.cvf")).startsWith("[Grid]"));
    EXPECT_EQ(TjanGrid::LayoutPath(dir.filePath("a.b.csv")), dir.filePath("a.b.cvf"));
}

// The layout file is written before the CSV file: a layout that cannot be written is told with
// its name, and the CSV file stays as it was.
TEST(IMDMappingTable, ALayoutFileThatCannotBeWrittenLeavesTheCsvFileAsItWas)
{
    QTemporaryDir dir;
    TjanGrid grid;
    grid.SetRowCount(2);
    grid.SetColCount(2);
    grid.SetCell(1, 1, "1.0");
    const QString csv = dir.filePath("run.csv");
    WriteWholeFile(csv, "the old export\r\n");
    ASSERT_TRUE(QDir().mkdir(dir.filePath("run.cvf")));  // no file can be written under its name
    try {
        grid.SaveToCSV(csv);
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), CannotWriteText(dir.filePath("run.cvf"), "It is not a regular file."));
    }
    EXPECT_EQ(ReadFileBytes(csv), "the old export\r\n");
}

// Both files or neither: a CSV file that cannot be written leaves the layout file beside it as
// it was (its old bytes put back, or the layout the export made removed) and raises the CSV
// file's error. `asUser` runs the export as the bench user (root writes a file of any mode).
void ExpectCsvRefusedAndLayoutAsItWas(const char* what, const std::function<bool(const QString& csv)>& make,
                                      const char* reason, bool asUser)
{
    TjanGrid grid;
    grid.SetRowCount(2);
    grid.SetColCount(2);
    grid.SetCell(1, 1, "1.0");
    const QByteArray oldLayout = "[Grid]\r\nthe old layout\r\n";
    for (const bool hadLayout : {true, false}) {
        SCOPED_TRACE(std::string(what) + (hadLayout ? ", a layout there" : ", no layout there"));
        QTemporaryDir dir;
        const QString csv = dir.filePath("run.csv"), layout = dir.filePath("run.cvf");
        ASSERT_TRUE(make(csv));
        if (hadLayout) WriteWholeFile(layout, oldLayout);
        const UnprivilegedUser user = TheUnprivilegedUser();
        if (asUser && hadLayout) {
            ASSERT_EQ(::chown(QFile::encodeName(layout).constData(), user.uid, user.gid), 0);
        }
        const auto save = [&] {
            try {
                grid.SaveToCSV(csv);
                ADD_FAILURE() << "no error";
            } catch (const EInOutError& e) {
                EXPECT_EQ(e.Message(), CannotWriteText(csv, reason));
            }
        };
        if (asUser) {
            ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), user.uid, user.gid), 0);
            ExpectAsUnprivilegedUser(save);
        } else {
            save();
        }
        if (hadLayout) {
            EXPECT_EQ(ReadFileBytes(layout), oldLayout);
        }
        const QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        const QStringList expected = hadLayout ? QStringList{"run.csv", "run.cvf"} : QStringList{"run.csv"};
        EXPECT_EQ(left, expected);
    }
}

TEST(IMDMappingTable, ACsvNameLeadingToNoRegularFileLeavesTheLayoutFileAsItWas)
{
    ExpectCsvRefusedAndLayoutAsItWas(
        "a FIFO", [](const QString& csv) { return ::mkfifo(QFile::encodeName(csv).constData(), 0666) == 0; },
        "It is not a regular file.", false);
    ExpectCsvRefusedAndLayoutAsItWas("a folder", [](const QString& csv) { return QDir().mkdir(csv); },
                                     "It is not a regular file.", false);
}

// The same for a CSV file the bench user may not write, and, when the old layout could not be
// read (so cannot be put back), an error that says the layout file was written.
TEST(IMDMappingTable, ACsvFileTheUserMayNotWriteLeavesTheLayoutFileAsItWas)
{
    const UnprivilegedUser user = TheUnprivilegedUser();
    if (!user.why.isEmpty()) GTEST_SKIP() << user.why.toStdString();
    for (const mode_t mode : {mode_t(0444), mode_t(0)}) {
        ExpectCsvRefusedAndLayoutAsItWas(
            mode ? "mode 0444" : "mode 000",
            [mode](const QString& csv) {
                WriteWholeFile(csv, "the old export\r\n");
                return ::chmod(QFile::encodeName(csv).constData(), mode) == 0;
            },
            "Permission denied", true);
    }

    QTemporaryDir dir;
    ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), user.uid, user.gid), 0);
    const QString csv = dir.filePath("run.csv"), layout = dir.filePath("run.cvf");
    ASSERT_TRUE(QDir().mkdir(csv));
    WriteWholeFile(layout, "[Grid]\r\nthe old layout\r\n");
    ASSERT_EQ(::chown(QFile::encodeName(layout).constData(), user.uid, user.gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(layout).constData(), 0200), 0);  // written, not read
    ExpectAsUnprivilegedUser([&] {
        TjanGrid grid;
        grid.SetRowCount(2);
        grid.SetColCount(2);
        try {
            grid.SaveToCSV(csv);
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), CannotWriteText(csv, "It is not a regular file.") + " Its layout file \"" + layout +
                                       "\" was written and could not be put back as it was: " +
                                       CannotOpenText(layout, "Permission denied"));
        }
    });
    EXPECT_TRUE(ReadFileBytes(layout).startsWith("[Grid]\r\nRowCount=2\r\n"));
}

TEST(IMDMappingTable, ExportsAndDataFilesOnAFullDiskRaiseAndKeepTheOldFiles)
{
    QTemporaryDir dir;
    SmallDisk disk(dir.filePath("disk"), 256);  // room for a data file of 70,440 bytes
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why().toStdString();
    TjanGrid grid;
    grid.SetRowCount(2);
    grid.SetColCount(2);
    grid.SetCell(1, 1, "1.0");
    const TIMDdataHeader header{};
    const auto table = std::make_unique<TIMDTable>();
    const struct { const char* name; std::function<void(const QString&)> save; } writers[] = {
        {"run.csv", [&](const QString& p) { grid.SaveToCSV(p); }},
        {"run.xml", [&](const QString& p) { grid.SaveToXML(p); }},
        {"run.html", [&](const QString& p) { grid.SaveToHTML(p); }},
        {"run.IMDdata", [&](const QString& p) { SaveIMDdata(p, header, *table); }},
    };
    for (const auto& w : writers) {
        const QString path = dir.filePath(QString("disk/") + w.name);
        w.save(path);
        const QByteArray old = ReadFileBytes(path);
        disk.Fill();
        EXPECT_THROW(w.save(path), EInOutError) << w.name;
        EXPECT_EQ(ReadFileBytes(path), old) << w.name;
        disk.Free();
    }
}
}  // namespace
