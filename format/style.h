// Chart-wide style records: colour table, line widths, font, rare-species
// symbol, diagram limits and lithology column options, one of each after the
// counts record.
#pragma once

#include <algorithm>

#include "fields.h"
#include "stream.h"

namespace kvx {

struct GROUPCOLOR {
    i8 g;
    i8 e;
};

struct COLOR {
    f64 red;
    f64 green;
    f64 blue;
};

struct COLORS {
    i8 a_color_index;
    i8 d_color_index;
    i8 f_color_index;
    i8 g_color_index;
    i8 e_color_index;
    i8 o_color_index;
    i8 t_color_index;
    i8 h_color_index;
    i8 z_color_index;
    i8 r_color_index;
    u8 shades_of_gray;  // from 1.12
    GROUPCOLOR group_index[26];
    COLOR d_color[16];
    COLOR s_color[24];
};

struct COLORS111 {
    i8 a_color_index;
    i8 d_color_index;
    i8 f_color_index;
    i8 g_color_index;
    i8 e_color_index;
    i8 o_color_index;
    i8 t_color_index;
    i8 h_color_index;
    i8 z_color_index;
    i8 r_color_index;
    GROUPCOLOR group_index[26];
    COLOR d_color[16];
    COLOR s_color[24];
};

struct LINEWIDTH {
    f64 def, axes, sil, hist, grid, group, dend, zone, frame;
};

struct FONT {
    i8 type;        // from 1.13
    i16 num;
    i16 italic_num; // from 1.14
    Text<20> name;  // from 1.15
    i16 nchar;
    f32 tilt;
    f32 kern;
    f32 lthk;
};

struct FONT114 {
    i8 type;
    i16 num;
    i16 italic_num;
    i16 nchar;
    f32 tilt, kern, lthk;
};

struct FONT113 {
    i8 type;
    i16 num;
    i16 nchar;
    f32 tilt, kern, lthk;
};

struct FONT112 {
    i16 num;
    i16 nchar;
    f32 tilt, kern, lthk;
};

struct RARESPECIES {
    u8 species;
    i8 symbol;
    f32 symbol_size;
};

struct DIAG_LIMITS {
    f64 minx, maxx, miny, maxy;
    f64 bBorder, tBorder, lBorder, rBorder;
    u8 frame;
};

struct LITHOPTIONS {
    u8 on;
    u8 keyOn;  // from 1.21
    u8 autoTopDepth;
    u8 autoBotDepth;
    f64 topDepth;
    f64 botDepth;
    f64 hite_title;
    f64 angle;
    f64 hiteKeyText;  // from 1.21
    f64 boxWidth;     // from 1.21
    Text<21> title;
};

struct LITHOPTIONS120 {
    u8 on;
    u8 autoTopDepth;
    u8 autoBotDepth;
    f64 topDepth;
    f64 botDepth;
    f64 hite_title;
    f64 angle;
    Text<21> title;
};

// Each layout checked against the format's table: size, then every field's offset.
KVX_RECORD(COLORS, 1023);
KVX_FIELD(COLORS, a_color_index, 0);
KVX_FIELD(COLORS, d_color_index, 1);
KVX_FIELD(COLORS, f_color_index, 2);
KVX_FIELD(COLORS, g_color_index, 3);
KVX_FIELD(COLORS, e_color_index, 4);
KVX_FIELD(COLORS, o_color_index, 5);
KVX_FIELD(COLORS, t_color_index, 6);
KVX_FIELD(COLORS, h_color_index, 7);
KVX_FIELD(COLORS, z_color_index, 8);
KVX_FIELD(COLORS, r_color_index, 9);
KVX_FIELD(COLORS, shades_of_gray, 10);
KVX_FIELD(COLORS, group_index, 11);
KVX_FIELD(COLORS, d_color, 63);
KVX_FIELD(COLORS, s_color, 447);

KVX_RECORD(GROUPCOLOR, 2);
KVX_FIELD(GROUPCOLOR, g, 0);
KVX_FIELD(GROUPCOLOR, e, 1);

KVX_RECORD(COLOR, 24);
KVX_FIELD(COLOR, red, 0);
KVX_FIELD(COLOR, green, 8);
KVX_FIELD(COLOR, blue, 16);

KVX_RECORD(COLORS111, 1022);
KVX_FIELD(COLORS111, a_color_index, 0);
KVX_FIELD(COLORS111, d_color_index, 1);
KVX_FIELD(COLORS111, f_color_index, 2);
KVX_FIELD(COLORS111, g_color_index, 3);
KVX_FIELD(COLORS111, e_color_index, 4);
KVX_FIELD(COLORS111, o_color_index, 5);
KVX_FIELD(COLORS111, t_color_index, 6);
KVX_FIELD(COLORS111, h_color_index, 7);
KVX_FIELD(COLORS111, z_color_index, 8);
KVX_FIELD(COLORS111, r_color_index, 9);
KVX_FIELD(COLORS111, group_index, 10);
KVX_FIELD(COLORS111, d_color, 62);
KVX_FIELD(COLORS111, s_color, 446);

KVX_RECORD(LINEWIDTH, 72);
KVX_FIELD(LINEWIDTH, def, 0);
KVX_FIELD(LINEWIDTH, axes, 8);
KVX_FIELD(LINEWIDTH, sil, 16);
KVX_FIELD(LINEWIDTH, hist, 24);
KVX_FIELD(LINEWIDTH, grid, 32);
KVX_FIELD(LINEWIDTH, group, 40);
KVX_FIELD(LINEWIDTH, dend, 48);
KVX_FIELD(LINEWIDTH, zone, 56);
KVX_FIELD(LINEWIDTH, frame, 64);

KVX_RECORD(FONT, 39);
KVX_FIELD(FONT, type, 0);
KVX_FIELD(FONT, num, 1);
KVX_FIELD(FONT, italic_num, 3);
KVX_FIELD(FONT, name, 5);
KVX_FIELD(FONT, nchar, 25);
KVX_FIELD(FONT, tilt, 27);
KVX_FIELD(FONT, kern, 31);
KVX_FIELD(FONT, lthk, 35);

KVX_RECORD(FONT114, 19);
KVX_FIELD(FONT114, type, 0);
KVX_FIELD(FONT114, num, 1);
KVX_FIELD(FONT114, italic_num, 3);
KVX_FIELD(FONT114, nchar, 5);
KVX_FIELD(FONT114, tilt, 7);
KVX_FIELD(FONT114, kern, 11);
KVX_FIELD(FONT114, lthk, 15);

KVX_RECORD(FONT113, 17);
KVX_FIELD(FONT113, type, 0);
KVX_FIELD(FONT113, num, 1);
KVX_FIELD(FONT113, nchar, 3);
KVX_FIELD(FONT113, tilt, 5);
KVX_FIELD(FONT113, kern, 9);
KVX_FIELD(FONT113, lthk, 13);

KVX_RECORD(FONT112, 16);
KVX_FIELD(FONT112, num, 0);
KVX_FIELD(FONT112, nchar, 2);
KVX_FIELD(FONT112, tilt, 4);
KVX_FIELD(FONT112, kern, 8);
KVX_FIELD(FONT112, lthk, 12);

KVX_RECORD(RARESPECIES, 6);
KVX_FIELD(RARESPECIES, species, 0);
KVX_FIELD(RARESPECIES, symbol, 1);
KVX_FIELD(RARESPECIES, symbol_size, 2);

KVX_RECORD(DIAG_LIMITS, 65);
KVX_FIELD(DIAG_LIMITS, minx, 0);
KVX_FIELD(DIAG_LIMITS, maxx, 8);
KVX_FIELD(DIAG_LIMITS, miny, 16);
KVX_FIELD(DIAG_LIMITS, maxy, 24);
KVX_FIELD(DIAG_LIMITS, bBorder, 32);
KVX_FIELD(DIAG_LIMITS, tBorder, 40);
KVX_FIELD(DIAG_LIMITS, lBorder, 48);
KVX_FIELD(DIAG_LIMITS, rBorder, 56);
KVX_FIELD(DIAG_LIMITS, frame, 64);

KVX_RECORD(LITHOPTIONS, 73);
KVX_FIELD(LITHOPTIONS, on, 0);
KVX_FIELD(LITHOPTIONS, keyOn, 1);
KVX_FIELD(LITHOPTIONS, autoTopDepth, 2);
KVX_FIELD(LITHOPTIONS, autoBotDepth, 3);
KVX_FIELD(LITHOPTIONS, topDepth, 4);
KVX_FIELD(LITHOPTIONS, botDepth, 12);
KVX_FIELD(LITHOPTIONS, hite_title, 20);
KVX_FIELD(LITHOPTIONS, angle, 28);
KVX_FIELD(LITHOPTIONS, hiteKeyText, 36);
KVX_FIELD(LITHOPTIONS, boxWidth, 44);
KVX_FIELD(LITHOPTIONS, title, 52);

KVX_RECORD(LITHOPTIONS120, 56);
KVX_FIELD(LITHOPTIONS120, on, 0);
KVX_FIELD(LITHOPTIONS120, autoTopDepth, 1);
KVX_FIELD(LITHOPTIONS120, autoBotDepth, 2);
KVX_FIELD(LITHOPTIONS120, topDepth, 3);
KVX_FIELD(LITHOPTIONS120, botDepth, 11);
KVX_FIELD(LITHOPTIONS120, hite_title, 19);
KVX_FIELD(LITHOPTIONS120, angle, 27);
KVX_FIELD(LITHOPTIONS120, title, 35);


// Before 1.12 there was no gray-shades switch.
constexpr COLORS co111_to_co(const COLORS111& o) noexcept {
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
    std::ranges::copy(o.group_index, c.group_index);
    std::ranges::copy(o.d_color, c.d_color);
    std::ranges::copy(o.s_color, c.s_color);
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

constexpr LITHOPTIONS lopt120_to_lopt(const LITHOPTIONS120& o) noexcept {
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
    if (version < 1.12) return co111_to_co(in.read<COLORS111>());
    return in.read<COLORS>();
}

inline FONT read_font(RecordReader& in, double version) {
    if (version < 1.13) return font112_to_font(in.read<FONT112>());
    if (version < 1.14) return typed_font_to_font(in.read<FONT113>());
    if (version < 1.15) return typed_font_to_font(in.read<FONT114>());
    return in.read<FONT>();
}

inline LITHOPTIONS read_lithoptions(RecordReader& in, double version) {
    if (version < 1.21) return lopt120_to_lopt(in.read<LITHOPTIONS120>());
    return in.read<LITHOPTIONS>();
}

}  // namespace kvx
