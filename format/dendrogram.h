// Dendrogram and group records. The dendrogram is built over the levels: its
// options, levs - 1 merges and one order word per level. Groups gather
// variables under a name.
#pragma once

#include "fields.h"
#include "stream.h"

namespace kvx {

struct DGROPTIONS {
    u8 on;
    i8 scale;
    f64 width;
    u8 automajortics;
    u8 autominortics;
    u8 autondec;
    f64 major_tics;
    f64 minor_tics;
    i16 ndec;
    f64 hite_axis_label;
    f64 hite_graph_name;
    f64 hite_tic_label;
    Bytes<41> title;
    Bytes<41> axis_labels[4];
};

struct DENDROGRAM {
    i16 clus1;
    i16 clus2;
    f32 inc;
    f32 tot;
    f32 wcd;
    f32 mwcd;
};

struct GROUP {
    Text<9> code1;
    Text<9> code2;
    Text<41> name;
    f64 hite_gn;
};

// Before 1.19 the codes were two characters, as variable codes were.
struct GROUP118 {
    Text<3> code1;
    Text<3> code2;
    Text<41> name;
    f64 hite_gn;
};

// Each layout checked against the format's table: size, then every field's offset.
KVX_RECORD(DGROPTIONS, 260);
KVX_FIELD(DGROPTIONS, on, 0);
KVX_FIELD(DGROPTIONS, scale, 1);
KVX_FIELD(DGROPTIONS, width, 2);
KVX_FIELD(DGROPTIONS, automajortics, 10);
KVX_FIELD(DGROPTIONS, autominortics, 11);
KVX_FIELD(DGROPTIONS, autondec, 12);
KVX_FIELD(DGROPTIONS, major_tics, 13);
KVX_FIELD(DGROPTIONS, minor_tics, 21);
KVX_FIELD(DGROPTIONS, ndec, 29);
KVX_FIELD(DGROPTIONS, hite_axis_label, 31);
KVX_FIELD(DGROPTIONS, hite_graph_name, 39);
KVX_FIELD(DGROPTIONS, hite_tic_label, 47);
KVX_FIELD(DGROPTIONS, title, 55);
KVX_FIELD(DGROPTIONS, axis_labels, 96);

KVX_RECORD(DENDROGRAM, 20);
KVX_FIELD(DENDROGRAM, clus1, 0);
KVX_FIELD(DENDROGRAM, clus2, 2);
KVX_FIELD(DENDROGRAM, inc, 4);
KVX_FIELD(DENDROGRAM, tot, 8);
KVX_FIELD(DENDROGRAM, wcd, 12);
KVX_FIELD(DENDROGRAM, mwcd, 16);

KVX_RECORD(GROUP, 67);
KVX_FIELD(GROUP, code1, 0);
KVX_FIELD(GROUP, code2, 9);
KVX_FIELD(GROUP, name, 18);
KVX_FIELD(GROUP, hite_gn, 59);

KVX_RECORD(GROUP118, 55);
KVX_FIELD(GROUP118, code1, 0);
KVX_FIELD(GROUP118, code2, 3);
KVX_FIELD(GROUP118, name, 6);
KVX_FIELD(GROUP118, hite_gn, 47);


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
