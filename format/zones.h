// Zone and date records: zone boundaries with their defaults, zone labels with
// their options, dates with their options.
#pragma once

#include "fields.h"
#include "stream.h"

namespace kvx {

// A user-defined dash pattern.
struct LINEDEF {
    f64 dash;
    f64 space;
};

struct ZONEDEFAULT {
    i16 priority;
    i16 style;
    i16 borders;
    i16 zonepatt;
    i16 zoneline;
    i8 color;
    f32 width;
    LINEDEF user;  // from 1.16
};

struct ZONEDEFAULT115 {
    i16 priority;
    i16 style;
    i16 borders;
    i16 zonepatt;
    i16 zoneline;
    i8 color;
    f32 width;
};

struct ZONE {
    f64 depth;
    i16 style;
    i16 index;
    i16 border;
    f32 width;
    i16 priority;
    i8 color;
    LINEDEF user;  // from 1.16
};

struct ZONE115 {
    f64 depth;
    i16 style;
    i16 index;
    i16 border;
    f32 width;
    i16 priority;
    i8 color;
};

struct ZONEOPTIONS {
    f64 angle;
    f64 hite_gn;
    f64 xoff;
    f64 yoff;
    f64 hite_zn;
    Bytes<9> name;
};

struct ZONE_LABELS {
    f64 top;
    f64 bottom;
    Bytes<11> label;
};

struct DATE_OPTIONS {
    i8 diag_position;
    i8 label_position;
    f64 xlab;
    f64 ylab;
    f64 angle;
    f64 hite_lab;
    Bytes<71> label;
};

struct DATES {
    f64 top;
    f64 bot;
    Bytes<21> date;
    f64 voff;
};

// Each layout checked against the format's table: size, then every field's offset.
KVX_RECORD(LINEDEF, 16);
KVX_FIELD(LINEDEF, dash, 0);
KVX_FIELD(LINEDEF, space, 8);

KVX_RECORD(ZONEDEFAULT, 31);
KVX_FIELD(ZONEDEFAULT, priority, 0);
KVX_FIELD(ZONEDEFAULT, style, 2);
KVX_FIELD(ZONEDEFAULT, borders, 4);
KVX_FIELD(ZONEDEFAULT, zonepatt, 6);
KVX_FIELD(ZONEDEFAULT, zoneline, 8);
KVX_FIELD(ZONEDEFAULT, color, 10);
KVX_FIELD(ZONEDEFAULT, width, 11);
KVX_FIELD(ZONEDEFAULT, user, 15);

KVX_RECORD(ZONEDEFAULT115, 15);
KVX_FIELD(ZONEDEFAULT115, priority, 0);
KVX_FIELD(ZONEDEFAULT115, style, 2);
KVX_FIELD(ZONEDEFAULT115, borders, 4);
KVX_FIELD(ZONEDEFAULT115, zonepatt, 6);
KVX_FIELD(ZONEDEFAULT115, zoneline, 8);
KVX_FIELD(ZONEDEFAULT115, color, 10);
KVX_FIELD(ZONEDEFAULT115, width, 11);

KVX_RECORD(ZONE, 37);
KVX_FIELD(ZONE, depth, 0);
KVX_FIELD(ZONE, style, 8);
KVX_FIELD(ZONE, index, 10);
KVX_FIELD(ZONE, border, 12);
KVX_FIELD(ZONE, width, 14);
KVX_FIELD(ZONE, priority, 18);
KVX_FIELD(ZONE, color, 20);
KVX_FIELD(ZONE, user, 21);

KVX_RECORD(ZONE115, 21);
KVX_FIELD(ZONE115, depth, 0);
KVX_FIELD(ZONE115, style, 8);
KVX_FIELD(ZONE115, index, 10);
KVX_FIELD(ZONE115, border, 12);
KVX_FIELD(ZONE115, width, 14);
KVX_FIELD(ZONE115, priority, 18);
KVX_FIELD(ZONE115, color, 20);

KVX_RECORD(ZONEOPTIONS, 49);
KVX_FIELD(ZONEOPTIONS, angle, 0);
KVX_FIELD(ZONEOPTIONS, hite_gn, 8);
KVX_FIELD(ZONEOPTIONS, xoff, 16);
KVX_FIELD(ZONEOPTIONS, yoff, 24);
KVX_FIELD(ZONEOPTIONS, hite_zn, 32);
KVX_FIELD(ZONEOPTIONS, name, 40);

KVX_RECORD(ZONE_LABELS, 27);
KVX_FIELD(ZONE_LABELS, top, 0);
KVX_FIELD(ZONE_LABELS, bottom, 8);
KVX_FIELD(ZONE_LABELS, label, 16);

KVX_RECORD(DATE_OPTIONS, 105);
KVX_FIELD(DATE_OPTIONS, diag_position, 0);
KVX_FIELD(DATE_OPTIONS, label_position, 1);
KVX_FIELD(DATE_OPTIONS, xlab, 2);
KVX_FIELD(DATE_OPTIONS, ylab, 10);
KVX_FIELD(DATE_OPTIONS, angle, 18);
KVX_FIELD(DATE_OPTIONS, hite_lab, 26);
KVX_FIELD(DATE_OPTIONS, label, 34);

KVX_RECORD(DATES, 45);
KVX_FIELD(DATES, top, 0);
KVX_FIELD(DATES, bot, 8);
KVX_FIELD(DATES, date, 16);
KVX_FIELD(DATES, voff, 37);


// Zones before 1.16 had no user-defined pattern: a pattern of 0.0 and 0.0
// (positive zeros) means none.
inline constexpr LINEDEF no_user_pattern{f64::of(0.0), f64::of(0.0)};

constexpr ZONEDEFAULT zonedefault115_to_zd(const ZONEDEFAULT115& o) noexcept {
    return {.priority = o.priority,
            .style = o.style,
            .borders = o.borders,
            .zonepatt = o.zonepatt,
            .zoneline = o.zoneline,
            .color = o.color,
            .width = o.width,
            .user = no_user_pattern};
}

constexpr ZONE zone115_to_zone(const ZONE115& o) noexcept {
    return {.depth = o.depth,
            .style = o.style,
            .index = o.index,
            .border = o.border,
            .width = o.width,
            .priority = o.priority,
            .color = o.color,
            .user = no_user_pattern};
}

inline ZONEDEFAULT read_zonedefault(RecordReader& in, double version) {
    if (version < 1.16) return zonedefault115_to_zd(in.read<ZONEDEFAULT115>());
    return in.read<ZONEDEFAULT>();
}

inline ZONE read_zone(RecordReader& in, double version) {
    if (version < 1.16) return zone115_to_zone(in.read<ZONE115>());
    return in.read<ZONE>();
}

}  // namespace kvx
