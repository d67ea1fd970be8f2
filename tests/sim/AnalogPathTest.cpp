// The analogue path's routing, levels, limits, offsets and noise, read straight off Render.
#include "AnalogPath.h"
#include "UnitDescription.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

const double kPi = std::acos(-1.0);
// The nominal unit text; tests append further sections to set analog and fault values.
const std::string kNominal = "[Unit]\nAmp2=1\nSeed=1\n";

// Tone `bin` (cycles per `length` samples) of the given peak into DAC channel ch.
void LoadTone(SimState& s, int ch, int bin, double peak, int length = 512)
{
    // Unlike Sine, the tone starts at zero phase. Each rounded sample's 16-bit pattern is split,
    // low byte to page 2·ch and high byte to page 2·ch+1, and dacLength, shared by all channels,
    // becomes length.
    for (int n = 0; n < length; ++n) {
        const uint16_t v = uint16_t(int16_t(std::lrint(peak * std::sin(2 * kPi * bin * n / length))));
        s.dacPages[size_t(2 * ch)][size_t(n)] = uint8_t(v & 255);
        s.dacPages[size_t(2 * ch + 1)][size_t(n)] = uint8_t(v >> 8);
    }
    s.dacLength = length;
}

// Peak amplitude in LSB of the tone with `cycles` cycles per `length` frames.
double Amplitude(const std::vector<int16_t>& x, int cycles, int length)
{
    // A single-bin DFT at `cycles` per `length` frames. Taking n mod length lets several repeats
    // add in phase, and the result is exact when x.size() is a multiple of length: a sine of peak
    // A gives |re + i·im| = A·size/2, so the return is A.
    double re = 0, im = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double a = 2 * kPi * cycles * double(n % size_t(length)) / length;
        re += x[n] * std::cos(a);
        im -= x[n] * std::sin(a);
    }
    return 2 * std::hypot(re, im) / double(x.size());
}

// The program's 6·log2 scale: a ratio of 2 is 6 dB and 1/1024 is −60 dB.
double Db(double ratio) { return 6 * std::log2(ratio); }

// A unit sweeping: both DACs on, every channel playing its own tone (bins 20, 24, 28, 32)
// at attenuator 36 (two of them stay clear of full scale), amplifier 1 on with stimulus A routed.
struct Sweep {
    SimState s;
    Sweep()
    {
        s.amp1Power = s.amp2Power = true;
        s.dac1Active = s.dac2Active = s.adcActive = true;
        s.dacEnableMask = 15;
        s.attenuators = {36, 36, 36, 36};
        s.relays = {1, 1};
        // Channel ch plays bin 20 + 4·ch at full scale, so each DAC channel is told apart by its
        // bin.
        for (int ch = 0; ch < 4; ++ch) LoadTone(s, ch, 20 + 4 * ch, 32767);
    }
    std::vector<int16_t> ch1, ch2;
    // By default 8 sweeps of 512 frames, a whole number of periods for every tone.
    void Capture(AnalogPath& path, int frames = 512 * 8)
    {
        path.Start(s);
        path.Render(s, frames, ch1, ch2);
    }
};

TEST(AnalogPath, RoutesTheSelectedAmplifiersStimuliOnly)
{
    const struct {
        const char* name;
        std::function<void(SimState&)> set;
        std::vector<int> heard;  // DAC channels whose tone reaches ADC channel 1
    } cases[] = {
        {"relay 1: stimulus A", [](SimState&) {}, {0}},
        {"relay 2: stimulus B", [](SimState& s) { s.relays[0] = 2; }, {1}},
        {"relay 3: both", [](SimState& s) { s.relays[0] = 3; }, {0, 1}},
        {"relay 0: neither", [](SimState& s) { s.relays[0] = 0; }, {}},
        {"relay 8: probe", [](SimState& s) { s.relays[0] = 8; }, {}},
        {"relay 24: probe", [](SimState& s) { s.relays[0] = 24; }, {}},
        {"relay 28: probe with pad", [](SimState& s) { s.relays[0] = 28; }, {}},
        {"multiplexer 1 reads amplifier 2", [](SimState& s) { s.mux = 1; s.relays[1] = 3; }, {2, 3}},
        {"amplifier 1 off", [](SimState& s) { s.amp1Power = false; }, {}},
        {"amplifier 2 off", [](SimState& s) { s.mux = 1; s.amp2Power = false; }, {}},
        {"DAC channel 1 not enabled", [](SimState& s) { s.dacEnableMask = 14; }, {}},
        {"DAC 1 inactive", [](SimState& s) { s.dac1Active = false; s.relays[0] = 3; }, {}},
        {"DAC 2 inactive leaves amplifier 1", [](SimState& s) { s.dac2Active = false; }, {0}},
        {"attenuator 96 mutes", [](SimState& s) { s.attenuators[0] = 96; }, {}},
        {"attenuator 95 still plays", [](SimState& s) { s.attenuators[0] = 95; }, {0}},
        {"no DAC length", [](SimState& s) { s.dacLength = 0; }, {}},
    };
    // One path throughout: its cache must follow each state. The probe microphone's own noise
    // is left out here (NoiseOfEachPathAndCouplingOfChannelB).
    AnalogPath path(UnitDescription::Parse(kNominal + "[Analog]\nProbeNoise=0\n"));
    // A fresh Sweep per case, so each case starts from the default state; only the path carries
    // over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sweep sweep;
        c.set(sweep.s);
        sweep.Capture(path);
        for (int ch = 0; ch < 4; ++ch) {
            const bool heard = std::find(c.heard.begin(), c.heard.end(), ch) != c.heard.end();
            // Each DAC channel's tone is sought in ADC channel 1 at that channel's own bin.
            const double a = Amplitude(sweep.ch1, 20 + 4 * ch, 512);
            // Heard: at attenuator 95 about 10 LSB; unheard: noise and crosstalk well below 1 LSB.
            if (heard) EXPECT_GT(a, 5) << "DAC channel " << ch;
            else EXPECT_LT(a, 1.5) << "DAC channel " << ch;
        }
    }
}

TEST(AnalogPath, AnAbsentAmplifierTwoPassesNothing)
{
    AnalogPath path(UnitDescription::Parse(kNominal + "[Unit]\nAmp2=0\n"));
    Sweep sweep;
    sweep.s.mux = 1;
    sweep.Capture(path);
    // Bin 28 is DAC channel 2, amplifier 2's stimulus A, which an absent amplifier must not pass.
    EXPECT_LT(Amplitude(sweep.ch1, 28, 512), 1.0);
    double sq = 0, mean = 0;
    for (int16_t v : sweep.ch1) mean += v;
    mean /= double(sweep.ch1.size());
    for (int16_t v : sweep.ch1) sq += (v - mean) * (v - mean);
    EXPECT_NEAR(std::sqrt(sq / double(sweep.ch1.size())), 1.5, 0.15);  // ADC noise alone
}

TEST(AnalogPath, PadAttenuatorStepsAndCrosstalkSetTheLevels)
{
    AnalogPath path(UnitDescription::Parse(kNominal + "[Analog]\nCrosstalk=-60\n"));
    // Level in dB of `bin` on ADC channel 1 over 32 sweeps, with attenuator A at attenA and
    // attenuator B at 40.
    auto level = [&](uint8_t relay, uint8_t attenA, int bin) {
        Sweep sweep;
        sweep.s.relays[0] = relay;
        sweep.s.attenuators[0] = attenA;
        sweep.s.attenuators[1] = 40;
        sweep.Capture(path, 512 * 32);
        return Db(Amplitude(sweep.ch1, bin, 512));
    };
    // Relay 5 reads stimulus A 25 dB below relay 1.
    EXPECT_NEAR(level(5, 30, 20) - level(1, 30, 20), -25.0, 0.02);
    // Ten attenuator steps, from 30 to 40, take 10.01 dB.
    EXPECT_NEAR(level(1, 40, 20) - level(1, 30, 20), -10.01, 0.02);
    // With relay 1, stimulus B's bin 24 leaks in at the unit's Crosstalk of −60 dB below what
    // relay 2 passes.
    EXPECT_NEAR(level(1, 30, 24) - level(2, 30, 24), -60.0, 0.3);
}

TEST(AnalogPath, ClipsAtTheRailsWithoutWrapping)
{
    AnalogPath path(UnitDescription::Parse(kNominal));
    Sweep sweep;
    sweep.s.attenuators[0] = 20;  // about twice full scale
    sweep.s.dacEnableMask = 1;
    sweep.Capture(path, 512);
    int top = 0, bottom = 0, jump = 0;
    // Counts samples held at each rail; over 80 of the 512 at each rail shows a flattened sine.
    for (size_t n = 0; n < 512; ++n) {
        top += sweep.ch1[n] == 32767;
        bottom += sweep.ch1[n] == -32768;
        if (n > 0) jump = std::max(jump, std::abs(sweep.ch1[n] - sweep.ch1[n - 1]));
    }
    EXPECT_GT(top, 80);
    EXPECT_GT(bottom, 80);
    EXPECT_LT(jump, 20000);  // a wrapped sample would leap across the range
}

TEST(AnalogPath, OffsetsStayUnlessTheHighPassFilterIsOn)
{
    AnalogPath path(UnitDescription::Parse(kNominal));
    SimState s;
    s.adcActive = true;
    // Mean of each channel over 8192 frames with nothing playing, from a fresh Start each time.
    auto means = [&] {
        std::vector<int16_t> c1, c2;
        path.Start(s);
        path.Render(s, 8192, c1, c2);
        double m1 = 0, m2 = 0;
        for (size_t i = 0; i < c1.size(); ++i) m1 += c1[i], m2 += c2[i];
        return std::pair(m1 / 8192, m2 / 8192);
    };
    const auto [off1, off2] = means();
    EXPECT_NEAR(off1, 23, 0.1);
    EXPECT_NEAR(off2, -41, 0.1);
    s.hpfOn = true;
    const auto [hp1, hp2] = means();
    EXPECT_NEAR(hp1, 0, 0.1);
    EXPECT_NEAR(hp2, 0, 0.1);
}

TEST(AnalogPath, NoiseRepeatsForTheSameSeedOnly)
{
    // Each capture builds its own path from a unit that gives only the seed.
    auto capture = [](const std::string& seed) {
        AnalogPath path(UnitDescription::Parse("[Unit]\nSeed=" + seed + "\n"));
        Sweep sweep;
        sweep.Capture(path, 2048);
        return sweep.ch1;
    };
    // The same seed gives identical samples; a different seed must change them.
    EXPECT_EQ(capture("7"), capture("7"));
    EXPECT_NE(capture("7"), capture("8"));
}

// Standard deviation of a channel's samples.
double Rms(const std::vector<int16_t>& x)
{
    // Population standard deviation, dividing by the count; x must not be empty.
    double mean = 0, sq = 0;
    for (int16_t v : x) mean += v;
    mean /= double(x.size());
    for (int16_t v : x) sq += (v - mean) * (v - mean);
    return std::sqrt(sq / double(x.size()));
}

TEST(AnalogPath, NoiseOfEachPathAndCouplingOfChannelB)
{
    const struct {
        const char* name;
        std::string unit;
        std::function<void(SimState&)> set;
        double rms, tolerance;  // channel 1, LSB
    } cases[] = {
        {"amplifiers off: the ADC alone", kNominal, [](SimState& s) { s.amp1Power = s.amp2Power = false; }, 1.5, 0.1},
        {"amplifier 1", kNominal, [](SimState&) {}, 66.0, 4.0},
        {"amplifier 1 on the probe", kNominal, [](SimState& s) { s.relays[0] = 8; }, 137.0, 8.0},
        {"no amplifier or ADC noise", kNominal + "[Analog]\nAmpNoise=0\n[Faults]\nAdcNoise=0\n", [](SimState&) {}, 0.0,
         0.0},
    };
    // Each case builds its own path, since the unit text differs from case to case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalogPath path(UnitDescription::Parse(c.unit));
        Sweep sweep;
        sweep.s.dac1Active = sweep.s.dac2Active = false;  // nothing plays
        c.set(sweep.s);
        sweep.Capture(path);
        EXPECT_NEAR(Rms(sweep.ch1), c.rms, c.tolerance);
    }

    // Channel B reaches ADC channel 1 at CouplingB below DAC full scale, amplifier powered or not.
    AnalogPath path(UnitDescription::Parse(kNominal + "[Analog]\nCouplingB=-60\n"));
    for (bool on : {true, false}) {
        Sweep sweep;
        sweep.s.amp1Power = on;
        sweep.s.relays[0] = 0;
        sweep.s.dacEnableMask = 2;  // amplifier 1's channel B, bin 24
        sweep.Capture(path);
        // On the 6·log2 scale, −60 dB is 2^−10, so the expected peak is 32767/1024 ≈ 32 LSB,
        // whether amplifier 1 is powered or not.
        EXPECT_NEAR(Amplitude(sweep.ch1, 24, 512), 32767.0 / 1024, 0.5) << on;
    }
}

TEST(AnalogPath, PlaysADacLengthThatIsNoPowerOfTwo)
{
    // 25 cycles in 640 samples lie at 976.5625 Hz, as 20 cycles in 512 do.
    AnalogPath path(UnitDescription::Parse(kNominal));
    // Both sweeps capture 5120 frames: 10 periods of 512 and 8 of 640, each a whole number of its
    // own tone's periods.
    Sweep pow2, other;
    pow2.s.dacEnableMask = other.s.dacEnableMask = 1;
    LoadTone(other.s, 0, 25, 32767, 640);
    pow2.Capture(path, 512 * 10);
    other.Capture(path, 640 * 8);
    EXPECT_NEAR(Db(Amplitude(other.ch1, 25, 640)), Db(Amplitude(pow2.ch1, 20, 512)), 0.01);
}

}  // namespace
