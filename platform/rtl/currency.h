#pragma once
// Currency: a fixed-point number with exactly 4 decimals, held as a signed
// 64-bit count of ten-thousandths (range about +-922337203685477.5807).
// Arithmetic is exact where the result fits; products and quotients are
// rounded to 4 decimals, halves away from zero. A result outside the range
// raises EOverflow, a division by zero EZeroDivide; a double that is NaN,
// infinite or out of range does not convert (EConvertError).
#include <compare>
#include <cstdint>

namespace rtl {

class Currency {
public:
    static constexpr std::int64_t kScale = 10'000;

    constexpr Currency() = default;

    static constexpr Currency FromRaw(std::int64_t raw) {
        Currency c;
        c.raw_ = raw;
        return c;
    }
    static Currency FromInt64(std::int64_t value);
    // The nearest value with 4 decimals, halves away from zero.
    static Currency FromDouble(double value);

    constexpr std::int64_t Raw() const { return raw_; }
    double ToDouble() const;

    friend constexpr bool operator==(Currency a, Currency b) = default;
    friend constexpr std::strong_ordering operator<=>(Currency a, Currency b) { return a.raw_ <=> b.raw_; }

    Currency operator-() const;
    friend Currency operator+(Currency a, Currency b);
    friend Currency operator-(Currency a, Currency b);
    friend Currency operator*(Currency a, Currency b);
    friend Currency operator/(Currency a, Currency b);
    Currency& operator+=(Currency b) { return *this = *this + b; }
    Currency& operator-=(Currency b) { return *this = *this - b; }
    Currency& operator*=(Currency b) { return *this = *this * b; }
    Currency& operator/=(Currency b) { return *this = *this / b; }

private:
    std::int64_t raw_ = 0;
};

}  // namespace rtl
