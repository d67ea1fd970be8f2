// The analogue path against the functional test: each step's set-up, capture and analysis
// emulated on Render output, for the nominal unit and for each measurement fault unit.
#include "AnalogPath.h"
#include "UnitDescription.h"
#include <gtest/gtest.h>
#include <fftw3.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Samples per sweep and transform length; the code counts 48.8 Hz to a bin, so bin 20 is about 976
// Hz.
constexpr int N = 512;
const double kPi = std::acos(-1.0);

// The nominal unit; a later test appends a further [Unit] section with Amp2=0 to this text.
const char* kNominal =
    "[Unit]\nPresent=1\nSignOn=USBPIC\nFirmware=1.004\nProductId=D4B6\nAmp2=1\nPace=0\nSeed=1\n"
    "[Chips]\nPcb=0123456789AB\nProbe1=NoChip\nProbe2=NoChip\n";

// The program's level arithmetic: 6·log2 of the unitary DFT magnitude, hundredths of a dB.
double Log2(double x) { return x > 0 ? std::log(x) * 1.44269504 : 0; }

// Transforms the first N samples of x, which must hold at least N, and returns N/2+1 levels in
// hundredths of a dB with gainAdjustment added. A full-scale sine of 32767 in bin 20 has a unitary
// magnitude of 32767·√512/2 ≈ 2^18.5, so its level is 6·18.5 − 38 = 73 dB, and a gainAdjustment of
// −73 brings it to about 0.
std::vector<double> Levels(const std::vector<double>& x, double gainAdjustment)
{
    // Buffers and plan are made on the first call and reused by every later call; the plan is
    // bound to these two arrays, so each call copies its input into `in` before running it.
    static double* in = fftw_alloc_real(N);
    static fftw_complex* out = fftw_alloc_complex(N / 2 + 1);
    static fftw_plan plan = fftw_plan_dft_r2c_1d(N, in, out, FFTW_ESTIMATE);
    std::copy(x.begin(), x.begin() + N, in);
    fftw_execute(plan);
    const double u = 1 / std::sqrt(double(N));
    std::vector<double> level(N / 2 + 1);
    for (int k = 0; k <= N / 2; ++k) {
        const double re = out[k][0] * u, im = out[k][1] * u;
        // The DC bin takes the signed real part with its own offset of 50, so a zero or negative
        // mean gets Log2's 0 and a level of −50 dB before the adjustment.
        level[size_t(k)] = k == 0 ? 6 * Log2(re) - 50 : 6 * Log2(std::hypot(re, im)) - 38;
        level[size_t(k)] = level[size_t(k)] * 100 + gainAdjustment * 100;
    }
    return level;
}

// The 16-bit form: integer samples in, levels rounded to whole hundredths.
std::vector<int> IntLevels(const std::vector<double>& x, double gainAdjustment)
{
    std::vector<int> out;
    // Rounded to whole hundredths under the default rounding mode, where halves go to the even
    // neighbour.
    for (double v : Levels(x, gainAdjustment)) out.push_back(int(std::nearbyint(v)));
    return out;
}

// Rounds each sample to a whole number before a transform, so levels come from integer input.
std::vector<double> RoundAll(std::vector<double> x)
{
    for (double& v : x) v = std::nearbyint(v);
    return x;
}

// Sample n−1 holds sin(2π·cycles·n/N), so the wave starts one step past zero phase; with an
// amplitude of at most 32767 every rounded value fits int16_t.
std::vector<int16_t> Sine(int cycles, double amplitude)
{
    std::vector<int16_t> w(N);
    for (int n = 1; n <= N; ++n) w[size_t(n - 1)] = int16_t(std::nearbyint(amplitude * std::sin(2 * kPi * cycles * n / N)));
    return w;
}

// Phase-accumulator sweep read from a one-cycle table of N+1 entries whose first and last are 0.
// For 200 and 9000 Hz the start and end bins are round(4.10) = 4 and round(184.4) = 184, so the
// step, which is the instantaneous bin, rises by 180/512 ≈ 0.35 per sample from 4 to 184 table
// entries.
std::vector<int16_t> Chirp(int startHz, int endHz)
{
    std::vector<int16_t> table(N + 1);
    for (int i = 1; i <= N; ++i) table[size_t(i)] = int16_t(std::nearbyint(32767 * std::sin(2 * kPi * i / N)));
    table[N] = 0;
    const double b1 = std::nearbyint(startHz / 48.8), b2 = std::nearbyint(endHz / 48.8);
    const double inc = (b2 - b1) / N;
    double step = b1, phase = b1;
    std::vector<int16_t> w(N);
    for (int n = 0; n < N; ++n) {
        w[size_t(n)] = table[size_t(std::nearbyint(phase))];
        step += inc;
        phase += step;
        // The step stays between 4 and 184, so one wrap each way keeps the rounded phase an index
        // into the table.
        if (phase > 512.4999) phase -= 512;
        if (phase < 0.4999) phase += 512;
    }
    return w;
}

// Five-point moving average with three- and four-point windows at the two ends; the sums use the
// unsmoothed copy, integer division truncates toward zero, and d needs at least four entries.
void Smooth5(std::vector<int>& d)
{
    const std::vector<int> x = d;
    const size_t n = x.size();
    d[0] = (x[0] + x[1] + x[2]) / 3;
    d[1] = (x[0] + x[1] + x[2] + x[3]) / 4;
    for (size_t i = 2; i + 2 < n; ++i) d[i] = (x[i - 2] + x[i - 1] + x[i] + x[i + 1] + x[i + 2]) / 5;
    d[n - 2] = (x[n - 4] + x[n - 3] + x[n - 2] + x[n - 1]) / 4;
    d[n - 1] = (x[n - 3] + x[n - 2] + x[n - 1]) / 3;
}

// Least-squares slope and correlation from raw sums, as the running statistics give them.
struct Fit { double slope, correlation; };
// Slope is (nΣxy − ΣxΣy)/(nΣxx − (Σx)²), and correlation is the same numerator over √((nΣxx −
// (Σx)²)(nΣyy − (Σy)²)). Slope is 0 when the first denominator is zero, and correlation is 0 when
// the product under the root is not positive, as with no points or with every x or every y equal.
Fit Regress(const std::vector<double>& xs, const std::vector<double>& ys)
{
    double n = double(xs.size()), sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
        sx += xs[i]; sy += ys[i]; sxx += xs[i] * xs[i]; syy += ys[i] * ys[i]; sxy += xs[i] * ys[i];
    }
    const double d = n * sxx - sx * sx, p = d * (n * syy - sy * sy);
    return {d == 0 ? 0 : (n * sxy - sy * sx) / d, p <= 0 ? 0 : (n * sxy - sy * sx) / std::sqrt(p)};
}

// Finds the −3 dB edges. r is the rounded mean of bins 15 to 24, and t lies 300 hundredths below
// it. Counting down from bin 20, the first bin at or below t gives the low edge; counting up from
// 20 to 204, the first such bin gives the high edge. Each is interpolated linearly with its
// neighbour toward the passband: with r = 0, L[9] = −350 and L[10] = −250, low is 48.8·9 +
// 48.8·50/100 = 463.6, so 464. With no such bin, or with equal neighbours, low stays 0 and high
// stays 12500.
void FindCutoffs(const std::vector<int>& L, int& low, int& high)
{
    const double r = std::nearbyint([&] { double s = 0; for (int b = 15; b <= 24; ++b) s += L[size_t(b)]; return s / 10.0; }());
    const double t = r - 300;
    int li = 0;
    for (int i = 20; i >= 1; --i) if (L[size_t(i)] <= t) { li = i; break; }
    low = 0;
    if (li > 0) {
        const double d0 = L[size_t(li)] - r, d1 = L[size_t(li + 1)] - r;
        if (d0 != d1) low = int(std::nearbyint(48.8 * li + 48.8 * (300 + d0) / (d0 - d1)));
    }
    high = 12500;
    for (int i = 20; i <= 204; ++i)
        if (L[size_t(i)] <= t) {
            const double d0 = L[size_t(i - 1)] - r, d1 = L[size_t(i)] - r;
            if (d0 != d1) high = int(std::nearbyint(48.8 * (i - 1) + 48.8 * (300 + d0) / (d0 - d1)));
            break;
        }
}

// One amplifier's results: h2, h3 and imd in dB against a fundamental, slope in dB per attenuator
// step, the gains in dB and the cut-offs in Hz.
struct AmpResult {
    double h2 = 0, h3 = 0, imd = 0, slope = 0, correlation = 0, hiGain = 0, loGain = 0;
    int lowHz = 0, highHz = 0;
};

// Index 0 of pass is never written and stays false; amps holds one entry per amplifier measured.
struct Readings {
    double adcNoise = 0, amp1Noise = 0, amp2Noise = 0;
    bool amp2Present = false;
    std::vector<AmpResult> amps;
    std::array<bool, 9> pass{};  // by step, 1..8
};

// The unit as the functional test drives it.
class Bench {
public:
    explicit Bench(const UnitDescription& unit) : path(unit) {}

    // Runs the eight steps in order on one shared state, so each step starts from what the last
    // one left. Amplifier 2 counts as present when its noise floor is −88 dB or more; an absent
    // one shows only ADC noise and is not measured in steps 4 to 8. Those steps start passed and
    // are ANDed over each measured amplifier, so one failing amplifier fails the step.
    Readings FunctionalTest()
    {
        Readings r;
        r.adcNoise = AdcNoiseFloor();
        r.pass[1] = r.adcNoise < -90.0;
        r.amp1Noise = AmpNoiseFloor(0);
        r.amp2Noise = AmpNoiseFloor(1);
        r.pass[2] = r.amp1Noise < -72.0;
        r.pass[3] = r.amp2Noise < -72.0;
        r.amp2Present = r.amp2Noise >= -88.0;
        const int count = r.amp2Present ? 2 : 1;
        r.amps.resize(size_t(count));
        for (int step = 4; step <= 8; ++step) r.pass[size_t(step)] = true;
        for (int a = 0; a < count; ++a) {
            AmpResult& m = r.amps[size_t(a)];
            Harmonics(a, m);
            r.pass[4] = r.pass[4] && m.h2 < -80.0;
            m.imd = Intermodulation(a);
            r.pass[5] = r.pass[5] && m.imd < -88.0;
            Attenuator(a, m);
            // The slope must lie strictly between 0.998 and 1.007 dB per step.
            r.pass[6] = r.pass[6] && std::abs(m.slope - 1.0025) < 0.0045 && m.correlation > 0.998;
            Gains(a, m);
            // loGain already carries the 0.5 dB that Gains adds, so its limit is 0.3 ± 0.5.
            r.pass[7] = r.pass[7] && std::abs(m.hiGain) < 0.5 && std::abs(m.loGain - 0.3) < 0.5;
            Frequency(a, m);
            // highHz must lie strictly between 6200 and 7100 Hz.
            r.pass[8] = r.pass[8] && std::abs(m.highHz - 6650) < 450;
        }
        return r;
    }

    // The simulated register state that each step writes before Start and Render; any field a step
    // does not set keeps what an earlier step left, such as the other amplifier's relay.
    AnalogPath path;
    SimState s;

    // Amp 0 powers amplifier 1 and any other value powers amplifier 2; it powers nothing off, so a
    // step that wants one amplifier alone clears both flags first.
    void Power(int amp)
    {
        (amp == 0 ? s.amp1Power : s.amp2Power) = true;
        s.rate25k = s.dac1Active = s.dac2Active = s.adcActive = true;
        s.hpfOn = false;  // the HPF setting's default switches the filter off again
        s.mux = 0;
        s.adcDelay = 20;
    }
    // Splits each sample's 16-bit pattern over two pages, low byte in page 2·channel and high byte
    // in page 2·channel+1, repeating the wave `repeats` times end to end: −1 gives 255 and 255,
    // and 1000 gives 232 and 3. dacLength is shared by all channels, so the last Load sets it.
    void Load(int channel, const std::vector<int16_t>& wave, int repeats = 1)
    {
        for (int r = 0; r < repeats; ++r)
            for (int i = 0; i < N; ++i) {
                const uint16_t v = uint16_t(wave[size_t(i)]);
                s.dacPages[size_t(2 * channel)][size_t(r * N + i)] = uint8_t(v & 255);
                s.dacPages[size_t(2 * channel + 1)][size_t(r * N + i)] = uint8_t(v >> 8);
            }
        s.dacLength = N * repeats;
    }
    // Mutes all four channels at 96, then sets the amplifier's pair, channels 2·amp and 2·amp+1,
    // to a and b.
    void Attenuators(int amp, int a, int b)
    {
        s.attenuators = {96, 96, 96, 96};
        s.attenuators[size_t(2 * amp)] = uint8_t(a);
        s.attenuators[size_t(2 * amp + 1)] = uint8_t(b);
    }

    // Go, two sweeps discarded, `counted` sweeps of 512 frames summed; the average of channel 1.
    std::vector<double> Average(int counted)
    {
        path.Start(s);
        std::vector<double> sum(N, 0.0);
        std::vector<int16_t> c1, c2;
        for (int i = 0; i < 2 + counted; ++i) {
            path.Render(s, N, c1, c2);
            // A block whose last eight channel-1 samples are all zero fails the test, but the loop
            // goes on and still sums it.
            const bool dropOut = std::all_of(c1.end() - 8, c1.end(), [](int16_t v) { return v == 0; });
            EXPECT_FALSE(dropOut) << "block " << i << " looks like a drop-out";
            if (i >= 2) for (int j = 0; j < N; ++j) sum[size_t(j)] += c1[size_t(j)];
        }
        for (double& v : sum) v /= counted;
        return sum;
    }

    // Rounds the average, removes its mean and applies a rounded Hann window (1 − cos(2πi/N))/2
    // with i from 1 to N. It returns the highest level in dB over bins 14 to 203, about 683 to
    // 9906 Hz, and never less than −150.
    double NoisePeak(std::vector<double> avg, bool smooth)
    {
        avg = RoundAll(avg);
        double mean = 0;
        for (double v : avg) mean += v;
        mean /= 512.0;
        for (int i = 1; i <= N; ++i) avg[size_t(i - 1)] = std::nearbyint((avg[size_t(i - 1)] - mean) * (1 - std::cos(2 * kPi * i / N)) / 2);
        std::vector<int> L = IntLevels(avg, -67.0);
        L.resize(N, 0);  // the phases past bin 256 do not reach bins 14..203
        if (smooth) Smooth5(L);
        double peak = -150.0;
        for (int b = 14; b <= 203; ++b) peak = std::max(peak, L[size_t(b)] / 100.0);
        return peak;
    }

    // Relays at 0 and every DAC idle and muted; both ADC channels are captured, and 8 sweeps are
    // averaged and smoothed.
    double AdcNoiseFloor()
    {
        s.amp1Power = s.amp2Power = false;
        s.relays = {0, 0};
        Power(-1);
        s.dac1Active = s.dac2Active = false;
        s.attenuators = {96, 96, 96, 96};
        // 512-frame captures hold from here on; only Gains changes this, and it sets 512 again
        // when done.
        s.adcLength = N;
        s.adcChannelMask = 3;
        return NoisePeak(Average(8), true);
    }

    // Only the chosen amplifier is powered and read through the multiplexer, on relay 1 with the
    // DACs idle; 50 sweeps are taken without smoothing. The attenuators stay where the last step
    // left them.
    double AmpNoiseFloor(int amp)
    {
        s.amp1Power = s.amp2Power = false;
        Power(amp);
        s.dac1Active = s.dac2Active = false;
        s.mux = uint8_t(amp);
        s.adcChannelMask = 1;
        s.relays[size_t(amp)] = 1;
        return NoisePeak(Average(50), false);
    }

    // A 20-cycle full-scale sine on the amplifier's first DAC channel at attenuator 30, averaged
    // over 250 sweeps; h2 and h3 are bins 40 and 60 against bin 20, in dB.
    void Harmonics(int amp, AmpResult& m)
    {
        Power(amp);
        s.relays[size_t(amp)] = 1;
        Attenuators(amp, 30, 96);
        s.mux = uint8_t(amp);
        s.adcChannelMask = 1;
        Load(2 * amp, Sine(20, 32767));
        s.dacEnableMask = uint8_t(1 << (2 * amp));
        const std::vector<int> L = IntLevels(Average(250), -73.0);
        m.h2 = (L[40] - L[20]) / 100.0;
        m.h3 = (L[60] - L[20]) / 100.0;
    }

    // Tones in bins 41 and 49 play on both of the amplifier's channels at attenuator 8 with relay
    // 7. The result is the product in bin 2·41 − 49 = 33 against the tone in bin 41, in dB.
    double Intermodulation(int amp)
    {
        Power(amp);
        s.relays[size_t(amp)] = 7;
        Attenuators(amp, 8, 8);
        s.mux = uint8_t(amp);
        s.adcChannelMask = 1;
        Load(2 * amp, Sine(41, 32767));
        Load(2 * amp + 1, Sine(49, 32767));
        s.dacEnableMask = uint8_t(3 << (2 * amp));
        const std::vector<int> L = IntLevels(Average(200), -73.0);
        return (L[33] - L[41]) / 100.0;
    }

    // Steps the attenuator setting from 0 to 89 and fits the bin-20 level against −step, so a
    // level that falls with each step gives a positive slope. At steps 10 and 30 the amplitude
    // rises tenfold and the gain adjustment falls by 20 dB; steps from 70 on average 40 sweeps
    // instead of 10.
    void Attenuator(int amp, AmpResult& m)
    {
        Power(amp);
        s.adcChannelMask = 1;
        s.relays[size_t(amp)] = 1;
        Attenuators(amp, 96, 96);
        s.mux = uint8_t(amp);
        s.dacEnableMask = uint8_t(1 << (2 * amp));
        std::vector<double> xs, ys;
        for (int step = 1; step <= 90; ++step) {
            const double amplitude = step < 10 ? 328 : step < 30 ? 3277 : 32767;
            const double ga = step < 10 ? -64.0 : step < 30 ? -84.0 : -104.0;
            Load(2 * amp, Sine(20, amplitude));
            s.attenuators[size_t(2 * amp)] = uint8_t(step - 1);
            const std::vector<int> L = IntLevels(RoundAll(Average(step < 70 ? 10 : 40)), ga);
            xs.push_back(-step);
            ys.push_back(L[20] / 100.0);
        }
        const Fit f = Regress(xs, ys);
        m.slope = f.slope;
        m.correlation = f.correlation;
    }

    // One gain burst: two sweeps of 2048 frames, the last 1024 frames kept.
    void Burst(std::vector<double>& c1, std::vector<double>& c2)
    {
        path.Start(s);
        std::vector<int16_t> a, b;
        path.Render(s, 4096, a, b);
        c1.assign(a.begin() + 3072, a.end());
        c2.assign(b.begin() + 3072, b.end());
    }

    // The wave is loaded four times to fill a 2048-frame capture. The first burst reads channel 1
    // at attenuator 27, with its mean removed and clamped to 16 bits; the second reads channel 2
    // at attenuator 2 as it comes, plus 0.5 dB. Only the first 512 of each 1024 kept frames reach
    // the transform.
    void Gains(int amp, AmpResult& m)
    {
        Power(amp);
        s.adcChannelMask = 3;
        Load(2 * amp, Sine(20, 32767), 4);
        s.dacEnableMask = uint8_t(1 << (2 * amp));
        s.adcLength = 2048;
        s.relays[size_t(amp)] = 1;
        Attenuators(amp, 27, 96);
        s.mux = uint8_t(amp);
        std::vector<double> c1, c2;
        Burst(c1, c2);
        double mean = 0;
        for (double v : c1) mean += v;
        mean /= 1024.0;
        for (double& v : c1) v = std::clamp(std::nearbyint(v - mean), -32768.0, 32767.0);
        m.hiGain = IntLevels(c1, -71.07)[20] / 100.0;
        s.attenuators[size_t(2 * amp)] = 2;
        Burst(c1, c2);
        m.loGain = IntLevels(c2, -71.07)[20] / 100.0 + 0.5;
        // Later steps need 512-frame captures again.
        s.adcLength = N;
    }

    // Both channels of the pair are enabled, but Attenuators mutes the second at 96, so only the
    // chirp on the first is heard.
    void Frequency(int amp, AmpResult& m)
    {
        Power(amp);
        s.adcChannelMask = 1;
        s.relays[size_t(amp)] = 1;
        Attenuators(amp, 32, 96);
        s.mux = uint8_t(amp);
        s.dacEnableMask = uint8_t(3 << (2 * amp));
        const std::vector<int16_t> chirp = Chirp(200, 9000);
        Load(2 * amp, chirp);
        std::vector<int> L = IntLevels(RoundAll(Average(50)), -73.0);
        // S is the level spectrum of the chirp itself, as loaded.
        const std::vector<int> S = IntLevels(std::vector<double>(chirp.begin(), chirp.end()), -73.0);
        double p = -100.0;
        for (int b = 1; b <= 204; ++b) p = std::max(p, S[size_t(b)] / 100.0);
        const int p100 = int(std::nearbyint(p * 100));
        // Subtracting the stimulus spectrum bin by bin and adding back its peak takes the chirp's
        // uneven level out of L, leaving the path's response on the scale of the chirp's strongest
        // bin.
        for (int b = 1; b <= 204; ++b) L[size_t(b)] = L[size_t(b)] - S[size_t(b)] + p100;
        FindCutoffs(L, m.lowHz, m.highHz);
    }
};

// One line of noise floors, then one line per amplifier; snprintf cuts any line longer than the
// 200-byte buffer.
std::string Describe(const Readings& r)
{
    char line[200];
    std::string out;
    snprintf(line, sizeof line, "ADC %.1f, Amp1 %.1f, Amp2 %.1f\n", r.adcNoise, r.amp1Noise, r.amp2Noise);
    out += line;
    for (const AmpResult& m : r.amps) {
        snprintf(line, sizeof line, "H2 %.1f, IMD %.1f, slope %.4f, correlation %.4f, HiGain %.2f, LoGain %.2f, %d Hz to %d Hz\n",
                 m.h2, m.imd, m.slope, m.correlation, m.hiGain, m.loGain, m.lowHz, m.highHz);
        out += line;
    }
    return out;
}

// The directory comes from the KESTRUM_UNITS_DIR macro, fixed when the test is built.
UnitDescription UnitFrom(const std::string& file)
{
    return UnitDescription::Load(std::string(KESTRUM_UNITS_DIR) + "/" + file);
}

TEST(AnalogCalibration, NominalUnitPassesEveryStepWithMargin)
{
    Bench bench(UnitDescription::Parse(kNominal));
    const Readings r = bench.FunctionalTest();
    SCOPED_TRACE(Describe(r));
    EXPECT_NEAR(r.adcNoise, -108.5, 2.5);
    EXPECT_NEAR(r.amp1Noise, -82, 4);
    EXPECT_NEAR(r.amp2Noise, -82, 4);
    ASSERT_TRUE(r.amp2Present);
    ASSERT_EQ(r.amps.size(), 2u);
    for (const AmpResult& m : r.amps) {
        EXPECT_LT(m.h2, -95);
        EXPECT_LT(m.imd, -97);
        EXPECT_NEAR(m.slope, 1.0025, 0.0005);
        EXPECT_GT(m.correlation, 0.9999);
        EXPECT_NEAR(m.hiGain, 0.0, 0.02);
        EXPECT_NEAR(m.loGain, 0.3, 0.02);
        EXPECT_NEAR(m.lowHz, 451, 5);
        EXPECT_NEAR(m.highHz, 6670, 20);
    }
    for (int step = 1; step <= 8; ++step) EXPECT_TRUE(r.pass[size_t(step)]) << "step " << step;
}

TEST(AnalogCalibration, WithoutAmplifierTwoTheThirdStepFindsItAbsent)
{
    // Amp2=0 follows the nominal text's Amp2=1 in a second [Unit] section; the test expects the
    // unit to read as having no amplifier 2.
    Bench bench(UnitDescription::Parse(std::string(kNominal) + "[Unit]\nAmp2=0\n"));
    const Readings r = bench.FunctionalTest();
    SCOPED_TRACE(Describe(r));
    EXPECT_LT(r.amp2Noise, -88.0);
    EXPECT_FALSE(r.amp2Present);
    EXPECT_EQ(r.amps.size(), 1u);
    for (int step = 1; step <= 8; ++step) EXPECT_TRUE(r.pass[size_t(step)]) << "step " << step;
}

TEST(AnalogCalibration, EachFaultUnitFailsItsOwnStepOnly)
{
    // Each fault unit with the one step it must fail; steps 5, 6 and 7 each have two units.
    const struct { const char* file; int step; } faults[] = {
        {"fault-adc-noise.ini", 1},    {"fault-amp1-noise.ini", 2},   {"fault-amp2-noise.ini", 3},
        {"fault-second-order.ini", 4}, {"fault-third-order.ini", 5},  {"fault-no-pad.ini", 5},
        {"fault-atten-bit.ini", 6},    {"fault-atten-step.ini", 6},   {"fault-hi-gain.ini", 7},
        {"fault-lo-gain.ini", 7},      {"fault-low-pass.ini", 8},
    };
    for (const auto& f : faults) {
        Bench bench(UnitFrom(f.file));
        const Readings r = bench.FunctionalTest();
        SCOPED_TRACE(std::string(f.file) + "\n" + Describe(r));
        EXPECT_TRUE(r.amp2Present);
        // Every step but the unit's own must pass, and amplifier 2 must stay present so both
        // amplifiers are measured.
        for (int step = 1; step <= 8; ++step) EXPECT_EQ(r.pass[size_t(step)], step != f.step) << "step " << step;
    }
}

}  // namespace
