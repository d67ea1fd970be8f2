#pragma once
// TDSProutines: in-place 5-point smoothing of 16-bit data.
#include "ArrayTypes.h"
#include <cstdint>

class TDSProutines {
public:
    // Smooths elements 1..N of Data in place (N in 4..20000); the array may be any TArray of
    // int16_t starting at 1.
    template <int Hi>
    void Smooth5(TArray<int16_t, 1, Hi>& Data, int16_t N) { Smooth5Raw(Data.Data(), Hi, N); }

private:
    void Smooth5Raw(int16_t* data, int high, int16_t N);
};
