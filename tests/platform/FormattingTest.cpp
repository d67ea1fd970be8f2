#include "TestSupport.h"  // its printing of a QString, the same in every test of the program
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

TEST(FormatFloat, TiesAtAnySizeAndNoLargeValuePushedUp)
{
    // The shortest decimal of the value, rounded as digits: a decimal tie goes away from zero,
    // anything short of one stays, at every size.
    const struct { const char* format; double value; const char* text; } cases[] = {
        {"0.0", 50000000.0, "50000000.0"},
        {"0.0", -50000000.0, "-50000000.0"},
        {"0.0", 123456789012.0, "123456789012.0"},
        {"0.000", 123456789012.0, "123456789012.000"},
        {"0.0", 123456789012.05, "123456789012.1"},  // a decimal tie
        {"0.0", 123456789012.04, "123456789012.0"},
        {"0", 999999999999.5, "1000000000000"},
        {"0", 1e15, "1000000000000000"},
        {"0", 4503599627370497.0, "4503599627370497"},  // 2^52 + 1: no fraction
        {"0", 2251799813685248.5, "2251799813685249"},  // 2^51 + 0.5: a tie
        {"0.00", 2.675, "2.68"},                        // stored just below the tie
        {"0.0", -0.05, "-0.1"},
        {"0.0", 0.0499, "0.0"},
        {"0.0", 142102326212095.44, "142102326212095.4"},  // not ties: not pushed up
        {"0.00", 44281716907933.02, "44281716907933.02"},
        {"0", 54446662854805.49, "54446662854805"},
        {"0.0", -494353033282475.25, "-494353033282475.3"},  // an exact tie
        {"0.00", 100000000000000.25, "100000000000000.25"},  // scaled beyond 2^53
        {"0.0", 1000000000000000.5, "1000000000000000.5"},
        {"0.00", 10.004999999, "10.00"},  // just short of a tie
        {"0", 0.499999999, "0"},
        {"0", 7.4999999999999964, "7"},
        {"0.0", 9.96, "10.0"},  // a carry through every digit
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFloatDot(c.format, c.value), QString(c.text)) << c.format << " " << c.text;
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
