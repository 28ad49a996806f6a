// The counts record: the first record of the body. Its counts decide how many
// records every later section holds and whether an optional section is there.
#pragma once

#include "format/fields.h"
#include "format/stream.h"

namespace kvx {

// clang-format off
#define KVX_FIELDS_KVN(F)                                                                     \
    F(vars,       0, i16)  /* variable descriptions, index words and variable blocks */       \
    F(levs,       2, i16)  /* levels, order words; levs - 1 dendrogram merges */              \
    F(groups,     4, i16)                                                                     \
    F(zones,      6, i16)                                                                     \
    F(zlabels,    8, i16)                                                                     \
    F(dates,     10, i16)                                                                     \
    F(dend,      12, i16)  /* a switch: any non-zero value puts the dendrogram in the file */ \
    F(text,      14, i16)                                                                     \
    F(boxes,     16, i16)  /* carried over; no section depends on it */                       \
    F(lith,      18, i16)  /* lithology boxes */                                              \
    F(lithboxes, 20, i16)  /* lithology key entries */
KVX_RECORD(KVN, 22);

// Files from 1.20 to before 1.24: one lithology count served both the boxes and
// the key entries.
#define KVX_FIELDS_KVN123(F) \
    F(vars,     0, i16)      \
    F(levs,     2, i16)      \
    F(groups,   4, i16)      \
    F(zones,    6, i16)      \
    F(zlabels,  8, i16)      \
    F(dates,   10, i16)      \
    F(dend,    12, i16)      \
    F(text,    14, i16)      \
    F(boxes,   16, i16)      \
    F(lith,    18, i16)
KVX_RECORD(KVN123, 20);

// Files before 1.20 had no lithology column at all.
#define KVX_FIELDS_KVN119(F) \
    F(vars,     0, i16)      \
    F(levs,     2, i16)      \
    F(groups,   4, i16)      \
    F(zones,    6, i16)      \
    F(zlabels,  8, i16)      \
    F(dates,   10, i16)      \
    F(dend,    12, i16)      \
    F(text,    14, i16)      \
    F(boxes,   16, i16)
KVX_RECORD(KVN119, 18);
// clang-format on

constexpr KVN kvn119_to_kvn(const KVN119& o) noexcept {
    const i16 none = i16::of(0);
    return {o.vars, o.levs, o.groups, o.zones, o.zlabels, o.dates, o.dend, o.text, o.boxes, none, none};
}

constexpr KVN kvn123_to_kvn(const KVN123& o) noexcept {
    // One count for both: as many key entries as boxes.
    return {o.vars, o.levs, o.groups, o.zones, o.zlabels, o.dates, o.dend, o.text, o.boxes, o.lith, o.lith};
}

inline KVN read_kvn(RecordReader& in, double version) {
    if (version < 1.20) return kvn119_to_kvn(in.read<KVN119>());
    if (version < 1.24) return kvn123_to_kvn(in.read<KVN123>());
    return in.read<KVN>();
}

}  // namespace kvx
