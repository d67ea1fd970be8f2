#pragma once
// The analogue path of the simulated unit: the DAC channels played cyclically through the
// enable mask, attenuators, relays and amplifiers (gain, frequency response, non-linearity,
// offset, noise) into the two ADC channels, as the multiplexer selects.
//
// Levels in dB are on the program's scale (6 dB per doubling of amplitude); the model and
// its calibration are described in sim/README.md.
#include "SimState.h"
#include "UnitDescription.h"
#include <cstdint>
#include <vector>

class AnalogPath {
public:
    explicit AnalogPath(const UnitDescription& unit);
    ~AnalogPath();
    AnalogPath(const AnalogPath&) = delete;
    AnalogPath& operator=(const AnalogPath&) = delete;

    // Called at Go: the DAC starts again at sample 0 and filters settle as the model wants.
    void Start(const SimState& s);
    // The next `frames` ADC frames of both channels (signed 16-bit) for the state s.
    void Render(const SimState& s, int frames, std::vector<int16_t>& ch1, std::vector<int16_t>& ch2);

private:
    struct Impl;
    Impl* impl;
};
