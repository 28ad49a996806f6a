// Numbers and texts of a record as text: the shortest form that reads back
// to the same value, and texts decoded to UTF-8.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "format/encoding.h"
#include "format/fields.h"
#include "format/shortest.h"
#include "format/variables.h"

namespace kvx::dump {

template <typename T>
struct is_number_field : std::false_type {};
template <typename T, std::size_t N>
struct is_number_field<LittleEndian<T, N>> : std::true_type {};

template <typename T>
struct is_text_field : std::false_type {};
template <std::size_t N>
struct is_text_field<Text<N>> : std::true_type {};
template <std::size_t N>
struct is_text_field<Bytes<N>> : std::true_type {};

// A finite number as its shortest exact text; NaN and the infinities have no
// number form and come back empty.
template <typename T>
std::string_view number_text(T value, char (&buf)[32]) {
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value)) return {};
    }
    using Printed = std::conditional_t<std::is_floating_point_v<T>, T,
                                       std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>>;
    if constexpr (std::is_floating_point_v<T>) {
        const auto [end, ec] = shortest_chars(buf, buf + sizeof buf, value);
        return {buf, static_cast<std::size_t>(end - buf)};
    } else {
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<Printed>(value));
        return {buf, static_cast<std::size_t>(end - buf)};
    }
}

// The names JSON gives the values that are not numbers.
template <typename T>
std::string_view non_finite_name(T value) {
    if (std::isnan(value)) return "NaN";
    return value > 0 ? "Infinity" : "-Infinity";
}

// A text field up to its terminator (all its bytes when it has none).
template <std::size_t N>
std::span<const unsigned char> text_bytes(const std::array<unsigned char, N>& bytes) {
    std::size_t len = 0;
    while (len < N && bytes[len] != 0) ++len;
    return {bytes.data(), len};
}

// --- the flag byte of a data entry

// A bit field of the flag byte: one bit reads as yes or no, a wider one as the
// number its bits hold.
struct FlagField {
    std::string_view name;
    unsigned char mask;
    [[nodiscard]] unsigned value(unsigned char flag) const {
        unsigned v = flag & mask;
        for (unsigned m = mask; (m & 1) == 0; m >>= 1) v >>= 1;
        return v;
    }
    [[nodiscard]] bool one_bit() const { return (mask & (mask - 1)) == 0; }
};

#define KVX_FLAG_FIELD_(name, mask) FlagField{#name, mask},
inline constexpr std::array flag_fields{KVX_DATA_FLAG_BITS(KVX_FLAG_FIELD_)};
#undef KVX_FLAG_FIELD_

}  // namespace kvx::dump
