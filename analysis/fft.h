#pragma once
// TRealFFT: one block of real samples to a level spectrum in hundredths of a decibel
// (6·log2 of the bin magnitude) followed by the phases of the inner bins.
#include "ArrayTypes.h"
#include <cstdint>

enum class tResultPrecision { p1mdB, p10mdB, p100mdB, p1dB };
enum class tDataType { tInteger, tReal };

class TRealFFT {
public:
    TRealFFT();
    virtual ~TRealFFT() = default;

    double GainAdjustment() const { return gainAdjustment; }
    virtual void SetGainAdjustment(double value);
    int32_t NumberDataPoints() const { return numberDataPoints; }
    // Accepts 32 ... 8192 (powers of two); anything else shows
    // "Must be a Radix 2 value (ie. 64,128,256 etc)." and keeps the old value.
    virtual void SetNumberDataPoints(int32_t value);

    tResultPrecision Precision = tResultPrecision::p10mdB;
    tDataType DataType = tDataType::tInteger;
    double uSPerPoint = 40.0;

    // Transforms the first N elements of In into Out (may be the same array); returns the
    // status byte (0 transformed). The 16-bit form is for DataType tInteger, the double form
    // for tReal; the element type of the arrays decides how the output is stored.
    //
    // With M = N/2, Out[1] is the level of bin 0, Out[k+1] the level of bin k (k = 1..M),
    // Out[M+1+k] the phase of bin k (k = 1..M-1, -32767..32767 for -pi..pi); Out[N+1..2048]
    // is not written. Levels are (level + GainAdjustment) scaled by the Precision.
    //
    // Raises ERangeError, before writing anything, when N exceeds the 2048-point work arrays
    // (4096, 8192). The 16-bit form raises ERangeError at the first value that does not round
    // into -32768..32767; the elements before it are written, the rest keep their values.
    uint8_t Execute(const TSmallIntArray& In, TSmallIntArray& Out);
    uint8_t Execute(const TDoubleArray& In, TDoubleArray& Out);

    // The level and phase functions of the transform.
    // ln(x)·1.44269504 for x > 0, else 0.
    static double Log2(double x);
    // 6·Log2(|a + ib|) - 38: a magnitude of 0 reads the same as a magnitude of 1.
    static double MagnitudeDb(double a, double b);
    // arctan(a/b)·32767/pi, b taken as 1e-8 when 0, and moved by 32767 into the half plane of
    // a negative b; a is the real and b the imaginary part.
    static double Phase(double a, double b);

private:
    template <typename T>
    uint8_t Transform(const TArray<T, 1, 2048>& in, TArray<T, 1, 2048>& out) const;

    double gainAdjustment = 0.0;
    int32_t numberDataPoints = 2048;
};
