// Zone and date records: zone boundaries with their defaults, zone labels with
// their options, dates with their options.
#pragma once

#include "format/fields.h"
#include "format/stream.h"

namespace kvx {

// clang-format off
// A user-defined dash pattern.
#define KVX_FIELDS_LINEDEF(F) \
    F(dash,  0, f64)          \
    F(space, 8, f64)
// Two 8-byte doubles, 16 bytes; declared first because ZONEDEFAULT and ZONE embed it as a field.
KVX_RECORD(LINEDEF, 16);

// Offsets are packed with no alignment padding: the one-byte color at 10 puts the four-byte width
// at 11. The pattern is appended last, so the fields before it keep their older offsets, and 15 +
// 16 gives 31 bytes.
#define KVX_FIELDS_ZONEDEFAULT(F)             \
    F(priority,  0, i16)                      \
    F(style,     2, i16)                      \
    F(borders,   4, i16)                      \
    F(zonepatt,  6, i16)                      \
    F(zoneline,  8, i16)                      \
    F(color,    10, i8)                       \
    F(width,    11, f32)                      \
    F(user,     15, LINEDEF)  /* from 1.16 */
KVX_RECORD(ZONEDEFAULT, 31);

// The layout stored before 1.16, ending at 11 + 4 = 15. It describes bytes in existing files, so
// it must stay as it is even if ZONEDEFAULT changes.
#define KVX_FIELDS_ZONEDEFAULT115(F) \
    F(priority,  0, i16)             \
    F(style,     2, i16)             \
    F(borders,   4, i16)             \
    F(zonepatt,  6, i16)             \
    F(zoneline,  8, i16)             \
    F(color,    10, i8)              \
    F(width,    11, f32)
KVX_RECORD(ZONEDEFAULT115, 15);

// The pattern again comes last: 21 + 16 = 37 bytes for each zone, against 21 in the older layout.
#define KVX_FIELDS_ZONE(F)                    \
    F(depth,     0, f64)                      \
    F(style,     8, i16)                      \
    F(index,    10, i16)                      \
    F(border,   12, i16)                      \
    F(width,    14, f32)                      \
    F(priority, 18, i16)                      \
    F(color,    20, i8)                       \
    F(user,     21, LINEDEF)  /* from 1.16 */
KVX_RECORD(ZONE, 37);

#define KVX_FIELDS_ZONE115(F) \
    F(depth,     0, f64)      \
    F(style,     8, i16)      \
    F(index,    10, i16)      \
    F(border,   12, i16)      \
    F(width,    14, f32)      \
    F(priority, 18, i16)      \
    F(color,    20, i8)
KVX_RECORD(ZONE115, 21);

// Five doubles fill 40 bytes and the 9 bytes of name end the record at 49.
#define KVX_FIELDS_ZONEOPTIONS(F) \
    F(angle,    0, f64)           \
    F(hite_gn,  8, f64)           \
    F(xoff,    16, f64)           \
    F(yoff,    24, f64)           \
    F(hite_zn, 32, f64)           \
    F(name,    40, Bytes<9>)
KVX_RECORD(ZONEOPTIONS, 49);

#define KVX_FIELDS_ZONE_LABELS(F) \
    F(top,     0, f64)            \
    F(bottom,  8, f64)            \
    F(label,  16, Bytes<11>)
KVX_RECORD(ZONE_LABELS, 27);

#define KVX_FIELDS_DATE_OPTIONS(F)   \
    F(diag_position,   0, i8)        \
    F(label_position,  1, i8)        \
    F(xlab,            2, f64)       \
    F(ylab,           10, f64)       \
    F(angle,          18, f64)       \
    F(hite_lab,       26, f64)       \
    F(label,          34, Bytes<71>)
KVX_RECORD(DATE_OPTIONS, 105);

// The 21 bytes of date push voff to the odd offset 37, and 37 + 8 = 45.
#define KVX_FIELDS_DATES(F) \
    F(top,   0, f64)        \
    F(bot,   8, f64)        \
    F(date, 16, Bytes<21>)  \
    F(voff, 37, f64)
KVX_RECORD(DATES, 45);
// clang-format on

// Zones before 1.16 had no user-defined pattern: a pattern of 0.0 and 0.0
// (positive zeros) means none.
inline constexpr LINEDEF no_user_pattern{f64::of(0.0), f64::of(0.0)};

// Copies the shared fields unchanged and fills in only the pattern. A field added to ZONEDEFAULT
// must be set here too, or it is silently zero-initialised.
constexpr ZONEDEFAULT zonedefault115_to_zonedefault(const ZONEDEFAULT115& o) noexcept {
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

// Passed to the walk's convert, which takes the record type from the return type, so both branches
// must yield the current layout.
inline ZONEDEFAULT read_zonedefault(RecordReader& in, double version) {
    // The version decides how many bytes are consumed, 15 or 31; a wrong choice would shift every
    // later record.
    if (version < 1.16) return zonedefault115_to_zonedefault(in.read<ZONEDEFAULT115>());
    return in.read<ZONEDEFAULT>();
}

// Called once per zone; with three zones it consumes 63 bytes before 1.16 and 111 from then on.
inline ZONE read_zone(RecordReader& in, double version) {
    if (version < 1.16) return zone115_to_zone(in.read<ZONE115>());
    return in.read<ZONE>();
}

}  // namespace kvx
