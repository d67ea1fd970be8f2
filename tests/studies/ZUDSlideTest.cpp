// The slider: its geometry, ticks, key steps and drag arithmetic, and the events its keys and
// mouse raise.
#include "TestSupport.h"  // its printing of a QString, the same in every test of the program
#include "ZUDSlide.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <gtest/gtest.h>

using namespace zudslide;

namespace {

TEST(ZUDSlideGeometry, ThumbRectangles)
{
    struct Case {
        bool vertical;
        int width, height, pos, min, max;
        std::optional<Rect> thumb;
    };
    const Case cases[] = {
        {true, 12, 129, 0, -50, 0, Rect{0, 0, 12, 4}},       // Max at the top
        {true, 12, 129, -50, -50, 0, Rect{0, 125, 12, 129}}, // Min at the bottom
        {true, 12, 129, -25, -50, 0, Rect{0, 63, 12, 67}},   // off = 62
        {true, 12, 129, 6100, 500, 6000, Rect{0, -2, 12, 2}}, // beyond Max: past the track's end
        {false, 100, 20, 50, 0, 100, Rect{48, 0, 52, 20}},
        {true, 12, 129, 5, 5, 5, std::nullopt},               // Max = Min: no thumb
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos << " on " << c.min << ".." << c.max);
        EXPECT_EQ(ThumbRect(c.vertical, c.width, c.height, c.pos, c.min, c.max), c.thumb);
    }
}

TEST(ZUDSlideGeometry, TickRows)
{
    using V = std::vector<int>;
    // Level bar 12 x 129, -50..0: scale 2.5 pixels per dB.
    EXPECT_EQ(TickOffsets(125, 10 * 2.5), (V{0, 25, 50, 75, 100, 125}));
    EXPECT_EQ(TickOffsets(125, 5 * 2.5), (V{0, 12, 25, 38, 50, 62, 75, 88, 100, 112, 125}));
    EXPECT_EQ(TickOffsets(125, 0 * 2.5), V{});
    // Frequency bar 500..6000, full ticks every 1000: 6000 down to 1000, none at 500.
    EXPECT_EQ(TickOffsets(125, 1000 * 125.0 / 5500), (V{0, 23, 45, 68, 91, 114}));
    EXPECT_EQ(TickOffsets(125, 1.99), V{});  // closer than 2 pixels: none
}

TEST(ZUDSlideGeometry, KeySteps)
{
    struct Case {
        int key, pos, min, max, big, small;
        std::optional<int> next;
    };
    const Case cases[] = {
        {Qt::Key_PageUp, 2000, 500, 6000, 1, 1, 1999},   // BigStep 1: like the arrows
        {Qt::Key_PageDown, 2000, 500, 6000, 1, 1, 2001},
        {Qt::Key_PageDown, 50, 0, 100, 0, 1, 60},        // BigStep 0: a tenth of the range
        {Qt::Key_PageUp, 5, 0, 100, 0, 1, 0},             // limited at Min
        {Qt::Key_PageUp, 5, 5, 5, 0, 1, 5},               // Max = Min: big step 1
        {Qt::Key_End, 3, 0, 100, 1, 1, 100},
        {Qt::Key_Home, 0, 0, 100, 1, 1, 0},
        {Qt::Key_Down, 6002, 500, 6000, 1, 1, 6001},     // beyond Max, stepping down: no clamp
        {Qt::Key_Left, 0, 0, 100, 1, 0, 0},
        {Qt::Key_Up, 6002, 500, 6000, 1, 1, 6000},       // stepping up: clamped at Max
        {Qt::Key_Right, 400, 500, 6000, 1, 5, 405},      // below Min, stepping up: no clamp at Min
        {Qt::Key_Space, 10, 0, 100, 1, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << std::hex << c.key << std::dec << " at " << c.pos);
        EXPECT_EQ(KeyPosition(c.key, c.pos, c.min, c.max, c.big, c.small), c.next);
    }
}

TEST(ZUDSlideGeometry, Drag)
{
    struct Case {
        bool vertical;
        int width, height, origin, startPos, x, y;
        std::optional<int> pos;
    };
    // -50..0, margin 20, drag begun at y = 60 at position -25.
    const Case cases[] = {
        {true, 12, 129, 60, -25, 5, 60, -25},
        {true, 12, 129, 60, -25, 5, 35, -15},     // 25 pixels up: 10 dB
        {true, 12, 129, 60, -25, 5, 61, -25},     // a pixel down: truncated toward zero
        {true, 12, 129, 60, -25, 5, -20, 0},      // at the margin: follows, limited at Max
        {true, 12, 129, 60, -25, 5, -21, -25},    // past the margin: snaps back
        {true, 12, 129, 60, -25, 33, 60, -25},    // sideways past the margin
        {true, 12, 129, 60, -25, 5, 149, -50},    // limited at Min
        {true, 12, 129, 60, -25, 5, 150, -25},    // past the margin below the bar: snaps back
        {false, 129, 12, 60, -25, 85, 5, -15},    // horizontal: to the right is up
        {true, 12, 4, 0, -25, 5, 1, std::nullopt}, // no drag range
        {true, 12, 5, 2, -25, 5, 1, 0},           // a track of one pixel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "to (" << c.x << ", " << c.y << ") on " << c.width << "x" << c.height);
        EXPECT_EQ(DragPosition(c.vertical, c.width, c.height, -50, 0, c.origin, c.startPos, 20, c.x, c.y), c.pos);
    }
}

class ZUDSlideBarTest : public ::testing::Test {
protected:
    TCDKSlideBar bar;
    QLabel label;
    int slides = 0, changes = 0;

    void SetUp() override
    {
        bar.BeginLoad();
        bar.SetOrientation(TCDKSlideBar::Vertical);
        bar.setFixedSize(12, 129);
        bar.SetMin(-50);
        bar.SetMax(0);
        bar.SetPosition(-25);
        bar.SetIndicatorLabel(&label);
        bar.EndLoad();
        bar.OnSlide = [this](TCDKSlideBar* s) { EXPECT_EQ(s, &bar); ++slides; };
        bar.OnPosChanged = [this](TCDKSlideBar* s) { EXPECT_EQ(s, &bar); ++changes; };
    }
    void Key(QEvent::Type type, int key, bool repeat = false)
    {
        QKeyEvent e(type, key, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(&bar, &e);
    }
    void Mouse(QEvent::Type type, int x, int y)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(x, y), bar.mapToGlobal(QPointF(x, y)), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(&bar, &e);
    }
};

TEST_F(ZUDSlideBarTest, AHeldKeySlidesAtEveryRepeatAndChangesOnceAtItsRelease)
{
    Key(QEvent::KeyPress, Qt::Key_Home);
    EXPECT_EQ(bar.Position(), -50);
    Key(QEvent::KeyRelease, Qt::Key_Home, true);
    Key(QEvent::KeyPress, Qt::Key_Home, true);  // already at Min: still a slide
    Key(QEvent::KeyRelease, Qt::Key_Home);
    EXPECT_EQ(slides, 2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(label.text(), "-50");

    Key(QEvent::KeyPress, Qt::Key_A);  // not the bar's key: no event
    Key(QEvent::KeyRelease, Qt::Key_A);
    EXPECT_EQ(slides, 2);
    EXPECT_EQ(changes, 1);
}

TEST_F(ZUDSlideBarTest, ADragFollowsThePointerSnapsBackOutsideTheMarginAndFinishesAtRelease)
{
    EXPECT_EQ(bar.Margin(), 20);
    Mouse(QEvent::MouseButtonPress, 5, 70);  // beside the thumb (63..67, enlarged by 1): nothing
    EXPECT_FALSE(bar.Dragging());
    Mouse(QEvent::MouseButtonPress, 5, 65);
    ASSERT_TRUE(bar.Dragging());
    Mouse(QEvent::MouseMove, 5, 40);
    EXPECT_EQ(bar.Position(), -15);
    EXPECT_EQ(label.text(), "-15");
    Mouse(QEvent::MouseMove, 33, 40);  // 21 pixels right of the bar: back to the start
    EXPECT_EQ(bar.Position(), -25);
    Mouse(QEvent::MouseMove, 32, 40);  // within the margin again
    EXPECT_EQ(bar.Position(), -15);
    Mouse(QEvent::MouseButtonRelease, 33, 40);  // released outside: the start is kept
    EXPECT_EQ(bar.Position(), -25);
    EXPECT_FALSE(bar.Dragging());
    EXPECT_EQ(slides, 3);
    EXPECT_EQ(changes, 1);
}

TEST_F(ZUDSlideBarTest, SetPositionKeepsAValueBeyondTheRangeAndRaisesNothing)
{
    bar.SetPosition(7);
    EXPECT_EQ(bar.Position(), 7);
    EXPECT_EQ(label.text(), "7");
    EXPECT_EQ(slides + changes, 0);
}

TEST(ZUDSlideBar, TheLengthFollowsTheLargestTicksAfterLoadingAndTurnsWithTheOrientation)
{
    TCDKSlideBar bar;
    EXPECT_EQ(bar.size(), QSize(100, 20));
    bar.BeginLoad();  // while loading nothing is resized
    bar.SetOrientation(TCDKSlideBar::Vertical);
    bar.setFixedSize(12, 130);
    bar.SetMin(500);
    bar.SetMax(6000);
    bar.SetFullTickFrequency(1000);
    bar.SetHalfTickFrequency(500);
    bar.EndLoad();
    EXPECT_EQ(bar.size(), QSize(12, 130));
    EXPECT_EQ(bar.Margin(), 20);

    bar.SetQuarterTickFrequency(250);  // five intervals of the full ticks: a track of 125
    EXPECT_EQ(bar.size(), QSize(12, 129));
    EXPECT_EQ(bar.Margin(), 12);
    bar.SetOrientation(TCDKSlideBar::Horizontal);
    EXPECT_EQ(bar.size(), QSize(129, 12));
}

}  // namespace
