#pragma once
// What the simulated firmware holds that the analogue path needs.
#include <array>
#include <cstdint>

struct SimState {
    bool amp1Power = false;
    bool amp2Power = false;
    bool lowPower = true;
    std::array<uint8_t, 2> relays{0, 0};   // per amplifier (SetRelaysChan1/2)
    uint8_t mux = 0;                       // 0 reads amplifier 1, 1 amplifier 2
    bool rate25k = false;
    bool dac1Active = false, dac2Active = false, adcActive = false;
    bool hpfOn = false;                    // the ADC's high-pass filter
    std::array<std::array<uint8_t, 2048>, 8> dacPages{};  // pages 0..7
    int dacLength = 0;                     // samples (SetDataLength units of 64)
    int dacSweeps = 0;
    uint8_t dacEnableMask = 0;             // bit k: DAC channel k (pages 2k, 2k+1)
    std::array<uint8_t, 4> attenuators{96, 96, 96, 96};
    int adcLength = 0;                     // frames per sweep
    int adcSweeps = 0;
    int adcDelay = 0;
    uint8_t adcChannelMask = 1;            // 1: channel 1 only, 3: both
    bool normalInputs = false;

    // DAC channel k's sample n (page 2k low bytes, page 2k+1 high bytes).
    int16_t DacSample(int k, int n) const
    {
        return int16_t(uint16_t(dacPages[2 * k][n] | (dacPages[2 * k + 1][n] << 8)));
    }
};
