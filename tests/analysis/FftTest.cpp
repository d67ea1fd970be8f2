/*
 * Tests TRealFFT as the bench sets it up, comparing its output with levels and phases worked out
 * here. Each transform of n points writes bin 0's level to element 1, the levels of bins 1..n/2 to
 * elements 2..n/2+1 and the phases of bins 1..n/2-1 to the elements after them, leaving everything
 * past n alone. DirectSpectrum recomputes that layout with a plain DFT for random blocks. Other
 * tests cover the floor levels, rounding, precision steps, the phase sign convention, the size
 * setter's message boxes and the range errors.
 */
#include "ArrayTypes.h"
#include "ScriptedDialogs.h"
#include "fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

// Arrays are filled with this marker, so any element still holding it was never written.
constexpr int16_t Untouched = 12345;

// The bench's form settings: 512 points, -73 dB, hundredths of a dB.
std::unique_ptr<TRealFFT> BenchFFT(tDataType type = tDataType::tInteger, int points = 512)
{
    auto fft = std::make_unique<TRealFFT>();
    fft->SetGainAdjustment(-73.0);
    fft->SetNumberDataPoints(points);
    fft->Precision = tResultPrecision::p10mdB;
    fft->DataType = type;
    return fft;
}

// The tests read these arrays up to element 2048.
std::unique_ptr<TSmallIntArray> SmallInts(int16_t fill = Untouched)
{
    auto a = std::make_unique<TSmallIntArray>();
    a->Fill(fill);
    return a;
}

// Element i (1-based) holds Round(amplitude·sin(2·pi·bin·i/n)) up to n, Untouched after.
std::unique_ptr<TSmallIntArray> Tone(double amplitude, int bin, int n = 512)
{
    auto a = SmallInts();
    // nearbyint rounds in the current mode, which by default takes halves to even.
    for (int i = 1; i <= n; ++i) (*a)[i] = static_cast<int16_t>(std::nearbyint(amplitude * std::sin(2 * M_PI * bin * i / n)));
    return a;
}

// The level spectrum worked out independently: a direct DFT in long double, with the
// component's level scale and phase convention.
struct Reference {
    std::vector<long double> value;      // element i+1 of the output, unrounded
    std::vector<long double> magnitude;  // |X| of the bin behind element i+1 (signed for bin 0)
};

// An n² DFT, scaled by 1/sqrt(n), with the sine negated so that im follows the usual forward sign.
Reference DirectSpectrum(const std::vector<double>& x, double gain, double factor)
{
    const int n = static_cast<int>(x.size()), m = n / 2;
    const long double pi = 3.141592653589793238462643383279502884L;
    std::vector<long double> cs(n), sn(n);
    for (int i = 0; i < n; ++i) {
        cs[i] = std::cos(2 * pi * i / n);
        sn[i] = -std::sin(2 * pi * i / n);
    }
    // 1.44269504 is 1/ln 2, which turns the natural logarithm into log2. A magnitude of zero or
    // below reads as 0.
    auto log2 = [](long double v) { return v > 0 ? std::log(v) * 1.44269504L : 0.0L; };
    Reference r{std::vector<long double>(n), std::vector<long double>(n)};
    const long double scale = 1 / std::sqrt(static_cast<long double>(n));
    for (int k = 0; k <= m; ++k) {
        long double re = 0, im = 0;
        for (int t = 0; t < n; ++t) {
            // The product k·t is reduced modulo n in long long to index the one-period cosine and
            // sine tables.
            const int w = static_cast<int>((static_cast<long long>(k) * t) % n);
            re += x[t] * cs[w];
            im += x[t] * sn[w];
        }
        re *= scale;
        im *= scale;
        const long double mag = std::sqrt(re * re + im * im);
        // Bin 0 uses its signed real part and has no phase element. A negative DC takes log2 of
        // zero, giving (-50 - 73) * 100 = -12300.
        if (k == 0) {
            r.value[0] = (6 * log2(re) - 50) * factor + gain * factor;
            r.magnitude[0] = re;
            continue;
        }
        r.value[k] = (6 * log2(mag) - 38) * factor + gain * factor;
        r.magnitude[k] = mag;
        // The bin at n/2 has a level but no phase element.
        if (k < m) {
            // atan2 takes re first, the reverse of the usual order, and the result is scaled so
            // that ±pi maps to ±32767.
            r.value[m + k] = std::atan2(re, im) * 32767 / pi;
            r.magnitude[m + k] = mag;
        }
    }
    return r;
}

// Phases wrap at ±32767, so values on either side of the wrap are close. 32760 and -32760 differ
// by 65520, which gives a distance of 14.
long double PhaseDistance(long double a, long double b)
{
    const long double d = std::fabs(a - b);
    return d > 32767 ? 65534 - d : d;
}

}  // namespace

TEST(RealFFT, ConstructionAndFormSettings)
{
    TRealFFT fft;
    EXPECT_EQ(fft.GainAdjustment(), 0.0);
    EXPECT_EQ(fft.Precision, tResultPrecision::p10mdB);
    EXPECT_EQ(fft.NumberDataPoints(), 2048);
    EXPECT_EQ(fft.DataType, tDataType::tInteger);
    EXPECT_EQ(fft.uSPerPoint, 40.0);
}

TEST(RealFFT, SineOnABinReadsSixDbPerDoubling)
{
    // Each tenfold drop in amplitude reads 6 * log2(10) = 19.93 dB lower, in hundredths, at bin
    // 20's element 21.
    const struct { double amplitude; int16_t level; } cases[] = {{32767, 0}, {3277, -1993}, {328, -3986}};
    auto fft = BenchFFT();
    for (const auto& c : cases) {
        auto a = Tone(c.amplitude, 20);
        fft->Execute(*a, *a);
        EXPECT_EQ((*a)[21], c.level) << c.amplitude;
    }
}

TEST(RealFFT, ZeroInputGivesTheFloorLevelsAndZeroPhases)
{
    auto fft = BenchFFT();
    auto a = SmallInts(0);
    fft->Execute(*a, *a);
    // With zero input, bin 0 reads (-50 - 73) dB and the other bins read (-38 - 73) dB, in
    // hundredths. All phases read 0.
    EXPECT_EQ((*a)[1], -12300);
    for (int i = 2; i <= 257; ++i) ASSERT_EQ((*a)[i], -11100) << i;
    for (int i = 258; i <= 512; ++i) ASSERT_EQ((*a)[i], 0) << i;

    auto d = std::make_unique<TDoubleArray>();
    fft->DataType = tDataType::tReal;
    fft->Execute(*d, *d);
    EXPECT_EQ((*d)[1], -12300.0);
    EXPECT_EQ((*d)[2], -11100.0);
    EXPECT_EQ((*d)[300], 0.0);
}

// Blocks whose spectrum is exactly zero off a few bins: the transform must give exact zeros
// there (the floor level -111 dB, phase 0), not rounding residue that would read far below
// the floor or overflow the 16-bit output.
TEST(RealFFT, CleanBlocksGiveExactZerosOffTheirBins)
{
    // Gives one period of a full-scale sine for the bin, 512 / bin samples long.
    auto sine = [](int bin) {
        std::vector<int16_t> v;
        for (int n = 0; n < 512 / bin; ++n) v.push_back(static_cast<int16_t>(std::nearbyint(32767 * std::sin(2 * M_PI * bin * n / 512))));
        return v;
    };
    struct Case {
        const char* name;
        std::vector<int16_t> period;    // repeated over the 512 samples
        int16_t level0;
        std::map<int, int16_t> levels;  // bins 1..256 off the floor, and their levels
        int harmonics = 0;              // also off the floor: the odd multiples of this bin
    };
    const Case cases[] = {
        {"DC 1000", {1000}, -3621, {}},
        {"DC -1000", {-1000}, -12300, {}},
        {"Nyquist 1000", {1000, -1000}, -12300, {{256, -2421}}},
        {"bin 64", sine(64), -12300, {{64, 0}, {192, -10564}}},
        {"bin 32", sine(32), -12300, {{32, 0}}, 32},
        {"bin 16", sine(16), -12300, {{16, 0}}, 16},
    };
    auto fft = BenchFFT();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = SmallInts();
        auto d = std::make_unique<TDoubleArray>();
        // The same repeated period goes into both the integer and the double arrays.
        for (int i = 1; i <= 512; ++i) (*d)[i] = (*a)[i] = c.period[(i - 1) % c.period.size()];
        fft->DataType = tDataType::tInteger;
        fft->Execute(*a, *a);
        fft->DataType = tDataType::tReal;
        fft->Execute(*d, *d);
        EXPECT_EQ((*a)[1], c.level0);
        for (int k = 1; k <= 256; ++k) {
            // Odd multiples of the harmonics bin are kept out of the floor checks, and their
            // levels are not checked.
            const bool harmonic = c.harmonics && k % c.harmonics == 0 && (k / c.harmonics) % 2 == 1;
            if (const auto l = c.levels.find(k); l != c.levels.end()) {
                EXPECT_EQ((*a)[k + 1], l->second) << "bin " << k;
            } else if (!harmonic) {
                EXPECT_EQ((*a)[k + 1], -11100) << "bin " << k;
                EXPECT_EQ((*d)[k + 1], -11100.0) << "bin " << k;
                // Bin 256 has no phase element, and phases are checked only in the double output.
                if (k < 256) {
                    EXPECT_EQ((*d)[257 + k], 0.0) << "phase of bin " << k;
                }
            }
        }
        EXPECT_EQ((*a)[513], Untouched);
    }
}

TEST(RealFFT, OutputRoundsHalvesToEven)
{
    // Zero input reads exactly -50 (bin 0) and -38 (other bins) before the gain; whole dB.
    const struct { double gain; int16_t bin0, bin1; } cases[] = {
        {1.5, -48, -36}, {-0.5, -50, -38}, {0.5, -50, -38}, {2.5, -48, -36}};
    TRealFFT fft;
    fft.SetNumberDataPoints(512);
    fft.Precision = tResultPrecision::p1dB;
    for (const auto& c : cases) {
        fft.SetGainAdjustment(c.gain);
        auto a = SmallInts(0);
        fft.Execute(*a, *a);
        EXPECT_EQ((*a)[1], c.bin0) << c.gain;
        EXPECT_EQ((*a)[2], c.bin1) << c.gain;
    }
}

TEST(RealFFT, PrecisionScalesLevelsButNotPhases)
{
    const struct { tResultPrecision p; double bin0; double bin1; } cases[] = {
        {tResultPrecision::p1mdB, -123000, -111000}, {tResultPrecision::p10mdB, -12300, -11100},
        {tResultPrecision::p100mdB, -1230, -1110}, {tResultPrecision::p1dB, -123, -111}};
    auto fft = BenchFFT(tDataType::tReal);
    auto tone = Tone(1000, 7);
    auto phases = std::make_unique<TDoubleArray>();
    for (int i = 1; i <= 512; ++i) (*phases)[i] = (*tone)[i];
    // The phases are taken once at hundredths of a dB and must come out identical at every other
    // precision.
    fft->Execute(*phases, *phases);
    for (const auto& c : cases) {
        fft->Precision = c.p;
        auto d = std::make_unique<TDoubleArray>();
        fft->Execute(*d, *d);
        EXPECT_EQ((*d)[1], c.bin0);
        EXPECT_EQ((*d)[2], c.bin1);

        for (int i = 1; i <= 512; ++i) (*d)[i] = (*tone)[i];
        fft->Execute(*d, *d);
        for (int i = 258; i <= 512; ++i) ASSERT_EQ((*d)[i], (*phases)[i]) << i;
    }
}

TEST(RealFFT, PhaseConvention)
{
    const struct { double re, im, phase; } cases[] = {
        {0, -5, 32767}, {-0.0, -1, 32767}, {0, 0, 0}, {0, 3, 0},
        {1, 1, 8191.75}, {1, -1, 24575.25}, {-1, -1, -24575.25}, {-1, 1, -8191.75}};
    for (const auto& c : cases) EXPECT_NEAR(TRealFFT::Phase(c.re, c.im), c.phase, 1e-9) << c.re << "," << c.im;
}

TEST(RealFFT, SixtyFourPoints)
{
    auto fft = BenchFFT(tDataType::tInteger, 64);
    auto a = Tone(32767, 5, 64);
    fft->Execute(*a, *a);
    EXPECT_EQ((*a)[6], -900);  // sqrt(64)/2 = 4: 12 dB above the 512-point reading less 21
    for (int i = 65; i <= 2048; ++i) ASSERT_EQ((*a)[i], Untouched) << i;
}

TEST(RealFFT, InPlaceEqualsSeparateArraysAndLeavesTheTailAlone)
{
    // A fixed seed keeps the random block the same on every run.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    auto fft = BenchFFT();
    auto in = SmallInts(), out = SmallInts(), same = SmallInts();
    for (int i = 1; i <= 512; ++i) (*in)[i] = (*same)[i] = static_cast<int16_t>(sample(rng));
    fft->Execute(*in, *out);
    fft->Execute(*same, *same);
    for (int i = 1; i <= 512; ++i) ASSERT_EQ((*out)[i], (*same)[i]) << i;
    for (int i = 513; i <= 2048; ++i) {
        ASSERT_EQ((*out)[i], Untouched) << i;
        ASSERT_EQ((*same)[i], Untouched) << i;
    }

    fft->DataType = tDataType::tReal;
    auto din = std::make_unique<TDoubleArray>(), dout = std::make_unique<TDoubleArray>();
    // The tail is filled with -1 in both double arrays, so any write past 512 would show up as a
    // difference.
    for (int i = 1; i <= 2048; ++i) (*din)[i] = (*dout)[i] = i <= 512 ? (*in)[i] : -1.0;
    fft->Execute(*din, *dout);
    fft->Execute(*din, *din);
    for (int i = 1; i <= 2048; ++i) ASSERT_EQ((*dout)[i], (*din)[i]) << i;
    EXPECT_EQ((*din)[513], -1.0);
}

TEST(RealFFT, MatchesADirectTransformOnRandomBlocks)
{
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::uniform_real_distribution<double> real(-32768.0, 32767.0);
    for (int n : {32, 64, 512, 2048}) {
        SCOPED_TRACE(n);
        // The direct transform takes n² steps, so only three blocks of 2048 are run.
        const int blocks = n == 2048 ? 3 : 12;
        for (int b = 0; b < blocks; ++b) {
            std::vector<double> x(n), y(n);
            auto a = SmallInts();
            auto d = std::make_unique<TDoubleArray>();
            for (int i = 0; i < n; ++i) {
                x[i] = (*a)[i + 1] = static_cast<int16_t>(sample(rng));
                y[i] = (*d)[i + 1] = real(rng);
            }
            auto fft = BenchFFT(tDataType::tInteger, n);
            fft->Execute(*a, *a);
            fft->DataType = tDataType::tReal;
            fft->Execute(*d, *d);

            // A factor of 100 matches the hundredths of a dB set by BenchFFT.
            const Reference rx = DirectSpectrum(x, -73.0, 100.0), ry = DirectSpectrum(y, -73.0, 100.0);
            int compared = 0;
            for (int i = 0; i < n; ++i) {
                const bool level = i <= n / 2;
                // Bins with a magnitude below 1 are skipped, since tiny magnitudes make the
                // logarithm most sensitive to rounding residue. At least 90% of the elements must
                // still be compared.
                if (rx.magnitude[i] >= 1) {
                    ++compared;
                    ASSERT_EQ((*a)[i + 1], std::nearbyint(rx.value[i])) << "element " << i + 1;
                }
                if (ry.magnitude[i] >= 1) {
                    if (level) ASSERT_NEAR((*d)[i + 1], ry.value[i], 1e-6) << "element " << i + 1;
                    else ASSERT_LE(PhaseDistance((*d)[i + 1], ry.value[i]), 1e-4) << "element " << i + 1;
                }
            }
            EXPECT_GT(compared, n * 9 / 10);
        }
    }
}

TEST(RealFFT, SetterTakesOnlyRadix2Sizes)
{
    // Records the kind and buttons of each box as well.
    struct Boxes : ScriptedDialogs {
        std::vector<std::pair<MsgType, int>> kinds;
        int MessageDlg(const QString& text, MsgType type, int buttons) override
        {
            kinds.emplace_back(type, buttons);
            return ScriptedDialogs::MessageDlg(text, type, buttons);
        }
    } boxes;
    TRealFFT fft;
    // The list ends with 512, so every rejected size below must leave 512 in place.
    for (int n : {32, 64, 128, 256, 1024, 2048, 4096, 8192, 512}) {
        fft.SetNumberDataPoints(n);
        EXPECT_EQ(fft.NumberDataPoints(), n);
    }
    EXPECT_TRUE(boxes.Messages().isEmpty());
    // Each rejected size must raise exactly one information box with only an OK button and leave
    // the setting unchanged.
    const int rejected[] = {500, 16, 0, -512, 16384, 513};
    for (int n : rejected) {
        fft.SetNumberDataPoints(n);
        EXPECT_EQ(fft.NumberDataPoints(), 512) << n;
    }
    ASSERT_EQ(boxes.Messages().size(), std::size(rejected));
    for (const QString& m : boxes.Messages()) EXPECT_EQ(m, "Must be a Radix 2 value (ie. 64,128,256 etc).");
    for (const auto& k : boxes.kinds) {
        EXPECT_EQ(k.first, MsgType::Information);
        EXPECT_EQ(k.second, int(mbOK));
    }
}

TEST(RealFFT, RangeErrors)
{
    // More points than the work arrays hold: raised before any output is written.
    for (int n : {4096, 8192}) {
        // The setter accepts these sizes, but Execute must raise the error before writing any
        // element.
        auto fft = BenchFFT(tDataType::tInteger, n);
        auto a = SmallInts();
        EXPECT_THROW(fft->Execute(*a, *a), ERangeError) << n;
        for (int i = 1; i <= 2048; ++i) ASSERT_EQ((*a)[i], Untouched) << i;
        fft->DataType = tDataType::tReal;
        auto d = std::make_unique<TDoubleArray>();
        d->Fill(3.0);
        EXPECT_THROW(fft->Execute(*d, *d), ERangeError) << n;
        EXPECT_EQ((*d)[1], 3.0);
    }

    // A 16-bit value out of range: the elements before it are written, the rest keep theirs.
    // Full-scale DC with -50 dB in thousandths: bin 0 reads about 17 dB, bin 1 -88 dB.
    auto fft = BenchFFT();
    fft->Precision = tResultPrecision::p1mdB;
    fft->SetGainAdjustment(-50.0);
    auto in = SmallInts(32767), out = SmallInts();
    try {
        fft->Execute(*in, *out);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(dynamic_cast<const ERangeError*>(&e), nullptr);
        EXPECT_EQ(e.Message(), "Range check error");
    }
    // Element 1 fits in 16 bits and is written. Bin 1's -88000 does not fit, so the error stops
    // the writing at element 2.
    EXPECT_NEAR((*out)[1], 17000, 100);
    for (int i = 2; i <= 2048; ++i) ASSERT_EQ((*out)[i], Untouched) << i;

    // The same in doubles is no error.
    fft->DataType = tDataType::tReal;
    auto d = std::make_unique<TDoubleArray>();
    d->Fill(32767.0);
    // A return of 0 means the doubles took -88000 without error.
    EXPECT_EQ(fft->Execute(*d, *d), 0);
    EXPECT_EQ((*d)[2], -88000.0);
}
