#pragma once
// TDSProutines: in-place 5-point smoothing of 16-bit data.
#include "ArrayTypes.h"
#include <cstdint>

class TDSProutines {
public:
    static constexpr int MaxPoints = 20000;

    // Smooths elements 1..N of Data in place (N in 4..20000); the array may be any TArray of
    // int16_t starting at 1. Every result comes from the unsmoothed values: 32-bit sums of
    // 3, 4, 5, ..., 5, 4, 3 neighbours, divided with truncation toward zero. A window that
    // would read past element 20000 or past the array's end raises ERangeError; the elements
    // before it are smoothed by then. N below 4 leaves the data as it is.
    template <int Hi>
    void Smooth5(TArray<int16_t, 1, Hi>& Data, int16_t N) { Smooth5Raw(Data.Data(), Hi, N); }

private:
    void Smooth5Raw(int16_t* data, int high, int16_t N);
};
