// Dendrogram and group records. The dendrogram is built over the levels: its
// options, levs - 1 merges and one order word per level. Groups gather
// variables under a name.
#pragma once

#include "format/fields.h"
#include "format/stream.h"

namespace kvx {

// clang-format off
#define KVX_FIELDS_DGROPTIONS(F)                \
    F(on,               0, u8)                  \
    F(scale,            1, i8)                  \
    F(width,            2, f64)                 \
    F(automajortics,   10, u8)                  \
    F(autominortics,   11, u8)                  \
    F(autondec,        12, u8)                  \
    F(major_tics,      13, f64)                 \
    F(minor_tics,      21, f64)                 \
    F(ndec,            29, i16)                 \
    F(hite_axis_label, 31, f64)                 \
    F(hite_graph_name, 39, f64)                 \
    F(hite_tic_label,  47, f64)                 \
    F(title,           55, Bytes<41>)           \
    F(axis_labels,     96, Array<Bytes<41>, 4>)
KVX_RECORD(DGROPTIONS, 260);

#define KVX_FIELDS_DENDROGRAM(F) \
    F(clus1,  0, i16)            \
    F(clus2,  2, i16)            \
    F(inc,    4, f32)            \
    F(tot,    8, f32)            \
    F(wcd,   12, f32)            \
    F(mwcd,  16, f32)
KVX_RECORD(DENDROGRAM, 20);

#define KVX_FIELDS_GROUP(F)  \
    F(code1,    0, Text<9>)  \
    F(code2,    9, Text<9>)  \
    F(name,    18, Text<41>) \
    F(hite_gn, 59, f64)
KVX_RECORD(GROUP, 67);

// Before 1.19 the codes were two characters, as variable codes were.
#define KVX_FIELDS_GROUP118(F) \
    F(code1,    0, Text<3>)    \
    F(code2,    3, Text<3>)    \
    F(name,     6, Text<41>)   \
    F(hite_gn, 47, f64)
KVX_RECORD(GROUP118, 55);
// clang-format on

// The special variable codes are not renamed here: a group names them as the
// file had them.
constexpr GROUP group118_to_group(const GROUP118& o) noexcept {
    return {.code1 = Text<9>::copy_of(o.code1),
            .code2 = Text<9>::copy_of(o.code2),
            .name = Text<41>::copy_of(o.name),
            .hite_gn = o.hite_gn};
}

inline GROUP read_group(RecordReader& in, double version) {
    if (version < 1.19) return group118_to_group(in.read<GROUP118>());
    return in.read<GROUP>();
}

}  // namespace kvx
