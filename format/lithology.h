// Lithology and text records: the boxes of the lithology column, the entries
// of its key, and free text. The options of the column are the chart-wide
// LITHOPTIONS record.
#pragma once

#include "fields.h"
#include "stream.h"

namespace kvx {

struct LITH {
    f64 top;
    f64 bot;
    i16 code;
    i16 humo;    // from 1.22
    f64 xshift;  // from 1.23
    f64 yshift;  // from 1.23
    Text<2> lobound;
};

struct LITH122 {
    f64 top;
    f64 bot;
    i16 code;
    i16 humo;
    Text<2> lobound;
};

struct LITH121 {
    f64 top;
    f64 bot;
    i16 code;
    Text<2> lobound;
};

struct LITHKEY {
    i8 plot;  // from 1.25: a character, 'Y' to plot the entry
    i16 code;  // from 1.24
    i16 humo;  // from 1.24
    f64 x;
    f64 y;
    u8 autox;
    u8 autoy;
    Text<41> label;
};

struct LITHKEY124 {
    i16 code;
    i16 humo;
    f64 x;
    f64 y;
    u8 autox;
    u8 autoy;
    Text<41> label;
};

struct LITHKEY123 {
    f64 x;
    f64 y;
    u8 autox;
    u8 autoy;
    Text<41> label;
};

struct TEXT {
    f64 x;
    f64 y;
    f64 angle;
    f64 hite;
    Bytes<41> string;
};

// Each layout checked against the format's table: size, then every field's offset.
KVX_RECORD(LITH, 38);
KVX_FIELD(LITH, top, 0);
KVX_FIELD(LITH, bot, 8);
KVX_FIELD(LITH, code, 16);
KVX_FIELD(LITH, humo, 18);
KVX_FIELD(LITH, xshift, 20);
KVX_FIELD(LITH, yshift, 28);
KVX_FIELD(LITH, lobound, 36);

KVX_RECORD(LITH122, 22);
KVX_FIELD(LITH122, top, 0);
KVX_FIELD(LITH122, bot, 8);
KVX_FIELD(LITH122, code, 16);
KVX_FIELD(LITH122, humo, 18);
KVX_FIELD(LITH122, lobound, 20);

KVX_RECORD(LITH121, 20);
KVX_FIELD(LITH121, top, 0);
KVX_FIELD(LITH121, bot, 8);
KVX_FIELD(LITH121, code, 16);
KVX_FIELD(LITH121, lobound, 18);

KVX_RECORD(LITHKEY, 64);
KVX_FIELD(LITHKEY, plot, 0);
KVX_FIELD(LITHKEY, code, 1);
KVX_FIELD(LITHKEY, humo, 3);
KVX_FIELD(LITHKEY, x, 5);
KVX_FIELD(LITHKEY, y, 13);
KVX_FIELD(LITHKEY, autox, 21);
KVX_FIELD(LITHKEY, autoy, 22);
KVX_FIELD(LITHKEY, label, 23);

KVX_RECORD(LITHKEY124, 63);
KVX_FIELD(LITHKEY124, code, 0);
KVX_FIELD(LITHKEY124, humo, 2);
KVX_FIELD(LITHKEY124, x, 4);
KVX_FIELD(LITHKEY124, y, 12);
KVX_FIELD(LITHKEY124, autox, 20);
KVX_FIELD(LITHKEY124, autoy, 21);
KVX_FIELD(LITHKEY124, label, 22);

KVX_RECORD(LITHKEY123, 59);
KVX_FIELD(LITHKEY123, x, 0);
KVX_FIELD(LITHKEY123, y, 8);
KVX_FIELD(LITHKEY123, autox, 16);
KVX_FIELD(LITHKEY123, autoy, 17);
KVX_FIELD(LITHKEY123, label, 18);

KVX_RECORD(TEXT, 73);
KVX_FIELD(TEXT, x, 0);
KVX_FIELD(TEXT, y, 8);
KVX_FIELD(TEXT, angle, 16);
KVX_FIELD(TEXT, hite, 24);
KVX_FIELD(TEXT, string, 32);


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
