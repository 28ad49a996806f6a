// Chart-wide style records: colour table, line widths, font, rare-species
// symbol, diagram limits and lithology column options, one of each after the
// counts record.
#pragma once

#include <algorithm>
#include <iterator>

#include "format/fields.h"
#include "format/stream.h"

namespace kvx {

// clang-format off
#define KVX_FIELDS_GROUPCOLOR(F) \
    F(g, 0, i8)                  \
    F(e, 1, i8)
KVX_RECORD(GROUPCOLOR, 2);

#define KVX_FIELDS_COLOR(F) \
    F(red,    0, f64)       \
    F(green,  8, f64)       \
    F(blue,  16, f64)
KVX_RECORD(COLOR, 24);

#define KVX_FIELDS_COLORS(F)                                       \
    F(a_color_index,    0, i8)                                     \
    F(d_color_index,    1, i8)                                     \
    F(f_color_index,    2, i8)                                     \
    F(g_color_index,    3, i8)                                     \
    F(e_color_index,    4, i8)                                     \
    F(o_color_index,    5, i8)                                     \
    F(t_color_index,    6, i8)                                     \
    F(h_color_index,    7, i8)                                     \
    F(z_color_index,    8, i8)                                     \
    F(r_color_index,    9, i8)                                     \
    F(shades_of_gray,  10, u8)                     /* from 1.12 */ \
    F(group_index,     11, Array<GROUPCOLOR, 26>)                  \
    F(d_color,         63, Array<COLOR, 16>)                       \
    F(s_color,        447, Array<COLOR, 24>)
KVX_RECORD(COLORS, 1023);

#define KVX_FIELDS_COLORS111(F)                  \
    F(a_color_index,   0, i8)                    \
    F(d_color_index,   1, i8)                    \
    F(f_color_index,   2, i8)                    \
    F(g_color_index,   3, i8)                    \
    F(e_color_index,   4, i8)                    \
    F(o_color_index,   5, i8)                    \
    F(t_color_index,   6, i8)                    \
    F(h_color_index,   7, i8)                    \
    F(z_color_index,   8, i8)                    \
    F(r_color_index,   9, i8)                    \
    F(group_index,    10, Array<GROUPCOLOR, 26>) \
    F(d_color,        62, Array<COLOR, 16>)      \
    F(s_color,       446, Array<COLOR, 24>)
KVX_RECORD(COLORS111, 1022);

#define KVX_FIELDS_LINEWIDTH(F) \
    F(def,    0, f64)           \
    F(axes,   8, f64)           \
    F(sil,   16, f64)           \
    F(hist,  24, f64)           \
    F(grid,  32, f64)           \
    F(group, 40, f64)           \
    F(dend,  48, f64)           \
    F(zone,  56, f64)           \
    F(frame, 64, f64)
KVX_RECORD(LINEWIDTH, 72);

#define KVX_FIELDS_FONT(F)                       \
    F(type,        0, i8)        /* from 1.13 */ \
    F(num,         1, i16)                       \
    F(italic_num,  3, i16)       /* from 1.14 */ \
    F(name,        5, Text<20>)  /* from 1.15 */ \
    F(nchar,      25, i16)                       \
    F(tilt,       27, f32)                       \
    F(kern,       31, f32)                       \
    F(lthk,       35, f32)
KVX_RECORD(FONT, 39);

#define KVX_FIELDS_FONT114(F) \
    F(type,        0, i8)     \
    F(num,         1, i16)    \
    F(italic_num,  3, i16)    \
    F(nchar,       5, i16)    \
    F(tilt,        7, f32)    \
    F(kern,       11, f32)    \
    F(lthk,       15, f32)
KVX_RECORD(FONT114, 19);

#define KVX_FIELDS_FONT113(F) \
    F(type,   0, i8)          \
    F(num,    1, i16)         \
    F(nchar,  3, i16)         \
    F(tilt,   5, f32)         \
    F(kern,   9, f32)         \
    F(lthk,  13, f32)
KVX_RECORD(FONT113, 17);

#define KVX_FIELDS_FONT112(F) \
    F(num,    0, i16)         \
    F(nchar,  2, i16)         \
    F(tilt,   4, f32)         \
    F(kern,   8, f32)         \
    F(lthk,  12, f32)
KVX_RECORD(FONT112, 16);

#define KVX_FIELDS_RARESPECIES(F) \
    F(species,     0, u8)         \
    F(symbol,      1, i8)         \
    F(symbol_size, 2, f32)
KVX_RECORD(RARESPECIES, 6);

#define KVX_FIELDS_DIAG_LIMITS(F) \
    F(minx,     0, f64)           \
    F(maxx,     8, f64)           \
    F(miny,    16, f64)           \
    F(maxy,    24, f64)           \
    F(bBorder, 32, f64)           \
    F(tBorder, 40, f64)           \
    F(lBorder, 48, f64)           \
    F(rBorder, 56, f64)           \
    F(frame,   64, u8)
KVX_RECORD(DIAG_LIMITS, 65);

#define KVX_FIELDS_LITHOPTIONS(F)                  \
    F(on,            0, u8)                        \
    F(keyOn,         1, u8)        /* from 1.21 */ \
    F(autoTopDepth,  2, u8)                        \
    F(autoBotDepth,  3, u8)                        \
    F(topDepth,      4, f64)                       \
    F(botDepth,     12, f64)                       \
    F(hite_title,   20, f64)                       \
    F(angle,        28, f64)                       \
    F(hiteKeyText,  36, f64)       /* from 1.21 */ \
    F(boxWidth,     44, f64)       /* from 1.21 */ \
    F(title,        52, Text<21>)
KVX_RECORD(LITHOPTIONS, 73);

#define KVX_FIELDS_LITHOPTIONS120(F) \
    F(on,            0, u8)          \
    F(autoTopDepth,  1, u8)          \
    F(autoBotDepth,  2, u8)          \
    F(topDepth,      3, f64)         \
    F(botDepth,     11, f64)         \
    F(hite_title,   19, f64)         \
    F(angle,        27, f64)         \
    F(title,        35, Text<21>)
KVX_RECORD(LITHOPTIONS120, 56);
// clang-format on

// Before 1.12 there was no gray-shades switch.
constexpr COLORS colors111_to_colors(const COLORS111& o) noexcept {
    COLORS c{.a_color_index = o.a_color_index,
             .d_color_index = o.d_color_index,
             .f_color_index = o.f_color_index,
             .g_color_index = o.g_color_index,
             .e_color_index = o.e_color_index,
             .o_color_index = o.o_color_index,
             .t_color_index = o.t_color_index,
             .h_color_index = o.h_color_index,
             .z_color_index = o.z_color_index,
             .r_color_index = o.r_color_index,
             .shades_of_gray = u8::of(0),
             .group_index = {},
             .d_color = {},
             .s_color = {}};
    // An array cannot be initialized from an array: the three are copied in.
    std::copy(std::begin(o.group_index), std::end(o.group_index), std::begin(c.group_index));
    std::copy(std::begin(o.d_color), std::end(o.d_color), std::begin(c.d_color));
    std::copy(std::begin(o.s_color), std::end(o.s_color), std::begin(c.s_color));
    return c;
}

// Before 1.13 a font had no type; fonts numbered -107 and below were the
// second kind.
constexpr FONT font112_to_font(const FONT112& o) noexcept {
    return {.type = i8::of(o.num.get() <= -107 ? 2 : 1),
            .num = o.num,
            .italic_num = i16::of(0),
            .name = {},
            .nchar = o.nchar,
            .tilt = o.tilt,
            .kern = o.kern,
            .lthk = o.lthk};
}

// 1.13 and 1.14 had a type but no name; 1.13 no italic number either.
template <typename Typed>
constexpr FONT typed_font_to_font(const Typed& o) noexcept {
    i16 italic_num = i16::of(0);
    if constexpr (requires { o.italic_num; }) italic_num = o.italic_num;
    return {.type = o.type,
            .num = o.num,
            .italic_num = italic_num,
            .name = {},
            .nchar = o.nchar,
            .tilt = o.tilt,
            .kern = o.kern,
            .lthk = o.lthk};
}

// Defaults of the lithology key, which files before 1.21 did not have.
inline constexpr double default_hite_key_text = 0.25;
inline constexpr double default_box_width = 1.2;

constexpr LITHOPTIONS lithoptions120_to_lithoptions(const LITHOPTIONS120& o) noexcept {
    return {.on = o.on,
            .keyOn = u8::of(0),
            .autoTopDepth = o.autoTopDepth,
            .autoBotDepth = o.autoBotDepth,
            .topDepth = o.topDepth,
            .botDepth = o.botDepth,
            .hite_title = o.hite_title,
            .angle = o.angle,
            .hiteKeyText = f64::of(default_hite_key_text),
            .boxWidth = f64::of(default_box_width),
            .title = Text<21>::copy_of(o.title)};
}

inline COLORS read_colors(RecordReader& in, double version) {
    if (version < 1.12) return colors111_to_colors(in.read<COLORS111>());
    return in.read<COLORS>();
}

inline FONT read_font(RecordReader& in, double version) {
    if (version < 1.13) return font112_to_font(in.read<FONT112>());
    if (version < 1.14) return typed_font_to_font(in.read<FONT113>());
    if (version < 1.15) return typed_font_to_font(in.read<FONT114>());
    return in.read<FONT>();
}

inline LITHOPTIONS read_lithoptions(RecordReader& in, double version) {
    if (version < 1.21) return lithoptions120_to_lithoptions(in.read<LITHOPTIONS120>());
    return in.read<LITHOPTIONS>();
}

}  // namespace kvx
