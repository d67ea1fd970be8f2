#pragma once
// The chart layer over QCustomPlot, in the terms the bench's tests use: line and bar series
// whose points carry a colour of their own (or the series' colour), a series bound to another
// by a moving average, axis limits and titles, a chart title, the screen position of a point,
// drawing on the chart's canvas, per-series 3D offsets, and printing whole or into a rectangle.
#include <qcustomplot.h>
#include <QColor>
#include <QPointer>
#include <functional>
#include <vector>

class TChart;

// A point added with this colour is drawn in the series' colour.
inline const QColor clTeeColor = QColor();

class TChartSeries {
public:
    virtual ~TChartSeries();

    QString Name() const { return name; }
    TChart* Chart() const { return chart; }

    void Clear();
    int Count() const { return int(xs.size()); }
    // Appends a point; returns its index (0-based, as the chart counts).
    int AddXY(double x, double y, const QColor& color = clTeeColor);
    double XValue(int index) const;
    double YValue(int index) const;
    void SetYValue(int index, double y);
    // The point's own colour, or clTeeColor when it has none.
    QColor ValueColor(int index) const;
    void SetValueColor(int index, const QColor& color);

    QColor SeriesColor() const { return seriesColor; }
    void SetSeriesColor(const QColor& c);

    // Keeps this series equal to the Period-point moving average of source (TeeChart's
    // moving-average function: point i is the mean of source points i-Period+1..i, starting at
    // the Period-th point, placed at its X).
    void SetMovingAverageOf(TChartSeries* source, int period);

    // Drawn shifted by (dx, dy) widget pixels (y grows downwards): the series' 3D offset. A point
    // of the series is drawn at (CalcXPos + dx, CalcYPos + dy).
    void SetOffset3D(int dx, int dy);
    int Offset3DX() const { return offX; }
    int Offset3DY() const { return offY; }

    // The screen position (chart widget pixels) of point index, without the 3D offset.
    int CalcXPos(int index) const;
    int CalcYPos(int index) const;

    bool Visible() const { return visible; }
    void SetVisible(bool v);

protected:
    TChartSeries(TChart* chart, const QString& name, const QColor& color);
    virtual void Rebuild() = 0;  // re-send the points to the plottable
    virtual QCPAbstractPlottable* Plottable() const = 0;
    void Changed();
    void Recalculate();  // the moving average of maSource, when bound

    TChart* chart;
    QString name;
    QColor seriesColor;
    std::vector<double> xs, ys;
    std::vector<QColor> colors;
    TChartSeries* maSource = nullptr;
    int maPeriod = 0;
    std::vector<TChartSeries*> maTargets;
    int offX = 0, offY = 0;
    bool visible = true;
    bool dirty = true;  // the plottable has not been sent the points yet

    friend class TChart;
};

class TLineSeries : public TChartSeries {
public:
    TLineSeries(TChart* chart, const QString& name, const QColor& color);

protected:
    void Rebuild() override;
    QCPAbstractPlottable* Plottable() const override { return graph; }
    QCPGraph* graph;
};

class TBarSeries : public TChartSeries {
public:
    TBarSeries(TChart* chart, const QString& name, const QColor& color);
    // Bar width in per cent of the spacing of the points (default 70; 100 closes the gaps).
    void SetBarWidth(double width);
    // The value the bars stand on (default 0).
    void SetBarOrigin(double origin);

protected:
    void Rebuild() override;
    QCPAbstractPlottable* Plottable() const override { return bars; }
    QCPBars* bars;
    double widthPercent = 70;
};

class TChart : public QCustomPlot {
    Q_OBJECT
public:
    explicit TChart(QWidget* parent = nullptr);
    ~TChart() override;

    TLineSeries* AddLineSeries(const QString& name, const QColor& color);
    TBarSeries* AddBarSeries(const QString& name, const QColor& color);
    int SeriesCount() const { return int(series.size()); }
    TChartSeries* Series(int i) const { return series.at(size_t(i)); }

    QString Title() const;
    void SetTitle(const QString& title);
    void SetLeftAxis(double min, double max);
    void SetLeftAxisTitle(const QString& title);
    void SetBottomAxis(double min, double max);
    void SetBottomAxisTitle(const QString& title);
    // Fixed tick steps of the bottom and left axes (0: the automatic steps again).
    void SetAxisIncrements(double bottom, double left);
    double LeftMin() const, LeftMax() const, BottomMin() const, BottomMax() const;
    QString LeftTitle() const, BottomTitle() const;
    // The left axis follows the visible series' values (SetLeftAxis switches this off again).
    void SetLeftAxisAutomatic(bool on);

    QColor BackColor() const { return backColor; }
    void SetBackColor(const QColor& c);
    // Axes, frame, labels and title on a dark background (default light grey); on a light
    // background (printing) they are black.
    void SetAxisColor(const QColor& c);
    // The dotted grid lines of both axes (default shown).
    void SetGridVisible(bool on);

    // Called after every repaint with a painter on the chart's canvas.
    std::function<void(QPainter&)> OnAfterDraw;

    // Prints the chart into rect of a painter that is open on a printer page: the chart is laid
    // out at the widget's width and the rectangle's proportions and scaled into the rectangle.
    void PrintRect(QPainter& painter, const QRect& rect);
    // Renders the chart as it stands to an image (screenshots, clipboard).
    QImage ToImage();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void syncSeries();     // sends changed series to their plottables
    void prepareLayout();  // syncs and lays the chart out for the present viewport
    void render(QCPPainter* painter, int width, int height);
    void applyColors();

    std::vector<TChartSeries*> series;
    QCPTextElement* titleElement = nullptr;
    QColor backColor = Qt::black;
    QColor axisColor = QColor(210, 210, 210);
    bool leftAutomatic = false;
    friend class TChartSeries;
};
