#include "Chart3D.h"

#include "Exceptions.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

TChart3D::TChart3D(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int TChart3D::AddSeries(const QColor& fill, const QColor& outline)
{
    series.push_back(Series{{}, {}, fill, outline});
    update();
    return int(series.size()) - 1;
}

const TChart3D::Series& TChart3D::At(int s) const
{
    if (s < 0 || s >= int(series.size())) throw ERangeError();
    return series[size_t(s)];
}

TChart3D::Series& TChart3D::At(int s)
{
    return const_cast<Series&>(std::as_const(*this).At(s));
}

void TChart3D::Clear(int s)
{
    At(s).xs.clear();
    At(s).ys.clear();
    update();
}

int TChart3D::AddXY(int s, double x, double y)
{
    Series& se = At(s);
    se.xs.push_back(x);
    se.ys.push_back(y);
    update();
    return int(se.xs.size()) - 1;
}

int TChart3D::Count(int s) const { return int(At(s).xs.size()); }

double TChart3D::XValue(int s, int i) const
{
    const Series& se = At(s);
    if (i < 0 || i >= int(se.xs.size())) throw ERangeError();
    return se.xs[size_t(i)];
}

double TChart3D::YValue(int s, int i) const
{
    const Series& se = At(s);
    if (i < 0 || i >= int(se.ys.size())) throw ERangeError();
    return se.ys[size_t(i)];
}

void TChart3D::SetYValue(int s, int i, double y)
{
    Series& se = At(s);
    if (i < 0 || i >= int(se.ys.size())) throw ERangeError();
    se.ys[size_t(i)] = y;
    update();
}

void TChart3D::SetTitle(const QString& t) { title = t; update(); }
void TChart3D::SetLeftMin(double v) { left.min = v; update(); }
void TChart3D::SetLeftMax(double v) { left.max = v; update(); }
void TChart3D::SetLeftTitle(const QString& t) { left.title = t; update(); }
void TChart3D::SetLeftIncrement(double v) { left.increment = v; update(); }
void TChart3D::SetBottomAxis(double min, double max, double increment)
{
    bottom.min = min;
    bottom.max = max;
    bottom.increment = increment;
    update();
}
void TChart3D::SetBottomTitle(const QString& t) { bottom.title = t; update(); }
void TChart3D::SetChartColor(const QColor& c) { chartColor = c; update(); }
void TChart3D::SetBackColor(const QColor& c) { backColor = c; update(); }
void TChart3D::SetAxisColor(const QColor& c) { axisColor = c; update(); }
void TChart3D::SetDepthPercent(int percent) { depthPercent = percent; update(); }

QColor TChart3D::TextColor() const { return chartColor.lightness() > 128 ? QColor(Qt::black) : axisColor; }

// A value beyond an axis is held just outside what is drawn: the front plane widened by the
// depth and a few pixels, so that even after its slot's depth shift the point lies outside the
// plotting area. Segments towards it leave the area as before, and no drawn coordinate is ever
// far out (a value of 1e6 dB would make polygons a million pixels long). A NaN is held at the
// smaller pixel bound: the left edge on a horizontal axis, but the top edge, the high end, on
// the level axis; a caller that wants a NaN level drawn at the bottom passes the axis minimum
// instead (the IMD mapping does).
namespace {
double Held(double px, double lo, double hi) { return std::fmin(hi, std::fmax(px, lo)); }
}  // namespace

double TChart3D::Layout::X(const Axis& a, double v) const
{
    const double span = a.max - a.min;
    const double px = front.left() + (span == 0 ? 0 : (v - a.min) / span * front.width());
    return Held(px, front.left() - depth - Margin, front.right() + depth + Margin);
}

double TChart3D::Layout::Y(const Axis& a, double v) const
{
    const double span = a.max - a.min;
    const double px = front.bottom() - (span == 0 ? 0 : (v - a.min) / span * front.height());
    return Held(px, front.top() - depth - Margin, front.bottom() + depth + Margin);
}

TChart3D::Layout TChart3D::MakeLayout(const QRect& rect, const QFontMetrics& fm) const
{
    const int fh = fm.height();
    const int labelWidth = std::max(fm.horizontalAdvance("-130"), fm.horizontalAdvance(QString::number(left.max)));
    const QRect plot = rect.adjusted(labelWidth + fh + 14, fh * 2 + 8, -10, -(fh * 2 + 12));
    Layout l;
    const int n = std::max(int(series.size()), 1);
    l.slot = std::max(1, int(std::lround(plot.width() * depthPercent / 100.0 / n)));
    l.depth = l.slot * n;
    l.front = QRect(plot.left(), plot.top() + l.depth, std::max(plot.width() - l.depth, 10),
                    std::max(plot.height() - l.depth, 10));
    return l;
}

int TChart3D::CalcXPos(int s, int i) const
{
    return int(std::lround(MakeLayout(rect(), fontMetrics()).X(bottom, XValue(s, i))));
}

int TChart3D::CalcYPos(int s, int i) const
{
    return int(std::lround(MakeLayout(rect(), fontMetrics()).Y(left, YValue(s, i))));
}

int TChart3D::Offset3DX() const { return MakeLayout(rect(), fontMetrics()).slot; }
int TChart3D::Offset3DY() const { return MakeLayout(rect(), fontMetrics()).slot; }

namespace {
// Label values of an axis: multiples of a step (a multiple of the increment) that leaves
// room for a label every `room` pixels over `pixels`.
std::vector<double> Ticks(double min, double max, double increment, double pixels, double room)
{
    std::vector<double> out;
    const double span = max - min;
    if (!(span > 0) || !(increment > 0) || pixels <= 0) return out;
    double step = increment;
    while (step / span * pixels < room && step < span) step += increment;
    for (double v = std::ceil(min / step - 1e-9) * step; v <= max + 1e-9; v += step) out.push_back(v);
    return out;
}

QString Label(double v)
{
    if (std::fabs(v) < 1e-9) v = 0;
    return QString::number(v, 'g', 6);
}
}  // namespace

void TChart3D::Draw(QPainter& p, const QRect& rect) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(rect, chartColor);
    const QFontMetrics fm = p.fontMetrics();
    const Layout l = MakeLayout(rect, fm);
    const QRect& f = l.front;
    const int d = l.depth;
    const QColor text = TextColor();
    const QPointF back(d, -d);

    // Walls: the back wall in the back colour, the left wall and the floor a shade darker.
    const QColor side = backColor.darker(130);
    p.setPen(QPen(text, 1));
    p.setBrush(side);
    p.drawPolygon(QPolygonF({QPointF(f.bottomLeft()), QPointF(f.bottomRight()), QPointF(f.bottomRight()) + back,
                             QPointF(f.bottomLeft()) + back}));
    p.drawPolygon(QPolygonF({QPointF(f.topLeft()), QPointF(f.topLeft()) + back, QPointF(f.bottomLeft()) + back,
                             QPointF(f.bottomLeft())}));
    p.setBrush(backColor);
    p.drawRect(QRectF(f).translated(back));

    // Grid on the walls and the axes' labels.
    const QColor grid = backColor.darker(170);
    const std::vector<double> yTicks = Ticks(left.min, left.max, left.increment, f.height(), fm.height() + 2);
    const std::vector<double> xTicks = Ticks(bottom.min, bottom.max, bottom.increment, f.width(),
                                             fm.horizontalAdvance("-8888") + 4);
    for (double v : yTicks) {
        const double y = l.Y(left, v);
        p.setPen(QPen(grid, 1, Qt::DotLine));
        p.drawLine(QPointF(f.left(), y) + back, QPointF(f.right(), y) + back);
        p.drawLine(QPointF(f.left(), y), QPointF(f.left(), y) + back);
        p.setPen(QPen(text, 1));
        p.drawLine(QPointF(f.left() - 4, y), QPointF(f.left(), y));
        const QString s = Label(v);
        p.drawText(QPointF(f.left() - 6 - fm.horizontalAdvance(s), y + fm.ascent() / 2.0 - 1), s);
    }
    for (double v : xTicks) {
        const double x = l.X(bottom, v);
        p.setPen(QPen(grid, 1, Qt::DotLine));
        p.drawLine(QPointF(x, f.top()) + back, QPointF(x, f.bottom()) + back);
        p.drawLine(QPointF(x, f.bottom()), QPointF(x, f.bottom()) + back);
        p.setPen(QPen(text, 1));
        p.drawLine(QPointF(x, f.bottom()), QPointF(x, f.bottom() + 4));
        const QString s = Label(v);
        p.drawText(QPointF(x - fm.horizontalAdvance(s) / 2.0, f.bottom() + 6 + fm.ascent()), s);
    }
    p.setPen(QPen(text, 1));
    p.drawLine(f.bottomLeft(), f.bottomRight());
    p.drawLine(f.bottomLeft(), f.topLeft());

    // The ribbons, deepest first, each segment a face between its slot's two depths. A face is
    // filled without antialiasing and then outlined with it, which smooths its edges as well:
    // antialiased filling of the tall, thin faces of a jagged map costs ten times as much.
    p.save();
    p.setClipRect(QRect(f.left(), f.top() - d, f.width() + d + 1, f.height() + d + 1));
    const int n = int(series.size());
    for (int s = 0; s < n; ++s) {
        const Series& se = series[size_t(s)];
        if (se.xs.empty()) continue;
        const QPointF deep((n - s) * l.slot, -(n - s) * l.slot), shallow((n - s - 1) * l.slot, -(n - s - 1) * l.slot);
        const QPen outline(se.outline, 1);
        const auto at = [&](size_t i) { return QPointF(l.X(bottom, se.xs[i]), l.Y(left, se.ys[i])); };
        if (se.xs.size() == 1) {
            p.setPen(outline);
            p.drawLine(at(0) + shallow, at(0) + deep);
            continue;
        }
        for (size_t i = 0; i + 1 < se.xs.size(); ++i) {
            const QPointF a = at(i), b = at(i + 1);
            const QPolygonF face({a + shallow, b + shallow, b + deep, a + deep});
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(Qt::NoPen);
            p.setBrush(se.fill);
            p.drawPolygon(face);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(outline);
            p.setBrush(Qt::NoBrush);
            p.drawPolygon(face);
        }
    }
    p.restore();

    // Titles.
    p.setPen(text);
    p.drawText(QRect(rect.left(), rect.top() + 4, rect.width(), fm.height()), Qt::AlignHCenter, title);
    p.drawText(QRect(f.left(), f.bottom() + 8 + fm.height(), f.width(), fm.height()), Qt::AlignHCenter, bottom.title);
    p.save();
    p.translate(rect.left() + 4 + fm.ascent(), f.center().y());
    p.rotate(-90);
    p.drawText(QRect(-f.height() / 2, -fm.ascent(), f.height(), fm.height()), Qt::AlignHCenter, left.title);
    p.restore();
    p.restore();
}

void TChart3D::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    Draw(p, rect());
    if (OnAfterDraw) {
        p.setRenderHint(QPainter::Antialiasing, false);
        OnAfterDraw(p);
    }
}

void TChart3D::PrintRect(QPainter& painter, const QRect& rect) const
{
    const int w = std::max(width(), 100);
    const double scale = double(rect.width()) / w;
    painter.save();
    painter.translate(rect.topLeft());
    painter.scale(scale, scale);
    QFont f = font();
    f.setPixelSize(QFontInfo(font()).pixelSize());  // laid out in widget pixels, then scaled
    painter.setFont(f);
    Draw(painter, QRect(0, 0, w, int(rect.height() / scale)));
    painter.restore();
}

QImage TChart3D::ToImage() const
{
    QImage image(size(), QImage::Format_RGB32);
    QPainter p(&image);
    p.setFont(font());
    Draw(p, rect());
    return image;
}
