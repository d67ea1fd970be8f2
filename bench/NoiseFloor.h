#pragma once
// The noise-floor analysis: what the functional test's ADC and amplifier noise steps and the
// "ADC noise" and "Amp Noise" buttons make of a captured block.
#include "ArrayTypes.h"
#include "main.h"

#include <QString>

class TRealFFT;
class TDSProutines;
class TBarSeries;

namespace NoiseFloor {

constexpr double AdcLimit = -90.0;  // step 1 passes below this peak
constexpr double AmpLimit = -72.0;  // steps 2 and 3 pass below this peak
constexpr int ButtonSweeps = 50;    // sweeps of the "Amp Noise" button
constexpr int AdcNoiseTries = 20;   // attempts of the "ADC noise" button at a good sweep

// Whether amplifier 2 is fitted, from step 3's outcome and noise peak: fitted when the peak is
// not below -88.0 dB, absent below it, unknown when the step is not measured (a peak of no
// usable block).
Amp2Fitting Amp2Decision(const StepResult& step3, double peak);

// Functional-test analysis of the averaged block in data, in place: mean removed, Hann
// window (rounded back to 16 bits), 16-bit transform at gain adjustment -67.0.
void StepSpectrum(TSmallIntArray& data, const TDoubleArray& hann, TRealFFT& fft);
// Then, on that spectrum in place: 5-point smoothing of all 512 elements when `smooth` (the
// ADC step), and the peak of bins 14..203 in dB.
double StepPeak(TSmallIntArray& spectrum, TDSProutines& dsp, bool smooth);

// A step's verdict and result text: it passes while the peak lies below the limit and at
// least one block was accepted.
StepResult Judge(double peak, double limit, int accepted);

// The buttons' analysis of the block in work, in place: mean removed, Hann window, double
// transform at gain adjustment -73.0.
void ButtonSpectrum(TDoubleArray& work, const TDoubleArray& hann, TRealFFT& fft);

// The buttons' bars: bar b (1..204) at b/20.4 kHz shows element b (bin b-1) plus 6 dB.
void PlotBars(TBarSeries* bars, const TDoubleArray& spectrum);


}  // namespace NoiseFloor
