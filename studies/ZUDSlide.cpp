/*
 * A slider widget whose geometry lives in the pure functions of zudslide, which TCDKSlideBar calls
 * with its current size, range and position. Setters store a value and then either call Changed,
 * which refits the bar's length and repaints all of it, or DrawThumb, which repaints only the old
 * and new thumb areas. paintEvent draws the groove, three tick families and the thumb, and records
 * the thumb rectangle that the next DrawThumb invalidates. Key and mouse handlers compute a new
 * position, apply it with SetPosition, raise OnSlide as it changes and raise OnPosChanged on
 * release. TSliderPanel stacks a title, a bar and its indicator label.
 */
#include "ZUDSlide.h"

#include "Formatting.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace zudslide {
namespace {
// The thumb is 4 pixels wide, so the track is the bar's length less 4, and an offset of track puts
// the thumb's far edge at the bar's end. A horizontal bar 100 wide gives 96; a bar 4 pixels long
// or shorter gives zero or less.
int TrackLength(bool vertical, int width, int height) { return (vertical ? height : width) - 4; }

// Clamps to ±2^30 so the int conversion cannot overflow. ThumbRect needs this because SetPosition
// applies no limit, and a position far outside min..max can scale to a huge offset.
int Saturate(int64_t v)
{
    return int(std::clamp<int64_t>(v, -(int64_t(1) << 30), int64_t(1) << 30));
}

// pos + d, limited only on the side the step goes to.
int Step(int pos, int64_t d, int min, int max)
{
    // pos is widened by d's int64 type, so the sum cannot overflow. The clamp applies only in the
    // step's direction: pos 95, d 10, max 100 gives 100, but pos 150, d -10 gives 140, which is
    // still above max.
    const int64_t v = pos + d;
    if (d < 0) return int(v < min ? min : v);
    return int(v > max ? max : v);
}
}  // namespace

std::optional<Rect> ThumbRect(bool vertical, int width, int height, int pos, int min, int max)
{
    // Returning nothing when max equals min avoids the division by zero below.
    if (max == min) return std::nullopt;
    const int64_t track = TrackLength(vertical, width, height);
    // The offset is the position's share of the range times the track, truncated toward zero.
    // Width 100, range 0..100, pos 50: track 96, offset 48, rectangle {48, 0, 52, 20}. Vertically
    // the offset counts up from the bottom, so pos min on a bar 100 high gives top 96 and bottom
    // 100.
    const int off = Saturate(track * (int64_t(pos) - min) / (int64_t(max) - min));
    if (vertical) return Rect{0, height - off - 4, width, height - off};
    return Rect{off, 0, off + 4, height};
}

std::vector<int> TickOffsets(int track, double spacing)
{
    std::vector<int> ticks;
    // Spacings below 2 give no ticks. This also covers a frequency of zero or below, which would
    // otherwise never advance p.
    if (spacing < 2.0) return ticks;
    // p <= track keeps the final tick at the far end: track 96 with spacing 24 gives 0, 24, 48,
    // 72, 96.
    for (double p = 0; p <= track; p += spacing) ticks.push_back(int(Round(p)));
    return ticks;
}

std::optional<int> KeyPosition(int key, int pos, int min, int max, int bigStep, int smallStep)
{
    // With no usable bigStep, a tenth of the range is used, at least 1: range 0..100 gives 10, and
    // range 0..5 gives 0, raised to 1.
    const int64_t big = bigStep >= 1 ? bigStep : std::max<int64_t>((int64_t(max) - min) / 10, 1);
    const int64_t small = smallStep >= 1 ? smallStep : 1;
    switch (key) {
    // PageUp moves toward min, the same way as Left and Down.
    case Qt::Key_PageUp: return Step(pos, -big, min, max);
    case Qt::Key_PageDown: return Step(pos, big, min, max);
    // Home and End set the position outright instead of stepping it.
    case Qt::Key_End: return max;
    case Qt::Key_Home: return min;
    case Qt::Key_Left:
    case Qt::Key_Down: return Step(pos, -small, min, max);
    case Qt::Key_Up:
    case Qt::Key_Right: return Step(pos, small, min, max);
    // Unhandled keys return nothing, so keyPressEvent ignores the event and Qt passes it on to the
    // parent.
    default: return std::nullopt;
    }
}

std::optional<int> DragPosition(bool vertical, int width, int height, int min, int max, int origin,
                                int startPos, int margin, int x, int y)
{
    const int64_t track = TrackLength(vertical, width, height);
    // With no track there is no pixel-to-value scale to divide by.
    if (track <= 0) return std::nullopt;
    // A pointer more than margin pixels outside the bar returns the drag's starting position, so
    // the thumb snaps back.
    if (x < -margin || x > width + margin || y < -margin || y > height + margin) return startPos;
    // On a vertical bar, moving up (smaller y) counts as positive, which matches min being at the
    // bottom.
    const int64_t moved = vertical ? int64_t(origin) - y : int64_t(x) - origin;
    // The pixel movement is scaled by range over track, truncated, then added to the start. Range
    // 0..100, track 96, origin 50, x 74: moved 24 gives 2400 / 96 = 25 above startPos.
    int64_t v = (int64_t(max) - min) * moved / track + startPos;
    // Unlike the key steps, a drag always ends within min..max.
    if (v < min) v = min;
    if (v > max) v = max;
    return int(v);
}

}  // namespace zudslide

using namespace zudslide;

// The thumb colour starts as the palette's button text colour. StrongFocus lets Tab and clicks
// give keyboard focus. Opaque painting is declared because paintEvent fills its whole rectangle
// itself.
TCDKSlideBar::TCDKSlideBar(QWidget* parent) : QWidget(parent), sliderColor(palette().color(QPalette::ButtonText))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(100, 20);
}

void TCDKSlideBar::SetPosition(int value)
{
    // An unchanged value returns early, so the label is not refreshed either.
    if (value == position) return;
    position = value;
    // While loading, the value is only stored. EndLoad later updates the label and repaints.
    if (loading) return;
    DrawThumb();
    UpdateIndicator();
}

void TCDKSlideBar::Changed()
{
    // Changing the range or any tick frequency can change how the track must be fitted, so the
    // size is refitted before the full repaint.
    AdjustTrackSize();
    update();
}

void TCDKSlideBar::SetMin(int value)
{
    if (value == min) return;
    min = value;
    Changed();
}

void TCDKSlideBar::SetMax(int value)
{
    if (value == max) return;
    max = value;
    Changed();
}

void TCDKSlideBar::SetFullTickFrequency(int value)
{
    if (value == fullTicks) return;
    fullTicks = value;
    Changed();
}

void TCDKSlideBar::SetHalfTickFrequency(int value)
{
    if (value == halfTicks) return;
    halfTicks = value;
    Changed();
}

void TCDKSlideBar::SetQuarterTickFrequency(int value)
{
    if (value == quarterTicks) return;
    quarterTicks = value;
    Changed();
}

void TCDKSlideBar::SetOrientation(TOrientation value)
{
    if (value == orientation) return;
    orientation = value;
    if (!loading) {
        // The fixed size is swapped only when not loading. While loading, only the stored
        // orientation changes.
        setFixedSize(height(), width());  // the bar turns, keeping its length along its axis
        AdjustTrackSize();
    }
    update();
}

void TCDKSlideBar::SetSliderColor(const QColor& value)
{
    if (value == sliderColor) return;
    sliderColor = value;
    update();
}

void TCDKSlideBar::SetIndicatorLabel(QLabel* label)
{
    // indicator is a QPointer, so a label that is later destroyed reads as null and
    // UpdateIndicator skips it.
    indicator = label;
    UpdateIndicator();
}

void TCDKSlideBar::EndLoad()
{
    // EndLoad calls neither AdjustTrackSize nor setFixedSize. Only the label and the painting
    // catch up here.
    loading = false;
    UpdateIndicator();
    update();
}

void TCDKSlideBar::UpdateIndicator()
{
    if (indicator) indicator->setText(QString::number(position));
}

void TCDKSlideBar::DoPosChanged()
{
    // Both events call their handler only when one is set.
    if (OnPosChanged) OnPosChanged(this);
}

void TCDKSlideBar::DoSlide()
{
    if (OnSlide) OnSlide(this);
}

void TCDKSlideBar::AdjustTrackSize()
{
    // While loading, margin is also left at its previous value.
    if (loading) return;
    int fmax = 0;
    for (int f : {quarterTicks, halfTicks, fullTicks})
        if (f > 0) fmax = std::max(fmax, f);
    // margin is refreshed before the tick checks, so it follows the bar's shorter side even with
    // no ticks. The default 100×20 bar gives 20.
    margin = std::min(width(), height());
    if (fmax == 0) return;
    // n counts the intervals of the largest tick family in the range. The difference is taken in
    // int64 so a range spanning most of int cannot overflow.
    const int n = int((int64_t(max) - min) / fmax);
    // A frequency larger than the range gives n = 0. Returning here skips the division below.
    if (n == 0) return;
    const int length = vertical() ? height() : width();
    // The track is cut down to a multiple of n so the largest ticks fall on whole pixels. Width
    // 100, range 0..100, fullTicks 10: (96 / 10) * 10 + 4 = 94, a track of 90 with 9 pixels per
    // tick. Refitting 94 gives 94 again, and the length never grows.
    const int fitted = ((length - 4) / n) * n + 4;
    if (vertical()) setFixedHeight(fitted);
    else setFixedWidth(fitted);
}

void TCDKSlideBar::DrawThumb()
{
    // Qt repaints only the two small areas; paintEvent draws the thumb at its new place.
    if (loading || max == min) return;
    // The rectangle is widened by one pixel on every side. This takes in the dotted focus frame,
    // which paintEvent draws one pixel outside the thumb.
    const auto toQRect = [](const Rect& r) { return QRect(r.left - 1, r.top - 1, r.right - r.left + 2, r.bottom - r.top + 2); };
    // drawnThumb comes from the last paintEvent, so the old area is invalidated even when the size
    // has changed since then.
    if (drawnThumb) update(toQRect(*drawnThumb));
    if (const auto now = ThumbRect(vertical(), width(), height(), position, min, max)) update(toQRect(*now));
}

void TCDKSlideBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor shadow = palette().color(QPalette::Dark), light = palette().color(QPalette::Light);
    // The background must be filled in full because the widget declared its painting opaque.
    p.fillRect(rect(), palette().color(QPalette::Window));
    const int w = width(), h = height();
    const bool v = vertical();
    // Lines end one pixel short of their end point, as the bar's geometry counts them.
    const auto line = [&](const QColor& c, int x1, int y1, int x2, int y2) {
        // Width 0 is Qt's cosmetic one-pixel pen.
        p.setPen(QPen(c, 0));
        if (x1 == x2) p.drawLine(x1, y1, x2, y2 - 1);
        else p.drawLine(x1, y1, x2 - 1, y2);
    };
    // The groove is a dark line next to a light line through the bar's middle.
    if (v) {
        line(shadow, w / 2 - 1, 0, w / 2 - 1, h);
        line(light, w / 2, 0, w / 2, h);
    } else {
        line(shadow, 0, h / 2 - 1, w, h / 2 - 1);
        line(light, 0, h / 2, w, h / 2);
    }
    if (max == min) {
        // Clearing drawnThumb stops DrawThumb from invalidating an area where no thumb was drawn.
        drawnThumb.reset();
        return;
    }
    const int track = TrackLength(v, w, h);
    const int cross = v ? w : h;
    // Pixels per unit of range. A track of 90 over a range of 100 with fullTicks 10 spaces full
    // ticks 9 pixels apart.
    const double scale = double(track) / (double(max) - min);
    // Each family's half length grows with the bar's cross size. A height of 20 gives 1, 3 and 7
    // pixels by integer division. The default quarterTicks of 0 gives a spacing of 0, which
    // TickOffsets turns into no ticks.
    const std::pair<int, int> families[] = {
        {3 * cross / 32, quarterTicks}, {3 * cross / 16, halfTicks}, {3 * cross / 8, fullTicks}};
    for (const auto& [half, frequency] : families) {
        for (int t : TickOffsets(track, frequency * scale)) {
            if (v) {
                line(shadow, w / 2 - half - 2, t, w / 2 + half + 1, t);
                line(light, w / 2 - half - 2, t + 1, w / 2 + half + 1, t + 1);
            } else {
                line(shadow, t, h / 2 - half - 1, t, h / 2 + half + 1);
                line(light, t + 1, h / 2 - half - 1, t + 1, h / 2 + half + 1);
            }
        }
    }

    // paintEvent is the only place that sets drawnThumb to a rectangle, and it records where the
    // thumb is actually painted.
    drawnThumb = ThumbRect(v, w, h, position, min, max);
    // max != min was checked above, so ThumbRect returned a rectangle here.
    const auto [l, t, r, b] = *drawnThumb;
    p.setBrush(Qt::NoBrush);
    // With focus, a dotted frame is drawn one pixel beyond the thumb along the bar's axis.
    if (hasFocus()) {
        QPen dots(sliderColor, 0, Qt::DotLine);
        p.setPen(dots);
        if (v) p.drawRect(l, t - 1, r - l - 1, b - t + 1);
        else p.drawRect(l - 1, t, r - l + 1, b - t - 1);
    }
    p.setPen(QPen(sliderColor, 0));
    // The outline is followed by a light line and then a dark line inside it, which gives the
    // thumb a raised edge.
    if (v) {
        p.drawRect(l + 1, t, r - l - 3, b - t - 1);
        line(light, l + 2, t + 1, r - 2, t + 1);
        line(shadow, l + 2, t + 2, r - 2, t + 2);
    } else {
        p.drawRect(l, t + 1, r - l - 1, b - t - 3);
        line(light, l + 1, t + 2, l + 1, b - 2);
        line(shadow, l + 2, t + 2, l + 2, b - 2);
    }
}

void TCDKSlideBar::keyPressEvent(QKeyEvent* e)
{
    const auto next = KeyPosition(e->key(), position, min, max, BigStep, SmallStep);
    if (!next) {
        e->ignore();
        return;
    }
    SetPosition(*next);
    // keyChanged makes the matching key release raise OnPosChanged once. OnSlide fires on every
    // press, including auto-repeats.
    keyChanged = true;
    DoSlide();
    e->accept();
}

void TCDKSlideBar::keyReleaseEvent(QKeyEvent* e)
{
    if (e->isAutoRepeat()) return;  // a held key finishes its change once, at its release
    QWidget::keyReleaseEvent(e);
    // A release that follows no handled key press raises nothing.
    if (keyChanged) DoPosChanged();
    keyChanged = false;
}

void TCDKSlideBar::mousePressEvent(QMouseEvent* e)
{
    // Any mouse button takes focus. Only a left press within one pixel of the thumb starts a drag,
    // and presses elsewhere on the bar do not move it.
    setFocus(Qt::MouseFocusReason);
    const QPoint at = e->position().toPoint();
    const auto thumb = ThumbRect(vertical(), width(), height(), position, min, max);
    if (e->button() == Qt::LeftButton && thumb && thumb->left - 1 <= at.x() && at.x() <= thumb->right + 1 &&
        thumb->top - 1 <= at.y() && at.y() <= thumb->bottom + 1) {
        dragging = true;
        dragStartPos = position;
        // The drag is relative: later moves are measured from this coordinate and added to
        // dragStartPos.
        dragOrigin = vertical() ? at.y() : at.x();
    }
}

void TCDKSlideBar::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging) return;
    const QPoint at = e->position().toPoint();
    UpdateDrag(at.x(), at.y());
    // OnSlide fires on each move during a drag, even when the position did not change.
    DoSlide();
}

void TCDKSlideBar::mouseReleaseEvent(QMouseEvent* e)
{
    // Only the left button ends a drag. Other buttons released mid-drag leave it running.
    if (e->button() != Qt::LeftButton || !dragging) return;
    dragging = false;
    const QPoint at = e->position().toPoint();
    // A release more than margin pixels outside the bar restores dragStartPos before OnPosChanged
    // fires.
    UpdateDrag(at.x(), at.y());
    DoPosChanged();
}

void TCDKSlideBar::UpdateDrag(int x, int y)
{
    // When DragPosition returns nothing because the bar has no track, the position stays as it is.
    if (const auto v = DragPosition(vertical(), width(), height(), min, max, dragOrigin, dragStartPos, margin, x, y))
        SetPosition(*v);
}

void TCDKSlideBar::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    // repaint draws at once, so the dotted focus frame appears or disappears with the focus
    // change.
    repaint();
}

void TCDKSlideBar::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    repaint();
}

TSliderPanel::TSliderPanel(const QString& titleText, QWidget* parent)
    : QFrame(parent), bar(new TCDKSlideBar(this)), title(new QLabel(titleText, this)), indicator(new QLabel(this))
{
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    title->setAlignment(Qt::AlignCenter);
    indicator->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addWidget(bar, 0, Qt::AlignHCenter);
    layout->addWidget(indicator);
    // Linking the label makes it show the bar's position straight away and after every change.
    bar->SetIndicatorLabel(indicator);
}
