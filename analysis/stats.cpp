#include "stats.h"
// Written with the analysis subsystem.
void TStatistics::AddXY(double, double) {}
void TStatistics::Clear() {}
int32_t TStatistics::NumberPoints() const { return count; }
double TStatistics::XRange() const { return 0; }
double TStatistics::YRange() const { return 0; }
double TStatistics::Xmin() const { return 0; }
double TStatistics::Xmax() const { return 0; }
double TStatistics::Ymin() const { return 0; }
double TStatistics::Ymax() const { return 0; }
double TStatistics::Slope() const { return 0; }
double TStatistics::Xintercept() const { return 0; }
double TStatistics::Yintercept() const { return 0; }
double TStatistics::Regression() const { return 0; }
double TStatistics::Xmean() const { return 0; }
double TStatistics::Ymean() const { return 0; }
double TStatistics::XStDev() const { return 0; }
double TStatistics::YStDev() const { return 0; }
double TStatistics::XTotal() const { return 0; }
double TStatistics::YTotal() const { return 0; }
