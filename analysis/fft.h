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
    // for tReal.
    uint8_t Execute(const TSmallIntArray& In, TSmallIntArray& Out);
    uint8_t Execute(const TDoubleArray& In, TDoubleArray& Out);

private:
    double gainAdjustment = 0.0;
    int32_t numberDataPoints = 2048;
};
