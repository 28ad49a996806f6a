// Graph and axis records: the style of a graph (GRAPHS), its x axis (XAXIS)
// and the y axis (YAXIS). One of each stands at diagram level; every variable
// block repeats GRAPHS and XAXIS with the same layouts and upgrades.
#pragma once

#include "fields.h"
#include "stream.h"

namespace kvx {

struct GRAPHS {
    i8 graphtype;
    i8 int_style;
    i8 int_style_indx;
    i8 exag;
    i8 int_style_exag;
    i8 exag_pat;
    i8 xgrid;
    f64 bar_thick;
    i8 bar_int_style;
    i8 bar_pat;
    u8 vert_axis;
    f64 number_hite;
    i8 number_ndec;
    i8 marker_type;
    f32 marker_size;
    u8 symbol_name;
    u8 zero_symbol;  // from 1.26
    u8 mrk_autotop;
    u8 mrk_autobot;
    f64 mrk_xlabel;
    f64 mrk_ylabel;
    f64 pres_xpos;
    u8 pres_symbol;
    u8 depth_bars;
    u8 dotted;
    i8 g_color;
    i8 e_color;
};

struct GRAPHS125 {
    i8 graphtype;
    i8 int_style;
    i8 int_style_indx;
    i8 exag;
    i8 int_style_exag;
    i8 exag_pat;
    i8 xgrid;
    f64 bar_thick;
    i8 bar_int_style;
    i8 bar_pat;
    u8 vert_axis;
    f64 number_hite;
    i8 number_ndec;
    i8 marker_type;
    f32 marker_size;
    u8 symbol_name;
    u8 mrk_autotop;
    u8 mrk_autobot;
    f64 mrk_xlabel;
    f64 mrk_ylabel;
    f64 pres_xpos;
    u8 pres_symbol;
    u8 depth_bars;
    u8 dotted;
    i8 g_color;
    i8 e_color;
};

struct XAXIS {
    u8 autotic;
    u8 autoxfac;
    u8 automin;
    u8 automax;
    u8 labeltic0;  // from 1.18
    i8 ticdec;
    f64 graphwidth;
    f64 xfac;
    f64 minor_tics;
    f64 major_tics;
    f64 labelled_tics;
    f64 ticfac;
    i16 xgrid;
    f64 hite_tic_label;
    f64 hite_axis_label;
    f64 tic_lab_dist;
    f64 len_major_tic;
    f64 len_minor_tic;
    f64 len_top_tic;
    f64 angle;
    f64 hite_gn;
    f64 xoff_gn;
    f64 yoff_gn;
    f64 between_grf;
    f64 min;
    f64 max;
    u8 truncate;
    i8 trunc_val;
    f64 trunc_hite;
    i8 trunc_where;
    Text<31> label;
};

// XAXIS117 and XAXIS116 share their fields and offsets; before 1.17 the
// truncation value was stored unsigned. The byte is carried over unchanged
// either way, so one template serves both.
template <typename TruncVal>
struct XAXIS_WITHOUT_LABELTIC0 {
    u8 autotic;
    u8 autoxfac;
    u8 automin;
    u8 automax;
    i8 ticdec;
    f64 graphwidth;
    f64 xfac;
    f64 minor_tics;
    f64 major_tics;
    f64 labelled_tics;
    f64 ticfac;
    i16 xgrid;
    f64 hite_tic_label;
    f64 hite_axis_label;
    f64 tic_lab_dist;
    f64 len_major_tic;
    f64 len_minor_tic;
    f64 len_top_tic;
    f64 angle;
    f64 hite_gn;
    f64 xoff_gn;
    f64 yoff_gn;
    f64 between_grf;
    f64 min;
    f64 max;
    u8 truncate;
    TruncVal trunc_val;
    f64 trunc_hite;
    i8 trunc_where;
    Text<31> label;
};
using XAXIS117 = XAXIS_WITHOUT_LABELTIC0<i8>;
using XAXIS116 = XAXIS_WITHOUT_LABELTIC0<u8>;

struct YAXIS {
    i8 style;
    i8 primary;
    i8 secondary;
    i16 axisNo;  // from 1.19
    u8 plot_primary;
    u8 plot_secondary;
    u8 automin;
    u8 automax;
    u8 automin1;
    u8 automax1;
    u8 automin2;
    u8 automax2;
    u8 autotic1;
    u8 autotic2;
    i8 ticdec1;
    i8 ticdec2;
    i8 label_position1;
    i8 label_position2;
    f64 space;  // from 1.18
    f64 len;
    f64 xdist;  // from 1.11
    f64 min, max, min1, max1, min2, max2;
    f64 hite_tic_label;
    f64 hite_axis_label;
    f64 minor_tics1, major_tics1, minor_tics2, major_tics2;
    f64 ticfac1, ticfac2;
    f64 tic_lab_dist;
    f64 len_major_tic;
    f64 len_minor_tic;
    f64 xlab1, ylab1, xlab2, ylab2;
    f64 angle1, angle2;
    Text<71> label1;
    Text<71> label2;
};

// The y axis before 1.19: no axis number (the current layout has it after
// secondary). The older layouts below lack, in turn, space (before len) and
// xdist (after len); every other field is the same in all of them.
struct YAXIS118 {
    i8 style;
    i8 primary;
    i8 secondary;
    u8 plot_primary;
    u8 plot_secondary;
    u8 automin;
    u8 automax;
    u8 automin1;
    u8 automax1;
    u8 automin2;
    u8 automax2;
    u8 autotic1;
    u8 autotic2;
    i8 ticdec1;
    i8 ticdec2;
    i8 label_position1;
    i8 label_position2;
    f64 space;
    f64 len;
    f64 xdist;
    f64 min, max, min1, max1, min2, max2;
    f64 hite_tic_label;
    f64 hite_axis_label;
    f64 minor_tics1, major_tics1, minor_tics2, major_tics2;
    f64 ticfac1, ticfac2;
    f64 tic_lab_dist;
    f64 len_major_tic;
    f64 len_minor_tic;
    f64 xlab1, ylab1, xlab2, ylab2;
    f64 angle1, angle2;
    Text<71> label1;
    Text<71> label2;
};

// 1.11 to before 1.18: no space.
struct YAXIS117 {
    i8 style;
    i8 primary;
    i8 secondary;
    u8 plot_primary;
    u8 plot_secondary;
    u8 automin;
    u8 automax;
    u8 automin1;
    u8 automax1;
    u8 automin2;
    u8 automax2;
    u8 autotic1;
    u8 autotic2;
    i8 ticdec1;
    i8 ticdec2;
    i8 label_position1;
    i8 label_position2;
    f64 len;
    f64 xdist;
    f64 min, max, min1, max1, min2, max2;
    f64 hite_tic_label;
    f64 hite_axis_label;
    f64 minor_tics1, major_tics1, minor_tics2, major_tics2;
    f64 ticfac1, ticfac2;
    f64 tic_lab_dist;
    f64 len_major_tic;
    f64 len_minor_tic;
    f64 xlab1, ylab1, xlab2, ylab2;
    f64 angle1, angle2;
    Text<71> label1;
    Text<71> label2;
};

// Before 1.11: no x distance either.
struct YAXIS110 {
    i8 style;
    i8 primary;
    i8 secondary;
    u8 plot_primary;
    u8 plot_secondary;
    u8 automin;
    u8 automax;
    u8 automin1;
    u8 automax1;
    u8 automin2;
    u8 automax2;
    u8 autotic1;
    u8 autotic2;
    i8 ticdec1;
    i8 ticdec2;
    i8 label_position1;
    i8 label_position2;
    f64 len;
    f64 min, max, min1, max1, min2, max2;
    f64 hite_tic_label;
    f64 hite_axis_label;
    f64 minor_tics1, major_tics1, minor_tics2, major_tics2;
    f64 ticfac1, ticfac2;
    f64 tic_lab_dist;
    f64 len_major_tic;
    f64 len_minor_tic;
    f64 xlab1, ylab1, xlab2, ylab2;
    f64 angle1, angle2;
    Text<71> label1;
    Text<71> label2;
};

// Each layout checked against the format's table: size, then every field's offset.
KVX_RECORD(GRAPHS, 65);
KVX_FIELD(GRAPHS, graphtype, 0);
KVX_FIELD(GRAPHS, int_style, 1);
KVX_FIELD(GRAPHS, int_style_indx, 2);
KVX_FIELD(GRAPHS, exag, 3);
KVX_FIELD(GRAPHS, int_style_exag, 4);
KVX_FIELD(GRAPHS, exag_pat, 5);
KVX_FIELD(GRAPHS, xgrid, 6);
KVX_FIELD(GRAPHS, bar_thick, 7);
KVX_FIELD(GRAPHS, bar_int_style, 15);
KVX_FIELD(GRAPHS, bar_pat, 16);
KVX_FIELD(GRAPHS, vert_axis, 17);
KVX_FIELD(GRAPHS, number_hite, 18);
KVX_FIELD(GRAPHS, number_ndec, 26);
KVX_FIELD(GRAPHS, marker_type, 27);
KVX_FIELD(GRAPHS, marker_size, 28);
KVX_FIELD(GRAPHS, symbol_name, 32);
KVX_FIELD(GRAPHS, zero_symbol, 33);
KVX_FIELD(GRAPHS, mrk_autotop, 34);
KVX_FIELD(GRAPHS, mrk_autobot, 35);
KVX_FIELD(GRAPHS, mrk_xlabel, 36);
KVX_FIELD(GRAPHS, mrk_ylabel, 44);
KVX_FIELD(GRAPHS, pres_xpos, 52);
KVX_FIELD(GRAPHS, pres_symbol, 60);
KVX_FIELD(GRAPHS, depth_bars, 61);
KVX_FIELD(GRAPHS, dotted, 62);
KVX_FIELD(GRAPHS, g_color, 63);
KVX_FIELD(GRAPHS, e_color, 64);

KVX_RECORD(GRAPHS125, 64);
KVX_FIELD(GRAPHS125, graphtype, 0);
KVX_FIELD(GRAPHS125, int_style, 1);
KVX_FIELD(GRAPHS125, int_style_indx, 2);
KVX_FIELD(GRAPHS125, exag, 3);
KVX_FIELD(GRAPHS125, int_style_exag, 4);
KVX_FIELD(GRAPHS125, exag_pat, 5);
KVX_FIELD(GRAPHS125, xgrid, 6);
KVX_FIELD(GRAPHS125, bar_thick, 7);
KVX_FIELD(GRAPHS125, bar_int_style, 15);
KVX_FIELD(GRAPHS125, bar_pat, 16);
KVX_FIELD(GRAPHS125, vert_axis, 17);
KVX_FIELD(GRAPHS125, number_hite, 18);
KVX_FIELD(GRAPHS125, number_ndec, 26);
KVX_FIELD(GRAPHS125, marker_type, 27);
KVX_FIELD(GRAPHS125, marker_size, 28);
KVX_FIELD(GRAPHS125, symbol_name, 32);
KVX_FIELD(GRAPHS125, mrk_autotop, 33);
KVX_FIELD(GRAPHS125, mrk_autobot, 34);
KVX_FIELD(GRAPHS125, mrk_xlabel, 35);
KVX_FIELD(GRAPHS125, mrk_ylabel, 43);
KVX_FIELD(GRAPHS125, pres_xpos, 51);
KVX_FIELD(GRAPHS125, pres_symbol, 59);
KVX_FIELD(GRAPHS125, depth_bars, 60);
KVX_FIELD(GRAPHS125, dotted, 61);
KVX_FIELD(GRAPHS125, g_color, 62);
KVX_FIELD(GRAPHS125, e_color, 63);

KVX_RECORD(XAXIS, 202);
KVX_FIELD(XAXIS, autotic, 0);
KVX_FIELD(XAXIS, autoxfac, 1);
KVX_FIELD(XAXIS, automin, 2);
KVX_FIELD(XAXIS, automax, 3);
KVX_FIELD(XAXIS, labeltic0, 4);
KVX_FIELD(XAXIS, ticdec, 5);
KVX_FIELD(XAXIS, graphwidth, 6);
KVX_FIELD(XAXIS, xfac, 14);
KVX_FIELD(XAXIS, minor_tics, 22);
KVX_FIELD(XAXIS, major_tics, 30);
KVX_FIELD(XAXIS, labelled_tics, 38);
KVX_FIELD(XAXIS, ticfac, 46);
KVX_FIELD(XAXIS, xgrid, 54);
KVX_FIELD(XAXIS, hite_tic_label, 56);
KVX_FIELD(XAXIS, hite_axis_label, 64);
KVX_FIELD(XAXIS, tic_lab_dist, 72);
KVX_FIELD(XAXIS, len_major_tic, 80);
KVX_FIELD(XAXIS, len_minor_tic, 88);
KVX_FIELD(XAXIS, len_top_tic, 96);
KVX_FIELD(XAXIS, angle, 104);
KVX_FIELD(XAXIS, hite_gn, 112);
KVX_FIELD(XAXIS, xoff_gn, 120);
KVX_FIELD(XAXIS, yoff_gn, 128);
KVX_FIELD(XAXIS, between_grf, 136);
KVX_FIELD(XAXIS, min, 144);
KVX_FIELD(XAXIS, max, 152);
KVX_FIELD(XAXIS, truncate, 160);
KVX_FIELD(XAXIS, trunc_val, 161);
KVX_FIELD(XAXIS, trunc_hite, 162);
KVX_FIELD(XAXIS, trunc_where, 170);
KVX_FIELD(XAXIS, label, 171);

KVX_RECORD(XAXIS117, 201);
KVX_FIELD(XAXIS117, autotic, 0);
KVX_FIELD(XAXIS117, autoxfac, 1);
KVX_FIELD(XAXIS117, automin, 2);
KVX_FIELD(XAXIS117, automax, 3);
KVX_FIELD(XAXIS117, ticdec, 4);
KVX_FIELD(XAXIS117, graphwidth, 5);
KVX_FIELD(XAXIS117, xfac, 13);
KVX_FIELD(XAXIS117, minor_tics, 21);
KVX_FIELD(XAXIS117, major_tics, 29);
KVX_FIELD(XAXIS117, labelled_tics, 37);
KVX_FIELD(XAXIS117, ticfac, 45);
KVX_FIELD(XAXIS117, xgrid, 53);
KVX_FIELD(XAXIS117, hite_tic_label, 55);
KVX_FIELD(XAXIS117, hite_axis_label, 63);
KVX_FIELD(XAXIS117, tic_lab_dist, 71);
KVX_FIELD(XAXIS117, len_major_tic, 79);
KVX_FIELD(XAXIS117, len_minor_tic, 87);
KVX_FIELD(XAXIS117, len_top_tic, 95);
KVX_FIELD(XAXIS117, angle, 103);
KVX_FIELD(XAXIS117, hite_gn, 111);
KVX_FIELD(XAXIS117, xoff_gn, 119);
KVX_FIELD(XAXIS117, yoff_gn, 127);
KVX_FIELD(XAXIS117, between_grf, 135);
KVX_FIELD(XAXIS117, min, 143);
KVX_FIELD(XAXIS117, max, 151);
KVX_FIELD(XAXIS117, truncate, 159);
KVX_FIELD(XAXIS117, trunc_val, 160);
KVX_FIELD(XAXIS117, trunc_hite, 161);
KVX_FIELD(XAXIS117, trunc_where, 169);
KVX_FIELD(XAXIS117, label, 170);

KVX_RECORD(XAXIS116, 201);
KVX_FIELD(XAXIS116, autotic, 0);
KVX_FIELD(XAXIS116, autoxfac, 1);
KVX_FIELD(XAXIS116, automin, 2);
KVX_FIELD(XAXIS116, automax, 3);
KVX_FIELD(XAXIS116, ticdec, 4);
KVX_FIELD(XAXIS116, graphwidth, 5);
KVX_FIELD(XAXIS116, xfac, 13);
KVX_FIELD(XAXIS116, minor_tics, 21);
KVX_FIELD(XAXIS116, major_tics, 29);
KVX_FIELD(XAXIS116, labelled_tics, 37);
KVX_FIELD(XAXIS116, ticfac, 45);
KVX_FIELD(XAXIS116, xgrid, 53);
KVX_FIELD(XAXIS116, hite_tic_label, 55);
KVX_FIELD(XAXIS116, hite_axis_label, 63);
KVX_FIELD(XAXIS116, tic_lab_dist, 71);
KVX_FIELD(XAXIS116, len_major_tic, 79);
KVX_FIELD(XAXIS116, len_minor_tic, 87);
KVX_FIELD(XAXIS116, len_top_tic, 95);
KVX_FIELD(XAXIS116, angle, 103);
KVX_FIELD(XAXIS116, hite_gn, 111);
KVX_FIELD(XAXIS116, xoff_gn, 119);
KVX_FIELD(XAXIS116, yoff_gn, 127);
KVX_FIELD(XAXIS116, between_grf, 135);
KVX_FIELD(XAXIS116, min, 143);
KVX_FIELD(XAXIS116, max, 151);
KVX_FIELD(XAXIS116, truncate, 159);
KVX_FIELD(XAXIS116, trunc_val, 160);
KVX_FIELD(XAXIS116, trunc_hite, 161);
KVX_FIELD(XAXIS116, trunc_where, 169);
KVX_FIELD(XAXIS116, label, 170);

KVX_RECORD(YAXIS, 369);
KVX_FIELD(YAXIS, style, 0);
KVX_FIELD(YAXIS, primary, 1);
KVX_FIELD(YAXIS, secondary, 2);
KVX_FIELD(YAXIS, axisNo, 3);
KVX_FIELD(YAXIS, plot_primary, 5);
KVX_FIELD(YAXIS, plot_secondary, 6);
KVX_FIELD(YAXIS, automin, 7);
KVX_FIELD(YAXIS, automax, 8);
KVX_FIELD(YAXIS, automin1, 9);
KVX_FIELD(YAXIS, automax1, 10);
KVX_FIELD(YAXIS, automin2, 11);
KVX_FIELD(YAXIS, automax2, 12);
KVX_FIELD(YAXIS, autotic1, 13);
KVX_FIELD(YAXIS, autotic2, 14);
KVX_FIELD(YAXIS, ticdec1, 15);
KVX_FIELD(YAXIS, ticdec2, 16);
KVX_FIELD(YAXIS, label_position1, 17);
KVX_FIELD(YAXIS, label_position2, 18);
KVX_FIELD(YAXIS, space, 19);
KVX_FIELD(YAXIS, len, 27);
KVX_FIELD(YAXIS, xdist, 35);
KVX_FIELD(YAXIS, min, 43);
KVX_FIELD(YAXIS, max, 51);
KVX_FIELD(YAXIS, min1, 59);
KVX_FIELD(YAXIS, max1, 67);
KVX_FIELD(YAXIS, min2, 75);
KVX_FIELD(YAXIS, max2, 83);
KVX_FIELD(YAXIS, hite_tic_label, 91);
KVX_FIELD(YAXIS, hite_axis_label, 99);
KVX_FIELD(YAXIS, minor_tics1, 107);
KVX_FIELD(YAXIS, major_tics1, 115);
KVX_FIELD(YAXIS, minor_tics2, 123);
KVX_FIELD(YAXIS, major_tics2, 131);
KVX_FIELD(YAXIS, ticfac1, 139);
KVX_FIELD(YAXIS, ticfac2, 147);
KVX_FIELD(YAXIS, tic_lab_dist, 155);
KVX_FIELD(YAXIS, len_major_tic, 163);
KVX_FIELD(YAXIS, len_minor_tic, 171);
KVX_FIELD(YAXIS, xlab1, 179);
KVX_FIELD(YAXIS, ylab1, 187);
KVX_FIELD(YAXIS, xlab2, 195);
KVX_FIELD(YAXIS, ylab2, 203);
KVX_FIELD(YAXIS, angle1, 211);
KVX_FIELD(YAXIS, angle2, 219);
KVX_FIELD(YAXIS, label1, 227);
KVX_FIELD(YAXIS, label2, 298);

KVX_RECORD(YAXIS118, 367);
KVX_FIELD(YAXIS118, style, 0);
KVX_FIELD(YAXIS118, primary, 1);
KVX_FIELD(YAXIS118, secondary, 2);
KVX_FIELD(YAXIS118, plot_primary, 3);
KVX_FIELD(YAXIS118, plot_secondary, 4);
KVX_FIELD(YAXIS118, automin, 5);
KVX_FIELD(YAXIS118, automax, 6);
KVX_FIELD(YAXIS118, automin1, 7);
KVX_FIELD(YAXIS118, automax1, 8);
KVX_FIELD(YAXIS118, automin2, 9);
KVX_FIELD(YAXIS118, automax2, 10);
KVX_FIELD(YAXIS118, autotic1, 11);
KVX_FIELD(YAXIS118, autotic2, 12);
KVX_FIELD(YAXIS118, ticdec1, 13);
KVX_FIELD(YAXIS118, ticdec2, 14);
KVX_FIELD(YAXIS118, label_position1, 15);
KVX_FIELD(YAXIS118, label_position2, 16);
KVX_FIELD(YAXIS118, space, 17);
KVX_FIELD(YAXIS118, len, 25);
KVX_FIELD(YAXIS118, xdist, 33);
KVX_FIELD(YAXIS118, min, 41);
KVX_FIELD(YAXIS118, max, 49);
KVX_FIELD(YAXIS118, min1, 57);
KVX_FIELD(YAXIS118, max1, 65);
KVX_FIELD(YAXIS118, min2, 73);
KVX_FIELD(YAXIS118, max2, 81);
KVX_FIELD(YAXIS118, hite_tic_label, 89);
KVX_FIELD(YAXIS118, hite_axis_label, 97);
KVX_FIELD(YAXIS118, minor_tics1, 105);
KVX_FIELD(YAXIS118, major_tics1, 113);
KVX_FIELD(YAXIS118, minor_tics2, 121);
KVX_FIELD(YAXIS118, major_tics2, 129);
KVX_FIELD(YAXIS118, ticfac1, 137);
KVX_FIELD(YAXIS118, ticfac2, 145);
KVX_FIELD(YAXIS118, tic_lab_dist, 153);
KVX_FIELD(YAXIS118, len_major_tic, 161);
KVX_FIELD(YAXIS118, len_minor_tic, 169);
KVX_FIELD(YAXIS118, xlab1, 177);
KVX_FIELD(YAXIS118, ylab1, 185);
KVX_FIELD(YAXIS118, xlab2, 193);
KVX_FIELD(YAXIS118, ylab2, 201);
KVX_FIELD(YAXIS118, angle1, 209);
KVX_FIELD(YAXIS118, angle2, 217);
KVX_FIELD(YAXIS118, label1, 225);
KVX_FIELD(YAXIS118, label2, 296);

KVX_RECORD(YAXIS117, 359);
KVX_FIELD(YAXIS117, style, 0);
KVX_FIELD(YAXIS117, primary, 1);
KVX_FIELD(YAXIS117, secondary, 2);
KVX_FIELD(YAXIS117, plot_primary, 3);
KVX_FIELD(YAXIS117, plot_secondary, 4);
KVX_FIELD(YAXIS117, automin, 5);
KVX_FIELD(YAXIS117, automax, 6);
KVX_FIELD(YAXIS117, automin1, 7);
KVX_FIELD(YAXIS117, automax1, 8);
KVX_FIELD(YAXIS117, automin2, 9);
KVX_FIELD(YAXIS117, automax2, 10);
KVX_FIELD(YAXIS117, autotic1, 11);
KVX_FIELD(YAXIS117, autotic2, 12);
KVX_FIELD(YAXIS117, ticdec1, 13);
KVX_FIELD(YAXIS117, ticdec2, 14);
KVX_FIELD(YAXIS117, label_position1, 15);
KVX_FIELD(YAXIS117, label_position2, 16);
KVX_FIELD(YAXIS117, len, 17);
KVX_FIELD(YAXIS117, xdist, 25);
KVX_FIELD(YAXIS117, min, 33);
KVX_FIELD(YAXIS117, max, 41);
KVX_FIELD(YAXIS117, min1, 49);
KVX_FIELD(YAXIS117, max1, 57);
KVX_FIELD(YAXIS117, min2, 65);
KVX_FIELD(YAXIS117, max2, 73);
KVX_FIELD(YAXIS117, hite_tic_label, 81);
KVX_FIELD(YAXIS117, hite_axis_label, 89);
KVX_FIELD(YAXIS117, minor_tics1, 97);
KVX_FIELD(YAXIS117, major_tics1, 105);
KVX_FIELD(YAXIS117, minor_tics2, 113);
KVX_FIELD(YAXIS117, major_tics2, 121);
KVX_FIELD(YAXIS117, ticfac1, 129);
KVX_FIELD(YAXIS117, ticfac2, 137);
KVX_FIELD(YAXIS117, tic_lab_dist, 145);
KVX_FIELD(YAXIS117, len_major_tic, 153);
KVX_FIELD(YAXIS117, len_minor_tic, 161);
KVX_FIELD(YAXIS117, xlab1, 169);
KVX_FIELD(YAXIS117, ylab1, 177);
KVX_FIELD(YAXIS117, xlab2, 185);
KVX_FIELD(YAXIS117, ylab2, 193);
KVX_FIELD(YAXIS117, angle1, 201);
KVX_FIELD(YAXIS117, angle2, 209);
KVX_FIELD(YAXIS117, label1, 217);
KVX_FIELD(YAXIS117, label2, 288);

KVX_RECORD(YAXIS110, 351);
KVX_FIELD(YAXIS110, style, 0);
KVX_FIELD(YAXIS110, primary, 1);
KVX_FIELD(YAXIS110, secondary, 2);
KVX_FIELD(YAXIS110, plot_primary, 3);
KVX_FIELD(YAXIS110, plot_secondary, 4);
KVX_FIELD(YAXIS110, automin, 5);
KVX_FIELD(YAXIS110, automax, 6);
KVX_FIELD(YAXIS110, automin1, 7);
KVX_FIELD(YAXIS110, automax1, 8);
KVX_FIELD(YAXIS110, automin2, 9);
KVX_FIELD(YAXIS110, automax2, 10);
KVX_FIELD(YAXIS110, autotic1, 11);
KVX_FIELD(YAXIS110, autotic2, 12);
KVX_FIELD(YAXIS110, ticdec1, 13);
KVX_FIELD(YAXIS110, ticdec2, 14);
KVX_FIELD(YAXIS110, label_position1, 15);
KVX_FIELD(YAXIS110, label_position2, 16);
KVX_FIELD(YAXIS110, len, 17);
KVX_FIELD(YAXIS110, min, 25);
KVX_FIELD(YAXIS110, max, 33);
KVX_FIELD(YAXIS110, min1, 41);
KVX_FIELD(YAXIS110, max1, 49);
KVX_FIELD(YAXIS110, min2, 57);
KVX_FIELD(YAXIS110, max2, 65);
KVX_FIELD(YAXIS110, hite_tic_label, 73);
KVX_FIELD(YAXIS110, hite_axis_label, 81);
KVX_FIELD(YAXIS110, minor_tics1, 89);
KVX_FIELD(YAXIS110, major_tics1, 97);
KVX_FIELD(YAXIS110, minor_tics2, 105);
KVX_FIELD(YAXIS110, major_tics2, 113);
KVX_FIELD(YAXIS110, ticfac1, 121);
KVX_FIELD(YAXIS110, ticfac2, 129);
KVX_FIELD(YAXIS110, tic_lab_dist, 137);
KVX_FIELD(YAXIS110, len_major_tic, 145);
KVX_FIELD(YAXIS110, len_minor_tic, 153);
KVX_FIELD(YAXIS110, xlab1, 161);
KVX_FIELD(YAXIS110, ylab1, 169);
KVX_FIELD(YAXIS110, xlab2, 177);
KVX_FIELD(YAXIS110, ylab2, 185);
KVX_FIELD(YAXIS110, angle1, 193);
KVX_FIELD(YAXIS110, angle2, 201);
KVX_FIELD(YAXIS110, label1, 209);
KVX_FIELD(YAXIS110, label2, 280);


constexpr GRAPHS graph125_to_graph(const GRAPHS125& o) noexcept {
    return {.graphtype = o.graphtype,
            .int_style = o.int_style,
            .int_style_indx = o.int_style_indx,
            .exag = o.exag,
            .int_style_exag = o.int_style_exag,
            .exag_pat = o.exag_pat,
            .xgrid = o.xgrid,
            .bar_thick = o.bar_thick,
            .bar_int_style = o.bar_int_style,
            .bar_pat = o.bar_pat,
            .vert_axis = o.vert_axis,
            .number_hite = o.number_hite,
            .number_ndec = o.number_ndec,
            .marker_type = o.marker_type,
            .marker_size = o.marker_size,
            .symbol_name = o.symbol_name,
            .zero_symbol = u8::of(1),  // zero values were always marked before 1.26
            .mrk_autotop = o.mrk_autotop,
            .mrk_autobot = o.mrk_autobot,
            .mrk_xlabel = o.mrk_xlabel,
            .mrk_ylabel = o.mrk_ylabel,
            .pres_xpos = o.pres_xpos,
            .pres_symbol = o.pres_symbol,
            .depth_bars = o.depth_bars,
            .dotted = o.dotted,
            .g_color = o.g_color,
            .e_color = o.e_color};
}

template <typename TruncVal>
constexpr XAXIS xax_without_labeltic0_to_xax(const XAXIS_WITHOUT_LABELTIC0<TruncVal>& o) noexcept {
    return {.autotic = o.autotic,
            .autoxfac = o.autoxfac,
            .automin = o.automin,
            .automax = o.automax,
            .labeltic0 = u8::of(0),
            .ticdec = o.ticdec,
            .graphwidth = o.graphwidth,
            .xfac = o.xfac,
            .minor_tics = o.minor_tics,
            .major_tics = o.major_tics,
            .labelled_tics = o.labelled_tics,
            .ticfac = o.ticfac,
            .xgrid = o.xgrid,
            .hite_tic_label = o.hite_tic_label,
            .hite_axis_label = o.hite_axis_label,
            .tic_lab_dist = o.tic_lab_dist,
            .len_major_tic = o.len_major_tic,
            .len_minor_tic = o.len_minor_tic,
            .len_top_tic = o.len_top_tic,
            .angle = o.angle,
            .hite_gn = o.hite_gn,
            .xoff_gn = o.xoff_gn,
            .yoff_gn = o.yoff_gn,
            .between_grf = o.between_grf,
            .min = o.min,
            .max = o.max,
            .truncate = o.truncate,
            // The byte, not the value: an unsigned 200 of 1.16 reads as -56 now.
            .trunc_val = {o.trunc_val.bytes},
            .trunc_hite = o.trunc_hite,
            .trunc_where = o.trunc_where,
            .label = Text<31>::copy_of(o.label)};
}

constexpr XAXIS xax116_to_xax(const XAXIS116& o) noexcept { return xax_without_labeltic0_to_xax(o); }
constexpr XAXIS xax117_to_xax(const XAXIS117& o) noexcept { return xax_without_labeltic0_to_xax(o); }

// Values given to the y-axis fields that older files lack.
inline constexpr std::int16_t default_axis_no = 1;
inline constexpr double default_space = 0.2;
inline constexpr double default_xdist = 0.3;

// Every older y axis has the same fields as the current one but for the three
// that came later; the caller passes those.
template <typename Old>
constexpr YAXIS yax_upgrade(const Old& o, f64 space, f64 xdist) noexcept {
    return {.style = o.style,
            .primary = o.primary,
            .secondary = o.secondary,
            .axisNo = i16::of(default_axis_no),
            .plot_primary = o.plot_primary,
            .plot_secondary = o.plot_secondary,
            .automin = o.automin,
            .automax = o.automax,
            .automin1 = o.automin1,
            .automax1 = o.automax1,
            .automin2 = o.automin2,
            .automax2 = o.automax2,
            .autotic1 = o.autotic1,
            .autotic2 = o.autotic2,
            .ticdec1 = o.ticdec1,
            .ticdec2 = o.ticdec2,
            .label_position1 = o.label_position1,
            .label_position2 = o.label_position2,
            .space = space,
            .len = o.len,
            .xdist = xdist,
            .min = o.min,
            .max = o.max,
            .min1 = o.min1,
            .max1 = o.max1,
            .min2 = o.min2,
            .max2 = o.max2,
            .hite_tic_label = o.hite_tic_label,
            .hite_axis_label = o.hite_axis_label,
            .minor_tics1 = o.minor_tics1,
            .major_tics1 = o.major_tics1,
            .minor_tics2 = o.minor_tics2,
            .major_tics2 = o.major_tics2,
            .ticfac1 = o.ticfac1,
            .ticfac2 = o.ticfac2,
            .tic_lab_dist = o.tic_lab_dist,
            .len_major_tic = o.len_major_tic,
            .len_minor_tic = o.len_minor_tic,
            .xlab1 = o.xlab1,
            .ylab1 = o.ylab1,
            .xlab2 = o.xlab2,
            .ylab2 = o.ylab2,
            .angle1 = o.angle1,
            .angle2 = o.angle2,
            .label1 = Text<71>::copy_of(o.label1),
            .label2 = Text<71>::copy_of(o.label2)};
}

constexpr YAXIS yax110_to_yax(const YAXIS110& o) noexcept {
    return yax_upgrade(o, f64::of(default_space), f64::of(default_xdist));
}
constexpr YAXIS yax117_to_yax(const YAXIS117& o) noexcept {
    return yax_upgrade(o, f64::of(default_space), o.xdist);
}
constexpr YAXIS yax118_to_yax(const YAXIS118& o) noexcept { return yax_upgrade(o, o.space, o.xdist); }

inline GRAPHS read_graphs(RecordReader& in, double version) {
    if (version < 1.26) return graph125_to_graph(in.read<GRAPHS125>());
    return in.read<GRAPHS>();
}

inline XAXIS read_xaxis(RecordReader& in, double version) {
    if (version < 1.17) return xax116_to_xax(in.read<XAXIS116>());
    if (version < 1.18) return xax117_to_xax(in.read<XAXIS117>());
    return in.read<XAXIS>();
}

inline YAXIS read_yaxis(RecordReader& in, double version) {
    if (version < 1.11) return yax110_to_yax(in.read<YAXIS110>());
    if (version < 1.18) return yax117_to_yax(in.read<YAXIS117>());
    if (version < 1.19) return yax118_to_yax(in.read<YAXIS118>());
    return in.read<YAXIS>();
}

}  // namespace kvx
