/*
 * AddXY adds each pair to the count, the extremes and five sums. Clear, which the constructor also
 * runs, zeroes all of them, and every query works from these fields alone.
 */
#pragma once
// TStatistics: running sums of (X, Y) pairs and what follows from them.
#include <cstdint>

class TStatistics {
public:
    TStatistics() { Clear(); }
    virtual ~TStatistics() = default;

    void AddXY(double X, double Y);
    void Clear();

    int32_t NumberPoints() const;
    double XRange() const;
    double YRange() const;
    double Xmin() const;
    double Xmax() const;
    double Ymin() const;
    double Ymax() const;
    double Slope() const;
    double Xintercept() const;
    double Yintercept() const;
    double Regression() const;
    double Xmean() const;
    double Ymean() const;
    double XStDev() const;
    double YStDev() const;
    double XTotal() const;
    double YTotal() const;

private:
    // All zero until the first AddXY; the queries that divide by it return 0 instead.
    int32_t count = 0;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    double sumX = 0, sumY = 0, sumX2 = 0, sumY2 = 0, sumXY = 0;
};
