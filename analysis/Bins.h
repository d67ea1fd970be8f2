#pragma once
// Wherever a frequency in hertz becomes a bin of the 512-point spectrum (tones, chirps, slider
// positions) or a corner frequency is worked out from bins, the program counts 48.8 Hz per bin,
// not 25000/512.
inline constexpr double HzPerBin = 48.8;
