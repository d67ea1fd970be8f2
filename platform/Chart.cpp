#include "Chart.h"
// Written with the platform layer: placeholders that keep the build whole.
TChartSeries::TChartSeries(TChart* c, const QString& n, const QColor& col) : chart(c), name(n), seriesColor(col) {}
TChartSeries::~TChartSeries() = default;
void TChartSeries::Clear() { xs.clear(); ys.clear(); colors.clear(); }
int TChartSeries::AddXY(double x, double y, const QColor& c) { xs.push_back(x); ys.push_back(y); colors.push_back(c); return Count() - 1; }
double TChartSeries::XValue(int i) const { return xs.at(size_t(i)); }
double TChartSeries::YValue(int i) const { return ys.at(size_t(i)); }
void TChartSeries::SetYValue(int i, double y) { ys.at(size_t(i)) = y; }
QColor TChartSeries::ValueColor(int i) const { return colors.at(size_t(i)); }
void TChartSeries::SetValueColor(int i, const QColor& c) { colors.at(size_t(i)) = c; }
void TChartSeries::SetSeriesColor(const QColor& c) { seriesColor = c; }
void TChartSeries::SetMovingAverageOf(TChartSeries* s, int p) { maSource = s; maPeriod = p; }
void TChartSeries::SetOffset3D(int dx, int dy) { offX = dx; offY = dy; }
int TChartSeries::CalcXPos(int) const { return 0; }
int TChartSeries::CalcYPos(int) const { return 0; }
void TChartSeries::SetVisible(bool v) { visible = v; }
void TChartSeries::Changed() {}
TLineSeries::TLineSeries(TChart* c, const QString& n, const QColor& col) : TChartSeries(c, n, col), graph(nullptr) {}
void TLineSeries::Rebuild() {}
TBarSeries::TBarSeries(TChart* c, const QString& n, const QColor& col) : TChartSeries(c, n, col), bars(nullptr) {}
void TBarSeries::SetBarWidth(double) {}
void TBarSeries::Rebuild() {}
TChart::TChart(QWidget* parent) : QCustomPlot(parent) {}
TChart::~TChart() { for (auto* s : series) delete s; }
TLineSeries* TChart::AddLineSeries(const QString& n, const QColor& c) { auto* s = new TLineSeries(this, n, c); series.push_back(s); return s; }
TBarSeries* TChart::AddBarSeries(const QString& n, const QColor& c) { auto* s = new TBarSeries(this, n, c); series.push_back(s); return s; }
QString TChart::Title() const { return {}; }
void TChart::SetTitle(const QString&) {}
void TChart::SetLeftAxis(double, double) {}
void TChart::SetLeftAxisTitle(const QString&) {}
void TChart::SetBottomAxis(double, double) {}
void TChart::SetBottomAxisTitle(const QString&) {}
double TChart::LeftMin() const { return 0; }
double TChart::LeftMax() const { return 0; }
double TChart::BottomMin() const { return 0; }
double TChart::BottomMax() const { return 0; }
QString TChart::LeftTitle() const { return {}; }
QString TChart::BottomTitle() const { return {}; }
void TChart::SetBackColor(const QColor& c) { backColor = c; }
void TChart::PrintRect(QPainter&, const QRect&) {}
QImage TChart::ToImage() { return {}; }
void TChart::paintEvent(QPaintEvent* e) { QCustomPlot::paintEvent(e); }
