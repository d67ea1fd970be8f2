/*
 * Keeps each series' points, point colours and 3D offset in its own vectors and draws them through
 * custom QCustomPlot plottables, with one chart owning every series. A change to a series marks it
 * dirty, recalculates any series bound to it as a moving average and queues a replot. Before each
 * replot, syncSeries sends dirty series to their plottables and, when the left axis is automatic,
 * fits it to the visible series' values. Point positions, images and printing all sync and lay the
 * chart out first. Images and printing also swap the viewport temporarily.
 */
#include "Chart.h"

#include <QPicture>
#include <algorithm>
#include <cmath>

// The series draw their points themselves, in the order they were added, each segment or bar in
// its point's colour and shifted by the series' 3D offset. The QCustomPlot data containers are
// kept up to date only for ranges (automatic axes) and hit tests.
namespace {

// An invalid colour, which is what clTeeColor is, means the point has none of its own.
QColor pointColor(const TChartSeries& s, int i)
{
    const QColor c = s.ValueColor(i);
    return c.isValid() ? c : s.SeriesColor();
}

class LinePlot : public QCPGraph {
public:
    LinePlot(QCPAxis* key, QCPAxis* value, const TChartSeries* s) : QCPGraph(key, value), series(s) {}

protected:
    void draw(QCPPainter* p) override
    {
        const int n = series->Count();
        // A polyline needs two points, so a single point draws nothing.
        if (n < 2 || !mKeyAxis || !mValueAxis) return;
        QVector<QPointF> pts(n);
        const double dx = series->Offset3DX(), dy = series->Offset3DY();
        for (int i = 0; i < n; ++i)
            pts[i] = QPointF(mKeyAxis->coordToPixel(series->XValue(i)) + dx, mValueAxis->coordToPixel(series->YValue(i)) + dy);
        applyDefaultAntialiasingHint(p);
        QPen pen = mPen;
        // The segment that ends at a point takes that point's colour; runs of one colour are
        // drawn as one polyline.
        int start = 0;
        // The first run takes the colour of point 1, the end of the first segment; the colour of
        // point 0 is never used.
        QColor runColor = pointColor(*series, 1);
        // i == n flushes the last run. Example: n = 4, points 1 and 2 red, point 3 blue: at i = 3
        // the line through points 0..2 is drawn red, and at i = 4 the line through points 2..3 is
        // drawn blue.
        for (int i = 2; i <= n; ++i) {
            const QColor c = i < n ? pointColor(*series, i) : QColor();
            if (i < n && c == runColor) continue;
            pen.setColor(runColor);
            p->setPen(pen);
            p->drawPolyline(pts.constData() + start, i - start);
            // The next run starts at the last point drawn, so neighbouring polylines join.
            start = i - 1;
            runColor = c;
        }
    }

private:
    const TChartSeries* series;
};

class BarPlot : public QCPBars {
public:
    BarPlot(QCPAxis* key, QCPAxis* value, const TChartSeries* s) : QCPBars(key, value), series(s) {}

protected:
    void draw(QCPPainter* p) override
    {
        const int n = series->Count();
        if (n == 0 || !mKeyAxis || !mValueAxis) return;
        const QPointF offset(series->Offset3DX(), series->Offset3DY());
        applyDefaultAntialiasingHint(p);
        p->setPen(Qt::NoPen);
        QColor current;
        for (int i = 0; i < n; ++i) {
            const QColor c = pointColor(*series, i);
            // i == 0 forces the first brush, because current starts as an invalid colour that may
            // equal c.
            if (c != current || i == 0) { p->setBrush(c); current = c; }
            // The height is taken relative to the base value, as in TBarSeries::Rebuild, so the
            // bar ends at the point's Y.
            QRectF r = getBarRect(series->XValue(i), series->YValue(i) - mBaseValue).translated(offset);
            // A bar narrower than a pixel still shows as one pixel column.
            if (r.width() < 1.0) r = QRectF(std::floor(r.center().x()), r.top(), 1.0, r.height());
            p->drawRect(r);
        }
    }

private:
    const TChartSeries* series;
};

QVector<double> toVector(const std::vector<double>& v) { return QVector<double>(v.begin(), v.end()); }

}  // namespace

// --- series -----------------------------------------------------------------------------------

TChartSeries::TChartSeries(TChart* c, const QString& n, const QColor& col) : chart(c), name(n), seriesColor(col) {}

TChartSeries::~TChartSeries()
{
    // Unbinds from the source and leaves the targets unbound but with their last computed points,
    // so no series keeps a pointer to this one.
    if (maSource) std::erase(maSource->maTargets, this);
    for (TChartSeries* t : maTargets) t->maSource = nullptr;
}

void TChartSeries::Clear()
{
    xs.clear();
    ys.clear();
    colors.clear();
    Changed();
}

int TChartSeries::AddXY(double x, double y, const QColor& c)
{
    xs.push_back(x);
    ys.push_back(y);
    colors.push_back(c);
    Changed();
    return Count() - 1;
}

// at() throws std::out_of_range for an index outside 0..Count()-1.
double TChartSeries::XValue(int i) const { return xs.at(size_t(i)); }
double TChartSeries::YValue(int i) const { return ys.at(size_t(i)); }

void TChartSeries::SetYValue(int i, double y)
{
    ys.at(size_t(i)) = y;
    Changed();
}

QColor TChartSeries::ValueColor(int i) const { return colors.at(size_t(i)); }

void TChartSeries::SetValueColor(int i, const QColor& c)
{
    colors.at(size_t(i)) = c;
    Changed();
}

void TChartSeries::SetSeriesColor(const QColor& c)
{
    seriesColor = c;
    Changed();
}

void TChartSeries::SetMovingAverageOf(TChartSeries* s, int p)
{
    // Leaves the old source first so it no longer recalculates this series; a null source only
    // unbinds and keeps the current points.
    if (maSource) std::erase(maSource->maTargets, this);
    maSource = s;
    maPeriod = p;
    if (s) {
        s->maTargets.push_back(this);
        Recalculate();
    }
}

void TChartSeries::Recalculate()
{
    if (!maSource) return;
    const std::vector<double>& sx = maSource->xs;
    const std::vector<double>& sy = maSource->ys;
    xs.clear();
    ys.clear();
    if (maPeriod >= 1) {
        // Example: period 3 over 5 source points gives i = 2..4, three means placed at sx[2],
        // sx[3] and sx[4]. A period below 1, or fewer source points than the period, leaves the
        // series empty.
        for (size_t i = size_t(maPeriod) - 1; i < sy.size(); ++i) {
            double sum = 0;
            for (size_t k = i + 1 - size_t(maPeriod); k <= i; ++k) sum += sy[k];
            xs.push_back(sx[i]);
            ys.push_back(sum / maPeriod);
        }
    }
    // Every averaged point takes clTeeColor and so draws in the series' colour.
    colors.assign(xs.size(), clTeeColor);
    Changed();
}

void TChartSeries::SetOffset3D(int dx, int dy)
{
    offX = dx;
    offY = dy;
    Changed();
}

int TChartSeries::CalcXPos(int i) const
{
    const double x = XValue(i);
    // Syncing and laying out first makes the pixel position reflect pending points, the automatic
    // range and the present widget size.
    chart->prepareLayout();
    return qRound(Plottable()->keyAxis()->coordToPixel(x));
}

int TChartSeries::CalcYPos(int i) const
{
    const double y = YValue(i);
    chart->prepareLayout();
    return qRound(Plottable()->valueAxis()->coordToPixel(y));
}

void TChartSeries::SetVisible(bool v)
{
    visible = v;
    // The automatic left axis skips hidden series as well.
    Plottable()->setVisible(v);
    Changed();
}

void TChartSeries::Changed()
{
    // Rebuild is deferred to the next replot; a queued replot coalesces many changes into a single
    // repaint.
    dirty = true;
    for (TChartSeries* t : maTargets) t->Recalculate();
    chart->replot(QCustomPlot::rpQueuedReplot);
}

TLineSeries::TLineSeries(TChart* c, const QString& n, const QColor& col)
    : TChartSeries(c, n, col), graph(new LinePlot(c->xAxis, c->yAxis, this))
{
    graph->setName(n);
    graph->setAntialiased(true);
}

void TLineSeries::Rebuild()
{
    // The points are copied into the graph only for ranges and hit tests; LinePlot draws from the
    // series itself.
    graph->setData(toVector(xs), toVector(ys));
    graph->setPen(QPen(seriesColor, 1));
}

TBarSeries::TBarSeries(TChart* c, const QString& n, const QColor& col)
    : TChartSeries(c, n, col), bars(new BarPlot(c->xAxis, c->yAxis, this))
{
    bars->setName(n);
    bars->setAntialiased(false);
    bars->setWidthType(QCPBars::wtPlotCoords);
}

void TBarSeries::SetBarWidth(double width)
{
    widthPercent = width;
    Changed();
}

void TBarSeries::SetBarOrigin(double origin)
{
    // The heights depend on the base value, so Changed lets Rebuild subtract the new one.
    bars->setBaseValue(origin);
    Changed();
}

void TBarSeries::Rebuild()
{
    // The spacing is the smallest step between neighbouring points.
    double spacing = 0;
    // Example: xs 0, 2, 3 give steps of 2 and 1, so the spacing is 1 and a 70 % bar is 0.7 wide. A
    // single point, or points all at one X, fall back to a spacing of 1.0.
    for (size_t i = 1; i < xs.size(); ++i) {
        const double d = std::abs(xs[i] - xs[i - 1]);
        if (d > 0 && (spacing == 0 || d < spacing)) spacing = d;
    }
    bars->setWidth((spacing > 0 ? spacing : 1.0) * widthPercent / 100.0);
    // QCPBars stacks a bar's value on the base value; the bar of a point reaches its Y.
    QVector<double> heights(ys.begin(), ys.end());
    // Example: base 10 and Y 25 give a height of 15, a bar from 10 to 25.
    for (double& h : heights) h -= bars->baseValue();
    bars->setData(toVector(xs), heights);
    bars->setBrush(seriesColor);
}

// --- chart ------------------------------------------------------------------------------------

TChart::TChart(QWidget* parent) : QCustomPlot(parent)
{
    titleElement = new QCPTextElement(this, QString(), QFont(font().family(), 10, QFont::Bold));
    // The new row 0 holds the title above the axis rect.
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, titleElement);
    // The top and right axes draw the frame around the plot area.
    for (QCPAxis* a : {xAxis2, yAxis2}) {
        a->setVisible(true);
        a->setTicks(false);
        a->setTickLabels(false);
    }
    // The frame axes copy the bottom and left ranges, so the frame follows every range change.
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), xAxis2, qOverload<const QCPRange&>(&QCPAxis::setRange));
    connect(yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), yAxis2, qOverload<const QCPRange&>(&QCPAxis::setRange));
    // Every replot first pushes dirty series and refits the automatic axis.
    connect(this, &QCustomPlot::beforeReplot, this, &TChart::syncSeries);
    applyColors();
}

TChart::~TChart()
{
    // The chart owns its series; QCustomPlot owns the plottables they created.
    for (auto* s : series) delete s;
}

TLineSeries* TChart::AddLineSeries(const QString& n, const QColor& c)
{
    auto* s = new TLineSeries(this, n, c);
    series.push_back(s);
    // Marks the new series dirty and queues a replot.
    s->Changed();
    return s;
}

TBarSeries* TChart::AddBarSeries(const QString& n, const QColor& c)
{
    auto* s = new TBarSeries(this, n, c);
    series.push_back(s);
    s->Changed();
    return s;
}

QString TChart::Title() const { return titleElement->text(); }

void TChart::SetTitle(const QString& title)
{
    titleElement->setText(title);
    replot(rpQueuedReplot);
}

void TChart::SetLeftAxis(double min, double max)
{
    // A fixed range turns the automatic left axis off.
    leftAutomatic = false;
    yAxis->setRange(min, max);
    replot(rpQueuedReplot);
}

void TChart::SetLeftAxisTitle(const QString& title)
{
    yAxis->setLabel(title);
    replot(rpQueuedReplot);
}

void TChart::SetBottomAxis(double min, double max)
{
    xAxis->setRange(min, max);
    replot(rpQueuedReplot);
}

void TChart::SetBottomAxisTitle(const QString& title)
{
    xAxis->setLabel(title);
    replot(rpQueuedReplot);
}

void TChart::SetAxisIncrements(double bottom, double left)
{
    const auto ticker = [](double step) -> QSharedPointer<QCPAxisTicker> {
        // A step of zero or below restores the default automatic ticker.
        if (step <= 0) return QSharedPointer<QCPAxisTicker>(new QCPAxisTicker);
        auto fixed = QSharedPointer<QCPAxisTickerFixed>(new QCPAxisTickerFixed);
        fixed->setTickStep(step);
        return fixed;
    };
    xAxis->setTicker(ticker(bottom));
    yAxis->setTicker(ticker(left));
    replot(rpQueuedReplot);
}

double TChart::LeftMin() const { return yAxis->range().lower; }
double TChart::LeftMax() const { return yAxis->range().upper; }
double TChart::BottomMin() const { return xAxis->range().lower; }
double TChart::BottomMax() const { return xAxis->range().upper; }
QString TChart::LeftTitle() const { return yAxis->label(); }
QString TChart::BottomTitle() const { return xAxis->label(); }

void TChart::SetLeftAxisAutomatic(bool on)
{
    leftAutomatic = on;
    replot(rpQueuedReplot);
}

void TChart::SetBackColor(const QColor& c)
{
    backColor = c;
    applyColors();
}

void TChart::SetAxisColor(const QColor& c)
{
    axisColor = c;
    applyColors();
}

void TChart::SetGridVisible(bool on)
{
    xAxis->grid()->setVisible(on);
    yAxis->grid()->setVisible(on);
    replot(rpQueuedReplot);
}

void TChart::applyColors()
{
    // Example: a white background (lightness 255) gets black axes and a light grey grid; black (0)
    // gets axisColor and a dark grey grid.
    const bool light = backColor.lightness() > 127;
    const QColor fore = light ? QColor(Qt::black) : axisColor;
    const QColor grid = light ? QColor(190, 190, 190) : QColor(80, 80, 80);
    setBackground(QBrush(backColor));
    for (QCPAxis* a : {xAxis, yAxis, xAxis2, yAxis2}) {
        a->setBasePen(QPen(fore, 1));
        a->setTickPen(QPen(fore, 1));
        a->setSubTickPen(QPen(fore, 1));
        a->setTickLabelColor(fore);
        a->setLabelColor(fore);
        a->grid()->setPen(QPen(grid, 1, Qt::DotLine));
        a->grid()->setZeroLinePen(Qt::NoPen);
    }
    // The frame axes' grids would only repeat the lines of the bottom and left axes.
    xAxis2->grid()->setVisible(false);
    yAxis2->grid()->setVisible(false);
    titleElement->setTextColor(fore);
    replot(rpQueuedReplot);
}

void TChart::syncSeries()
{
    for (TChartSeries* s : series)
        if (s->dirty) {
            s->Rebuild();
            s->dirty = false;
        }
    if (leftAutomatic) {
        bool any = false;
        QCPRange r;
        for (TChartSeries* s : series) {
            if (!s->visible || s->Count() == 0) continue;
            bool found = false;
            const QCPRange sr = s->Plottable()->getValueRange(found);
            if (!found) continue;
            // The range grows to the union of the visible series' value ranges.
            r = any ? QCPRange(std::min(r.lower, sr.lower), std::max(r.upper, sr.upper)) : sr;
            any = true;
        }
        if (any) {
            // Flat data gets a range of one unit on each side. Example: every Y equal to 5 gives
            // 4..6.
            if (r.size() == 0) r = QCPRange(r.lower - 1, r.upper + 1);
            yAxis->setRange(r);
        }
    }
}

void TChart::prepareLayout()
{
    syncSeries();
    if (viewport() != rect()) setViewport(rect());  // a hidden widget gets no resize events
    // Computes the axis rect so that coordToPixel uses the present layout.
    updateLayout();
}

void TChart::render(QCPPainter* painter, int width, int height)
{
    prepareLayout();
    const QRect old = viewport();
    // The chart is laid out at the requested size for this rendering only, then the widget's
    // viewport and layout are restored.
    setViewport(QRect(0, 0, width, height));
    updateLayout();
    toPainter(painter, width, height);
    if (OnAfterDraw) OnAfterDraw(*painter);  // drawn with the layout of this rendering
    setViewport(old);
    updateLayout();
}

void TChart::PrintRect(QPainter& painter, const QRect& rect)
{
    if (rect.width() <= 0 || rect.height() <= 0) return;
    const int w = std::max(width(), 200);
    // Example: a 600-pixel-wide widget and a 1200 x 600 rectangle give a layout of 600 x 300.
    const int h = std::max(1, qRound(w * double(rect.height()) / rect.width()));
    QPicture picture;
    {
        QCPPainter p(&picture);
        // Both modes are switched on, so pens are recorded as vectors and scale with the picture.
        p.setMode(QCPPainter::pmVectorized);
        p.setMode(QCPPainter::pmNonCosmetic);
        render(&p, w, h);
    }
    // A picture plays back scaled from its own resolution to the device's; that is undone here.
    const QPaintDevice* device = painter.device();
    const double fx = device ? double(picture.logicalDpiX()) / device->logicalDpiX() : 1.0;
    const double fy = device ? double(picture.logicalDpiY()) / device->logicalDpiY() : 1.0;
    painter.save();
    painter.translate(rect.topLeft());
    // Example: w = 600 in a 1200-wide rectangle scales by 2, times the resolution factor.
    painter.scale(fx * rect.width() / w, fy * rect.height() / h);
    painter.drawPicture(0, 0, picture);
    painter.restore();
}

QImage TChart::ToImage()
{
    // At least 1 x 1, so a widget of zero size still yields an image filled with the back colour.
    QImage image(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
    image.fill(backColor);
    QCPPainter p(&image);
    render(&p, image.width(), image.height());
    return image;
}

void TChart::paintEvent(QPaintEvent* e)
{
    QCustomPlot::paintEvent(e);
    if (OnAfterDraw) {
        // The hook paints over the finished chart in widget coordinates.
        QPainter p(this);
        OnAfterDraw(p);
    }
}
