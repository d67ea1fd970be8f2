#include "fft.h"
#include "Dialogs.h"

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr int WorkPoints = 2048;              // points the work arrays hold
constexpr int MaxPower = 10;                  // 2^10 complex points for 2048 samples
constexpr double Pi = 3.14159265358979323846;
constexpr double Diagonal = 0.707106781186548;  // the e^(-i·pi/4) and e^(-3i·pi/4) twiddles

double PrecisionFactor(tResultPrecision p)
{
    switch (p) {
    case tResultPrecision::p1mdB: return 1000.0;
    case tResultPrecision::p10mdB: return 100.0;
    case tResultPrecision::p100mdB: return 10.0;
    case tResultPrecision::p1dB: return 1.0;
    }
    return 100.0;
}

// 0 and p with m = 2^p (p = 1..13); 1 when m < 2; 2 when m is no such power.
uint8_t FindPowerOfTwo(int m, int& p)
{
    if (m < 2) return 1;
    for (int e = 1; e <= 13; ++e) {
        if ((1 << e) == m) {
            p = e;
            return 0;
        }
    }
    return 2;
}

// Entry k is e^(-2·pi·i·k/m), k = 0 .. m/2-1: one cosine and one root, the rest by recurrence.
void MakeTwiddles(int m, double* cs, double* sn)
{
    const double c = std::cos(2.0 * Pi / m);
    const double s = -std::sqrt(1.0 - c * c);
    cs[0] = 1.0;
    sn[0] = 0.0;
    cs[1] = c;
    sn[1] = s;
    for (int k = 2; k <= m / 2 - 1; ++k) {
        cs[k] = cs[k - 1] * c - sn[k - 1] * s;
        sn[k] = cs[k - 1] * s + sn[k - 1] * c;
    }
}

inline void Butterfly(double* re, double* im, int i, int q, double tr, double ti)
{
    re[q] = re[i] - tr;
    im[q] = im[i] - ti;
    re[i] = re[i] + tr;
    im[i] = im[i] + ti;
}

// What every transform of m = 2^p points computes the same way each time, worked out once per
// size: the twiddle table, the split's factors (c, s) of each bin and the bit-reversed order.
struct SizeTables {
    std::vector<double> cs, sn;          // entry k: e^(-2·pi·i·k/m), k = 0 .. m/2-1
    std::vector<double> splitC, splitS;  // bin k = 1..m-1 of the split
    std::vector<int> reversed;           // the place bit reversal moves each point from
};

SizeTables MakeSizeTables(int m)
{
    SizeTables t;
    t.cs.resize(std::max(2, m / 2));
    t.sn.resize(t.cs.size());
    MakeTwiddles(m, t.cs.data(), t.sn.data());

    // Odd bins take cos and -sin of k·pi/m, even bins the twiddle table.
    t.splitC.resize(m);
    t.splitS.resize(m);
    for (int k = 1; k <= m - 1; ++k) {
        if (k & 1) {
            const double theta = k * Pi / m;
            t.splitC[k] = std::cos(theta);
            t.splitS[k] = -std::sin(theta);
        } else {
            t.splitC[k] = t.cs[k / 2];
            t.splitS[k] = t.sn[k / 2];
        }
    }

    // The swaps of the bit reversal, applied to the identity.
    t.reversed.resize(m);
    for (int i = 0; i < m; ++i) t.reversed[i] = i;
    int j = 0;
    for (int i = 0; i <= m - 2; ++i) {
        if (j > i) std::swap(t.reversed[i], t.reversed[j]);
        int k = m / 2;
        while (j >= k) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
    return t;
}

const SizeTables& TablesFor(int p)
{
    static const std::array<SizeTables, MaxPower + 1> tables = [] {
        std::array<SizeTables, MaxPower + 1> all;
        for (int e = 1; e <= MaxPower; ++e) all[e] = MakeSizeTables(1 << e);
        return all;
    }();
    return tables[p];
}

// Radix-2 decimation in time on m = 2^p points already in bit-reversed order, in place,
// scaled by 1/sqrt(m). No multiplications for the twiddles 1 and -i, one per part for the
// two diagonal twiddles, three for every other.
void ComplexFFT(int p, int m, double* re, double* im, const double* cs, const double* sn)
{
    int s = 1;
    if (p >= 2) {
        // Passes 1 and 2 together on each group of four points.
        for (int i = 0; i < m; i += 4) {
            Butterfly(re, im, i, i + 1, re[i + 1], im[i + 1]);
            Butterfly(re, im, i + 2, i + 3, re[i + 3], im[i + 3]);
            Butterfly(re, im, i, i + 2, re[i + 2], im[i + 2]);
            Butterfly(re, im, i + 1, i + 3, im[i + 3], -re[i + 3]);
        }
        s = 3;
    }
    for (; s <= p; ++s) {
        const int h = 1 << (s - 1);
        const int span = 2 * h;
        const int t = m / span;
        for (int w = 0; w < h; ++w) {
            if (w == 0) {
                for (int i = w; i < m; i += span) {
                    const int q = i + h;
                    Butterfly(re, im, i, q, re[q], im[q]);
                }
            } else if (s >= 2 && w == h / 2) {
                for (int i = w; i < m; i += span) {
                    const int q = i + h;
                    Butterfly(re, im, i, q, im[q], -re[q]);
                }
            } else if (s >= 3 && w == h / 4) {
                for (int i = w; i < m; i += span) {
                    const int q = i + h;
                    Butterfly(re, im, i, q, (re[q] + im[q]) * Diagonal, (im[q] - re[q]) * Diagonal);
                }
            } else if (s >= 3 && w == 3 * h / 4) {
                for (int i = w; i < m; i += span) {
                    const int q = i + h;
                    Butterfly(re, im, i, q, (re[q] - im[q]) * (-Diagonal), (re[q] + im[q]) * (-Diagonal));
                }
            } else {
                const double c = cs[w * t];
                const double sv = sn[w * t];
                const double cPlusS = c + sv;
                const double sMinusC = sv - c;
                for (int i = w; i < m; i += span) {
                    const int q = i + h;
                    const double sumC = (re[q] + im[q]) * c;
                    Butterfly(re, im, i, q, sumC - im[q] * cPlusS, sumC + re[q] * sMinusC);
                }
            }
        }
    }

    const double scale = 1.0 / std::sqrt(static_cast<double>(m));
    for (int n = 0; n < m; ++n) {
        re[n] *= scale;
        im[n] *= scale;
    }
}

// Restores the caller's rounding mode; the 16-bit output rounds to nearest, ties to even.
class NearestRounding {
public:
    NearestRounding() : mode(std::fegetround())
    {
        if (mode != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    }
    ~NearestRounding()
    {
        if (mode != FE_TONEAREST) std::fesetround(mode);
    }

private:
    int mode;
};

inline void Store(double v, double& out) { out = v; }
inline void Store(double v, int16_t& out)
{
    const double r = std::nearbyint(v);
    if (!(r >= -32768.0 && r <= 32767.0)) throw ERangeError();
    out = static_cast<int16_t>(r);
}

inline double Log2Of(double x) { return x > 0.0 ? std::log(x) * 1.44269504 : 0.0; }

inline double MagnitudeDbOf(double a, double b) { return 6.0 * Log2Of(std::sqrt(b * b + a * a)) - 38.0; }

inline double PhaseOf(double a, double b)
{
    const double d = b == 0.0 ? 1e-8 : b;
    double p = std::atan(a / d) * 32767.0 / Pi;
    if (d < 0.0) p = p > 0.0 ? p - 32767.0 : p + 32767.0;
    return p;
}

}  // namespace

TRealFFT::TRealFFT() = default;

void TRealFFT::SetGainAdjustment(double value)
{
    if (value != gainAdjustment) gainAdjustment = value;
}

void TRealFFT::SetNumberDataPoints(int32_t value)
{
    switch (value) {
    case 32: case 64: case 128: case 256: case 512: case 1024: case 2048: case 4096: case 8192:
        numberDataPoints = value;
        break;
    default:
        dialogs().MessageDlg(QStringLiteral("Must be a Radix 2 value (ie. 64,128,256 etc)."),
                             MsgType::Information, mbOK);
    }
}

double TRealFFT::Log2(double x) { return Log2Of(x); }
double TRealFFT::MagnitudeDb(double a, double b) { return MagnitudeDbOf(a, b); }
double TRealFFT::Phase(double a, double b) { return PhaseOf(a, b); }

uint8_t TRealFFT::Execute(const TSmallIntArray& In, TSmallIntArray& Out) { return Transform(In, Out); }
uint8_t TRealFFT::Execute(const TDoubleArray& In, TDoubleArray& Out) { return Transform(In, Out); }

template <typename T>
uint8_t TRealFFT::Transform(const TArray<T, 1, 2048>& in, TArray<T, 1, 2048>& out) const
{
    const int n = numberDataPoints;
    // Clearing the work arrays reaches past their 2048 points before anything is written.
    if (n > WorkPoints) throw ERangeError();
    const int m = n / 2;

    double re[WorkPoints / 2], im[WorkPoints / 2];
    double v[WorkPoints];  // levels of bins 0..m, then phases of bins 1..m-1

    int p = 0;
    const uint8_t status = FindPowerOfTwo(m, p);
    if (status != 0) return status;  // the setter admits no such N
    const SizeTables& tables = TablesFor(p);

    // Even samples become the real, odd samples the imaginary parts of m complex points, put
    // straight into bit-reversed order.
    const T* x = in.Data();
    const int* from = tables.reversed.data();
    for (int i = 0; i < m; ++i) {
        re[i] = static_cast<double>(x[2 * from[i]]);
        im[i] = static_cast<double>(x[2 * from[i] + 1]);
    }
    ComplexFFT(p, m, re, im, tables.cs.data(), tables.sn.data());

    // Split the m complex points into the spectrum of the n real samples, and take levels and
    // phases of each bin as it comes.
    const double root2 = std::sqrt(2.0);
    const double f = 0.5 / root2;
    const double* splitC = tables.splitC.data();
    const double* splitS = tables.splitS.data();
    for (int k = 1; k <= m - 1; ++k) {
        const double c = splitC[k], s = splitS[k];
        const double r1 = re[k] + re[m - k];
        const double i1 = im[k] + im[m - k];
        const double r2 = re[k] - re[m - k];
        const double i2 = im[k] - im[m - k];
        const double a = (c * i1 + r1 + s * r2) * f;
        const double b = (s * i1 + i2 - c * r2) * f;
        v[k] = MagnitudeDbOf(a, b);
        v[m + k] = PhaseOf(a, b);
    }
    // Bin 0 from its signed value; bin m has no imaginary part.
    v[0] = 6.0 * Log2Of((re[0] + im[0]) / root2) - 50.0;
    v[m] = MagnitudeDbOf((re[0] - im[0]) / root2, 0.0);

    const double factor = PrecisionFactor(Precision);
    const double gain = gainAdjustment * factor;
    NearestRounding rounding;
    T* y = out.Data();
    for (int i = 0; i <= m; ++i) Store(v[i] * factor + gain, y[i]);
    for (int i = m + 1; i <= n - 1; ++i) Store(v[i], y[i]);
    return 0;
}
