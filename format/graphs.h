// Graph and axis records: the style of a graph (GRAPHS), its x axis (XAXIS)
// and the y axis (YAXIS). One of each stands at diagram level; every variable
// block repeats GRAPHS and XAXIS with the same layouts and upgrades.
#pragma once

#include "format/fields.h"
#include "format/stream.h"

namespace kvx {

// clang-format off
#define KVX_FIELDS_GRAPHS(F)                    \
    F(graphtype,       0, i8)                   \
    F(int_style,       1, i8)                   \
    F(int_style_indx,  2, i8)                   \
    F(exag,            3, i8)                   \
    F(int_style_exag,  4, i8)                   \
    F(exag_pat,        5, i8)                   \
    F(xgrid,           6, i8)                   \
    F(bar_thick,       7, f64)                  \
    F(bar_int_style,  15, i8)                   \
    F(bar_pat,        16, i8)                   \
    F(vert_axis,      17, u8)                   \
    F(number_hite,    18, f64)                  \
    F(number_ndec,    26, i8)                   \
    F(marker_type,    27, i8)                   \
    F(marker_size,    28, f32)                  \
    F(symbol_name,    32, u8)                   \
    F(zero_symbol,    33, u8)   /* from 1.26 */ \
    F(mrk_autotop,    34, u8)                   \
    F(mrk_autobot,    35, u8)                   \
    F(mrk_xlabel,     36, f64)                  \
    F(mrk_ylabel,     44, f64)                  \
    F(pres_xpos,      52, f64)                  \
    F(pres_symbol,    60, u8)                   \
    F(depth_bars,     61, u8)                   \
    F(dotted,         62, u8)                   \
    F(g_color,        63, i8)                   \
    F(e_color,        64, i8)
KVX_RECORD(GRAPHS, 65);

#define KVX_FIELDS_GRAPHS125(F) \
    F(graphtype,       0, i8)   \
    F(int_style,       1, i8)   \
    F(int_style_indx,  2, i8)   \
    F(exag,            3, i8)   \
    F(int_style_exag,  4, i8)   \
    F(exag_pat,        5, i8)   \
    F(xgrid,           6, i8)   \
    F(bar_thick,       7, f64)  \
    F(bar_int_style,  15, i8)   \
    F(bar_pat,        16, i8)   \
    F(vert_axis,      17, u8)   \
    F(number_hite,    18, f64)  \
    F(number_ndec,    26, i8)   \
    F(marker_type,    27, i8)   \
    F(marker_size,    28, f32)  \
    F(symbol_name,    32, u8)   \
    F(mrk_autotop,    33, u8)   \
    F(mrk_autobot,    34, u8)   \
    F(mrk_xlabel,     35, f64)  \
    F(mrk_ylabel,     43, f64)  \
    F(pres_xpos,      51, f64)  \
    F(pres_symbol,    59, u8)   \
    F(depth_bars,     60, u8)   \
    F(dotted,         61, u8)   \
    F(g_color,        62, i8)   \
    F(e_color,        63, i8)
KVX_RECORD(GRAPHS125, 64);

#define KVX_FIELDS_XAXIS(F)                            \
    F(autotic,           0, u8)                        \
    F(autoxfac,          1, u8)                        \
    F(automin,           2, u8)                        \
    F(automax,           3, u8)                        \
    F(labeltic0,         4, u8)        /* from 1.18 */ \
    F(ticdec,            5, i8)                        \
    F(graphwidth,        6, f64)                       \
    F(xfac,             14, f64)                       \
    F(minor_tics,       22, f64)                       \
    F(major_tics,       30, f64)                       \
    F(labelled_tics,    38, f64)                       \
    F(ticfac,           46, f64)                       \
    F(xgrid,            54, i16)                       \
    F(hite_tic_label,   56, f64)                       \
    F(hite_axis_label,  64, f64)                       \
    F(tic_lab_dist,     72, f64)                       \
    F(len_major_tic,    80, f64)                       \
    F(len_minor_tic,    88, f64)                       \
    F(len_top_tic,      96, f64)                       \
    F(angle,           104, f64)                       \
    F(hite_gn,         112, f64)                       \
    F(xoff_gn,         120, f64)                       \
    F(yoff_gn,         128, f64)                       \
    F(between_grf,     136, f64)                       \
    F(min,             144, f64)                       \
    F(max,             152, f64)                       \
    F(truncate,        160, u8)                        \
    F(trunc_val,       161, i8)                        \
    F(trunc_hite,      162, f64)                       \
    F(trunc_where,     170, i8)                        \
    F(label,           171, Text<31>)
KVX_RECORD(XAXIS, 202);

// XAXIS117 and XAXIS116 share their fields and offsets; before 1.17 the
// truncation value was stored unsigned. The byte is carried over unchanged
// either way, so one list serves both.
#define KVX_FIELDS_XAXIS_WITHOUT_LABELTIC0(F, TruncVal) \
    F(autotic,           0, u8)                         \
    F(autoxfac,          1, u8)                         \
    F(automin,           2, u8)                         \
    F(automax,           3, u8)                         \
    F(ticdec,            4, i8)                         \
    F(graphwidth,        5, f64)                        \
    F(xfac,             13, f64)                        \
    F(minor_tics,       21, f64)                        \
    F(major_tics,       29, f64)                        \
    F(labelled_tics,    37, f64)                        \
    F(ticfac,           45, f64)                        \
    F(xgrid,            53, i16)                        \
    F(hite_tic_label,   55, f64)                        \
    F(hite_axis_label,  63, f64)                        \
    F(tic_lab_dist,     71, f64)                        \
    F(len_major_tic,    79, f64)                        \
    F(len_minor_tic,    87, f64)                        \
    F(len_top_tic,      95, f64)                        \
    F(angle,           103, f64)                        \
    F(hite_gn,         111, f64)                        \
    F(xoff_gn,         119, f64)                        \
    F(yoff_gn,         127, f64)                        \
    F(between_grf,     135, f64)                        \
    F(min,             143, f64)                        \
    F(max,             151, f64)                        \
    F(truncate,        159, u8)                         \
    F(trunc_val,       160, TruncVal)                   \
    F(trunc_hite,      161, f64)                        \
    F(trunc_where,     169, i8)                         \
    F(label,           170, Text<31>)
#define KVX_FIELDS_XAXIS117(F) KVX_FIELDS_XAXIS_WITHOUT_LABELTIC0(F, i8)
#define KVX_FIELDS_XAXIS116(F) KVX_FIELDS_XAXIS_WITHOUT_LABELTIC0(F, u8)
KVX_RECORD(XAXIS117, 201);
KVX_RECORD(XAXIS116, 201);

#define KVX_FIELDS_YAXIS(F)                            \
    F(style,             0, i8)                        \
    F(primary,           1, i8)                        \
    F(secondary,         2, i8)                        \
    F(axisNo,            3, i16)       /* from 1.19 */ \
    F(plot_primary,      5, u8)                        \
    F(plot_secondary,    6, u8)                        \
    F(automin,           7, u8)                        \
    F(automax,           8, u8)                        \
    F(automin1,          9, u8)                        \
    F(automax1,         10, u8)                        \
    F(automin2,         11, u8)                        \
    F(automax2,         12, u8)                        \
    F(autotic1,         13, u8)                        \
    F(autotic2,         14, u8)                        \
    F(ticdec1,          15, i8)                        \
    F(ticdec2,          16, i8)                        \
    F(label_position1,  17, i8)                        \
    F(label_position2,  18, i8)                        \
    F(space,            19, f64)       /* from 1.18 */ \
    F(len,              27, f64)                       \
    F(xdist,            35, f64)       /* from 1.11 */ \
    F(min,              43, f64)                       \
    F(max,              51, f64)                       \
    F(min1,             59, f64)                       \
    F(max1,             67, f64)                       \
    F(min2,             75, f64)                       \
    F(max2,             83, f64)                       \
    F(hite_tic_label,   91, f64)                       \
    F(hite_axis_label,  99, f64)                       \
    F(minor_tics1,     107, f64)                       \
    F(major_tics1,     115, f64)                       \
    F(minor_tics2,     123, f64)                       \
    F(major_tics2,     131, f64)                       \
    F(ticfac1,         139, f64)                       \
    F(ticfac2,         147, f64)                       \
    F(tic_lab_dist,    155, f64)                       \
    F(len_major_tic,   163, f64)                       \
    F(len_minor_tic,   171, f64)                       \
    F(xlab1,           179, f64)                       \
    F(ylab1,           187, f64)                       \
    F(xlab2,           195, f64)                       \
    F(ylab2,           203, f64)                       \
    F(angle1,          211, f64)                       \
    F(angle2,          219, f64)                       \
    F(label1,          227, Text<71>)                  \
    F(label2,          298, Text<71>)
KVX_RECORD(YAXIS, 369);

// The y axis before 1.19: no axis number (the current layout has it after
// secondary). The older layouts below lack, in turn, space (before len) and
// xdist (after len); every other field is the same in all of them.
#define KVX_FIELDS_YAXIS118(F)        \
    F(style,             0, i8)       \
    F(primary,           1, i8)       \
    F(secondary,         2, i8)       \
    F(plot_primary,      3, u8)       \
    F(plot_secondary,    4, u8)       \
    F(automin,           5, u8)       \
    F(automax,           6, u8)       \
    F(automin1,          7, u8)       \
    F(automax1,          8, u8)       \
    F(automin2,          9, u8)       \
    F(automax2,         10, u8)       \
    F(autotic1,         11, u8)       \
    F(autotic2,         12, u8)       \
    F(ticdec1,          13, i8)       \
    F(ticdec2,          14, i8)       \
    F(label_position1,  15, i8)       \
    F(label_position2,  16, i8)       \
    F(space,            17, f64)      \
    F(len,              25, f64)      \
    F(xdist,            33, f64)      \
    F(min,              41, f64)      \
    F(max,              49, f64)      \
    F(min1,             57, f64)      \
    F(max1,             65, f64)      \
    F(min2,             73, f64)      \
    F(max2,             81, f64)      \
    F(hite_tic_label,   89, f64)      \
    F(hite_axis_label,  97, f64)      \
    F(minor_tics1,     105, f64)      \
    F(major_tics1,     113, f64)      \
    F(minor_tics2,     121, f64)      \
    F(major_tics2,     129, f64)      \
    F(ticfac1,         137, f64)      \
    F(ticfac2,         145, f64)      \
    F(tic_lab_dist,    153, f64)      \
    F(len_major_tic,   161, f64)      \
    F(len_minor_tic,   169, f64)      \
    F(xlab1,           177, f64)      \
    F(ylab1,           185, f64)      \
    F(xlab2,           193, f64)      \
    F(ylab2,           201, f64)      \
    F(angle1,          209, f64)      \
    F(angle2,          217, f64)      \
    F(label1,          225, Text<71>) \
    F(label2,          296, Text<71>)
KVX_RECORD(YAXIS118, 367);

// 1.11 to before 1.18: no space.
#define KVX_FIELDS_YAXIS117(F)        \
    F(style,             0, i8)       \
    F(primary,           1, i8)       \
    F(secondary,         2, i8)       \
    F(plot_primary,      3, u8)       \
    F(plot_secondary,    4, u8)       \
    F(automin,           5, u8)       \
    F(automax,           6, u8)       \
    F(automin1,          7, u8)       \
    F(automax1,          8, u8)       \
    F(automin2,          9, u8)       \
    F(automax2,         10, u8)       \
    F(autotic1,         11, u8)       \
    F(autotic2,         12, u8)       \
    F(ticdec1,          13, i8)       \
    F(ticdec2,          14, i8)       \
    F(label_position1,  15, i8)       \
    F(label_position2,  16, i8)       \
    F(len,              17, f64)      \
    F(xdist,            25, f64)      \
    F(min,              33, f64)      \
    F(max,              41, f64)      \
    F(min1,             49, f64)      \
    F(max1,             57, f64)      \
    F(min2,             65, f64)      \
    F(max2,             73, f64)      \
    F(hite_tic_label,   81, f64)      \
    F(hite_axis_label,  89, f64)      \
    F(minor_tics1,      97, f64)      \
    F(major_tics1,     105, f64)      \
    F(minor_tics2,     113, f64)      \
    F(major_tics2,     121, f64)      \
    F(ticfac1,         129, f64)      \
    F(ticfac2,         137, f64)      \
    F(tic_lab_dist,    145, f64)      \
    F(len_major_tic,   153, f64)      \
    F(len_minor_tic,   161, f64)      \
    F(xlab1,           169, f64)      \
    F(ylab1,           177, f64)      \
    F(xlab2,           185, f64)      \
    F(ylab2,           193, f64)      \
    F(angle1,          201, f64)      \
    F(angle2,          209, f64)      \
    F(label1,          217, Text<71>) \
    F(label2,          288, Text<71>)
KVX_RECORD(YAXIS117, 359);

// Before 1.11: no x distance either.
#define KVX_FIELDS_YAXIS110(F)        \
    F(style,             0, i8)       \
    F(primary,           1, i8)       \
    F(secondary,         2, i8)       \
    F(plot_primary,      3, u8)       \
    F(plot_secondary,    4, u8)       \
    F(automin,           5, u8)       \
    F(automax,           6, u8)       \
    F(automin1,          7, u8)       \
    F(automax1,          8, u8)       \
    F(automin2,          9, u8)       \
    F(automax2,         10, u8)       \
    F(autotic1,         11, u8)       \
    F(autotic2,         12, u8)       \
    F(ticdec1,          13, i8)       \
    F(ticdec2,          14, i8)       \
    F(label_position1,  15, i8)       \
    F(label_position2,  16, i8)       \
    F(len,              17, f64)      \
    F(min,              25, f64)      \
    F(max,              33, f64)      \
    F(min1,             41, f64)      \
    F(max1,             49, f64)      \
    F(min2,             57, f64)      \
    F(max2,             65, f64)      \
    F(hite_tic_label,   73, f64)      \
    F(hite_axis_label,  81, f64)      \
    F(minor_tics1,      89, f64)      \
    F(major_tics1,      97, f64)      \
    F(minor_tics2,     105, f64)      \
    F(major_tics2,     113, f64)      \
    F(ticfac1,         121, f64)      \
    F(ticfac2,         129, f64)      \
    F(tic_lab_dist,    137, f64)      \
    F(len_major_tic,   145, f64)      \
    F(len_minor_tic,   153, f64)      \
    F(xlab1,           161, f64)      \
    F(ylab1,           169, f64)      \
    F(xlab2,           177, f64)      \
    F(ylab2,           185, f64)      \
    F(angle1,          193, f64)      \
    F(angle2,          201, f64)      \
    F(label1,          209, Text<71>) \
    F(label2,          280, Text<71>)
KVX_RECORD(YAXIS110, 351);
// clang-format on

constexpr GRAPHS graphs125_to_graphs(const GRAPHS125& o) noexcept {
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

template <typename Old>
constexpr XAXIS xaxis_without_labeltic0_to_xaxis(const Old& o) noexcept {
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

constexpr XAXIS xaxis116_to_xaxis(const XAXIS116& o) noexcept { return xaxis_without_labeltic0_to_xaxis(o); }
constexpr XAXIS xaxis117_to_xaxis(const XAXIS117& o) noexcept { return xaxis_without_labeltic0_to_xaxis(o); }

// Values given to the y-axis fields that older files lack.
inline constexpr std::int16_t default_axis_no = 1;
inline constexpr double default_space = 0.2;
inline constexpr double default_xdist = 0.3;

// Every older y axis has the same fields as the current one but for the three
// that came later; the caller passes those.
template <typename Old>
constexpr YAXIS older_yaxis_to_yaxis(const Old& o, f64 space, f64 xdist) noexcept {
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

constexpr YAXIS yaxis110_to_yaxis(const YAXIS110& o) noexcept {
    return older_yaxis_to_yaxis(o, f64::of(default_space), f64::of(default_xdist));
}
constexpr YAXIS yaxis117_to_yaxis(const YAXIS117& o) noexcept {
    return older_yaxis_to_yaxis(o, f64::of(default_space), o.xdist);
}
constexpr YAXIS yaxis118_to_yaxis(const YAXIS118& o) noexcept { return older_yaxis_to_yaxis(o, o.space, o.xdist); }

inline GRAPHS read_graphs(RecordReader& in, double version) {
    if (version < 1.26) return graphs125_to_graphs(in.read<GRAPHS125>());
    return in.read<GRAPHS>();
}

inline XAXIS read_xaxis(RecordReader& in, double version) {
    if (version < 1.17) return xaxis116_to_xaxis(in.read<XAXIS116>());
    if (version < 1.18) return xaxis117_to_xaxis(in.read<XAXIS117>());
    return in.read<XAXIS>();
}

inline YAXIS read_yaxis(RecordReader& in, double version) {
    if (version < 1.11) return yaxis110_to_yaxis(in.read<YAXIS110>());
    if (version < 1.18) return yaxis117_to_yaxis(in.read<YAXIS117>());
    if (version < 1.19) return yaxis118_to_yaxis(in.read<YAXIS118>());
    return in.read<YAXIS>();
}

}  // namespace kvx
