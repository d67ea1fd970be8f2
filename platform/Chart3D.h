#pragma once
// TChart3D: a chart of 3D line series drawn as ribbons, one behind the other, over fixed
// axes, with walls, a title and axis titles. One drawing routine serves the screen, images and
// printers, so what is printed is what is shown.
//
// Depth: the chart's depth is a percentage of the plot's width, split into one slot per
// series. Series s (from 0) of N lies in slots N − s − 1 to N − s behind the front plane: the
// first series lies deepest and is drawn first, the last lies at the front. A point of series
// s is drawn at (CalcXPos + k·Offset3DX(), CalcYPos − k·Offset3DY()) with k = N − s.
//
// Values beyond the axes (either way, on both axes) are drawn held just outside the plotting
// area, so what is drawn never lies far out, whatever the values: a redraw costs the same for
// any data. CalcXPos and CalcYPos give the held positions.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <functional>
#include <vector>

class TChart3D : public QWidget {
    Q_OBJECT
public:
    explicit TChart3D(QWidget* parent = nullptr);

    // Returns the new series' index (from 0).
    int AddSeries(const QColor& fill, const QColor& outline);
    int SeriesCount() const { return int(series.size()); }
    void Clear(int s);
    int AddXY(int s, double x, double y);  // returns the point's index (from 0)
    int Count(int s) const;
    double XValue(int s, int i) const;
    double YValue(int s, int i) const;
    void SetYValue(int s, int i, double y);

    QString Title() const { return title; }
    void SetTitle(const QString& t);
    // Axis limits are applied in the order given: min then max, or max then min.
    double LeftMin() const { return left.min; }
    double LeftMax() const { return left.max; }
    void SetLeftMin(double v);
    void SetLeftMax(double v);
    QString LeftTitle() const { return left.title; }
    void SetLeftTitle(const QString& t);
    void SetLeftIncrement(double v);
    double BottomMin() const { return bottom.min; }
    double BottomMax() const { return bottom.max; }
    void SetBottomAxis(double min, double max, double increment);
    QString BottomTitle() const { return bottom.title; }
    void SetBottomTitle(const QString& t);

    QColor ChartColor() const { return chartColor; }
    void SetChartColor(const QColor& c);  // on a light colour, axes and texts are black
    void SetBackColor(const QColor& c);   // the walls
    void SetAxisColor(const QColor& c);   // axes, ticks, labels, frame and title on a dark chart
    void SetDepthPercent(int percent);

    // The screen position (widget pixels) of a point on the front plane, and one slot's 3D
    // offset (the header comment says how they combine).
    int CalcXPos(int s, int i) const;
    int CalcYPos(int s, int i) const;
    int Offset3DX() const;
    int Offset3DY() const;

    // Called after each drawing with the painter, in widget pixels.
    std::function<void(QPainter&)> OnAfterDraw;

    // Draws the whole chart into rect.
    void Draw(QPainter& painter, const QRect& rect) const;
    // Into rect of a painter open on a printer page: laid out at the widget's width and the
    // rectangle's proportions, scaled into the rectangle.
    void PrintRect(QPainter& painter, const QRect& rect) const;
    QImage ToImage() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    struct Axis {
        double min = 0, max = 1, increment = 1;
        QString title;
    };
    struct Series {
        std::vector<double> xs, ys;
        QColor fill, outline;
    };
    struct Layout {
        QRect front;  // the front plane
        int slot = 1; // one series' depth in pixels, both ways
        int depth = 1;
        static constexpr int Margin = 4;  // pixels beyond the depth where far values are held
        // Pixel positions on the front plane; values beyond the axes are held just outside the
        // plotting area (Chart3D.cpp).
        double X(const Axis& a, double v) const;
        double Y(const Axis& a, double v) const;
    };
    Layout MakeLayout(const QRect& rect, const QFontMetrics& fm) const;
    const Series& At(int s) const;
    Series& At(int s);
    QColor TextColor() const;

    std::vector<Series> series;
    Axis left, bottom;
    QString title;
    QColor chartColor = Qt::black, backColor = Qt::gray, axisColor = Qt::green;
    int depthPercent = 15;
};
