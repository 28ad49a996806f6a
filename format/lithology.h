// Lithology and text records: the boxes of the lithology column, the entries
// of its key, and free text. The options of the column are the chart-wide
// LITHOPTIONS record.
#pragma once

#include "format/fields.h"
#include "format/stream.h"

namespace kvx {

// clang-format off
#define KVX_FIELDS_LITH(F)                   \
    F(top,      0, f64)                      \
    F(bot,      8, f64)                      \
    F(code,    16, i16)                      \
    F(humo,    18, i16)      /* from 1.22 */ \
    F(xshift,  20, f64)      /* from 1.23 */ \
    F(yshift,  28, f64)      /* from 1.23 */ \
    F(lobound, 36, Text<2>)
KVX_RECORD(LITH, 38);

#define KVX_FIELDS_LITH122(F) \
    F(top,      0, f64)       \
    F(bot,      8, f64)       \
    F(code,    16, i16)       \
    F(humo,    18, i16)       \
    F(lobound, 20, Text<2>)
KVX_RECORD(LITH122, 22);

#define KVX_FIELDS_LITH121(F) \
    F(top,      0, f64)       \
    F(bot,      8, f64)       \
    F(code,    16, i16)       \
    F(lobound, 18, Text<2>)
KVX_RECORD(LITH121, 20);

#define KVX_FIELDS_LITHKEY(F)                                                   \
    F(plot,   0, i8)        /* from 1.25: a character, 'Y' to plot the entry */ \
    F(code,   1, i16)       /* from 1.24 */                                     \
    F(humo,   3, i16)       /* from 1.24 */                                     \
    F(x,      5, f64)                                                           \
    F(y,     13, f64)                                                           \
    F(autox, 21, u8)                                                            \
    F(autoy, 22, u8)                                                            \
    F(label, 23, Text<41>)
KVX_RECORD(LITHKEY, 64);

#define KVX_FIELDS_LITHKEY124(F) \
    F(code,   0, i16)            \
    F(humo,   2, i16)            \
    F(x,      4, f64)            \
    F(y,     12, f64)            \
    F(autox, 20, u8)             \
    F(autoy, 21, u8)             \
    F(label, 22, Text<41>)
KVX_RECORD(LITHKEY124, 63);

#define KVX_FIELDS_LITHKEY123(F) \
    F(x,      0, f64)            \
    F(y,      8, f64)            \
    F(autox, 16, u8)             \
    F(autoy, 17, u8)             \
    F(label, 18, Text<41>)
KVX_RECORD(LITHKEY123, 59);

#define KVX_FIELDS_TEXT(F)   \
    F(x,       0, f64)       \
    F(y,       8, f64)       \
    F(angle,  16, f64)       \
    F(hite,   24, f64)       \
    F(string, 32, Bytes<41>)
KVX_RECORD(TEXT, 73);
// clang-format on

// Every key entry was plotted before the choice existed.
inline constexpr std::int8_t plot_yes = 'Y';

constexpr LITH lith121_to_lith(const LITH121& o) noexcept {
    return {.top = o.top,
            .bot = o.bot,
            .code = o.code,
            .humo = i16::of(0),
            .xshift = f64::of(0.0),
            .yshift = f64::of(0.0),
            .lobound = Text<2>::copy_of(o.lobound)};
}

constexpr LITH lith122_to_lith(const LITH122& o) noexcept {
    return {.top = o.top,
            .bot = o.bot,
            .code = o.code,
            .humo = o.humo,
            .xshift = f64::of(0.0),
            .yshift = f64::of(0.0),
            .lobound = Text<2>::copy_of(o.lobound)};
}

constexpr LITHKEY lithkey123_to_lithkey(const LITHKEY123& o) noexcept {
    return {.plot = i8::of(plot_yes),
            .code = i16::of(0),
            .humo = i16::of(0),
            .x = o.x,
            .y = o.y,
            .autox = o.autox,
            .autoy = o.autoy,
            .label = Text<41>::copy_of(o.label)};
}

constexpr LITHKEY lithkey124_to_lithkey(const LITHKEY124& o) noexcept {
    return {.plot = i8::of(plot_yes),
            .code = o.code,
            .humo = o.humo,
            .x = o.x,
            .y = o.y,
            .autox = o.autox,
            .autoy = o.autoy,
            .label = Text<41>::copy_of(o.label)};
}

inline LITH read_lith(RecordReader& in, double version) {
    if (version < 1.22) return lith121_to_lith(in.read<LITH121>());
    if (version < 1.23) return lith122_to_lith(in.read<LITH122>());
    return in.read<LITH>();
}

inline LITHKEY read_lithkey(RecordReader& in, double version) {
    if (version < 1.24) return lithkey123_to_lithkey(in.read<LITHKEY123>());
    if (version < 1.25) return lithkey124_to_lithkey(in.read<LITHKEY124>());
    return in.read<LITHKEY>();
}

}  // namespace kvx
