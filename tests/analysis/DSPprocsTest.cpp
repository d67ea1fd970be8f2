/*
 * Tests TDSProutines::Smooth5 on 1-based int16 arrays. A table of small inputs checks each output
 * and that nothing past N is written. Further cases show that a call which raises ERangeError has
 * already smoothed the elements before the failing window.
 */
#include "DSPprocs.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Every element is set to rest before the inputs fill elements 1..N, so element N+1 still reading
// 77 shows that nothing past N was written.
template <int Hi>
std::unique_ptr<TArray<int16_t, 1, Hi>> Filled(const std::vector<int16_t>& values, int16_t rest = 77)
{
    auto a = std::make_unique<TArray<int16_t, 1, Hi>>();
    a->Fill(rest);
    for (size_t i = 0; i < values.size(); ++i) (*a)[int(i) + 1] = values[i];
    return a;
}

// Copies elements 1..n of the 1-based array into a vector for direct comparison.
std::vector<int16_t> Head(const TArray<int16_t, 1, 512>& a, int n)
{
    std::vector<int16_t> v;
    for (int i = 1; i <= n; ++i) v.push_back(a[i]);
    return v;
}

}  // namespace

// The expected values show the averaging windows: three points at each end, four next to each end,
// five inside. For the ramp, element 2 is (1 + 2 + 3 + 4) / 4 = 2.5, truncated to 2. The 32767
// case needs sums wider than 16 bits, since five of them reach 163835.
TEST(Smooth5, Cases)
{
    const struct {
        const char* name;
        std::vector<int16_t> in, out;
    } cases[] = {
        {"ramp", {1, 2, 3, 4, 5, 6}, {2, 2, 3, 4, 4, 5}},
        {"truncates toward zero", {-1, -2, -3, -4}, {-2, -2, -2, -3}},
        {"constant", {-700, -700, -700, -700, -700}, {-700, -700, -700, -700, -700}},
        {"32-bit sums", {32767, 32767, 32767, 32767, 32767}, {32767, 32767, 32767, 32767, 32767}},
        {"full-scale negative", {-32768, -32768, -32768, -32768}, {-32768, -32768, -32768, -32768}},
        // Every output from the unsmoothed values: the spike is not carried along.
        {"unsmoothed neighbours", {0, 0, 0, 100, 0, 0, 0}, {0, 25, 20, 20, 20, 25, 0}},
        {"N below 4 left alone", {9, 1, 5}, {9, 1, 5}},
    };
    TDSProutines dsp;
    for (const auto& c : cases) {
        auto a = Filled<512>(c.in);
        dsp.Smooth5(*a, static_cast<int16_t>(c.in.size()));
        EXPECT_EQ(Head(*a, int(c.in.size())), c.out) << c.name;
        EXPECT_EQ((*a)[int(c.in.size()) + 1], 77) << c.name << ": past N";
    }
}

TEST(Smooth5, WindowPastTheDataRaisesAfterSmoothingWhatCameBefore)
{
    TDSProutines dsp;
    // More than 20000 points: the window of element 19999 would read element 20001.
    {
        auto a = std::make_unique<TArray<int16_t, 1, 30000>>();
        // Odd elements hold 10 and even ones 20, so every smoothed value shows which elements its
        // window took in.
        for (int i = 1; i <= 30000; ++i) (*a)[i] = static_cast<int16_t>(i % 2 ? 10 : 20);
        EXPECT_THROW(dsp.Smooth5(*a, 20001), ERangeError);
        EXPECT_EQ((*a)[1], 13);      // (10 + 20 + 10) / 3
        EXPECT_EQ((*a)[19998], 16);  // (20 + 10 + 20 + 10 + 20) / 5, element 19998 even
        EXPECT_EQ((*a)[19999], 10);
        EXPECT_EQ((*a)[20000], 20);
    }
    // N beyond the array's own end.
    {
        // The Hi of 8 makes the array end before N = 10.
        auto a = Filled<8>({5, 5, 5, 5, 5, 5, 10, 10});
        EXPECT_THROW(dsp.Smooth5(*a, 10), ERangeError);
        EXPECT_EQ((*a)[6], 7);   // (5 + 5 + 5 + 10 + 10) / 5, written before element 7 raised
        EXPECT_EQ((*a)[7], 10);
    }
    // Exactly 20000 points is fine.
    {
        // The test expects no error when N equals exactly 20000.
        auto a = std::make_unique<TArray<int16_t, 1, 20000>>();
        a->Fill(3);
        dsp.Smooth5(*a, 20000);
        EXPECT_EQ((*a)[20000], 3);
    }
}
