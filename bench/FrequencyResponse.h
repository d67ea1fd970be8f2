#pragma once
// The frequency response measurement, shared by the "Frequency test" button and step 8 of
// the functional test: a 200 Hz to 9000 Hz chirp through one amplifier, its own spectrum
// taken out of the measured one, and the -3 dB corners of what remains.
#include "ArrayTypes.h"

#include <cstdlib>

namespace FrequencyResponse {

constexpr int StartHz = 200;
constexpr int EndHz = 9000;
constexpr int NominalHighHz = 6650;
constexpr int ButtonTolerance = 400;  // the upper corner must lie less than this from nominal
constexpr int StepTolerance = 450;
constexpr int NoUpperCorner = 12500;  // High when the response never falls 3 dB
constexpr int ResponseBins = 204;     // bins 1..204 span the 10 kHz chart axis

// The loudest level of the stimulus spectrum among bins 1..204, in hundredths of a dB,
// counted from -100.00 dB up.
int StimulusPeak(const TSmallIntArray& stimulus);

// Bins 1..204 of measured become measured - stimulus + the stimulus peak, so a flat path shows
// the level of the chirp's loudest bin. Bin 0 and bins above 204 keep the measured levels.
void MakeResponse(TSmallIntArray& measured, const TSmallIntArray& stimulus);

// The lower and upper -3 dB corners in whole hertz of a response (element k+1 = bin k, in
// hundredths of a dB), referred to the mean of bins 15..24 and searched outward from bin 20:
// Low 0 when nothing below bin 20 falls 3 dB, High 12500 when nothing above it does.
void FindCutoffs(const TSmallIntArray& response, int& low, int& high);

inline bool Passes(int high, int tolerance) { return std::abs(high - NominalHighHz) < tolerance; }

}  // namespace FrequencyResponse
