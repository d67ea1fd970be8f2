#pragma once
// The analysis steps that the noise-floor, harmonic-distortion and inter-modulation
// measurements share. They work on plain arrays, so a measurement's analysis can be fed a
// block without the unit.
#include "ArrayTypes.h"
#include "fft.h"

#include <QString>
#include <utility>

struct StepResult;

class tUSBbase;

namespace SpectrumAnalysis {

constexpr int BlockSize = 512;

// Subtracts the mean of elements 1..512 (double precision) and applies the Hann window,
// element i times hann[i]. The 16-bit form stores each product rounded to the nearest
// integer (ties to even); a product beyond the 16-bit range is held at the range's end, so
// a grossly overloaded input still reads as a very high level instead of aborting the test.
void RemoveMeanAndWindow(TSmallIntArray& data, const TDoubleArray& hann);
void RemoveMeanAndWindow(TDoubleArray& data, const TDoubleArray& hann);

// The highest level, in dB, of spectrum elements first..last (element k+1 is bin k, in
// hundredths of a dB), searched in ascending order; a level equal to the running peak does
// not replace it, and the search starts from -150.0 dB.
double PeakLevel(const TSmallIntArray& spectrum, int first = 15, int last = 204);

// The double-precision level spectrum of an averaged tone block, in place (gain adjustment
// -73.0, no window).
void ToneSpectrum(TDoubleArray& average, TRealFFT& fft);

// Elements 1..512 of a double spectrum rounded to the nearest integer (ties to even) into a
// 16-bit spectrum.
void RoundSpectrum(const TDoubleArray& spectrum, TSmallIntArray& levels);

// Added to a step's result text, and to a button's status line, when its capture accepted no
// block at all: the step then fails whatever the analysis of the empty average reads.
inline const QString NoGoodSweepNote = QStringLiteral(" (no good sweep)");

// Whether figures made from averaged captures are a measurement: some usable block went into
// each capture (fewestAccepted, the least any of them accepted, is above 0). The steps, through
// CapturedStep, and the buttons read it here.
inline bool Measured(int fewestAccepted) { return fewestAccepted > 0; }

// What a button's chart shows: a curve, a bar or a point is drawn (draw()) only when it is
// measured, some usable block having gone into it (for an averaged capture Measured(accepted)).
// One of nothing is left out, the others are drawn, and the status line keeps its text and
// note. Every button with a chart draws through it.
template <typename Draw>
void DrawMeasured(bool measured, Draw&& draw)
{
    if (measured) std::forward<Draw>(draw)();
}

// The outcome of every step made from averaged captures: pass and text as its figures read,
// measured as above, judgedData when some capture accepted a block (mostAccepted, the most any
// of them accepted, is above 0). When not measured its figures are made from nothing: the step
// fails, and its text says so after them.
StepResult CapturedStep(bool pass, const QString& text, int fewestAccepted, int mostAccepted);
// A step of one capture, which accepted `accepted` blocks.
StepResult CapturedStep(bool pass, const QString& text, int accepted);

}  // namespace SpectrumAnalysis
