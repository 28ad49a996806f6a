// Variable, level and data records: what the variables are, where the levels
// lie, the heading and footer lines, and the data entries of each variable.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "format/fields.h"
#include "format/stream.h"

namespace kvx {

// clang-format off
#define KVX_FIELDS_KVVARS(F) \
    F(code,    0, Text<9>)   \
    F(sum,     9, u8)        \
    F(name,   10, Text<61>)  \
    F(status, 71, u8)
KVX_RECORD(KVVARS, 72);

// Before 1.19 codes were two characters and names forty.
#define KVX_FIELDS_KVVARS118(F) \
    F(code,    0, Text<3>)      \
    F(sum,     3, u8)           \
    F(name,    4, Text<41>)     \
    F(status, 45, u8)
KVX_RECORD(KVVARS118, 46);

#define KVX_FIELDS_SAMPLES(F) \
    F(num,  0, f32)           \
    F(name, 4, Bytes<11>)
KVX_RECORD(SAMPLES, 15);

#define KVX_FIELDS_TEXT_BLOCK(F) \
    F(x,     0, f64)             \
    F(y,     8, f64)             \
    F(hite, 16, f64)             \
    F(line, 24, Bytes<71>)
KVX_RECORD(TEXT_BLOCK, 95);

// The bit fields of DATA.flag, from the least significant bit up: F(name,
// mask). Bits 4 to 7 are unused and carried over.
#define KVX_DATA_FLAG_BITS(F)                        \
    F(null,   0x01)  /* the entry holds no value */ \
    F(num,    0x02)  /* the entry is a number */    \
    F(rare,   0x04)                                 \
    F(string, 0x08)                                 \
    F(unused, 0xF0)
namespace data_flag {
#define KVX_DATA_FLAG_(name, mask) inline constexpr unsigned char name = mask;
KVX_DATA_FLAG_BITS(KVX_DATA_FLAG_)
#undef KVX_DATA_FLAG_
}  // namespace data_flag

// The flag byte, a type of its own so that whatever shows a data entry knows
// it for a set of bits.
struct DataFlag : u8 {};

#define KVX_FIELDS_DATA(F) \
    F(x,    0, f32)        \
    F(flag, 4, DataFlag)
KVX_RECORD(DATA, 5);
// clang-format on

// Two codes of the old two-character scheme stood for the chronology and depth
// columns; from 1.19 those columns have names of their own.
inline KVVARS kvvars118_to_kvvars(const KVVARS118& o) noexcept {
    const std::string_view code = o.code.view();
    return {.code = code == "=A"   ? Text<9>::of("Chron1")
                    : code == "=D" ? Text<9>::of("Depth1")
                                   : Text<9>::copy_of(o.code),
            .sum = o.sum,
            .name = Text<61>::copy_of(o.name),
            .status = o.status};
}

inline KVVARS read_kvvars(RecordReader& in, double version) {
    if (version < 1.19) return kvvars118_to_kvvars(in.read<KVVARS118>());
    return in.read<KVVARS>();
}

// Entries that are marked neither as a number (num) nor as null were numbers all
// along: older writers left the mark off. Applied to every version, the
// current one too.
constexpr unsigned char repaired_flag(unsigned char flag) noexcept {
    constexpr unsigned char marks = data_flag::null | data_flag::num;
    return (flag & marks) == 0 ? static_cast<unsigned char>(flag | data_flag::num) : flag;
}

// The flag bytes of eight consecutive DATA entries read as five 64-bit words:
// which bytes of each word are flags, worked out from the layout through the
// same byte order as the loads, so that this holds on any host. A word's flag
// bytes can then be looked at, and repaired, together.
inline constexpr std::size_t entries_per_group = 8;
inline constexpr std::size_t words_per_group = entries_per_group * sizeof(DATA) / sizeof(std::uint64_t);
static_assert(words_per_group * sizeof(std::uint64_t) == entries_per_group * sizeof(DATA));
inline constexpr std::array<std::uint64_t, words_per_group> flag_bytes_of_group = [] {
    std::array<std::uint64_t, words_per_group> w{};
    for (std::size_t i = 0; i < words_per_group; ++i) {
        std::array<unsigned char, sizeof(std::uint64_t)> bytes{};
        for (std::size_t b = 0; b < bytes.size(); ++b) {
            if ((i * bytes.size() + b) % sizeof(DATA) == offsetof(DATA, flag)) bytes[b] = data_flag::null;
        }
        w[i] = kvx::bit_cast<std::uint64_t>(bytes);
    }
    return w;
}();

// In every flag byte of a word, the null bit (bit 0) of the flags that are
// marked neither as a number (bit 1, num) nor as null.
constexpr std::uint64_t unmarked_flags(std::uint64_t v, std::size_t word) noexcept {
    static_assert(data_flag::null == 0x01 && data_flag::num == 0x02);
    return ~(v | (v >> 1)) & flag_bytes_of_group[word];
}

// The same repair over the packed bytes of consecutive DATA entries, in place.
// Data entries are most of a large file, so they are repaired eight at a time:
// eight entries fill five 64-bit words exactly, and the flag bytes of a word
// are repaired together: the number mark is set where neither mark was.
// Returns whether any entry changed.
inline bool repair_data_entries(unsigned char* entries, std::size_t count) noexcept {
    std::uint64_t changed = 0;  // the flags that were unmarked, gathered
    std::size_t i = 0;
    for (; i + entries_per_group <= count; i += entries_per_group) {
        unsigned char* const p = entries + i * sizeof(DATA);
        for (std::size_t w = 0; w < words_per_group; ++w) {
            std::uint64_t v;
            std::memcpy(&v, p + w * sizeof v, sizeof v);
            const std::uint64_t unmarked = unmarked_flags(v, w);
            v |= unmarked << 1;
            changed |= unmarked;
            std::memcpy(p + w * sizeof v, &v, sizeof v);
        }
    }
    for (; i < count; ++i) {
        unsigned char& f = entries[i * sizeof(DATA) + offsetof(DATA, flag)];
        const unsigned char before = f;
        f = repaired_flag(f);
        changed |= static_cast<std::uint64_t>(f ^ before);
    }
    return changed != 0;
}

// Whether the repair would change any of the entries, without changing them:
// a look at their flags only, for a walk that hands the entries to a sink
// that discards them. It runs over every entry of a file that is current
// already, as fast as the processor allows (variables.cpp).
bool data_entries_need_repair(const unsigned char* entries, std::size_t count) noexcept;

}  // namespace kvx
