// Field types of the diagram file format.
//
// Every number in a diagram file is little-endian and every record is packed:
// its bytes are its fields one after the other, each at its own width. The
// types here hold a field's bytes in an array, so a record struct made of them
// has alignment 1 and no padding whatever the compiler or host, and a record
// moves between file and memory with one memcpy. Values are decoded only where
// the converter needs one (a count, a font number, a flag); everywhere else a
// field is carried as its bytes, so nothing is widened, narrowed or rounded.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "format/portable.h"

namespace kvx {

template <typename T, std::size_t N>
struct LittleEndian {
    static_assert(sizeof(T) == N);
    std::array<unsigned char, N> bytes;

    [[nodiscard]] constexpr T get() const noexcept {
        using U = std::conditional_t<
            N == 1, std::uint8_t,
            std::conditional_t<N == 2, std::uint16_t, std::conditional_t<N == 4, std::uint32_t, std::uint64_t>>>;
        U u = 0;
        for (std::size_t i = 0; i < N; ++i) {
            u = static_cast<U>(u | static_cast<U>(static_cast<U>(bytes[i]) << (8 * i)));
        }
        return kvx::bit_cast<T>(u);
    }

    static constexpr LittleEndian of(T value) noexcept {
        using U = std::conditional_t<
            N == 1, std::uint8_t,
            std::conditional_t<N == 2, std::uint16_t, std::conditional_t<N == 4, std::uint32_t, std::uint64_t>>>;
        const U u = kvx::bit_cast<U>(value);
        LittleEndian r{};
        for (std::size_t i = 0; i < N; ++i) {
            r.bytes[i] = static_cast<unsigned char>(u >> (8 * i));
        }
        return r;
    }

    friend constexpr bool operator==(const LittleEndian&, const LittleEndian&) = default;
};

using i8 = LittleEndian<std::int8_t, 1>;    // char, SHORTINT
using u8 = LittleEndian<std::uint8_t, 1>;   // unsigned char, USHORTINT, LOGICAL
using i16 = LittleEndian<std::int16_t, 2>;  // int
using f32 = LittleEndian<float, 4>;         // IEEE 754 single
using f64 = LittleEndian<double, 8>;        // IEEE 754 double

// Bytes the converter never looks into (level names, heading lines, titles of
// records that pass through unchanged).
template <std::size_t N>
struct Bytes {
    std::array<unsigned char, N> bytes;
    friend constexpr bool operator==(const Bytes&, const Bytes&) = default;
};

// A text field: a fixed array of N bytes holding a NUL-terminated string of at
// most N - 1 characters. Bytes after the terminator have no meaning in the
// format; an upgraded text gets zeros there, so an output depends on its own
// input alone.
template <std::size_t N>
struct Text {
    std::array<unsigned char, N> bytes;

    // The characters before the terminator, or the whole array when a damaged
    // record holds none.
    [[nodiscard]] std::string_view view() const noexcept {
        std::size_t len = 0;
        while (len < N && bytes[len] != 0) {
            ++len;
        }
        return {reinterpret_cast<const char*>(bytes.data()), len};
    }

    static constexpr Text of(std::string_view s) noexcept {
        Text t{};
        for (std::size_t i = 0; i < s.size() && i + 1 < N; ++i) {
            t.bytes[i] = static_cast<unsigned char>(s[i]);
        }
        return t;
    }

    // String copy from an older, same-size or shorter field. It never reads or
    // writes past either array. A source without a terminator keeps all its
    // bytes: a larger field gets them whole and terminated, a field of the same
    // size gets them unchanged, so no character of a damaged text is dropped.
    template <std::size_t M>
    static constexpr Text copy_of(const Text<M>& from) noexcept {
        static_assert(M <= N, "an upgrade never shortens a text field");
        Text t{};
        for (std::size_t i = 0; i < M; ++i) {
            t.bytes[i] = from.bytes[i];
            if (from.bytes[i] == 0) {
                break;
            }
        }
        return t;
    }

    friend constexpr bool operator==(const Text&, const Text&) = default;
};

// What every record type must be: bytes only, alignment 1, no padding, so that
// memcpy to and from the file's bytes is the whole of reading and writing.
template <typename R>
concept Record = std::is_trivially_copyable_v<R> && std::is_standard_layout_v<R> && alignof(R) == 1;

// An array field of a record: N elements of T, one after the other.
template <typename T, std::size_t N>
using Array = T[N];

// A record with a list of its fields (KVX_RECORD below).
template <typename R>
concept Described = Record<R> && requires {
    R::layout_name;
};

template <Record R>
[[nodiscard]] R from_bytes(const unsigned char* p) noexcept {
    R r;
    std::memcpy(&r, p, sizeof r);
    return r;
}

}  // namespace kvx

// A record is declared once, as a list of its fields in file order, one line
// each: F(name, offset, type). KVX_RECORD(R, size) makes the struct R from the
// list KVX_FIELDS_R, checks at compile time that it has exactly `size` bytes
// and every field its offset, and gives it R::each_field, which hands each
// field with its name to a visitor: the one list serves the conversion, the
// checks and whatever shows a record's fields. The sizes and offsets are those
// of format/README.md.
#define KVX_MEMBER_(name, offset, ...) __VA_ARGS__ name;
#define KVX_VISIT_(name, offset, ...) visit(std::string_view(#name), r.name);
#define KVX_CHECK_(name, offset, ...) \
    static_assert(offsetof(Self, name) == (offset), "field " #name " is not at offset " #offset);

#define KVX_RECORD(R, size)                                                             \
    struct R {                                                                          \
        KVX_FIELDS_##R(KVX_MEMBER_) static constexpr std::string_view layout_name = #R; \
        template <typename Rec, typename Visit>                                         \
        static constexpr void each_field(Rec& r, Visit&& visit) {                       \
            KVX_FIELDS_##R(KVX_VISIT_)                                                  \
        }                                                                               \
    };                                                                                  \
    struct R##_layout_checks {                                                          \
        using Self = R;                                                                 \
        static_assert(::kvx::Record<R>, #R " must be plain bytes");                     \
        static_assert(sizeof(R) == (size), #R " is not " #size " bytes");               \
        KVX_FIELDS_##R(KVX_CHECK_)                                                      \
    };                                                                                  \
    static_assert(sizeof(R) == (size))
