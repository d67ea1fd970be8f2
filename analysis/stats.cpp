/*
 * Keeps only running totals of the (X, Y) pairs and derives every result from them, so the points
 * themselves are never stored and queries may come between any two AddXY calls. Slope, the
 * intercepts and Regression are the least-squares fit; for (1,2) and (2,4) the sums give d = 2·5 −
 * 3·3 = 1 and slope (2·10 − 6·3)/1 = 2.
 */
#include "stats.h"

#include <cmath>

void TStatistics::AddXY(double X, double Y)
{
    count = count + 1;
    // The extremes start at 0 after Clear, so Xmin and Ymin never exceed 0 and Xmax and Ymax never
    // fall below 0.
    if (X < xmin) xmin = X;
    if (X > xmax) xmax = X;
    if (Y < ymin) ymin = Y;
    if (Y > ymax) ymax = Y;
    sumX += X;
    sumY += Y;
    sumX2 += X * X;
    sumY2 += Y * Y;
    sumXY += X * Y;
}

void TStatistics::Clear()
{
    count = 0;
    xmin = xmax = ymin = ymax = 0;
    sumX = sumY = sumX2 = sumY2 = sumXY = 0;
}

int32_t TStatistics::NumberPoints() const { return count; }
double TStatistics::XRange() const { return xmax - xmin; }
double TStatistics::YRange() const { return ymax - ymin; }
double TStatistics::Xmin() const { return xmin; }
double TStatistics::Xmax() const { return xmax; }
double TStatistics::Ymin() const { return ymin; }
double TStatistics::Ymax() const { return ymax; }

double TStatistics::Slope() const
{
    const double n = count;
    const double d = n * sumX2 - sumX * sumX;
    // d is 0 with no points or when every X is equal; the slope then reads 0.
    if (d == 0) return 0;
    return (n * sumXY - sumY * sumX) / d;
}

double TStatistics::Xintercept() const
{
    const double b = Slope();
    if (b == 0 || count <= 0) return 0;
    // The line's zero crossing, mean X − mean Y / slope; 0 when the slope is 0.
    return sumX / count - (sumY / count) / b;
}

double TStatistics::Yintercept() const
{
    if (count <= 0) return 0;
    return sumY / count - Slope() * sumX / count;
}

double TStatistics::Regression() const
{
    const double n = count;
    const double p = (n * sumX2 - sumX * sumX) * (n * sumY2 - sumY * sumY);
    // Either factor is 0 when X or Y never varies, and the result then reads 0 instead of dividing
    // by zero.
    if (p <= 0) return 0;
    return (n * sumXY - sumY * sumX) / std::sqrt(p);
}

double TStatistics::Xmean() const { return count > 0 ? sumX / count : 0; }
double TStatistics::Ymean() const { return count > 0 ? sumY / count : 0; }

double TStatistics::XStDev() const
{
    // Population deviation sqrt(n·ΣX² − (ΣX)²)/n; for X = 1 and 3 that is sqrt(2·10 − 16)/2 = 1.
    const double v = count * sumX2 - sumX * sumX;
    return v > 0 && count > 0 ? std::sqrt(v) / count : 0;
}

double TStatistics::YStDev() const
{
    const double v = count * sumY2 - sumY * sumY;
    return v > 0 && count > 0 ? std::sqrt(v) / count : 0;
}

double TStatistics::XTotal() const { return sumX; }
double TStatistics::YTotal() const { return sumY; }
