// A floating-point number as text, as std::to_chars writes it: the shortest
// text that reads back to the same value (fixed or scientific, whichever is
// shorter, fixed on a tie, a fixed integer with its exact digits), or with a
// given precision, fixed or general.
//
// Some C++ libraries (the WebAssembly build's among them) have no floating
// std::to_chars. There the digits come from the fmt library, used
// header-only: its shortest round-trip digits (Dragonbox, the algorithm
// fmt's own shortest output is made of); they are laid out here. A test
// (shortest_agreement, under CTest) holds that text equal to std::to_chars on
// a large sample of floats and doubles; run by hand with --all-floats, it
// compares every float.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <system_error>

#if defined(KVX_SHORTEST_FMT) && KVX_SHORTEST_FMT
#ifndef FMT_HEADER_ONLY
#define FMT_HEADER_ONLY
#endif
#include <fmt/format.h>
#endif

namespace kvx {

#if defined(KVX_SHORTEST_FMT) && KVX_SHORTEST_FMT

namespace shortest_detail {

// Copies text into [first, last), or reports that it does not fit.
inline std::to_chars_result put(char* first, char* last, const char* text, std::size_t n) noexcept {
    if (static_cast<std::size_t>(last - first) < n) return {last, std::errc::value_too_large};
    std::memcpy(first, text, n);
    return {first + n, std::errc{}};
}

// 10^0 to 10^19, every power of ten a 64-bit significand can reach.
inline constexpr std::array<std::uint64_t, 20> powers_of_ten = [] {
    std::array<std::uint64_t, 20> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
}();

// "00" to "99", each pair of digits at twice its value.
inline constexpr char digit_pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                      "8081828384858687888990919293949596979899";

// The number of decimal digits of x > 0: from its binary width (times
// log10(2), as 1233 / 4096), and one more where it reaches the next power.
template <std::unsigned_integral U>
int decimal_digits(U x) noexcept {
    const auto guess = static_cast<std::size_t>((std::bit_width(x) * 1233) >> 12);
    return static_cast<int>(guess) + (static_cast<std::uint64_t>(x) >= powers_of_ten[guess] ? 1 : 0);
}

// The decimal digits of x, the last of them just before `end`, put down two
// at a time from the last.
template <std::unsigned_integral U>
void put_digits(char* end, U x) noexcept {
    for (; x >= 100; x /= 100) {
        end -= 2;
        std::memcpy(end, digit_pairs + static_cast<std::size_t>(x % 100) * 2, 2);
    }
    if (x >= 10) {
        std::memcpy(end - 2, digit_pairs + static_cast<std::size_t>(x) * 2, 2);
    } else {
        end[-1] = static_cast<char>('0' + x);
    }
}

}  // namespace shortest_detail

// The fmt library's digits in std::to_chars's layout. The text (at most 24
// characters) is written in place where there is room for any, and laid out
// aside only for a range too small to be sure of: a dump writes millions of
// numbers, and copies and library calls per number cost more than the digits.
template <std::floating_point T>
std::to_chars_result fmt_shortest_chars(char* first, char* last, T value) noexcept {
    using shortest_detail::put;
    const bool negative = std::signbit(value);
    if (std::isnan(value)) return put(first, last, negative ? "-nan" : "nan", negative ? 4 : 3);
    if (std::isinf(value)) return put(first, last, negative ? "-inf" : "inf", negative ? 4 : 3);
    if (value == 0) return put(first, last, negative ? "-0" : "0", negative ? 2 : 1);
    // The shortest digits that read back to the value: significand x 10^exponent.
    const auto decimal = fmt::detail::dragonbox::to_decimal(value);
    auto significand = decimal.significand;
    int exponent = decimal.exponent;
    while (significand % 10 == 0) {
        significand /= 10;
        ++exponent;
    }
    const int n = shortest_detail::decimal_digits(significand);
    const int e = exponent + n - 1;  // value = d.ddd x 10^e

    const int e_magnitude = e < 0 ? -e : e;
    const int e_digits = e_magnitude >= 100 ? 3 : 2;
    const int scientific = n + (n > 1 ? 1 : 0) + 2 + e_digits;
    const int fixed = e >= 0 ? (n > e + 1 ? n + 1 : e + 1) : 1 + 1 + (-e - 1) + n;

    // Every layout below writes within this many bytes of its start (the
    // digits are put down whole and the point made room for after).
    constexpr std::ptrdiff_t longest = 32;
    char aside[longest];
    char* const start = last - first >= longest ? first : aside;
    char* o = start;
    if (negative) *o++ = '-';
    if (fixed <= scientific) {
        if (e + 1 > n) {
            // An integer wider than its shortest digits: its exact digits.
            // Fixed is chosen only up to five places past the shortest
            // digits, so the integer is below 10^23 and fits 128 bits.
            __extension__ using u128 = unsigned __int128;
            const T magnitude = negative ? -value : value;
            char digits_of[48];
            int count = 0;
            if (magnitude < static_cast<T>(18446744073709551616.0)) {  // 2^64: 64-bit division is cheaper
                for (auto whole = static_cast<std::uint64_t>(magnitude); whole != 0; whole /= 10) {
                    digits_of[count++] = static_cast<char>('0' + static_cast<int>(whole % 10));
                }
            } else {
                for (auto whole = static_cast<u128>(magnitude); whole != 0; whole /= 10) {
                    digits_of[count++] = static_cast<char>('0' + static_cast<int>(whole % 10));
                }
            }
            while (count > 0) *o++ = digits_of[--count];
        } else if (e >= 0) {
            // ddd.ddd: the digits before the point and after it, those
            // after it with the zeros they start with.
            if (n > e + 1) {
                // Zeros enough for the places after the point: eight where
                // they are at most eight (so that a double of 17 digits
                // stays within the room), else sixteen.
                const auto places = static_cast<std::size_t>(n - e - 1);
                const auto scale = static_cast<decltype(significand)>(shortest_detail::powers_of_ten[places]);
                if (places <= 8) {
                    std::memcpy(o + e + 2, "00000000", 8);
                } else {
                    std::memcpy(o + e + 2, "0000000000000000", 16);
                }
                shortest_detail::put_digits(o + e + 1, significand / scale);
                o[e + 1] = '.';
                shortest_detail::put_digits(o + n + 1, significand % scale);
                o += n + 1;
            } else {
                shortest_detail::put_digits(o + n, significand);
                o += n;
            }
        } else {
            // 0.00ddd: at most three zeros past the point, fixed being the
            // shorter layout.
            std::memcpy(o, "0.000000", 8);
            o += 2 + (-e - 1) + n;
            shortest_detail::put_digits(o, significand);
        }
    } else {
        // d.ddde+XX: the digits one place on, the first moved back before
        // the point.
        shortest_detail::put_digits(o + 1 + n, significand);
        o[0] = o[1];
        if (n > 1) {
            o[1] = '.';
            o += n + 1;
        } else {
            o += 1;
        }
        *o++ = 'e';
        *o++ = e < 0 ? '-' : '+';
        if (e_digits == 3) *o++ = static_cast<char>('0' + e_magnitude / 100);
        std::memcpy(o, shortest_detail::digit_pairs + static_cast<std::size_t>(e_magnitude % 100) * 2, 2);
        o += 2;
    }
    if (start == first) return {o, std::errc{}};
    return put(first, last, aside, static_cast<std::size_t>(o - aside));
}

template <std::floating_point T>
std::to_chars_result shortest_chars(char* first, char* last, T value) noexcept {
    return fmt_shortest_chars(first, last, value);
}

// As printf's %.*f and %.*g, which std::to_chars with a format and a
// precision equals, and fmt's {:.*f} and {:.*g} equal too.
inline std::to_chars_result fmt_fixed_chars(char* first, char* last, double value, int precision) noexcept {
    const auto r = fmt::format_to_n(first, static_cast<std::size_t>(last - first), "{:.{}f}", value, precision);
    if (r.size > static_cast<std::size_t>(last - first)) return {last, std::errc::value_too_large};
    return {r.out, std::errc{}};
}
inline std::to_chars_result fmt_general_chars(char* first, char* last, double value, int precision) noexcept {
    const auto r = fmt::format_to_n(first, static_cast<std::size_t>(last - first), "{:.{}g}", value, precision);
    if (r.size > static_cast<std::size_t>(last - first)) return {last, std::errc::value_too_large};
    return {r.out, std::errc{}};
}
inline std::to_chars_result fixed_chars(char* first, char* last, double value, int precision) noexcept {
    return fmt_fixed_chars(first, last, value, precision);
}
inline std::to_chars_result general_chars(char* first, char* last, double value, int precision) noexcept {
    return fmt_general_chars(first, last, value, precision);
}

#else

template <std::floating_point T>
std::to_chars_result shortest_chars(char* first, char* last, T value) noexcept {
    return std::to_chars(first, last, value);
}

// A number with `precision` decimals (fixed), or `precision` significant
// digits (general), as printf's %.*f and %.*g write it.
inline std::to_chars_result fixed_chars(char* first, char* last, double value, int precision) noexcept {
    return std::to_chars(first, last, value, std::chars_format::fixed, precision);
}
inline std::to_chars_result general_chars(char* first, char* last, double value, int precision) noexcept {
    return std::to_chars(first, last, value, std::chars_format::general, precision);
}

#endif

}  // namespace kvx
