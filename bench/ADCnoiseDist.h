#pragma once
// The ADC noise distribution's reductions: a sweep's level in dB re 1 bit rms, its histogram
// class, and the summary line over the ADC histogram.
#include "ArrayTypes.h"

#include <QString>

namespace AdcNoiseDist {

constexpr int Classes = 80;
// Class c counts the sweeps whose level, to the nearest whole dB and held to -10..69, is c - 11;
// the window draws class c at x = c - 10.
using Histogram = TArray<int32_t, 1, Classes>;

// The class of a sweep whose channel-1 samples have this standard deviation (in LSB).
int LevelClass(double stdDev);

// "LowPkN=<low>, HiPkN=<high>" and, when high > 0, ", ratio=<(low+high)/high, 0.0>": low
// counts the classes up to the first three empty classes in a row that follow a count (past
// class 3), high the rest. `stuck` (every phase-1 sweep read a constant) adds ", stuck".
QString Summary(const Histogram& adc, bool stuck);

}  // namespace AdcNoiseDist
