#pragma once
// 1-based arrays with checked bounds and checked integer conversions. An index outside the
// declared bounds raises ERangeError ("Range check error"); a value that does not fit the
// receiving integer type raises ERangeError on assignment (RangeChecked) or EIntOverflow for
// arithmetic results (OverflowChecked).
#include "Exceptions.h"

#include <array>
#include <cstdint>
#include <limits>
#include <type_traits>

template <typename T, int Lo, int Hi>
class TArray {
    static_assert(Hi >= Lo);

public:
    static constexpr int Low = Lo;
    static constexpr int High = Hi;
    static constexpr int Count = Hi - Lo + 1;

    T& operator[](int i)
    {
        if (i < Lo || i > Hi) throw ERangeError();
        return items[static_cast<size_t>(i - Lo)];
    }
    const T& operator[](int i) const
    {
        if (i < Lo || i > Hi) throw ERangeError();
        return items[static_cast<size_t>(i - Lo)];
    }
    void Fill(const T& v) { items.fill(v); }
    T* Data() { return items.data(); }  // element Lo first
    const T* Data() const { return items.data(); }
    static constexpr size_t ByteSize() { return sizeof(T) * Count; }

private:
    std::array<T, Count> items{};
};

using TSmallIntArray = TArray<int16_t, 1, 2048>;  // samples, waves, 16-bit spectra
using TDoubleArray = TArray<double, 1, 2048>;     // double-precision samples and spectra

// The value converted to To, or ERangeError when it lies outside To's range.
template <typename To, typename From>
To RangeChecked(From v)
{
    static_assert(std::is_integral_v<To> && std::is_arithmetic_v<From>);
    if constexpr (std::is_floating_point_v<From>) {
        if (!(v >= static_cast<From>(std::numeric_limits<To>::min()) &&
              v <= static_cast<From>(std::numeric_limits<To>::max())))
            throw ERangeError();
    } else {
        if (!std::in_range<To>(v)) throw ERangeError();
    }
    return static_cast<To>(v);
}

// The value converted to To, or EIntOverflow when it lies outside To's range.
template <typename To, typename From>
To OverflowChecked(From v)
{
    static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
    if (!std::in_range<To>(v)) throw EIntOverflow();
    return static_cast<To>(v);
}
