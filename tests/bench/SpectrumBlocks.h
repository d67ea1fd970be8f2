#pragma once
// Synthetic sample blocks for the measurements' analysis, and the analysis components set up
// as the main window has them, so a measurement's arithmetic can be checked without the unit.
#include "ArrayTypes.h"
#include "DSPprocs.h"
#include "Formatting.h"
#include "fft.h"

#include <cmath>
#include <numbers>

struct SpectrumKit {
    TRealFFT fft;
    TDSProutines dsp;
    TDoubleArray hann;

    SpectrumKit()
    {
        fft.SetGainAdjustment(-73.0);
        fft.Precision = tResultPrecision::p10mdB;
        fft.SetNumberDataPoints(512);
        for (int i = 1; i <= 512; ++i) hann[i] = (1.0 - std::cos(2.0 * std::numbers::pi * i / 512.0)) / 2.0;
    }
};

// Adds a sine of `amplitude` with whole `cycles` per 512 samples (so it lies on that bin).
template <typename Array>
void AddTone(Array& block, int cycles, double amplitude, double phase = 0.0)
{
    for (int n = 1; n <= 512; ++n)
        block[n] += amplitude * std::sin(2.0 * std::numbers::pi * cycles * n / 512.0 + phase);
}

// A block as the unit would deliver it: each sample a whole number of counts.
inline TDoubleArray Whole(const TDoubleArray& block)
{
    TDoubleArray out;
    for (int n = 1; n <= 512; ++n) out[n] = double(Round(block[n]));
    return out;
}

inline TSmallIntArray ToSmallInt(const TDoubleArray& block)
{
    TSmallIntArray out;
    for (int n = 1; n <= 512; ++n) out[n] = int16_t(Round(block[n]));
    return out;
}
