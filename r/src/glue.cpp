// The package's calls into the core: each gives back what happened as
// values (an outcome, the dump's words, where a file ends) beside what was
// read, and the package's R code makes R's conditions and tables of them.
#include <cpp11.hpp>

#include <R_ext/Altrep.h>
#include <R_ext/Arith.h>
#include <R_ext/Rdynload.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "arrays/arrays.h"
#include "dump/dump.h"
#include "dump/lipd.h"
#include "dump/values.h"
#include "format/sections.h"
#include "io/output_file.h"
#include "io/words.h"

namespace fs = std::filesystem;
using namespace cpp11::literals;

namespace {

using kvx::arrays::Reading;

// A path as R holds it, in the system's own bytes.
fs::path path_of(const cpp11::strings& path) {
    if (path.size() != 1 || path[0] == NA_STRING) cpp11::stop("a path is one string");
    return fs::path(std::string(Rf_translateChar(path[0])));
}

kvx::Encoding encoding_of(const std::string& name) {
    if (const auto e = kvx::encoding_named(name)) return *e;
    cpp11::stop("unknown encoding");
}

// The name the package's R code knows a result by: the status's own, but
// for a file that could not be opened or read, which the system refused
// ("missing" where no file bears the name, else "cannot_open"), and a
// refusal of the file's own ("refused").
std::string outcome_name(const kvx::FileResult& r) {
    switch (r.status) {
        case kvx::Status::system_error: return "cannot_open";
        case kvx::Status::refused:
            if (r.refusals.empty() || kvx::refuses_header(r.refusals.front())) return "refused";
            return r.refused_for(kvx::Refusal::no_such_file) ? "missing" : "cannot_open";
        case kvx::Status::converted:
        case kvx::Status::current:
        case kvx::Status::cut:
        case kvx::Status::trailing:
        case kvx::Status::read: break;
    }
    return kvx::status_name(r.status);
}

// A text in the system's encoding (a message naming a file) or in UTF-8
// (what a diagram file holds, decoded).
SEXP native(const std::string& s) {
    return cpp11::safe[Rf_mkCharLenCE](s.data(), static_cast<int>(s.size()), CE_NATIVE);
}
cpp11::writable::strings utf8(const std::vector<std::string>& texts) {
    cpp11::writable::strings out(static_cast<R_xlen_t>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i)
        SET_STRING_ELT(out, static_cast<R_xlen_t>(i),
                       cpp11::safe[Rf_mkCharLenCE](texts[i].data(), static_cast<int>(texts[i].size()), CE_UTF8));
    return out;
}

// The outcome, the words and where a cut file ends, as the package's R code
// reads them.
cpp11::writable::list outcome_of(const Reading& r) {
    SEXP ends = R_NilValue;
    cpp11::sexp held;
    if (r.ends) {
        const auto& e = *r.ends;
        held = cpp11::writable::list({"section"_nm = utf8({e.section}), "record"_nm = utf8({e.layout}),
                                      "index"_nm = e.index, "variable"_nm = e.variable,
                                      "offset"_nm = static_cast<double>(e.offset),
                                      "file_size"_nm = static_cast<double>(e.file_size)});
        ends = held;
    }
    cpp11::writable::strings message(1);
    SET_STRING_ELT(message, 0, native(r.message));
    return cpp11::writable::list({"outcome"_nm = outcome_name(r.result), "message"_nm = message, "ends"_nm = ends});
}

// A table of records: one column per field, named as the dump names them, a
// record inside a record spread into columns "field.inner". Integers as
// integers, floats as the shortest text of them reads back, texts decoded.
class Table {
public:
    explicit Table(kvx::Encoding e) : encoding_(e) {}

    template <typename R>
    cpp11::writable::list of(const std::vector<R>& records) {
        columns_.clear();
        first_ = true;
        k_ = 0;
        add("", R{});  // the columns, when there are no records
        for (auto& c : columns_) c.clear();
        first_ = false;
        for (const R& r : records) {
            k_ = 0;
            add("", r);
        }
        cpp11::writable::list out(static_cast<R_xlen_t>(columns_.size()));
        cpp11::writable::strings names(static_cast<R_xlen_t>(columns_.size()));
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            const Column& c = columns_[i];
            names[static_cast<R_xlen_t>(i)] = c.name;
            if (c.kind == Column::integer) {
                out[static_cast<R_xlen_t>(i)] = cpp11::writable::integers(c.integers.begin(), c.integers.end());
            } else if (c.kind == Column::real) {
                out[static_cast<R_xlen_t>(i)] = cpp11::writable::doubles(c.reals.begin(), c.reals.end());
            } else {
                out[static_cast<R_xlen_t>(i)] = utf8(c.texts);
            }
        }
        out.names() = names;
        return out;
    }

private:
    struct Column {
        enum Kind { integer, real, text } kind = integer;
        std::string name;
        std::vector<int> integers;
        std::vector<double> reals;
        std::vector<std::string> texts;
        void clear() {
            integers.clear();
            reals.clear();
            texts.clear();
        }
    };

    Column& column(const std::string& name, Column::Kind kind) {
        if (first_) columns_.push_back(Column{kind, name, {}, {}, {}});
        return columns_[k_++];
    }

    template <typename R>
    void add(const std::string& prefix, const R& r) {
        R::each_field(r, [&](std::string_view name, const auto& field) {
            using T = std::decay_t<decltype(field)>;
            const std::string key = prefix + std::string(name);
            if constexpr (kvx::Described<T>) {
                add(key + ".", field);
            } else if constexpr (std::is_same_v<T, kvx::f32>) {
                column(key, Column::real).reals.push_back(kvx::arrays::shortest(field.get()));
            } else if constexpr (std::is_same_v<T, kvx::f64>) {
                column(key, Column::real).reals.push_back(field.get());
            } else if constexpr (kvx::dump::is_number_field<T>::value) {
                column(key, Column::integer).integers.push_back(static_cast<int>(field.get()));
            } else {
                static_assert(kvx::dump::is_text_field<T>::value, "numbers, texts and records of them");
                column(key, Column::text)
                    .texts.push_back(kvx::arrays::decoded(kvx::dump::text_bytes(field.bytes), encoding_));
            }
        });
    }

    kvx::Encoding encoding_;
    std::vector<Column> columns_;
    std::size_t k_ = 0;
    bool first_ = true;
};

// The data's columns: blocks of doubles of the package's own, each made
// once as the walk asks for it and handed to R as a numeric vector that
// reads its values from there (an ALTREP vector), so that a large file is
// never copied and R's collector is never asked to make room for it a
// column at a time. A column's block is freed when R frees its vector.
namespace column {

R_altrep_class_t type;

void release(SEXP holder) {
    std::free(R_ExternalPtrAddr(holder));
    R_ClearExternalPtr(holder);
}

double* values(SEXP x) { return static_cast<double*>(R_ExternalPtrAddr(R_altrep_data1(x))); }
R_xlen_t length(SEXP x) { return static_cast<R_xlen_t>(REAL0(R_altrep_data2(x))[0]); }
void* dataptr(SEXP x, Rboolean) { return values(x); }
const void* dataptr_or_null(SEXP x) { return values(x); }
double elt(SEXP x, R_xlen_t i) { return values(x)[i]; }
R_xlen_t region(SEXP x, R_xlen_t from, R_xlen_t n, double* out) {
    const R_xlen_t got = std::min(n, length(x) - from);
    if (got > 0) std::memcpy(out, values(x) + from, static_cast<std::size_t>(got) * sizeof(double));
    return std::max<R_xlen_t>(got, 0);
}
Rboolean inspect(SEXP x, int, int, int, void (*)(SEXP, int, int, int)) {
    Rprintf(" kvx column of %td values\n", static_cast<std::ptrdiff_t>(length(x)));
    return TRUE;
}

void make_type() {
    static bool made = false;
    if (made) return;
    type = R_make_altreal_class("kvx_column", "kvx", R_getDllInfo("kvx"));
    R_set_altrep_Length_method(type, length);
    R_set_altrep_Inspect_method(type, inspect);
    R_set_altvec_Dataptr_method(type, dataptr);
    R_set_altvec_Dataptr_or_null_method(type, dataptr_or_null);
    R_set_altreal_Elt_method(type, elt);
    R_set_altreal_Get_region_method(type, region);
    made = true;
}

}  // namespace column

class RColumns final : public kvx::arrays::ColumnStore {
public:
    RColumns() = default;
    RColumns(const RColumns&) = delete;
    RColumns& operator=(const RColumns&) = delete;
    ~RColumns() override {
        for (double* b : blocks_) std::free(b);
    }
    double* column(std::size_t v, std::size_t rows) override {
        if (v == blocks_.size()) {
            blocks_.push_back(nullptr);
            rows_.push_back(0);
        }
        // At least one byte, so that an empty column has a block too.
        void* grown = std::realloc(blocks_[v], std::max<std::size_t>(rows, 1) * sizeof(double));
        if (grown == nullptr) throw std::bad_alloc();
        blocks_[v] = static_cast<double*>(grown);
        rows_[v] = rows;
        return blocks_[v];
    }
    // The columns as R's vectors, which then own the blocks.
    [[nodiscard]] cpp11::writable::list list() {
        column::make_type();
        cpp11::writable::list out(static_cast<R_xlen_t>(blocks_.size()));
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            cpp11::sexp holder = cpp11::safe[R_MakeExternalPtr](nullptr, R_NilValue, R_NilValue);
            cpp11::safe[R_RegisterCFinalizerEx](holder, column::release, TRUE);
            R_SetExternalPtrAddr(holder, blocks_[i]);
            blocks_[i] = nullptr;
            const cpp11::sexp length = cpp11::as_sexp(static_cast<double>(rows_[i]));
            out[static_cast<R_xlen_t>(i)] = cpp11::safe[R_new_altrep](column::type, holder, length);
        }
        return out;
    }

private:
    std::vector<double*> blocks_;
    std::vector<std::size_t> rows_;
};

}  // namespace

// A file read on R's own thread, never read ahead on another: once the
// package had started a thread in R's process, R's later work on large
// vectors took two to three times as long (readBin of a 1 GiB file after
// read_kvx of a 256 MiB one, 850 ms against 320 ms).
constexpr kvx::arrays::Pace on_one_thread{.ahead_from = std::numeric_limits<std::uint64_t>::max()};

[[cpp11::register]] cpp11::list kvx_read_(cpp11::strings path, std::string encoding, bool partial) {
    const kvx::Encoding e = encoding_of(encoding);
    kvx::arrays::Tables d;
    RColumns store;
    const Reading r = kvx::arrays::read_diagram(path_of(path), e, d, store, NA_REAL, partial, on_one_thread);
    cpp11::writable::list out = outcome_of(r);
    const kvx::Status status = r.result.status;
    if (status != kvx::Status::read && status != kvx::Status::trailing && !(status == kvx::Status::cut && partial))
        return out;

    cpp11::writable::integers counts;
    cpp11::writable::strings count_names;
    kvx::KVN::each_field(d.counts, [&](std::string_view n, const kvx::i16& v) {
        counts.push_back(v.get());
        count_names.push_back(std::string(n));
    });
    counts.names() = count_names;

    // The layouts follow from the version and the counts record alone.
    std::array<unsigned char, sizeof(kvx::KVN)> head{};
    std::memcpy(head.data(), &d.counts, sizeof d.counts);
    cpp11::writable::strings layouts;
    cpp11::writable::strings layout_names;
    for (const auto& [section, layout] : kvx::dump::stored_layouts(d.version, head)) {
        layouts.push_back(std::string(layout));
        layout_names.push_back(std::string(section));
    }
    layouts.names() = layout_names;

    // Each column's unique name, as the wide CSV heads it.
    const auto text = [](const std::vector<std::string>& texts, std::size_t v) {
        return v < texts.size() ? std::string_view(texts[v]) : std::string_view();
    };
    const std::vector<std::string> columns = kvx::dump::column_names(
        d.columns, [&](std::size_t v) { return text(d.names, v); }, [&](std::size_t v) { return text(d.codes, v); });

    Table table(e);
    out.push_back({"version"_nm = d.version});
    out.push_back({"counts"_nm = counts});
    out.push_back({"layouts"_nm = layouts});
    // The levels as the tables show them.
    std::vector<double> levels(d.levels.size());
    std::transform(d.levels.begin(), d.levels.end(), levels.begin(), kvx::arrays::shortest);
    out.push_back({"levels"_nm = cpp11::writable::doubles(levels.begin(), levels.end())});
    out.push_back({"level_names"_nm = utf8(d.level_names)});
    out.push_back({"rows"_nm = static_cast<double>(d.rows)});
    out.push_back({"columns"_nm = store.list()});
    out.push_back({"column_names"_nm = utf8(columns)});
    out.push_back({"lengths"_nm = cpp11::writable::integers(d.lengths.begin(), d.lengths.end())});
    out.push_back({"variables"_nm = table.of(d.variables)});
    out.push_back({"zones"_nm = table.of(d.zones)});
    out.push_back({"dates"_nm = table.of(d.dates)});
    out.push_back({"lithology"_nm = table.of(d.lithology)});
    out.push_back({"groups"_nm = table.of(d.groups)});
    return out;
}

[[cpp11::register]] cpp11::list kvx_long_(cpp11::strings path) {
    kvx::arrays::Long l;
    const Reading r = kvx::arrays::read_long(path_of(path), NA_REAL, l);
    cpp11::writable::list out = outcome_of(r);
    out.push_back({"variable"_nm = cpp11::writable::integers(l.variable.begin(), l.variable.end())});
    out.push_back({"entry"_nm = cpp11::writable::integers(l.entry.begin(), l.entry.end())});
    out.push_back({"value"_nm = cpp11::writable::doubles(l.value.begin(), l.value.end())});
    cpp11::writable::integers flags(static_cast<R_xlen_t>(l.flag.size()));
    for (std::size_t i = 0; i < l.flag.size(); ++i) flags[static_cast<R_xlen_t>(i)] = l.flag[i];
    out.push_back({"flag"_nm = flags});
    return out;
}

// The long table's columns before the flag's bit fields, and the bit
// fields: their names and masks.
[[cpp11::register]] cpp11::list kvx_long_columns_() {
    cpp11::writable::strings columns;
    for (const auto c : kvx::dump::long_columns) columns.push_back(std::string(c));
    cpp11::writable::strings names;
    cpp11::writable::integers masks;
    for (const auto& f : kvx::dump::flag_fields) {
        names.push_back(std::string(f.name));
        masks.push_back(f.mask);
    }
    return cpp11::writable::list({"columns"_nm = columns, "flag_names"_nm = names, "flag_masks"_nm = masks});
}

[[cpp11::register]] cpp11::list kvx_json_(cpp11::strings path, std::string encoding) {
    std::string json;
    const Reading r = kvx::arrays::dump_json(path_of(path), encoding_of(encoding), json);
    cpp11::writable::list out = outcome_of(r);
    out.push_back({"json"_nm = utf8({json})});
    return out;
}

[[cpp11::register]] cpp11::list kvx_svg_(cpp11::strings path, std::string encoding, std::string style,
                                         double exaggerate, bool italic, bool dendrogram, double width, double height) {
    kvx::plot::Options o;
    o.encoding = encoding_of(encoding);
    if (style == "line") {
        o.style = kvx::plot::Style::line;
    } else if (style == "bars") {
        o.style = kvx::plot::Style::bars;
    }
    o.exaggerate = exaggerate;
    o.italic = italic;
    o.dendrogram = dendrogram;
    if (!ISNAN(width)) o.width = width;
    if (!ISNAN(height)) o.height = height;
    std::string svg;
    const Reading r = kvx::arrays::plot_svg(path_of(path), o, svg);
    cpp11::writable::list out = outcome_of(r);
    out.push_back({"svg"_nm = utf8({svg})});
    return out;
}

// kvxdump --lipd's export of the file, made by the export itself: written
// whole into `target` (unless `check`), or the problems in the R package's
// words; the outcome of the reading as the other calls give it.
[[cpp11::register]] cpp11::list kvx_lipd_(cpp11::strings path, std::string encoding, cpp11::strings meta,
                                          cpp11::strings texts, cpp11::doubles numbers, cpp11::strings kind_codes,
                                          cpp11::strings kind_values, cpp11::strings unit_codes,
                                          cpp11::strings unit_values, bool check, cpp11::strings target) {
    kvx::dump::LipdMetadata m;
    std::string meta_error;
    if (meta.size() == 1 && meta[0] != NA_STRING) {
        const fs::path meta_path(std::string(Rf_translateChar(meta[0])));
        std::ifstream f(meta_path, std::ios::binary);
        std::ostringstream text;
        text << f.rdbuf();
        std::string error;
        if (!f) {
            meta_error = "the metadata file " + meta_path.string() + " cannot be read";
        } else if (!kvx::dump::parse_lipd_metadata(text.str(), m, error)) {
            meta_error = "the metadata file " + meta_path.string() + " is not one: " + error;
        }
    }
    kvx::dump::LipdMetadata over;
    const auto text_at = [&](R_xlen_t i) -> std::optional<std::string> {
        if (texts[i] == NA_STRING) return std::nullopt;
        return std::string(Rf_translateCharUTF8(texts[i]));
    };
    const auto number_at = [&](R_xlen_t i) -> std::optional<double> {
        if (ISNAN(numbers[i])) return std::nullopt;
        return numbers[i];
    };
    over.dataset = text_at(0);
    over.site = text_at(1);
    over.archive = text_at(2);
    over.depth_unit = text_at(3);
    over.kind = text_at(4);
    over.units = text_at(5);
    over.latitude = number_at(0);
    over.longitude = number_at(1);
    over.elevation = number_at(2);
    for (R_xlen_t i = 0; i < kind_codes.size(); ++i) {
        over.kinds[Rf_translateCharUTF8(kind_codes[i])] = Rf_translateCharUTF8(kind_values[i]);
    }
    for (R_xlen_t i = 0; i < unit_codes.size(); ++i) {
        over.units_by_code[Rf_translateCharUTF8(unit_codes[i])] = Rf_translateCharUTF8(unit_values[i]);
    }
    m.take(over);

    kvx::dump::LipdExport e;
    const Reading r = meta_error.empty() ? kvx::arrays::lipd_export(path_of(path), encoding_of(encoding), m, check, e)
                                         : Reading{};
    cpp11::writable::list out = outcome_of(r);
    std::vector<std::string> problems;
    for (const auto& p : e.problems) problems.push_back(kvx::dump::lipd_problem_words(p, kvx::dump::LipdFront::r));
    out.push_back({"problems"_nm = utf8(problems)});
    if (!meta_error.empty()) out.push_back({"meta_error"_nm = utf8({meta_error})});
    if (meta_error.empty() && r.result.status == kvx::Status::read && !check &&
        e.status == kvx::dump::LipdExport::Status::written) {
        if (const int error = kvx::write_whole_file(path_of(target), e.bag); error != 0) {
            out.push_back({"write_error"_nm = utf8({"the export could not be written: " + kvx::error_cause(error)})});
        }
    }
    return out;
}

[[cpp11::register]] cpp11::list kvx_constants_() {
    cpp11::writable::strings encodings;
    for (const auto& [name, e] : kvx::encoding_names) encodings.push_back(std::string(name));
    return cpp11::writable::list({"current_version"_nm = kvx::current_version, "encodings"_nm = encodings});
}
