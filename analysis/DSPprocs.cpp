#include "DSPprocs.h"

#include <algorithm>

void TDSProutines::Smooth5Raw(int16_t* data, int high, int16_t N)
{
    if (N < 4) return;  // too short for the end windows: left as it is
    // The data parameter holds at most 20000 elements; reading past that, or past the
    // array's own end, is a range error.
    const int last = std::min(high, MaxPoints);
    auto original = [&](int i) -> int32_t {
        if (i > last) throw ERangeError();
        return data[i - 1];
    };

    // w0..w3 hold the unsmoothed x(i-2) .. x(i+1) of the element i being written.
    int32_t w0 = original(1), w1 = original(2), w2 = original(3);
    data[0] = static_cast<int16_t>((w0 + w1 + w2) / 3);
    int32_t w3 = original(4);
    data[1] = static_cast<int16_t>((w0 + w1 + w2 + w3) / 4);
    for (int i = 3; i <= N - 2; ++i) {
        const int32_t w4 = original(i + 2);
        data[i - 1] = static_cast<int16_t>((w0 + w1 + w2 + w3 + w4) / 5);
        w0 = w1;
        w1 = w2;
        w2 = w3;
        w3 = w4;
    }
    // Now w0..w3 are x(N-3) .. xN.
    data[N - 2] = static_cast<int16_t>((w0 + w1 + w2 + w3) / 4);
    data[N - 1] = static_cast<int16_t>((w1 + w2 + w3) / 3);
}
