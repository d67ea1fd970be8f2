#pragma once
// The harmonic-distortion analysis: a 20-cycle tone (bin 20) and its harmonics on bins 40,
// 60, 80 and 100, read from an averaged block with no window and no mean removal.
#include "ArrayTypes.h"
#include "main.h"

#include <QString>

class TRealFFT;
class TBarSeries;

namespace HarmonicDistortion {

constexpr int ToneBin = 20;
constexpr double Limit = -80.0;  // the step passes while the 2nd harmonic lies below this

struct Harmonics {
    double second = 0.0;  // (L(40) - L(20)) / 100
    double third = 0.0;   // (L(60) - L(20)) / 100
};
// The functional test's reading: the spectrum rounded into `levels` (16-bit, as it is
// dumped), and the 2nd and 3rd harmonics relative to the tone from those rounded levels.
Harmonics StepHarmonics(const TDoubleArray& spectrum, TSmallIntArray& levels);

// The step's verdict and result text: it passes while the 2nd harmonic lies below the limit
// (the 3rd is reported, never judged) and at least one block was accepted.
StepResult Judge(const Harmonics& h, int accepted);

// The button's bars (b = 1..204 at b/20.4 kHz, bin b), the tone and harmonics 2 to 5 white.
void PlotBars(TBarSeries* bars, const TDoubleArray& spectrum);

}  // namespace HarmonicDistortion
