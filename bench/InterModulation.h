#pragma once
// The inter-modulation analysis: tones F1 on bin 41 and F2 on bin 49, their difference
// products 2F1-F2 (bin 33) and 2F2-F1 (bin 57) and second harmonics 2F1 (bin 82) and 2F2
// (bin 98), read from an averaged block with no window and no mean removal.
#include "ArrayTypes.h"
#include "main.h"

#include <QString>

class TRealFFT;
class TBarSeries;

namespace InterModulation {

constexpr int F1 = 41, F2 = 49;
constexpr int Bin2F1MinusF2 = 33, Bin2F2MinusF1 = 57, Bin2F1 = 82, Bin2F2 = 98;
constexpr double Limit = -88.0;   // the step passes while 2F1-F2 lies below this, relative to F1
constexpr int RawPreSize = 204800;  // 200 sweeps of 1024 bytes

// The functional test's reading: the spectrum rounded into `levels` (16-bit, as it is
// dumped), then (L(33) - L(41)) / 100 from those rounded levels.
double StepProduct(const TDoubleArray& spectrum, TSmallIntArray& levels);

// The step's verdict and result text: it passes while the product lies below the limit and
// at least one block was accepted.
StepResult Judge(double product, int accepted);

// The button's reading, from the unrounded spectrum, in dB.
struct Products {
    double d1 = 0.0;  // 2F1-F2 relative to F1
    double d2 = 0.0;  // 2F2-F1 relative to F2
    double d3 = 0.0;  // 2F1 relative to F1
    double d4 = 0.0;  // 2F2 relative to F2
    double max = 0.0;  // the largest absolute product level
};
Products ButtonProducts(const TDoubleArray& spectrum);

// "IMD: 2F1-F2 = ...dB, 2F2-F1 = ...dB, 2F1 = ...dB, 2F2 = ...dB, Max IMD/THD = ...dB"
QString StatusLine(const Products& p);

// The button's bars (b = 1..204 at b/20.4 kHz, bin b), the tones and the two difference
// products white.
void PlotBars(TBarSeries* bars, const TDoubleArray& spectrum);

}  // namespace InterModulation
