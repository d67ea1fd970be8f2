#include "AnalogPath.h"
// The DAC pages are played cyclically over the DAC data length from Go, and DAC and ADC share
// one clock, so the stimulus at the ADC is periodic over that length. Its steady-state response
// is worked out once per state, bin by bin of the period (gain, high-pass and low-pass, the
// loopback pad), then the static non-linearity and the offsets; that one period is cached and
// each Render only adds noise: amplifier noise shaped in the frequency domain in blocks of 512
// frames from Go, and white ADC noise.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 25000.0;
constexpr double kFullScale = 32768.0;
constexpr int kNoiseBlock = 512;
constexpr double kToneHz = 20 * kRate / 512;   // where the gains are stated: bin 20
constexpr double kLowGainNoise = 0.0545;       // amplifier noise on channel 2, relative to channel 1

// Amplitude factor of a level on the program's scale (6 dB per doubling).
double FromDb(double db) { return std::exp2(db / 6.0); }

// In-place complex FFT of a power-of-two size; sign -1 forward, +1 inverse (unscaled).
class Fft {
public:
    explicit Fft(int n) : n(n), tw(size_t(n / 2))
    {
        for (int k = 0; k < n / 2; ++k) tw[size_t(k)] = std::polar(1.0, -2 * kPi * k / n);
    }
    int Size() const { return n; }
    void Run(cplx* x, int sign) const
    {
        for (int i = 1, j = 0; i < n; ++i) {
            int bit = n >> 1;
            for (; j & bit; bit >>= 1) j ^= bit;
            j ^= bit;
            if (i < j) std::swap(x[i], x[j]);
        }
        for (int len = 2; len <= n; len <<= 1) {
            const int half = len / 2, stride = n / len;
            for (int i = 0; i < n; i += len)
                for (int k = 0; k < half; ++k) {
                    cplx w = tw[size_t(k * stride)];
                    if (sign > 0) w = std::conj(w);
                    const cplx t = w * x[i + k + half];
                    x[i + k + half] = x[i + k] - t;
                    x[i + k] += t;
                }
        }
    }

private:
    int n;
    std::vector<cplx> tw;
};

bool PowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// DFT of any length (the DAC length need not be a power of two); sign as Fft::Run.
void Transform(std::vector<cplx>& x, int sign)
{
    const int n = int(x.size());
    if (PowerOfTwo(n)) {
        Fft(n).Run(x.data(), sign);
        return;
    }
    std::vector<cplx> out(x.size());
    for (int k = 0; k < n; ++k) {
        cplx acc = 0;
        for (int i = 0; i < n; ++i) acc += x[size_t(i)] * std::polar(1.0, sign * 2 * kPi * double((long(k) * i) % n) / n);
        out[size_t(k)] = acc;
    }
    x.swap(out);
}

// xoshiro256** seeded through splitmix64; normal deviates by the polar method.
class Noise {
public:
    explicit Noise(uint64_t seed)
    {
        for (auto& w : st) {
            seed += 0x9E3779B97F4A7C15ull;
            uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            w = z ^ (z >> 31);
        }
    }
    double Gauss()
    {
        if (haveSpare) {
            haveSpare = false;
            return spare;
        }
        double u, v, q;
        do {
            u = 2 * Uniform() - 1;
            v = 2 * Uniform() - 1;
            q = u * u + v * v;
        } while (q >= 1 || q == 0);
        const double f = std::sqrt(-2 * std::log(q) / q);
        spare = v * f;
        haveSpare = true;
        return u * f;
    }

private:
    static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    double Uniform()
    {
        const uint64_t r = Rotl(st[1] * 5, 7) * 9;
        const uint64_t t = st[1] << 17;
        st[2] ^= st[0];
        st[3] ^= st[1];
        st[1] ^= st[2];
        st[0] ^= st[3];
        st[2] ^= t;
        st[3] = Rotl(st[3], 45);
        return double(r >> 11) * 0x1.0p-53;
    }
    std::array<uint64_t, 4> st{};
    double spare = 0;
    bool haveSpare = false;
};

struct Amplifier {
    bool fitted = true;
    double gainDb = 25.097;     // channel 1 at bin 20, attenuator 0, relay 1, from DAC to ADC full scale
    double lowGainDb = 25.225;  // channel 2 below channel 1
    double highTrimDb = 0, lowTrimDb = 0;
    double highPassHz = 465, lowPassHz = 6460;
    double second = 3e-5, third = 4e-5;  // y = x + second x^2 + third x^3, x in full-scale units
    bool pad = true;
    double padDb = -25;
    double hiss = 1;            // factor on the amplifier noise at the top of the band
    double excess = 1;          // factor on the amplifier noise between excessLoHz and excessHiHz
    double excessLoHz = 0, excessHiHz = 1e9;
};

struct Attenuator {
    double stepDb = 1.001;
    int stuckLowBit = -1;       // a bit of the setting that always reads 0
};

// Second-order high-pass times second-order low-pass (Butterworth), at f hertz.
cplx Response(const Amplifier& a, double f)
{
    const double q = std::sqrt(0.5);
    const cplx sh(0, f / a.highPassHz), sl(0, f / a.lowPassHz);
    return (sh * sh / (sh * sh + sh / q + 1.0)) / (sl * sl + sl / q + 1.0);
}

double Curve(const Amplifier& a, double x) { return x + a.second * x * x + a.third * x * x * x; }

// What of the state the periodic part depends on.
struct Key {
    int amp = -1;
    bool on = false, hpf = false;
    uint8_t relay = 0;
    std::array<bool, 2> playing{};
    std::array<uint8_t, 2> atten{};
    int length = 0;
    std::vector<uint8_t> pages;  // the played bytes of the amplifier's two channels
    std::vector<uint8_t> coupled;  // the played bytes of channel B when it couples into channel 1
    bool operator==(const Key&) const = default;
};

}  // namespace

struct AnalogPath::Impl {
    std::array<Amplifier, 2> amps;
    std::array<Attenuator, 4> attens;
    double crosstalkDb = -90;
    bool probeRoute = false;    // a probe that couples the stimuli back to the input
    double probeRouteDb = 0;
    double adcNoise = 1.5;
    bool coupling = false;    // channel B reaches ADC channel 1 directly ([Analog] CouplingB)
    double couplingDb = 0;
    double ampNoise = 1;      // factor on the amplifiers' noise
    double probeNoise = 120;  // white noise of the probe path, LSB rms on channel 1
    std::array<double, 2> offsets{23, -41};

    Noise rng;
    Fft noiseFft{kNoiseBlock};
    std::array<double, kNoiseBlock / 2 + 1> noiseRms{};
    const Amplifier* noiseShape = nullptr;
    std::array<double, kNoiseBlock> noiseA{}, noiseB{};
    int noisePos = 2 * kNoiseBlock;  // position in the two blocks A then B; at the end: make two more

    bool cached = false;
    Key key;
    std::vector<double> period1, period2;  // one period of the steady-state ADC input, in LSB
    long long pos = 0;                     // frames since Go

    explicit Impl(const UnitDescription& unit) : rng(uint64_t(unit.GetInt("Unit", "Seed", 1)))
    {
        amps[1].fitted = unit.GetBool("Unit", "Amp2", true);
        crosstalkDb = unit.GetDouble("Analog", "Crosstalk", crosstalkDb);
        probeRoute = unit.Has("Analog", "ProbeRoute");
        probeRouteDb = unit.GetDouble("Analog", "ProbeRoute", 0);
        adcNoise = unit.GetDouble("Faults", "AdcNoise", adcNoise);
        coupling = !unit.Get("Analog", "CouplingB").empty();
        couplingDb = unit.GetDouble("Analog", "CouplingB", couplingDb);
        ampNoise = unit.GetDouble("Analog", "AmpNoise", ampNoise);
        probeNoise = unit.GetDouble("Analog", "ProbeNoise", probeNoise);
        for (int i = 0; i < 2; ++i) {
            Amplifier& a = amps[size_t(i)];
            const std::string n = "Amp" + std::to_string(i + 1);
            a.hiss = unit.GetDouble("Faults", n + "Noise", a.hiss);
            a.second = unit.GetDouble("Faults", n + "SecondOrder", a.second);
            a.third = unit.GetDouble("Faults", n + "ThirdOrder", a.third);
            a.pad = !unit.GetBool("Faults", n + "NoPad", false);
            a.highTrimDb = unit.GetDouble("Faults", n + "HiGain", 0);
            a.lowTrimDb = unit.GetDouble("Faults", n + "LoGain", 0);
            a.lowPassHz = unit.GetDouble("Faults", n + "LowPassHz", a.lowPassHz);
            a.excess = FromDb(unit.GetDouble("Faults", n + "ExcessNoise", 0));
            const std::vector<std::string> band = unit.GetList("Faults", n + "ExcessNoiseHz");
            if (band.size() == 2) {
                a.excessLoHz = std::strtod(band[0].c_str(), nullptr);
                a.excessHiHz = std::strtod(band[1].c_str(), nullptr);
            }
        }
        for (int i = 0; i < 4; ++i) {
            const std::string n = "Atten" + std::to_string(i + 1);
            attens[size_t(i)].stepDb = unit.GetDouble("Faults", n + "Step", attens[size_t(i)].stepDb);
            attens[size_t(i)].stuckLowBit = int(unit.GetInt("Faults", n + "StuckBit", -1));
        }
    }

    // Per-bin rms of an amplifier's noise (unitary DFT, LSB on channel 1): a white floor and a
    // part rising above about 4 kHz; excess noise (a hiss factor above 1) grows from about
    // 5 kHz up to that factor.
    void ShapeNoise(const Amplifier& a)
    {
        for (int k = 0; k <= kNoiseBlock / 2; ++k) {
            const double x = k * kRate / kNoiseBlock / 5000.0, rise = 110 * x * x / (1 + x * x);
            const double x4 = x * x * x * x, excess = 1 + (a.hiss - 1) * x4 / (1 + x4);
            const double hz = k * kRate / kNoiseBlock;
            const double band = hz >= a.excessLoHz && hz <= a.excessHiHz ? a.excess : 1;
            noiseRms[size_t(k)] = band * excess * std::sqrt(64 + rise * rise);
        }
        noiseShape = &a;
    }

    Key MakeKey(const SimState& s) const
    {
        Key k;
        k.amp = s.mux == 0 ? 0 : 1;
        k.on = amps[size_t(k.amp)].fitted && (k.amp == 0 ? s.amp1Power : s.amp2Power);
        k.hpf = s.hpfOn;
        if (coupling) k.coupled = CoupledBytes(s, k.amp);
        if (!k.on) return k;
        k.relay = s.relays[size_t(k.amp)];
        k.length = std::clamp(s.dacLength, 0, 2048);
        const bool dacActive = k.amp == 0 ? s.dac1Active : s.dac2Active;
        for (int c = 0; c < 2; ++c) {
            const int ch = 2 * k.amp + c;
            k.playing[size_t(c)] = dacActive && (s.dacEnableMask >> ch & 1) && k.length > 0;
            k.atten[size_t(c)] = s.attenuators[size_t(ch)];
            if (k.playing[size_t(c)])
                for (int p = 2 * ch; p <= 2 * ch + 1; ++p)
                    k.pages.insert(k.pages.end(), s.dacPages[size_t(p)].begin(), s.dacPages[size_t(p)].begin() + k.length);
        }
        return k;
    }

    double AttenuatorGain(int ch, uint8_t setting) const
    {
        if (setting >= 96) return 0;
        const Attenuator& a = attens[size_t(ch)];
        int n = setting;
        if (a.stuckLowBit >= 0 && a.stuckLowBit < 8) n &= ~(1 << a.stuckLowBit);
        return FromDb(-a.stepDb * n);
    }

    // Works out one period of the ADC input (before noise) for the state.
    void Build(const SimState& s)
    {
        const Amplifier& amp = amps[size_t(key.amp)];
        std::array<double, 2> offs = key.hpf ? std::array<double, 2>{0, 0} : offsets;
        period1.assign(1, offs[0]);
        period2.assign(1, offs[1]);
        const bool probe = key.relay & 0x18;
        if (!key.on || !(key.playing[0] || key.playing[1]) || (probe && !probeRoute)) return;  // probe path: no probe

        // The amplifier's input: channel A when routed, channel B when routed or by crosstalk;
        // on the probe path both stimuli come back through the probe.
        std::array<double, 2> weight{};
        weight[0] = probe ? FromDb(probeRouteDb) : (key.relay & 1) ? 1.0 : 0.0;
        weight[1] = probe ? FromDb(probeRouteDb) : (key.relay & 2) ? 1.0 : FromDb(crosstalkDb);
        const double pad = !probe && (key.relay & 4) && amp.pad ? FromDb(amp.padDb) : 1.0;
        const int n = key.length;
        std::vector<cplx> u(size_t(n), 0.0);
        bool any = false;
        for (int c = 0; c < 2; ++c) {
            const int ch = 2 * key.amp + c;
            const double g = key.playing[size_t(c)] ? weight[size_t(c)] * AttenuatorGain(ch, key.atten[size_t(c)]) * pad : 0;
            if (g == 0) continue;
            any = true;
            for (int i = 0; i < n; ++i) u[size_t(i)] += g * s.DacSample(ch, i) / kFullScale;
        }
        if (!any) return;

        Transform(u, -1);
        const double gain = FromDb(amp.gainDb) / std::abs(Response(amp, kToneHz)) / n;
        for (int k = 0; k <= n / 2; ++k) {
            const cplx h = gain * Response(amp, k * kRate / n);
            u[size_t(k)] *= h;
            if (k > 0 && k < n - k) u[size_t(n - k)] *= std::conj(h);
        }
        Transform(u, +1);

        const double high = FromDb(amp.highTrimDb), low = FromDb(amp.lowTrimDb - amp.lowGainDb);
        period1.resize(size_t(n));
        period2.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            const double v = u[size_t(i)].real();
            period1[size_t(i)] = kFullScale * Curve(amp, v * high) + offs[0];
            period2[size_t(i)] = kFullScale * Curve(amp, v * low) + offs[1];
        }
    }

    // Channel B of the selected amplifier as it plays (its DAC active, its mask bit set), read
    // straight into ADC channel 1 at couplingDb below the DAC's full scale: past its attenuator,
    // its relays and the amplifier, powered or not.
    static std::vector<uint8_t> CoupledBytes(const SimState& s, int amp)
    {
        const int ch = 2 * amp + 1, length = std::clamp(s.dacLength, 0, 2048);
        const bool active = amp == 0 ? s.dac1Active : s.dac2Active;
        if (!active || !(s.dacEnableMask >> ch & 1) || length == 0) return {};
        std::vector<uint8_t> bytes(s.dacPages[size_t(2 * ch)].begin(), s.dacPages[size_t(2 * ch)].begin() + length);
        bytes.insert(bytes.end(), s.dacPages[size_t(2 * ch + 1)].begin(), s.dacPages[size_t(2 * ch + 1)].begin() + length);
        return bytes;
    }

    void AddCoupling(const SimState& s)
    {
        if (key.coupled.empty()) return;
        const int n = int(key.coupled.size() / 2), ch = 2 * key.amp + 1;
        if (period1.size() == 1) {
            period1.assign(size_t(n), period1[0]);
            period2.assign(size_t(n), period2[0]);
        }
        if (int(period1.size()) != n) return;
        const double g = FromDb(couplingDb);
        for (int i = 0; i < n; ++i) period1[size_t(i)] += g * s.DacSample(ch, i);
    }

    // Two fresh 512-frame blocks of amplifier noise from one complex transform.
    void MakeNoise()
    {
        std::array<cplx, kNoiseBlock> z;
        const double r = std::sqrt(0.5);
        for (int k = 0; k <= kNoiseBlock / 2; ++k) {
            const double rms = noiseRms[size_t(k)];
            const bool real = k == 0 || k == kNoiseBlock / 2;
            const cplx a = real ? cplx(rms * rng.Gauss(), 0) : rms * r * cplx(rng.Gauss(), rng.Gauss());
            const cplx b = real ? cplx(rms * rng.Gauss(), 0) : rms * r * cplx(rng.Gauss(), rng.Gauss());
            z[size_t(k)] = a + cplx(0, 1) * b;
            if (!real) z[size_t(kNoiseBlock - k)] = std::conj(a) + cplx(0, 1) * std::conj(b);
        }
        noiseFft.Run(z.data(), +1);
        const double unitary = 1 / std::sqrt(double(kNoiseBlock));
        for (int i = 0; i < kNoiseBlock; ++i) {
            noiseA[size_t(i)] = z[size_t(i)].real() * unitary;
            noiseB[size_t(i)] = z[size_t(i)].imag() * unitary;
        }
        noisePos = 0;
    }

    double NextAmpNoise(const Amplifier& a)
    {
        if (noisePos == 2 * kNoiseBlock) {
            if (noiseShape != &a) ShapeNoise(a);
            MakeNoise();
        }
        const int p = noisePos++;
        return p < kNoiseBlock ? noiseA[size_t(p)] : noiseB[size_t(p - kNoiseBlock)];
    }
};

AnalogPath::AnalogPath(const UnitDescription& unit) : impl(new Impl(unit)) {}
AnalogPath::~AnalogPath() { delete impl; }

void AnalogPath::Start(const SimState&)
{
    impl->pos = 0;
    impl->noisePos = 2 * kNoiseBlock;
}

void AnalogPath::Render(const SimState& s, int frames, std::vector<int16_t>& ch1, std::vector<int16_t>& ch2)
{
    Impl& m = *impl;
    Key k = m.MakeKey(s);
    if (!m.cached || !(k == m.key)) {
        m.key = std::move(k);
        m.Build(s);
        m.AddCoupling(s);
        m.cached = true;
    }
    frames = std::max(frames, 0);
    ch1.resize(size_t(frames));
    ch2.resize(size_t(frames));
    const size_t period = m.period1.size();
    size_t at = size_t(m.pos % static_cast<long long>(period));
    const bool ampNoise = m.key.on;
    const bool probe = ampNoise && (m.key.relay & 0x18) && m.probeNoise > 0;
    const Amplifier& amp = m.amps[size_t(m.key.amp)];
    auto adc = [](double v) {
        return int16_t(std::lrint(std::clamp(v, -32768.0, 32767.0)));
    };
    for (int i = 0; i < frames; ++i) {
        double v1 = m.period1[at], v2 = m.period2[at];
        if (++at == period) at = 0;
        if (ampNoise) {
            double a = m.ampNoise * m.NextAmpNoise(amp);
            if (probe) a += m.probeNoise * m.rng.Gauss();
            v1 += a;
            v2 += kLowGainNoise * a;
        }
        v1 += m.adcNoise * m.rng.Gauss();
        v2 += m.adcNoise * m.rng.Gauss();
        ch1[size_t(i)] = adc(v1);
        ch2[size_t(i)] = adc(v2);
    }
    m.pos += frames;
}
