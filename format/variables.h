// Variable, level and data records: what the variables are, where the levels
// lie, the heading and footer lines, and the data entries of each variable.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fields.h"
#include "stream.h"

namespace kvx {

struct KVVARS {
    Text<9> code;
    u8 sum;
    Text<61> name;
    u8 status;
};

// Before 1.19 codes were two characters and names forty.
struct KVVARS118 {
    Text<3> code;
    u8 sum;
    Text<41> name;
    u8 status;
};

struct SAMPLES {
    f32 num;
    Bytes<11> name;
};

struct TEXT_BLOCK {
    f64 x;
    f64 y;
    f64 hite;
    Bytes<71> line;
};

struct DATA {
    f32 x;
    u8 flag;
};

// The bits of DATA.flag, from the least significant up; bits 4 to 7 are unused
// and carried over.
namespace data_flag {
inline constexpr unsigned char null = 0x01;    // the entry holds no value
inline constexpr unsigned char num = 0x02;     // the entry is a number
inline constexpr unsigned char rare = 0x04;
inline constexpr unsigned char string = 0x08;
}  // namespace data_flag

// Each layout checked against the format's table: size, then every field's offset.
KVX_RECORD(KVVARS, 72);
KVX_FIELD(KVVARS, code, 0);
KVX_FIELD(KVVARS, sum, 9);
KVX_FIELD(KVVARS, name, 10);
KVX_FIELD(KVVARS, status, 71);

KVX_RECORD(KVVARS118, 46);
KVX_FIELD(KVVARS118, code, 0);
KVX_FIELD(KVVARS118, sum, 3);
KVX_FIELD(KVVARS118, name, 4);
KVX_FIELD(KVVARS118, status, 45);

KVX_RECORD(SAMPLES, 15);
KVX_FIELD(SAMPLES, num, 0);
KVX_FIELD(SAMPLES, name, 4);

KVX_RECORD(TEXT_BLOCK, 95);
KVX_FIELD(TEXT_BLOCK, x, 0);
KVX_FIELD(TEXT_BLOCK, y, 8);
KVX_FIELD(TEXT_BLOCK, hite, 16);
KVX_FIELD(TEXT_BLOCK, line, 24);

KVX_RECORD(DATA, 5);
KVX_FIELD(DATA, x, 0);
KVX_FIELD(DATA, flag, 4);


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

// Entries that are marked neither as a number nor as empty were numbers all
// along: older writers left the mark off. Applied to every version, 1.26 too.
constexpr unsigned char repaired_flag(unsigned char flag) noexcept {
    constexpr unsigned char marks = data_flag::null | data_flag::num;
    return (flag & marks) == 0 ? static_cast<unsigned char>(flag | data_flag::num) : flag;
}

// The same repair over the packed bytes of consecutive DATA entries, in place.
// Data entries are most of a large file, so they are repaired eight at a time:
// eight entries fill five 64-bit words exactly, and the flag bytes of a word
// are repaired together. In every flag byte the number mark (bit 1) is shifted
// onto the empty mark (bit 0); where neither was set, the number mark is set.
// Which bytes of a word are flags is worked out from the layout, through the
// same byte order as the loads, so this holds on any host.
inline void repair_data_entries(unsigned char* entries, std::size_t count) noexcept {
    static_assert(data_flag::null == 0x01 && data_flag::num == 0x02);
    constexpr std::size_t group = 8;
    constexpr std::size_t words = group * sizeof(DATA) / sizeof(std::uint64_t);
    static_assert(words * sizeof(std::uint64_t) == group * sizeof(DATA));
    constexpr std::array<std::uint64_t, words> flag_bytes = [] {
        std::array<std::uint64_t, words> w{};
        for (std::size_t i = 0; i < words; ++i) {
            std::array<unsigned char, sizeof(std::uint64_t)> bytes{};
            for (std::size_t b = 0; b < bytes.size(); ++b) {
                if ((i * bytes.size() + b) % sizeof(DATA) == offsetof(DATA, flag)) bytes[b] = data_flag::null;
            }
            w[i] = std::bit_cast<std::uint64_t>(bytes);
        }
        return w;
    }();

    std::size_t i = 0;
    for (; i + group <= count; i += group) {
        unsigned char* const p = entries + i * sizeof(DATA);
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t v;
            std::memcpy(&v, p + w * sizeof v, sizeof v);
            const std::uint64_t unmarked = ~(v | (v >> 1)) & flag_bytes[w];
            v |= unmarked << 1;
            std::memcpy(p + w * sizeof v, &v, sizeof v);
        }
    }
    for (; i < count; ++i) {
        unsigned char& f = entries[i * sizeof(DATA) + offsetof(DATA, flag)];
        f = repaired_flag(f);
    }
}

}  // namespace kvx
