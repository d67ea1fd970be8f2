#pragma once
// Amplitude and level in dB (20·log10), as the noise distribution and the IMD windows use them.
#include <cmath>

inline constexpr double DbPerNeper = 8.6858897;  // 20 / ln 10

// 20·log10 x for x > 0, else 0.
inline double AmpTodB(double x) { return x > 0 ? DbPerNeper * std::log(x) : 0.0; }

// 10^(x/20), with the exponent held to e^-20 ... e^40 (about -173.7 ... 347.4 dB).
inline double dBToAmp(double x)
{
    double y = x / DbPerNeper;
    if (!(y >= -20)) y = -20;
    if (y > 40) y = 40;
    return std::exp(y);
}
