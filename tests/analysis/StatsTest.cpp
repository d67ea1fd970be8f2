/*
 * Tests TStatistics, which collects x-y pairs through AddXY and reads results back through const
 * getters. Each test fills one object, after Clear when it reuses it, and compares the getters
 * with hand-worked values. Expect pairs a getter pointer with its value so that Check can run a
 * table of them. The standard deviations are population ones, the extremes include zero, and with
 * no points or a constant x the line getters read zero rather than NaN.
 */
#include "stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

struct Expect {
    const char* name;
    // Pointer to a const getter returning double, called as (s.*read)() so one table can name any
    // getter.
    double (TStatistics::*read)() const;
    double value;
};

// Clears first so points from the previous case never leak into the next fit.
void AddAll(TStatistics& s, const std::vector<std::pair<double, double>>& pairs)
{
    s.Clear();
    for (const auto& [x, y] : pairs) s.AddXY(x, y);
}

void Check(const TStatistics& s, const std::vector<Expect>& expected)
{
    // Absolute tolerance of 1e-12; the getter's name is streamed so a failure says which value was
    // off.
    for (const auto& e : expected) EXPECT_NEAR((s.*e.read)(), e.value, 1e-12) << e.name;
}

}  // namespace

TEST(Statistics, NothingAddedReadsZeroEverywhere)
{
    TStatistics s;
    EXPECT_EQ(s.NumberPoints(), 0);
    double (TStatistics::*reads[])() const = {
        &TStatistics::XRange, &TStatistics::YRange, &TStatistics::Xmin, &TStatistics::Xmax,
        &TStatistics::Ymin, &TStatistics::Ymax, &TStatistics::Slope, &TStatistics::Xintercept,
        &TStatistics::Yintercept, &TStatistics::Regression, &TStatistics::Xmean, &TStatistics::Ymean,
        &TStatistics::XStDev, &TStatistics::YStDev, &TStatistics::XTotal, &TStatistics::YTotal};
    for (auto r : reads) {
        const double v = (s.*r)();
        EXPECT_EQ(v, 0.0);
        EXPECT_FALSE(std::isnan(v));
    }
    // Clear after use gives the same.
    s.AddXY(-3, 9);
    s.AddXY(4, -2);
    s.Clear();
    EXPECT_EQ(s.NumberPoints(), 0);
    for (auto r : reads) EXPECT_EQ((s.*r)(), 0.0);
}

TEST(Statistics, OnePairHasNoLineAndExtremesIncludeZero)
{
    TStatistics s;
    s.AddXY(5, 7);
    EXPECT_EQ(s.NumberPoints(), 1);
    Check(s, {{"Slope", &TStatistics::Slope, 0}, {"Regression", &TStatistics::Regression, 0},
              {"XStDev", &TStatistics::XStDev, 0}, {"Xmean", &TStatistics::Xmean, 5},
              {"Xmin", &TStatistics::Xmin, 0}, {"Xmax", &TStatistics::Xmax, 5},
              {"XRange", &TStatistics::XRange, 5}, {"Xintercept", &TStatistics::Xintercept, 0},
              {"Yintercept", &TStatistics::Yintercept, 7}, {"YTotal", &TStatistics::YTotal, 7}});
}

TEST(Statistics, LinesThroughExactPoints)
{
    TStatistics s;
    AddAll(s, {{1, 2}, {2, 4}, {3, 6}});
    // XStDev is the population form: x = 1, 2, 3 has mean 2 and squared deviations 1, 0, 1, so the
    // sum 2 divided by 3 gives sqrt(2/3) = sqrt(6)/3.
    Check(s, {{"Slope", &TStatistics::Slope, 2}, {"Regression", &TStatistics::Regression, 1},
              {"Xintercept", &TStatistics::Xintercept, 0}, {"Yintercept", &TStatistics::Yintercept, 0},
              {"Xmean", &TStatistics::Xmean, 2}, {"Ymean", &TStatistics::Ymean, 4},
              {"XStDev", &TStatistics::XStDev, std::sqrt(6.0) / 3}, {"Xmin", &TStatistics::Xmin, 0},
              {"XRange", &TStatistics::XRange, 3}, {"YRange", &TStatistics::YRange, 6},
              {"XTotal", &TStatistics::XTotal, 6}, {"YTotal", &TStatistics::YTotal, 12}});

    AddAll(s, {{1, 3}, {2, 2}, {3, 1}});  // y = 4 - x
    Check(s, {{"Slope", &TStatistics::Slope, -1}, {"Regression", &TStatistics::Regression, -1},
              {"Xintercept", &TStatistics::Xintercept, 4}, {"Yintercept", &TStatistics::Yintercept, 4},
              {"Ymin", &TStatistics::Ymin, 0}, {"Ymax", &TStatistics::Ymax, 3}});
}

TEST(Statistics, PopulationStandardDeviation)
{
    TStatistics s;
    // Mean 5; squared deviations 9, 1, 1, 1, 0, 0, 4, 16 sum to 32, and 32/8 = 4 gives a deviation
    // of 2, dividing by n and not n-1.
    AddAll(s, {{0, 2}, {0, 4}, {0, 4}, {0, 4}, {0, 5}, {0, 5}, {0, 7}, {0, 9}});
    Check(s, {{"YStDev", &TStatistics::YStDev, 2.0}, {"Ymean", &TStatistics::Ymean, 5.0},
              {"XStDev", &TStatistics::XStDev, 0}});
}

TEST(Statistics, NegativeXAndConstantX)
{
    TStatistics s;
    s.Clear();
    // Ninety points, x from -1 down to -90 with y = x/2, so Ymin is -45; Xmax and Ymax read 0
    // because the extremes include zero.
    for (int x = -1; x >= -90; --x) s.AddXY(x, 0.5 * x);
    Check(s, {{"Xmin", &TStatistics::Xmin, -90}, {"Xmax", &TStatistics::Xmax, 0},
              {"Ymin", &TStatistics::Ymin, -45}, {"Ymax", &TStatistics::Ymax, 0}});
    EXPECT_EQ(s.NumberPoints(), 90);

    // Every X the same whole number: no slope, no correlation, whatever Y does.
    AddAll(s, {{27, -60.1}, {27, -59.3}, {27, -61.7}, {27, -58.0}});
    // With no spread in x the fit collapses, and Yintercept falls back to the mean of y.
    Check(s, {{"Slope", &TStatistics::Slope, 0}, {"Regression", &TStatistics::Regression, 0},
              {"Xintercept", &TStatistics::Xintercept, 0}, {"XStDev", &TStatistics::XStDev, 0},
              {"Yintercept", &TStatistics::Yintercept, (-60.1 - 59.3 - 61.7 - 58.0) / 4}});
}
