#include "ArrayTypes.h"
#include "Formatting.h"

#include <cmath>
#include <limits>
#include <gtest/gtest.h>

TEST(Round, TiesGoToTheEvenNeighbour)
{
    const struct { double in; int64_t out; } cases[] = {
        {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2}, {2.4999, 2}, {-0.6, -1}};
    for (const auto& c : cases) EXPECT_EQ(Round(c.in), c.out) << c.in;
}

TEST(FormatFloat, FixedDecimalsWithTheLocaleSeparator)
{
    const QChar sep = DecimalSeparator();
    EXPECT_EQ(FormatFloat("0.0", -108.46), QString("-108") + sep + "5");
    EXPECT_EQ(FormatFloat("0.00", 3.0), QString("3") + sep + "00");
    EXPECT_EQ(FormatFloat("0.000", 1.0025), QString("1") + sep + "003");  // decimal tie, away from zero
    EXPECT_EQ(FormatFloat("0.0", -0.04), QString("0") + sep + "0");
    EXPECT_EQ(FormatFloat("0", 451.2), QString("451"));
    EXPECT_EQ(FormatFloatDot("0.00", 0.3), QString("0.30"));
    EXPECT_EQ(FormatFloatDot("00.0", 5.04), QString("05.0"));
    EXPECT_EQ(FormatFloatDot("00.0", -5.04), QString("-05.0"));
}

TEST(FormatFloat, ValuesBeyondTheFixedFormPrintInExponentForm)
{
    const struct { const char* format; double value; const char* text; } cases[] = {
        {"0.00", 1e300, "1E300"},
        {"0.0", -1e308, "-1E308"},
        {"0.000", 1e18, "1E18"},
        {"0", -1.5e18, "-1.5E18"},
        {"0.00", 1.2345678901234567e20, "1.23456789012346E20"},
        {"0", 999999999999999872.0, "999999999999999872"},  // the largest value below 1e18: fixed
        {"0.0", std::numeric_limits<double>::infinity(), "INF"},
        {"0.0", -std::numeric_limits<double>::infinity(), "-INF"},
        {"0.0", std::nan(""), "NAN"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFloatDot(c.format, c.value), QString(c.text)) << c.value;
    EXPECT_EQ(FormatFloat("0.00", 2.5e18), QString("2") + DecimalSeparator() + "5E18");
}

TEST(ArrayTypes, BoundsAndRangesAreChecked)
{
    TSmallIntArray a;
    a[1] = 5;
    a[2048] = 7;
    EXPECT_THROW(a[0] = 1, ERangeError);
    EXPECT_THROW(a[2049] = 1, ERangeError);
    EXPECT_EQ(RangeChecked<int16_t>(int64_t(-32768)), -32768);
    EXPECT_THROW(RangeChecked<int16_t>(int64_t(32768)), ERangeError);
    EXPECT_THROW(OverflowChecked<int32_t>(int64_t(1) << 40), EIntOverflow);
    try { RangeChecked<uint8_t>(256); } catch (const Exception& e) { EXPECT_EQ(e.Message(), "Range check error"); }
}
