#pragma once
// The attenuator measurement, shared by the "Attenuator test" button and step 6 of the
// functional test: a 20-cycle tone from stimulus channel A, the channel's attenuator swept
// over its settings 0 to 89, the level of bin 20 regressed on the setting.
#include <QString>

#include <cstdint>

class TStatistics;

namespace Attenuator {

constexpr int Steps = 90;    // step s sets the attenuator to s - 1
constexpr int ToneBin = 20;  // 20 cycles in 512 samples: spectrum element 21

// Tone amplitude, transform gain adjustment and counted reads of step s (1..90). The three
// amplitude ranges (steps 1-9, 10-29, 30-90) keep the level well inside the ADC's range.
int ToneAmplitude(int s);
double GainAdjustment(int s);
int CountedReads(int s);
inline int SweepCount(int s) { return CountedReads(s) + 2; }  // 2 leading blocks discarded

// The pair that step s adds to the regression: X = -s, Y = level / 100 (dB).
void AddStep(TStatistics& stats, int s, int16_t level);

// Pass: the slope lies less than 0.0045 from 1.0025 dB per step and the correlation is
// above 0.998, both strictly.
bool Passes(double slope, double correlation);

// ",  Slope = 1.002,  Correlation = 1.000": what follows the verdict word.
QString ResultText(double slope, double correlation);

}  // namespace Attenuator
