#pragma once
// The harmonic-distortion analysis: a 20-cycle tone (bin 20) and its harmonics on bins 40,
// 60, 80 and 100, read from an averaged block with no window and no mean removal.
#include "ArrayTypes.h"

#include <QString>

class TRealFFT;
class TBarSeries;

namespace HarmonicDistortion {

constexpr int ToneBin = 20;
constexpr double Limit = -80.0;  // the step passes while the 2nd harmonic lies below this

// Transforms the averaged block in place (double precision, gain adjustment -73.0).
void Spectrum(TDoubleArray& average, TRealFFT& fft);

struct Harmonics {
    double second = 0.0;  // (L(40) - L(20)) / 100
    double third = 0.0;   // (L(60) - L(20)) / 100
};
// The functional test's reading: the spectrum rounded into `levels` (16-bit, as it is
// dumped), and the 2nd and 3rd harmonics relative to the tone from those rounded levels.
Harmonics StepHarmonics(const TDoubleArray& spectrum, TSmallIntArray& levels);

// ",  2nd Harmonic = -101.0dB,  3rd Harmonic = -110.0dB"
QString ResultText(const Harmonics& h);

// The button's bars (b = 1..204 at b/20.4 kHz, bin b), the tone and harmonics 2 to 5 white.
void PlotBars(TBarSeries* bars, const TDoubleArray& spectrum);

}  // namespace HarmonicDistortion
