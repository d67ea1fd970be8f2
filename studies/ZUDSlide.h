#pragma once
// TCDKSlideBar: the study windows' slider. A self-painted, focusable bar with a thin groove,
// ticks in three sizes, a 4-pixel thumb, keyboard steps, a relative thumb drag and an optional
// label showing the position. OnSlide is raised at every step of a change, OnPosChanged when
// the change is finished (key release, mouse release). SetPosition applies no limit and
// raises no event. Min is at the bottom of a vertical bar, at the left of a horizontal one.
//
// The arithmetic lives in the free functions of namespace zudslide, so it can be checked
// without painting. Coordinates are widget pixels; rectangles' right and bottom edges are
// outside them (as QRect's x()+width()).
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>


namespace zudslide {

struct Rect {
    int left, top, right, bottom;
    bool operator==(const Rect&) const = default;
};

// The thumb at pos on a bar of width × height; none when max equals min.
std::optional<Rect> ThumbRect(bool vertical, int width, int height, int pos, int min, int max);
// The tick family with spacing s (pixels) on a track of length track: pixel offsets 0, s, 2s...
// up to track (counted from the top of a vertical bar, the left of a horizontal one), each
// rounded to the nearest pixel, halves to even; none when s is below 2.
std::vector<int> TickOffsets(int track, double spacing);
// The position after key (a Qt::Key) at pos; none when the bar does not handle the key.
std::optional<int> KeyPosition(int key, int pos, int min, int max, int bigStep, int smallStep);
// The drag's position with the pointer at (x, y) after a drag that began at origin (Y on a
// vertical bar, X on a horizontal one) with startPos: startPos again when the pointer is more
// than margin pixels outside the bar; none when the bar has no drag range (4 pixels or less
// along its axis).
std::optional<int> DragPosition(bool vertical, int width, int height, int min, int max, int origin,
                                int startPos, int margin, int x, int y);

}  // namespace zudslide

class TCDKSlideBar : public QWidget {
    Q_OBJECT
public:
    enum TOrientation { Horizontal, Vertical };

    explicit TCDKSlideBar(QWidget* parent = nullptr);

    std::function<void(TCDKSlideBar* sender)> OnPosChanged;
    std::function<void(TCDKSlideBar* sender)> OnSlide;

    int Position() const { return position; }
    void SetPosition(int value);
    int Min() const { return min; }
    void SetMin(int value);
    int Max() const { return max; }
    void SetMax(int value);
    int FullTickFrequency() const { return fullTicks; }
    void SetFullTickFrequency(int value);
    int HalfTickFrequency() const { return halfTicks; }
    void SetHalfTickFrequency(int value);
    int QuarterTickFrequency() const { return quarterTicks; }
    void SetQuarterTickFrequency(int value);
    TOrientation Orientation() const { return orientation; }
    void SetOrientation(TOrientation value);
    QColor SliderColor() const { return sliderColor; }
    void SetSliderColor(const QColor& value);
    QLabel* IndicatorLabel() const { return indicator; }
    void SetIndicatorLabel(QLabel* label);
    int BigStep = 1;
    int SmallStep = 1;

    // While loading, property writes store their values but neither resize the bar nor draw
    // (as when a window sets a bar up before showing it). EndLoad draws what was set.
    void BeginLoad() { loading = true; }
    void EndLoad();

    int Margin() const { return margin; }
    bool Dragging() const { return dragging; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool vertical() const { return orientation == Vertical; }
    void AdjustTrackSize();
    void DrawThumb();  // repaints only where the thumb was and where it is now
    void UpdateIndicator();
    void UpdateDrag(int x, int y);
    void DoPosChanged();
    void DoSlide();
    void Changed();  // a property that changes the drawing: resize and repaint

    int position = 0, min = 0, max = 100;
    int fullTicks = 10, halfTicks = 5, quarterTicks = 0;
    TOrientation orientation = Horizontal;
    QColor sliderColor;
    QPointer<QLabel> indicator;  // not owned; forgotten when the label goes
    int margin = 20;
    bool loading = false;
    bool keyChanged = false;
    bool dragging = false;
    int dragOrigin = 0, dragStartPos = 0;
    std::optional<zudslide::Rect> drawnThumb;  // where the thumb was last drawn
};

// A slider in a panel of its own: its title above it and its indicator label below it, as the
// study windows stand them left of their charts.
class TSliderPanel : public QFrame {
    Q_OBJECT
public:
    TSliderPanel(const QString& title, QWidget* parent = nullptr);
    TCDKSlideBar* Bar() const { return bar; }
    QLabel* Title() const { return title; }
    QLabel* Indicator() const { return indicator; }

private:
    TCDKSlideBar* bar;
    QLabel* title;
    QLabel* indicator;
};
