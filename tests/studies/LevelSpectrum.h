#pragma once
// The level spectrum that the IMD study and the IMD mapping make of summed sweeps, for tests
// that know the sums: the mean of the sums over `sweeps`, transformed as both windows transform
// it (512 points, real data, gain adjustment -73 dB, levels in hundredths of a dB).
#include "ArrayTypes.h"
#include "fft.h"

#include <array>
#include <cstdint>
#include <memory>

inline std::unique_ptr<TDoubleArray> LevelSpectrum(const std::array<int64_t, 512>& sums, double sweeps)
{
    TRealFFT fft;
    fft.SetNumberDataPoints(512);
    fft.DataType = tDataType::tReal;
    fft.Precision = tResultPrecision::p10mdB;
    fft.SetGainAdjustment(-73.0);
    auto spectrum = std::make_unique<TDoubleArray>();
    for (int i = 1; i <= 512; ++i) (*spectrum)[i] = double(sums[size_t(i - 1)]) / sweeps;
    fft.Execute(*spectrum, *spectrum);
    return spectrum;
}
