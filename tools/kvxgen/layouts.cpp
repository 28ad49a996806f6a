// Field tables of every record layout of the diagram file format.
//
// Offsets are written out as the format lays them down, not computed from the
// widths, so that check_layouts() can catch a mistyped entry. Arrays of
// records (colour pairs, colours, dash patterns, axis labels) are flattened
// into one field per element and member, named so that the same element has
// the same name in every layout that holds it.
#include "tools/kvxgen/kvxgen_layouts.hpp"

#include <set>
#include <stdexcept>
#include <utility>

namespace kvxgen {

const Field* Layout::find(std::string_view field) const noexcept {
    for (const Field& f : fields) {
        if (f.name == field) return &f;
    }
    return nullptr;
}

namespace {

std::uint32_t width_of(Kind k) {
    switch (k) {
        case Kind::i8:
        case Kind::u8: return 1;
        case Kind::i16: return 2;
        case Kind::f32: return 4;
        case Kind::f64: return 8;
        case Kind::text:
        case Kind::bytes: break;
    }
    return 0;
}

// One member of an array element: name suffix, offset inside the element.
struct Member {
    const char* suffix;  // ".red"; empty for an element that is one field
    std::uint32_t offset;
    Kind kind;
    std::uint32_t width;  // 0: the width of the kind
};

class Builder {
public:
    Builder(std::string name, std::uint32_t size) {
        l_.name = std::move(name);
        l_.size = size;
    }

    // A number field.
    Builder& n(const char* name, std::uint32_t offset, Kind kind) {
        l_.fields.push_back({name, offset, width_of(kind), kind});
        return *this;
    }
    // A text field of `width` bytes (at most width - 1 characters).
    Builder& t(const char* name, std::uint32_t offset, std::uint32_t width) {
        l_.fields.push_back({name, offset, width, Kind::text});
        return *this;
    }
    // An opaque byte array.
    Builder& b(const char* name, std::uint32_t offset, std::uint32_t width) {
        l_.fields.push_back({name, offset, width, Kind::bytes});
        return *this;
    }
    // `count` elements of `elem` bytes from `offset`, each made of `members`.
    Builder& a(const char* name, std::uint32_t offset, std::uint32_t count, std::uint32_t elem,
               std::initializer_list<Member> members) {
        for (std::uint32_t i = 0; i < count; ++i) {
            for (const Member& m : members) {
                std::string full = std::string(name) + "[" + std::to_string(i) + "]" + m.suffix;
                const std::uint32_t w = m.width != 0 ? m.width : width_of(m.kind);
                l_.fields.push_back({std::move(full), offset + i * elem + m.offset, w, m.kind});
            }
        }
        return *this;
    }
    // A nested record that occurs once ("user.dash").
    Builder& s(const char* name, std::uint32_t offset, std::initializer_list<Member> members) {
        for (const Member& m : members) {
            const std::uint32_t w = m.width != 0 ? m.width : width_of(m.kind);
            l_.fields.push_back({std::string(name) + m.suffix, offset + m.offset, w, m.kind});
        }
        return *this;
    }
    Layout done() { return std::move(l_); }

private:
    Layout l_;
};

constexpr Kind I8 = Kind::i8;
constexpr Kind U8 = Kind::u8;
constexpr Kind I16 = Kind::i16;
constexpr Kind F32 = Kind::f32;
constexpr Kind F64 = Kind::f64;

const std::initializer_list<Member> kGroupColor = {{".g", 0, I8, 0}, {".e", 1, I8, 0}};
const std::initializer_list<Member> kColor = {{".red", 0, F64, 0}, {".green", 8, F64, 0}, {".blue", 16, F64, 0}};
const std::initializer_list<Member> kLineDef = {{".dash", 0, F64, 0}, {".space", 8, F64, 0}};

std::vector<Layout> build() {
    std::vector<Layout> v;
    // The layouts, several fields to a line in file order: laid out by hand.
    // clang-format off

    v.push_back(Builder("HEADER", 8).b("magic", 0, 4).b("version", 4, 4).done());

    // Counts record.
    v.push_back(Builder("KVN", 22)
                    .n("vars", 0, I16).n("levs", 2, I16).n("groups", 4, I16).n("zones", 6, I16)
                    .n("zlabels", 8, I16).n("dates", 10, I16).n("dend", 12, I16).n("text", 14, I16)
                    .n("boxes", 16, I16).n("lith", 18, I16).n("lithboxes", 20, I16)
                    .done());
    v.push_back(Builder("KVN123", 20)
                    .n("vars", 0, I16).n("levs", 2, I16).n("groups", 4, I16).n("zones", 6, I16)
                    .n("zlabels", 8, I16).n("dates", 10, I16).n("dend", 12, I16).n("text", 14, I16)
                    .n("boxes", 16, I16).n("lith", 18, I16)
                    .done());
    v.push_back(Builder("KVN119", 18)
                    .n("vars", 0, I16).n("levs", 2, I16).n("groups", 4, I16).n("zones", 6, I16)
                    .n("zlabels", 8, I16).n("dates", 10, I16).n("dend", 12, I16).n("text", 14, I16)
                    .n("boxes", 16, I16)
                    .done());

    // Chart-wide style records.
    v.push_back(Builder("COLORS", 1023)
                    .n("a_color_index", 0, I8).n("d_color_index", 1, I8).n("f_color_index", 2, I8)
                    .n("g_color_index", 3, I8).n("e_color_index", 4, I8).n("o_color_index", 5, I8)
                    .n("t_color_index", 6, I8).n("h_color_index", 7, I8).n("z_color_index", 8, I8)
                    .n("r_color_index", 9, I8).n("shades_of_gray", 10, U8)
                    .a("group_index", 11, 26, 2, kGroupColor)
                    .a("d_color", 63, 16, 24, kColor)
                    .a("s_color", 447, 24, 24, kColor)
                    .done());
    v.push_back(Builder("COLORS111", 1022)
                    .n("a_color_index", 0, I8).n("d_color_index", 1, I8).n("f_color_index", 2, I8)
                    .n("g_color_index", 3, I8).n("e_color_index", 4, I8).n("o_color_index", 5, I8)
                    .n("t_color_index", 6, I8).n("h_color_index", 7, I8).n("z_color_index", 8, I8)
                    .n("r_color_index", 9, I8)
                    .a("group_index", 10, 26, 2, kGroupColor)
                    .a("d_color", 62, 16, 24, kColor)
                    .a("s_color", 446, 24, 24, kColor)
                    .done());
    v.push_back(Builder("LINEWIDTH", 72)
                    .n("def", 0, F64).n("axes", 8, F64).n("sil", 16, F64).n("hist", 24, F64)
                    .n("grid", 32, F64).n("group", 40, F64).n("dend", 48, F64).n("zone", 56, F64)
                    .n("frame", 64, F64)
                    .done());
    v.push_back(Builder("FONT", 39)
                    .n("type", 0, I8).n("num", 1, I16).n("italic_num", 3, I16).t("name", 5, 20)
                    .n("nchar", 25, I16).n("tilt", 27, F32).n("kern", 31, F32).n("lthk", 35, F32)
                    .done());
    v.push_back(Builder("FONT114", 19)
                    .n("type", 0, I8).n("num", 1, I16).n("italic_num", 3, I16).n("nchar", 5, I16)
                    .n("tilt", 7, F32).n("kern", 11, F32).n("lthk", 15, F32)
                    .done());
    v.push_back(Builder("FONT113", 17)
                    .n("type", 0, I8).n("num", 1, I16).n("nchar", 3, I16).n("tilt", 5, F32)
                    .n("kern", 9, F32).n("lthk", 13, F32)
                    .done());
    v.push_back(Builder("FONT112", 16)
                    .n("num", 0, I16).n("nchar", 2, I16).n("tilt", 4, F32).n("kern", 8, F32)
                    .n("lthk", 12, F32)
                    .done());
    v.push_back(Builder("RARESPECIES", 6)
                    .n("species", 0, U8).n("symbol", 1, I8).n("symbol_size", 2, F32)
                    .done());
    v.push_back(Builder("DIAG_LIMITS", 65)
                    .n("minx", 0, F64).n("maxx", 8, F64).n("miny", 16, F64).n("maxy", 24, F64)
                    .n("bBorder", 32, F64).n("tBorder", 40, F64).n("lBorder", 48, F64)
                    .n("rBorder", 56, F64).n("frame", 64, U8)
                    .done());
    v.push_back(Builder("LITHOPTIONS", 73)
                    .n("on", 0, U8).n("keyOn", 1, U8).n("autoTopDepth", 2, U8)
                    .n("autoBotDepth", 3, U8).n("topDepth", 4, F64).n("botDepth", 12, F64)
                    .n("hite_title", 20, F64).n("angle", 28, F64).n("hiteKeyText", 36, F64)
                    .n("boxWidth", 44, F64).t("title", 52, 21)
                    .done());
    v.push_back(Builder("LITHOPTIONS120", 56)
                    .n("on", 0, U8).n("autoTopDepth", 1, U8).n("autoBotDepth", 2, U8)
                    .n("topDepth", 3, F64).n("botDepth", 11, F64).n("hite_title", 19, F64)
                    .n("angle", 27, F64).t("title", 35, 21)
                    .done());

    // Graph and axis records.
    v.push_back(Builder("GRAPHS", 65)
                    .n("graphtype", 0, I8).n("int_style", 1, I8).n("int_style_indx", 2, I8)
                    .n("exag", 3, I8).n("int_style_exag", 4, I8).n("exag_pat", 5, I8)
                    .n("xgrid", 6, I8).n("bar_thick", 7, F64).n("bar_int_style", 15, I8)
                    .n("bar_pat", 16, I8).n("vert_axis", 17, U8).n("number_hite", 18, F64)
                    .n("number_ndec", 26, I8).n("marker_type", 27, I8).n("marker_size", 28, F32)
                    .n("symbol_name", 32, U8).n("zero_symbol", 33, U8).n("mrk_autotop", 34, U8)
                    .n("mrk_autobot", 35, U8).n("mrk_xlabel", 36, F64).n("mrk_ylabel", 44, F64)
                    .n("pres_xpos", 52, F64).n("pres_symbol", 60, U8).n("depth_bars", 61, U8)
                    .n("dotted", 62, U8).n("g_color", 63, I8).n("e_color", 64, I8)
                    .done());
    v.push_back(Builder("GRAPHS125", 64)
                    .n("graphtype", 0, I8).n("int_style", 1, I8).n("int_style_indx", 2, I8)
                    .n("exag", 3, I8).n("int_style_exag", 4, I8).n("exag_pat", 5, I8)
                    .n("xgrid", 6, I8).n("bar_thick", 7, F64).n("bar_int_style", 15, I8)
                    .n("bar_pat", 16, I8).n("vert_axis", 17, U8).n("number_hite", 18, F64)
                    .n("number_ndec", 26, I8).n("marker_type", 27, I8).n("marker_size", 28, F32)
                    .n("symbol_name", 32, U8).n("mrk_autotop", 33, U8).n("mrk_autobot", 34, U8)
                    .n("mrk_xlabel", 35, F64).n("mrk_ylabel", 43, F64).n("pres_xpos", 51, F64)
                    .n("pres_symbol", 59, U8).n("depth_bars", 60, U8).n("dotted", 61, U8)
                    .n("g_color", 62, I8).n("e_color", 63, I8)
                    .done());
    v.push_back(Builder("XAXIS", 202)
                    .n("autotic", 0, U8).n("autoxfac", 1, U8).n("automin", 2, U8)
                    .n("automax", 3, U8).n("labeltic0", 4, U8).n("ticdec", 5, I8)
                    .n("graphwidth", 6, F64).n("xfac", 14, F64).n("minor_tics", 22, F64)
                    .n("major_tics", 30, F64).n("labelled_tics", 38, F64).n("ticfac", 46, F64)
                    .n("xgrid", 54, I16).n("hite_tic_label", 56, F64).n("hite_axis_label", 64, F64)
                    .n("tic_lab_dist", 72, F64).n("len_major_tic", 80, F64)
                    .n("len_minor_tic", 88, F64).n("len_top_tic", 96, F64).n("angle", 104, F64)
                    .n("hite_gn", 112, F64).n("xoff_gn", 120, F64).n("yoff_gn", 128, F64)
                    .n("between_grf", 136, F64).n("min", 144, F64).n("max", 152, F64)
                    .n("truncate", 160, U8).n("trunc_val", 161, I8).n("trunc_hite", 162, F64)
                    .n("trunc_where", 170, I8).t("label", 171, 31)
                    .done());
    for (const auto& [name, trunc_kind] : {std::pair{"XAXIS117", I8}, std::pair{"XAXIS116", U8}}) {
        v.push_back(Builder(name, 201)
                        .n("autotic", 0, U8).n("autoxfac", 1, U8).n("automin", 2, U8)
                        .n("automax", 3, U8).n("ticdec", 4, I8).n("graphwidth", 5, F64)
                        .n("xfac", 13, F64).n("minor_tics", 21, F64).n("major_tics", 29, F64)
                        .n("labelled_tics", 37, F64).n("ticfac", 45, F64).n("xgrid", 53, I16)
                        .n("hite_tic_label", 55, F64).n("hite_axis_label", 63, F64)
                        .n("tic_lab_dist", 71, F64).n("len_major_tic", 79, F64)
                        .n("len_minor_tic", 87, F64).n("len_top_tic", 95, F64)
                        .n("angle", 103, F64).n("hite_gn", 111, F64).n("xoff_gn", 119, F64)
                        .n("yoff_gn", 127, F64).n("between_grf", 135, F64).n("min", 143, F64)
                        .n("max", 151, F64).n("truncate", 159, U8).n("trunc_val", 160, trunc_kind)
                        .n("trunc_hite", 161, F64).n("trunc_where", 169, I8).t("label", 170, 31)
                        .done());
    }
    v.push_back(Builder("YAXIS", 369)
                    .n("style", 0, I8).n("primary", 1, I8).n("secondary", 2, I8)
                    .n("axisNo", 3, I16).n("plot_primary", 5, U8).n("plot_secondary", 6, U8)
                    .n("automin", 7, U8).n("automax", 8, U8).n("automin1", 9, U8)
                    .n("automax1", 10, U8).n("automin2", 11, U8).n("automax2", 12, U8)
                    .n("autotic1", 13, U8).n("autotic2", 14, U8).n("ticdec1", 15, I8)
                    .n("ticdec2", 16, I8).n("label_position1", 17, I8).n("label_position2", 18, I8)
                    .n("space", 19, F64).n("len", 27, F64).n("xdist", 35, F64).n("min", 43, F64)
                    .n("max", 51, F64).n("min1", 59, F64).n("max1", 67, F64).n("min2", 75, F64)
                    .n("max2", 83, F64).n("hite_tic_label", 91, F64).n("hite_axis_label", 99, F64)
                    .n("minor_tics1", 107, F64).n("major_tics1", 115, F64)
                    .n("minor_tics2", 123, F64).n("major_tics2", 131, F64).n("ticfac1", 139, F64)
                    .n("ticfac2", 147, F64).n("tic_lab_dist", 155, F64).n("len_major_tic", 163, F64)
                    .n("len_minor_tic", 171, F64).n("xlab1", 179, F64).n("ylab1", 187, F64)
                    .n("xlab2", 195, F64).n("ylab2", 203, F64).n("angle1", 211, F64)
                    .n("angle2", 219, F64).t("label1", 227, 71).t("label2", 298, 71)
                    .done());
    v.push_back(Builder("YAXIS118", 367)
                    .n("style", 0, I8).n("primary", 1, I8).n("secondary", 2, I8)
                    .n("plot_primary", 3, U8).n("plot_secondary", 4, U8).n("automin", 5, U8)
                    .n("automax", 6, U8).n("automin1", 7, U8).n("automax1", 8, U8)
                    .n("automin2", 9, U8).n("automax2", 10, U8).n("autotic1", 11, U8)
                    .n("autotic2", 12, U8).n("ticdec1", 13, I8).n("ticdec2", 14, I8)
                    .n("label_position1", 15, I8).n("label_position2", 16, I8)
                    .n("space", 17, F64).n("len", 25, F64).n("xdist", 33, F64).n("min", 41, F64)
                    .n("max", 49, F64).n("min1", 57, F64).n("max1", 65, F64).n("min2", 73, F64)
                    .n("max2", 81, F64).n("hite_tic_label", 89, F64).n("hite_axis_label", 97, F64)
                    .n("minor_tics1", 105, F64).n("major_tics1", 113, F64)
                    .n("minor_tics2", 121, F64).n("major_tics2", 129, F64).n("ticfac1", 137, F64)
                    .n("ticfac2", 145, F64).n("tic_lab_dist", 153, F64).n("len_major_tic", 161, F64)
                    .n("len_minor_tic", 169, F64).n("xlab1", 177, F64).n("ylab1", 185, F64)
                    .n("xlab2", 193, F64).n("ylab2", 201, F64).n("angle1", 209, F64)
                    .n("angle2", 217, F64).t("label1", 225, 71).t("label2", 296, 71)
                    .done());
    v.push_back(Builder("YAXIS117", 359)
                    .n("style", 0, I8).n("primary", 1, I8).n("secondary", 2, I8)
                    .n("plot_primary", 3, U8).n("plot_secondary", 4, U8).n("automin", 5, U8)
                    .n("automax", 6, U8).n("automin1", 7, U8).n("automax1", 8, U8)
                    .n("automin2", 9, U8).n("automax2", 10, U8).n("autotic1", 11, U8)
                    .n("autotic2", 12, U8).n("ticdec1", 13, I8).n("ticdec2", 14, I8)
                    .n("label_position1", 15, I8).n("label_position2", 16, I8)
                    .n("len", 17, F64).n("xdist", 25, F64).n("min", 33, F64).n("max", 41, F64)
                    .n("min1", 49, F64).n("max1", 57, F64).n("min2", 65, F64).n("max2", 73, F64)
                    .n("hite_tic_label", 81, F64).n("hite_axis_label", 89, F64)
                    .n("minor_tics1", 97, F64).n("major_tics1", 105, F64)
                    .n("minor_tics2", 113, F64).n("major_tics2", 121, F64).n("ticfac1", 129, F64)
                    .n("ticfac2", 137, F64).n("tic_lab_dist", 145, F64).n("len_major_tic", 153, F64)
                    .n("len_minor_tic", 161, F64).n("xlab1", 169, F64).n("ylab1", 177, F64)
                    .n("xlab2", 185, F64).n("ylab2", 193, F64).n("angle1", 201, F64)
                    .n("angle2", 209, F64).t("label1", 217, 71).t("label2", 288, 71)
                    .done());
    v.push_back(Builder("YAXIS110", 351)
                    .n("style", 0, I8).n("primary", 1, I8).n("secondary", 2, I8)
                    .n("plot_primary", 3, U8).n("plot_secondary", 4, U8).n("automin", 5, U8)
                    .n("automax", 6, U8).n("automin1", 7, U8).n("automax1", 8, U8)
                    .n("automin2", 9, U8).n("automax2", 10, U8).n("autotic1", 11, U8)
                    .n("autotic2", 12, U8).n("ticdec1", 13, I8).n("ticdec2", 14, I8)
                    .n("label_position1", 15, I8).n("label_position2", 16, I8)
                    .n("len", 17, F64).n("min", 25, F64).n("max", 33, F64).n("min1", 41, F64)
                    .n("max1", 49, F64).n("min2", 57, F64).n("max2", 65, F64)
                    .n("hite_tic_label", 73, F64).n("hite_axis_label", 81, F64)
                    .n("minor_tics1", 89, F64).n("major_tics1", 97, F64)
                    .n("minor_tics2", 105, F64).n("major_tics2", 113, F64).n("ticfac1", 121, F64)
                    .n("ticfac2", 129, F64).n("tic_lab_dist", 137, F64).n("len_major_tic", 145, F64)
                    .n("len_minor_tic", 153, F64).n("xlab1", 161, F64).n("ylab1", 169, F64)
                    .n("xlab2", 177, F64).n("ylab2", 185, F64).n("angle1", 193, F64)
                    .n("angle2", 201, F64).t("label1", 209, 71).t("label2", 280, 71)
                    .done());

    // Variable, level and data records.
    v.push_back(Builder("KVVARS", 72)
                    .t("code", 0, 9).n("sum", 9, U8).t("name", 10, 61).n("status", 71, U8)
                    .done());
    v.push_back(Builder("KVVARS118", 46)
                    .t("code", 0, 3).n("sum", 3, U8).t("name", 4, 41).n("status", 45, U8)
                    .done());
    v.push_back(Builder("vdx", 2).n("vdx", 0, I16).done());
    v.push_back(Builder("nlevs", 2).n("nlevs", 0, I16).done());
    v.push_back(Builder("order", 2).n("order", 0, I16).done());
    v.push_back(Builder("SAMPLES", 15).n("num", 0, F32).b("name", 4, 11).done());
    v.push_back(Builder("TEXT_BLOCK", 95)
                    .n("x", 0, F64).n("y", 8, F64).n("hite", 16, F64).b("line", 24, 71)
                    .done());
    v.push_back(Builder("DATA", 5).n("x", 0, F32).n("flag", 4, U8).done());

    // Dendrogram and group records.
    v.push_back(Builder("DGROPTIONS", 260)
                    .n("on", 0, U8).n("scale", 1, I8).n("width", 2, F64)
                    .n("automajortics", 10, U8).n("autominortics", 11, U8).n("autondec", 12, U8)
                    .n("major_tics", 13, F64).n("minor_tics", 21, F64).n("ndec", 29, I16)
                    .n("hite_axis_label", 31, F64).n("hite_graph_name", 39, F64)
                    .n("hite_tic_label", 47, F64).b("title", 55, 41)
                    .a("axis_labels", 96, 4, 41, {{"", 0, Kind::bytes, 41}})
                    .done());
    v.push_back(Builder("DENDROGRAM", 20)
                    .n("clus1", 0, I16).n("clus2", 2, I16).n("inc", 4, F32).n("tot", 8, F32)
                    .n("wcd", 12, F32).n("mwcd", 16, F32)
                    .done());
    v.push_back(Builder("GROUP", 67)
                    .t("code1", 0, 9).t("code2", 9, 9).t("name", 18, 41).n("hite_gn", 59, F64)
                    .done());
    v.push_back(Builder("GROUP118", 55)
                    .t("code1", 0, 3).t("code2", 3, 3).t("name", 6, 41).n("hite_gn", 47, F64)
                    .done());

    // Zone and date records.
    v.push_back(Builder("ZONEDEFAULT", 31)
                    .n("priority", 0, I16).n("style", 2, I16).n("borders", 4, I16)
                    .n("zonepatt", 6, I16).n("zoneline", 8, I16).n("color", 10, I8)
                    .n("width", 11, F32).s("user", 15, kLineDef)
                    .done());
    v.push_back(Builder("ZONEDEFAULT115", 15)
                    .n("priority", 0, I16).n("style", 2, I16).n("borders", 4, I16)
                    .n("zonepatt", 6, I16).n("zoneline", 8, I16).n("color", 10, I8)
                    .n("width", 11, F32)
                    .done());
    v.push_back(Builder("ZONE", 37)
                    .n("depth", 0, F64).n("style", 8, I16).n("index", 10, I16).n("border", 12, I16)
                    .n("width", 14, F32).n("priority", 18, I16).n("color", 20, I8)
                    .s("user", 21, kLineDef)
                    .done());
    v.push_back(Builder("ZONE115", 21)
                    .n("depth", 0, F64).n("style", 8, I16).n("index", 10, I16).n("border", 12, I16)
                    .n("width", 14, F32).n("priority", 18, I16).n("color", 20, I8)
                    .done());
    v.push_back(Builder("ZONEOPTIONS", 49)
                    .n("angle", 0, F64).n("hite_gn", 8, F64).n("xoff", 16, F64).n("yoff", 24, F64)
                    .n("hite_zn", 32, F64).b("name", 40, 9)
                    .done());
    v.push_back(Builder("ZONE_LABELS", 27)
                    .n("top", 0, F64).n("bottom", 8, F64).b("label", 16, 11)
                    .done());
    v.push_back(Builder("DATE_OPTIONS", 105)
                    .n("diag_position", 0, I8).n("label_position", 1, I8).n("xlab", 2, F64)
                    .n("ylab", 10, F64).n("angle", 18, F64).n("hite_lab", 26, F64)
                    .b("label", 34, 71)
                    .done());
    v.push_back(Builder("DATES", 45)
                    .n("top", 0, F64).n("bot", 8, F64).b("date", 16, 21).n("voff", 37, F64)
                    .done());

    // Lithology and text records.
    v.push_back(Builder("LITH", 38)
                    .n("top", 0, F64).n("bot", 8, F64).n("code", 16, I16).n("humo", 18, I16)
                    .n("xshift", 20, F64).n("yshift", 28, F64).t("lobound", 36, 2)
                    .done());
    v.push_back(Builder("LITH122", 22)
                    .n("top", 0, F64).n("bot", 8, F64).n("code", 16, I16).n("humo", 18, I16)
                    .t("lobound", 20, 2)
                    .done());
    v.push_back(Builder("LITH121", 20)
                    .n("top", 0, F64).n("bot", 8, F64).n("code", 16, I16).t("lobound", 18, 2)
                    .done());
    v.push_back(Builder("LITHKEY", 64)
                    .n("plot", 0, I8).n("code", 1, I16).n("humo", 3, I16).n("x", 5, F64)
                    .n("y", 13, F64).n("autox", 21, U8).n("autoy", 22, U8).t("label", 23, 41)
                    .done());
    v.push_back(Builder("LITHKEY124", 63)
                    .n("code", 0, I16).n("humo", 2, I16).n("x", 4, F64).n("y", 12, F64)
                    .n("autox", 20, U8).n("autoy", 21, U8).t("label", 22, 41)
                    .done());
    v.push_back(Builder("LITHKEY123", 59)
                    .n("x", 0, F64).n("y", 8, F64).n("autox", 16, U8).n("autoy", 17, U8)
                    .t("label", 18, 41)
                    .done());
    v.push_back(Builder("TEXT", 73)
                    .n("x", 0, F64).n("y", 8, F64).n("angle", 16, F64).n("hite", 24, F64)
                    .b("string", 32, 41)
                    .done());
    // clang-format on
    return v;
}

}  // namespace

const std::vector<Layout>& layouts() {
    static const std::vector<Layout> table = build();
    return table;
}

const Layout* find_layout(std::string_view name) noexcept {
    for (const Layout& l : layouts()) {
        if (l.name == name) return &l;
    }
    return nullptr;
}

const Layout& layout(std::string_view name) {
    const Layout* l = find_layout(name);
    if (l == nullptr) throw std::out_of_range("unknown record layout: " + std::string(name));
    return *l;
}

std::string_view current_name(std::string_view layout_name) noexcept {
    std::size_t end = layout_name.size();
    while (end > 0 && layout_name[end - 1] >= '0' && layout_name[end - 1] <= '9') --end;
    return layout_name.substr(0, end);
}

std::vector<std::string> check_layouts() {
    std::vector<std::string> problems;
    std::set<std::string_view> layout_names;
    for (const Layout& l : layouts()) {
        if (!layout_names.insert(l.name).second) problems.push_back(l.name + ": duplicate layout");
        std::uint32_t next = 0;
        std::set<std::string_view> names;
        for (const Field& f : l.fields) {
            const std::string where = l.name + "." + f.name;
            if (f.offset != next) {
                problems.push_back(where + ": offset " + std::to_string(f.offset) + ", expected " +
                                   std::to_string(next));
            }
            if (f.width == 0) problems.push_back(where + ": zero width");
            const std::uint32_t kw = width_of(f.kind);
            if (kw != 0 && f.width != kw) problems.push_back(where + ": width does not fit its kind");
            if (!names.insert(f.name).second) problems.push_back(where + ": duplicate field");
            next = f.offset + f.width;
        }
        if (next != l.size) {
            problems.push_back(l.name + ": fields end at " + std::to_string(next) + ", size is " +
                               std::to_string(l.size));
        }
        if (current_name(l.name) != l.name && find_layout(current_name(l.name)) == nullptr) {
            problems.push_back(l.name + ": no current layout " + std::string(current_name(l.name)));
        }
    }
    return problems;
}

}  // namespace kvxgen
