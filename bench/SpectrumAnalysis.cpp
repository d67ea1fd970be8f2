/*
 * Holds the shared analysis steps on 1-based arrays of 512 elements: each removes the mean and
 * windows a block, finds a peak in a 16-bit level spectrum, and rounds double spectra.
 * CapturedStep turns a step's figures and capture counts into a StepResult, failing any step built
 * from an empty average.
 */
#include "SpectrumAnalysis.h"

#include "Formatting.h"
#include "main.h"
#include "usb_base.h"

#include <algorithm>

namespace SpectrumAnalysis {

namespace {
double Mean(const double* values)
{
    double sum = 0.0;
    for (int i = 0; i < BlockSize; ++i) sum += values[i];
    return sum / double(BlockSize);
}
}  // namespace

void RemoveMeanAndWindow(TSmallIntArray& data, const TDoubleArray& hann)
{
    double sum = 0.0;
    for (int i = 1; i <= BlockSize; ++i) sum += data[i];
    const double mean = sum / double(BlockSize);
    for (int i = 1; i <= BlockSize; ++i) {
        // Rounding comes before clamping, so a product of 40000.4 rounds to 40000 and is stored as
        // 32767.
        const double v = double(Round((data[i] - mean) * hann[i]));
        data[i] = int16_t(std::clamp(v, -32768.0, 32767.0));
    }
}

void RemoveMeanAndWindow(TDoubleArray& data, const TDoubleArray& hann)
{
    const double mean = Mean(data.Data());
    for (int i = 1; i <= BlockSize; ++i) data[i] = (data[i] - mean) * hann[i];
}

double PeakLevel(const TSmallIntArray& spectrum, int first, int last)
{
    // A spectrum whose levels all lie at or below -150 dB returns -150.0.
    double peak = -150.0;
    for (int j = first; j <= last; ++j) {
        // An element of 4250 is 42.5 dB.
        const double level = spectrum[j] / 100.0;
        if (level > peak) peak = level;
    }
    return peak;
}

void RoundSpectrum(const TDoubleArray& spectrum, TSmallIntArray& levels)
{
    for (int i = 1; i <= BlockSize; ++i) levels[i] = RangeChecked<int16_t>(Round(spectrum[i]));
}

void ToneSpectrum(TDoubleArray& average, TRealFFT& fft)
{
    fft.SetGainAdjustment(-73.0);
    fft.DataType = tDataType::tReal;
    fft.Execute(average, average);
}

StepResult CapturedStep(bool pass, const QString& text, int fewestAccepted, int mostAccepted)
{
    // With captures that accepted 0 and 5 blocks, the step is not measured and fails with the
    // note, yet judgedData is true.
    const bool judgedData = Measured(mostAccepted);
    if (Measured(fewestAccepted)) return {pass, text, true, judgedData};
    return {false, text + NoGoodSweepNote, false, judgedData};
}

StepResult CapturedStep(bool pass, const QString& text, int accepted)
{
    // For a single capture, the least and the most accepted are the same count.
    return CapturedStep(pass, text, accepted, accepted);
}

}  // namespace SpectrumAnalysis
