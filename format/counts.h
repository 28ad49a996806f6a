// The counts record: the first record of the body. Its counts decide how many
// records every later section holds and whether an optional section is there.
#pragma once

#include "fields.h"
#include "stream.h"

namespace kvx {

struct KVN {
    i16 vars;       // variable descriptions, index words and variable blocks
    i16 levs;       // levels, order words; levs - 1 dendrogram merges
    i16 groups;
    i16 zones;
    i16 zlabels;
    i16 dates;
    i16 dend;       // a switch: any non-zero value puts the dendrogram in the file
    i16 text;
    i16 boxes;      // carried over; no section depends on it
    i16 lith;       // lithology boxes
    i16 lithboxes;  // lithology key entries
};
KVX_RECORD(KVN, 22);
KVX_FIELD(KVN, vars, 0);
KVX_FIELD(KVN, levs, 2);
KVX_FIELD(KVN, groups, 4);
KVX_FIELD(KVN, zones, 6);
KVX_FIELD(KVN, zlabels, 8);
KVX_FIELD(KVN, dates, 10);
KVX_FIELD(KVN, dend, 12);
KVX_FIELD(KVN, text, 14);
KVX_FIELD(KVN, boxes, 16);
KVX_FIELD(KVN, lith, 18);
KVX_FIELD(KVN, lithboxes, 20);

// Files from 1.20 to before 1.24: one lithology count served both the boxes and
// the key entries.
struct KVN123 {
    i16 vars, levs, groups, zones, zlabels, dates, dend, text, boxes, lith;
};
KVX_RECORD(KVN123, 20);
KVX_FIELD(KVN123, vars, 0);
KVX_FIELD(KVN123, levs, 2);
KVX_FIELD(KVN123, groups, 4);
KVX_FIELD(KVN123, zones, 6);
KVX_FIELD(KVN123, zlabels, 8);
KVX_FIELD(KVN123, dates, 10);
KVX_FIELD(KVN123, dend, 12);
KVX_FIELD(KVN123, text, 14);
KVX_FIELD(KVN123, boxes, 16);
KVX_FIELD(KVN123, lith, 18);

// Files before 1.20 had no lithology column at all.
struct KVN119 {
    i16 vars, levs, groups, zones, zlabels, dates, dend, text, boxes;
};
KVX_RECORD(KVN119, 18);
KVX_FIELD(KVN119, vars, 0);
KVX_FIELD(KVN119, levs, 2);
KVX_FIELD(KVN119, groups, 4);
KVX_FIELD(KVN119, zones, 6);
KVX_FIELD(KVN119, zlabels, 8);
KVX_FIELD(KVN119, dates, 10);
KVX_FIELD(KVN119, dend, 12);
KVX_FIELD(KVN119, text, 14);
KVX_FIELD(KVN119, boxes, 16);

constexpr KVN kvn119_to_kvn(const KVN119& o) noexcept {
    const i16 none = i16::of(0);
    return {o.vars, o.levs, o.groups, o.zones, o.zlabels, o.dates, o.dend, o.text, o.boxes,
            none, none};
}

constexpr KVN kvn123_to_kvn(const KVN123& o) noexcept {
    // One count for both: as many key entries as boxes.
    return {o.vars, o.levs, o.groups, o.zones, o.zlabels, o.dates, o.dend, o.text, o.boxes,
            o.lith, o.lith};
}

inline KVN read_kvn(RecordReader& in, double version) {
    if (version < 1.20) return kvn119_to_kvn(in.read<KVN119>());
    if (version < 1.24) return kvn123_to_kvn(in.read<KVN123>());
    return in.read<KVN>();
}

}  // namespace kvx
