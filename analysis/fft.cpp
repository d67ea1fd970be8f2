#include "fft.h"
#include "Dialogs.h"

#include <cfenv>
#include <cmath>
#include <utility>

namespace {

constexpr int WorkPoints = 2048;              // points the work arrays hold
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

// In-place radix-2 decimation in time on m = 2^p points, scaled by 1/sqrt(m).
void ComplexFFT(int p, int m, double* re, double* im, const double* cs, const double* sn)
{
    int j = 0;
    for (int i = 0; i <= m - 2; ++i) {
        if (j > i) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        int k = m / 2;
        while (j >= k) {
            j -= k;
            k /= 2;
        }
        j += k;
    }

    for (int s = 1; s <= p; ++s) {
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
inline void Store(double v, int16_t& out) { out = RangeChecked<int16_t>(std::nearbyint(v)); }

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

double TRealFFT::Log2(double x) { return x > 0.0 ? std::log(x) * 1.44269504 : 0.0; }

double TRealFFT::MagnitudeDb(double a, double b) { return 6.0 * Log2(std::sqrt(b * b + a * a)) - 38.0; }

double TRealFFT::Phase(double a, double b)
{
    const double d = b == 0.0 ? 1e-8 : b;
    double p = std::atan(a / d) * 32767.0 / Pi;
    if (d < 0.0) p = p > 0.0 ? p - 32767.0 : p + 32767.0;
    return p;
}

uint8_t TRealFFT::Execute(const TSmallIntArray& In, TSmallIntArray& Out) { return Transform(In, Out); }
uint8_t TRealFFT::Execute(const TDoubleArray& In, TDoubleArray& Out) { return Transform(In, Out); }

template <typename T>
uint8_t TRealFFT::Transform(const TArray<T, 1, 2048>& in, TArray<T, 1, 2048>& out) const
{
    const int n = numberDataPoints;
    // Clearing the work arrays reaches past their 2048 points before anything is written.
    if (n > WorkPoints) throw ERangeError();
    const int m = n / 2;

    double re[WorkPoints], im[WorkPoints];
    double cs[WorkPoints / 2], sn[WorkPoints / 2];
    double v[WorkPoints];  // levels of bins 0..m, then phases of bins 1..m-1

    int p = 0;
    const uint8_t status = FindPowerOfTwo(m, p);
    if (status != 0) return status;  // the setter admits no such N

    // Even samples become the real, odd samples the imaginary parts of m complex points.
    const T* x = in.Data();
    for (int i = 0; i < m; ++i) {
        re[i] = static_cast<double>(x[2 * i]);
        im[i] = static_cast<double>(x[2 * i + 1]);
    }
    MakeTwiddles(m, cs, sn);
    ComplexFFT(p, m, re, im, cs, sn);

    // Split the m complex points into the spectrum of the n real samples, and take levels and
    // phases of each bin as it comes.
    const double root2 = std::sqrt(2.0);
    const double f = 0.5 / root2;
    for (int k = 1; k <= m - 1; ++k) {
        double c, s;
        if (k & 1) {
            const double theta = k * Pi / m;
            c = std::cos(theta);
            s = -std::sin(theta);
        } else {
            c = cs[k / 2];
            s = sn[k / 2];
        }
        const double r1 = re[k] + re[m - k];
        const double i1 = im[k] + im[m - k];
        const double r2 = re[k] - re[m - k];
        const double i2 = im[k] - im[m - k];
        const double a = (c * i1 + r1 + s * r2) * f;
        const double b = (s * i1 + i2 - c * r2) * f;
        v[k] = MagnitudeDb(a, b);
        v[m + k] = Phase(a, b);
    }
    // Bin 0 from its signed value; bin m has no imaginary part.
    v[0] = 6.0 * Log2((re[0] + im[0]) / root2) - 50.0;
    v[m] = MagnitudeDb((re[0] - im[0]) / root2, 0.0);

    const double factor = PrecisionFactor(Precision);
    const double gain = gainAdjustment * factor;
    NearestRounding rounding;
    T* y = out.Data();
    for (int i = 0; i <= m; ++i) Store(v[i] * factor + gain, y[i]);
    for (int i = m + 1; i <= n - 1; ++i) Store(v[i], y[i]);
    return 0;
}
