// The Python module kvx: diagram files into numpy and pandas, read by the
// same walk as the programs, checked and converted by the converter itself.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "arrays/arrays.h"
#include "converter/convert.h"
#include "converter/replace.h"
#include "dump/dump.h"
#include "dump/values.h"
#include "io/file_reader.h"
#include "io/output_file.h"
#include "io/refusals.h"
#include "io/results.h"
#include "io/words.h"
#include "python/notebook.h"
#include "python/picture.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace kvx::python {

namespace {

namespace fs = std::filesystem;

using arrays::Ends;
using arrays::Entries;
using arrays::Reading;
using arrays::shortest;

// A file read into arrays: its tables, its entries as one float32 block and
// one flag block (what .values and .flags show), the encoding its texts were
// decoded from, and where it ends if it is cut.
struct Arrays : arrays::Tables {
    Encoding encoding = Encoding::cp437;
    std::optional<Ends> ends;
    Entries entries;
};

// kvx.FormatError, made when the module is.
PyObject* format_error = nullptr;

[[noreturn]] void raise_format_error(const std::string& message, const std::optional<Ends>& ends) {
    py::object error = py::reinterpret_borrow<py::object>(format_error)(message);
    error.attr("offset") = ends ? py::cast(ends->offset) : py::none();
    error.attr("section") = ends ? py::cast(ends->section) : py::none();
    error.attr("record") = ends ? py::cast(ends->layout)
                                : py::none();  // the layout, under the name the module gave it first
    PyErr_SetObject(format_error, error.ptr());
    throw py::error_already_set();
}

// A file's name as Python gives it (str, bytes or a path object) in the
// system's own bytes.
std::string name_bytes(const py::object& name) {
    return py::module_::import("os").attr("fsencode")(name).cast<std::string>();
}

fs::path path_of(const py::object& name) { return fs::path(name_bytes(name)); }

Encoding encoding_of(const std::string& name) {
    if (const auto e = encoding_named(name)) return *e;
    std::string known;
    for (const auto& [n, e] : encoding_names) known += (known.empty() ? "" : ", ") + std::string(n);
    throw py::value_error("unknown encoding " + name + " (known: " + known + ")");
}

// What the system refused, raised as Python's own open and read raise it:
// OSError(errno, words, name), which Python makes the subclass of the errno
// value (FileNotFoundError, PermissionError, IsADirectoryError,
// NotADirectoryError, ...), with errno and filename set. A file that could
// not be opened has the system's words, as open() gives; a read that
// failed part way has the words that say where. A refusal that is the
// module's own (a device or a named pipe, which would never end or never
// begin) is an OSError with its words and the name.
[[noreturn]] void raise_reading_error(const Reading& r, const py::object& given) {
    const py::object builtins = py::module_::import("builtins");
    // A path object's name as open() gives it: its str or bytes.
    const py::object name = py::module_::import("os").attr("fspath")(given);
    py::object e;
    const int error = r.result.error;
    if (r.result.status == Status::system_error) {
        e = builtins.attr("OSError")(error != 0 ? error : EIO, r.message, name);
    } else if (error != 0) {
        const py::object words = py::module_::import("os").attr("strerror")(error);
        e = builtins.attr("OSError")(error, words, name);
    } else {
        e = builtins.attr("OSError")(r.message);
        e.attr("filename") = name;
    }
    PyErr_SetObject(e.get_type().ptr(), e.ptr());
    throw py::error_already_set();
}

// A reading that did not give a whole file, raised as Python would: a file
// that cannot be opened or read as OSError, anything else as FormatError.
void raise_unless_read(const Reading& r, const py::object& name, const std::optional<Ends>& ends, bool partial) {
    switch (r.result.status) {
        case Status::read:
        case Status::trailing:
        case Status::converted:
        case Status::current: return;
        case Status::system_error: raise_reading_error(r, name);
        case Status::refused:
            // Refused on opening: the system's refusal; refused for its header
            // (or a drawing that no page holds): the file's.
            if (!r.result.refusals.empty() && !refuses_header(r.result.refusals.front())) raise_reading_error(r, name);
            raise_format_error(r.message, std::nullopt);
        case Status::cut:
            if (partial) return;
            raise_format_error(r.message, ends);
    }
}

// A field of a record as a Python value: numbers as numbers (a float32 as
// the shortest text that reads back to it, as the dump writes it), texts decoded,
// arrays as lists; a record inside it spreads into columns "field.inner".
class Columns {
public:
    explicit Columns(Encoding e) : encoding_(e) {}

    template <typename R>
    py::dict row(const R& r) {
        py::dict d;
        add(d, "", r);
        return d;
    }

private:
    template <typename T>
    py::object value(const T& v) {
        if constexpr (std::is_same_v<T, f32>) {
            return py::cast(shortest(v.get()));
        } else if constexpr (dump::is_number_field<T>::value) {
            return py::cast(v.get());
        } else if constexpr (dump::is_text_field<T>::value) {
            std::string s;
            append_utf8(s, dump::text_bytes(v.bytes), encoding_);
            return py::cast(s);
        } else {
            static_assert(std::is_array_v<T>, "numbers, texts and arrays of them");
            py::list l;
            for (const auto& e : v) l.append(value(e));
            return l;
        }
    }
    template <typename R>
    void add(py::dict& d, const std::string& prefix, const R& r) {
        R::each_field(r, [&](std::string_view name, const auto& field) {
            using T = std::decay_t<decltype(field)>;
            const std::string key = prefix + std::string(name);
            if constexpr (Described<T>) {
                add(d, key + ".", field);
            } else {
                d[py::str(key)] = value(field);
            }
        });
    }
    Encoding encoding_;
};

py::object pandas(const char* member) {
    try {
        return py::module_::import("pandas");
    } catch (const py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError)) throw;
        throw py::import_error(std::string("Diagram.") + member +
                               " needs pandas (Debian's python3-pandas, or pip install pandas)");
    }
}

// The file's size and time when it was read: what a later look at it (the
// dump's document) compares with, so that it never describes another file.
struct Stamp {
    std::uintmax_t size = 0;
    fs::file_time_type time{};
    static Stamp of(const fs::path& p) {
        std::error_code ec;
        return {fs::file_size(p, ec), fs::last_write_time(p, ec)};
    }
    bool operator==(const Stamp&) const = default;
};

struct PyDiagram {
    Arrays d;
    py::object name;  // as the caller gave it
    fs::path path;
    bool partial = false;
    Stamp stamp;
    py::object data;  // the DataFrame, made once

    [[nodiscard]] bool complete() const { return !d.ends.has_value(); }
};

py::array values_of(const py::object& self) {
    auto& p = self.cast<PyDiagram&>();
    const Entries& e = p.d.entries;
    return py::array_t<float>({e.rows(), e.columns()}, {sizeof(float), sizeof(float) * e.rows()}, e.values(), self);
}

py::array flags_of(const py::object& self) {
    auto& p = self.cast<PyDiagram&>();
    const Entries& e = p.d.entries;
    return py::array_t<std::uint8_t>({e.rows(), e.columns()}, {sizeof(std::uint8_t), e.rows()}, e.flags(), self);
}

// The index of a data table: the levels' values, and NaN for the rows of a
// block longer than the levels.
py::array_t<double> level_index(const Arrays& d) {
    py::array_t<double> index(static_cast<py::ssize_t>(d.entries.rows()));
    auto out = index.mutable_unchecked<1>();
    for (std::size_t i = 0; i < d.entries.rows(); ++i) {
        out(static_cast<py::ssize_t>(i)) = i < d.levels.size() ? shortest(d.levels[i])
                                                               : std::numeric_limits<double>::quiet_NaN();
    }
    return index;
}

std::vector<std::string> columns_of(const Arrays& d) {
    const auto text = [](const std::vector<std::string>& texts, std::size_t v) {
        return v < texts.size() ? std::string_view(texts[v]) : std::string_view();
    };
    return dump::column_names(
        d.entries.columns(), [&](std::size_t v) { return text(d.names, v); },
        [&](std::size_t v) { return text(d.codes, v); });
}

py::object data_of(const py::object& self) {
    auto& p = self.cast<PyDiagram&>();
    if (!p.data.is_none()) return p.data;
    const py::object pd = pandas("data");
    const py::object index = pd.attr("Index")(level_index(p.d), "name"_a = "level");
    // copy=False: the frame's one block is .values itself.
    p.data = pd.attr("DataFrame")(values_of(self), "index"_a = index, "columns"_a = columns_of(p.d), "copy"_a = false);
    return p.data;
}

// A column of texts that repeat (a variable's code on each of its rows):
// `which` picks a text of `texts` for each row.
py::object categorical(const py::object& pd, const std::vector<std::int32_t>& which,
                       const std::vector<std::string>& texts) {
    std::map<std::string, std::int32_t> code_of;
    std::vector<std::string> categories;
    std::vector<std::int32_t> code(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto [at, added] = code_of.try_emplace(texts[i], static_cast<std::int32_t>(categories.size()));
        if (added) categories.push_back(texts[i]);
        code[i] = at->second;
    }
    py::array_t<std::int32_t> codes(static_cast<py::ssize_t>(which.size()));
    auto c = codes.mutable_unchecked<1>();
    for (std::size_t r = 0; r < which.size(); ++r)
        c(static_cast<py::ssize_t>(r)) = code[static_cast<std::size_t>(which[r])];
    return pd.attr("Categorical").attr("from_codes")(codes, pd.attr("Index")(categories, "dtype"_a = "object"));
}

// One row per data entry, in file order, with the columns of --csv=long.
py::object long_of(const PyDiagram& p) {
    const py::object pd = pandas("long");
    const Arrays& d = p.d;
    std::size_t n = 0;
    for (const std::int32_t l : d.lengths) n += static_cast<std::size_t>(l);
    std::vector<std::int64_t> variable(n), entry(n);
    std::vector<std::int32_t> variable_code(n), level_code(n);
    py::array_t<double> level(static_cast<py::ssize_t>(n));
    py::array_t<float> value(static_cast<py::ssize_t>(n));
    std::vector<std::vector<std::int64_t>> bits(dump::flag_fields.size(), std::vector<std::int64_t>(n));
    auto lv = level.mutable_unchecked<1>();
    auto vv = value.mutable_unchecked<1>();
    std::vector<double> levels(d.levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = shortest(d.levels[i]);
    std::vector<std::string> level_names(d.level_names.begin(), d.level_names.end());
    level_names.emplace_back();  // the level cells of an entry beyond the levels
    const auto beyond = static_cast<std::int32_t>(d.level_names.size());
    std::size_t r = 0;
    for (std::size_t v = 0; v < d.lengths.size(); ++v) {
        const float* values = d.entries.values() + v * d.entries.rows();
        const std::uint8_t* flags = d.entries.flags() + v * d.entries.rows();
        for (std::size_t e = 0; e < static_cast<std::size_t>(d.lengths[v]); ++e, ++r) {
            variable[r] = static_cast<std::int64_t>(v + 1);
            variable_code[r] = static_cast<std::int32_t>(v);
            entry[r] = static_cast<std::int64_t>(e + 1);
            const bool has_level = e < levels.size();
            lv(static_cast<py::ssize_t>(r)) = has_level ? levels[e] : std::numeric_limits<double>::quiet_NaN();
            level_code[r] = has_level ? static_cast<std::int32_t>(e) : beyond;
            vv(static_cast<py::ssize_t>(r)) = values[e];
            for (std::size_t b = 0; b < dump::flag_fields.size(); ++b)
                bits[b][r] = dump::flag_fields[b].value(flags[e]);
        }
    }
    std::vector<std::string> codes(d.codes.begin(), d.codes.end());
    std::vector<std::string> names(d.names.begin(), d.names.end());
    codes.resize(d.lengths.size());
    names.resize(d.lengths.size());
    std::vector<std::string> wide = columns_of(d);
    wide.resize(d.lengths.size());
    py::dict columns;
    const auto as_array = [](const std::vector<std::int64_t>& v) {
        return py::array_t<std::int64_t>(static_cast<py::ssize_t>(v.size()), v.data());
    };
    const py::object cells[] = {as_array(variable),
                                categorical(pd, variable_code, codes),
                                categorical(pd, variable_code, names),
                                categorical(pd, variable_code, wide),
                                as_array(entry),
                                level,
                                categorical(pd, level_code, level_names),
                                value};
    static_assert(std::size(cells) == dump::long_columns.size());
    for (std::size_t c = 0; c < dump::long_columns.size(); ++c) columns[py::str(dump::long_columns[c])] = cells[c];
    for (std::size_t b = 0; b < dump::flag_fields.size(); ++b) {
        columns[py::str(dump::flag_fields[b].name)] = as_array(bits[b]);
    }
    return pd.attr("DataFrame")(columns);
}

template <typename R>
py::object table_of(const PyDiagram& p, const std::vector<R>& records, const char* member) {
    const py::object pd = pandas(member);
    Columns columns(p.d.encoding);
    py::list rows;
    for (const R& r : records) rows.append(columns.row(r));
    if (!records.empty()) return pd.attr("DataFrame")(rows);
    // No records: the columns all the same.
    py::dict none = columns.row(R{});
    return pd.attr("DataFrame")("columns"_a = py::list(none.attr("keys")()));
}

// kvxplot's picture of the file with `options`; nothing when the file
// cannot be drawn again as it was read (it changed since, or no longer reads
// as it did).
std::optional<std::string> picture_of(const PyDiagram& p, plot::Options options) {
    if (Stamp::of(p.path) != p.stamp) return std::nullopt;
    options.encoding = p.d.encoding;
    std::string svg;
    Reading r;
    {
        const py::gil_scoped_release unlocked;
        r = arrays::plot_svg(p.path, options, svg);
    }
    const Status status = r.result.status;
    if (status == Status::read || (p.partial && (status == Status::cut || status == Status::trailing))) return svg;
    return std::nullopt;
}

// The picture a notebook shows for a Diagram, kvxplot's with its default
// options, in the form `form` makes of it; None (the notebook then shows the
// text) when the file cannot be drawn again as it was read.
template <typename Form>
py::object shown(const PyDiagram& p, Form form) {
    const std::optional<std::string> svg = picture_of(p, plot::Options{});
    if (!svg) return py::none();
    return form(*svg);
}

py::object json_loads(const std::string& text) { return py::module_::import("json").attr("loads")(py::str(text)); }

py::object to_dict(const PyDiagram& p) {
    if (Stamp::of(p.path) != p.stamp) {
        raise_format_error("the file has changed since it was read; read it again", std::nullopt);
    }
    std::string json;
    Reading r;
    {
        const py::gil_scoped_release unlocked;
        r = arrays::dump_json(p.path, p.d.encoding, json);
    }
    raise_unless_read(r, p.name, p.d.ends, p.partial);
    return json_loads(json);
}

// kvx.LipdError, made when the module is.
PyObject* lipd_error = nullptr;

// The metadata from meta= (a dict, or the name of a JSON file as kvxdump
// --meta takes it) and the keywords, which win.
dump::LipdMetadata lipd_metadata(const py::object& meta, const py::kwargs& items) {
    dump::LipdMetadata m;
    if (!meta.is_none()) {
        std::string text;
        if (py::isinstance<py::dict>(meta)) {
            text = py::module_::import("json").attr("dumps")(meta).cast<std::string>();
        } else {
            const py::object f = py::module_::import("builtins").attr("open")(meta, "rb");
            text = f.attr("read")().cast<std::string>();
            f.attr("close")();
        }
        std::string error;
        if (!dump::parse_lipd_metadata(text, m, error)) throw py::value_error("meta: " + error);
    }
    dump::LipdMetadata over;
    for (const auto& item : items) {
        const auto k = item.first.cast<std::string>();
        const py::handle value = item.second;
        if (value.is_none()) continue;
        const auto text = [&](std::optional<std::string>& to) { to = value.cast<std::string>(); };
        const auto number = [&](std::optional<double>& to) { to = value.cast<double>(); };
        if (k == "dataset") {
            text(over.dataset);
        } else if (k == "site") {
            text(over.site);
        } else if (k == "latitude") {
            number(over.latitude);
        } else if (k == "longitude") {
            number(over.longitude);
        } else if (k == "elevation") {
            number(over.elevation);
        } else if (k == "archive") {
            text(over.archive);
        } else if (k == "depth_unit") {
            text(over.depth_unit);
        } else if (k == "kind") {
            text(over.kind);
        } else if (k == "units") {
            text(over.units);
        } else if (k == "kinds" || k == "units_by_code") {
            for (const auto& [code, v] : value.cast<py::dict>()) {
                (k == "kinds" ? over.kinds : over.units_by_code)[code.cast<std::string>()] = v.cast<std::string>();
            }
        } else {
            throw py::type_error("to_lipd() got an unexpected keyword argument '" + k + "'");
        }
    }
    m.take(over);
    return m;
}

py::object to_lipd(const PyDiagram& p, const py::object& target, const py::object& meta, bool check_only,
                   const py::kwargs& items) {
    if (Stamp::of(p.path) != p.stamp) {
        raise_format_error("the file has changed since it was read; read it again", std::nullopt);
    }
    const dump::LipdMetadata m = lipd_metadata(meta, items);
    dump::LipdExport r;
    Reading reading;
    {
        const py::gil_scoped_release unlocked;
        reading = arrays::lipd_export(p.path, p.d.encoding, m, check_only, r);
    }
    if (reading.result.status == Status::trailing) raise_format_error(reading.message, std::nullopt);
    raise_unless_read(reading, p.name, std::nullopt, false);
    py::list problems;
    for (const dump::LipdProblem& problem : r.problems) {
        problems.append(dump::lipd_problem_words(problem, dump::LipdFront::python));
    }
    if (check_only) return problems;
    if (r.status == dump::LipdExport::Status::invalid) {
        std::string words = "the export is not valid LiPD; nothing was written:";
        for (const auto& w : problems) words += "\n  - " + w.cast<std::string>();
        py::object error = py::reinterpret_borrow<py::object>(lipd_error)(words);
        error.attr("problems") = problems;
        PyErr_SetObject(lipd_error, error.ptr());
        throw py::error_already_set();
    }
    // Written whole or not at all, as kvxdump -o writes it.
    const int error = write_whole_file(path_of(target), r.bag);
    if (error != 0) {
        const py::object e = py::module_::import("builtins")
                                 .attr("OSError")(error, "the export could not be written: " + error_cause(error),
                                                  target);
        PyErr_SetObject(e.get_type().ptr(), e.ptr());
        throw py::error_already_set();
    }
    py::list tables;
    for (const dump::LipdTable& t : r.tables) {
        tables.append(
            py::dict("filename"_a = t.filename, "name"_a = t.name, "rows"_a = t.rows, "columns"_a = t.columns));
    }
    return py::dict("sha256"_a = r.source_sha256, "version"_a = r.version, "tables"_a = tables);
}

py::object plot_of(const PyDiagram& p, plot::Options options) {
    if (Stamp::of(p.path) != p.stamp) {
        raise_format_error("the file has changed since it was read; read it again", std::nullopt);
    }
    options.encoding = p.d.encoding;
    std::string svg;
    Reading r;
    {
        const py::gil_scoped_release unlocked;
        r = arrays::plot_svg(p.path, options, svg);
    }
    // A drawing that bytes after the last section make fail is refused as
    // one cut short is.
    if (r.result.status == Status::trailing && !p.partial) raise_format_error(r.message, p.d.ends);
    raise_unless_read(r, p.name, p.d.ends, p.partial);
    return picture(std::move(svg));
}

std::shared_ptr<PyDiagram> read_file(const py::object& name, const std::string& encoding, bool partial) {
    auto p = std::make_shared<PyDiagram>();
    p->name = name;
    p->path = path_of(name);
    p->partial = partial;
    const Encoding e = encoding_of(encoding);
    Reading r;
    {
        const py::gil_scoped_release unlocked;
        p->stamp = Stamp::of(p->path);
        r = arrays::read_diagram(p->path, e, p->d, p->d.entries);
    }
    p->d.encoding = e;
    p->d.ends = r.ends;
    raise_unless_read(r, name, p->d.ends, partial);
    // Every section is there, but bytes after the last one may mean damaged
    // counts: said as kvxdump says it, without refusing the data.
    if (r.result.status == Status::trailing && PyErr_WarnEx(PyExc_UserWarning, r.message.c_str(), 1) != 0) {
        throw py::error_already_set();
    }
    p->data = py::none();
    return p;
}

// The module's names of the options its messages point to.
constexpr OptionNames python_names{.drop_trailing = "drop_trailing=True", .keep_time = "keep_time=True"};

py::object optional_number(const std::optional<std::uint64_t>& v) { return v ? py::cast(*v) : py::none(); }

// Where the bytes after the last section begin, where the record a file ends
// inside begins, or where a read failed.
std::optional<std::uint64_t> offset_of(const FileResult& r) {
    if (r.ends) return r.ends->offset;
    if (r.step == Step::read) return r.error_offset;
    if (r.trailing) return r.trailing->from;
    return std::nullopt;
}

// One file's check, with the fields of kvxcnvt --check --json.
py::dict report_of(const FileResult& r, const py::object& name) {
    const std::string reason = check_reason(r, python_names, name_bytes(name));
    py::dict d;
    d["name"] = py::module_::import("os").attr("fsdecode")(name);
    d["disk_name"] = d["name"];
    d["verdict"] = verdict_words(verdict_of(r));
    d["version"] = r.version ? py::cast(*r.version) : py::none();
    d["bytes"] = optional_number(r.size);
    d["bytes_after"] = optional_number(r.size_after);
    d["reason"] = reason.empty() ? py::none() : py::cast(reason);
    d["offset"] = optional_number(offset_of(r));
    return d;
}

py::list check(const py::object& paths, bool drop_trailing) {
    std::vector<py::object> given;
    if (py::isinstance<py::str>(paths) || py::isinstance<py::bytes>(paths) || py::hasattr(paths, "__fspath__")) {
        given.push_back(paths);
    } else {
        for (const py::handle h : paths) given.push_back(py::reinterpret_borrow<py::object>(h));
    }
    py::list reports;
    IoBuffer buffer;
    for (const py::object& name : given) {
        const fs::path path = path_of(name);
        FileResult r;
        {
            const py::gil_scoped_release unlocked;
            ConvertOptions options;
            options.drop_trailing = drop_trailing;
            r = check_one_file(path, options, &buffer);
        }
        reports.append(report_of(r, name));
    }
    return reports;
}

// An OSError of the subclass Python's own open() raises for the errno value
// (FileNotFoundError, PermissionError, IsADirectoryError, ...), with errno,
// strerror and filename set.
[[noreturn]] void raise_os_error(int error, const std::string& message, const py::object& filename) {
    const py::object e = error != 0 ? py::module_::import("builtins").attr("OSError")(error, message, filename)
                                    : py::module_::import("builtins").attr("OSError")(message);
    PyErr_SetObject(e.get_type().ptr(), e.ptr());
    throw py::error_already_set();
}

// The errno value Python's open() would give for a refusal of the file, or
// 0 where the refusal is the converter's own.
int errno_of(const FileResult& r, Refusal f) {
    switch (f) {
        case Refusal::no_such_file: return r.error != 0 ? r.error : ENOENT;
        case Refusal::no_such_directory: return r.error != 0 ? r.error : ENOTDIR;
        case Refusal::directory: return EISDIR;
        case Refusal::permission_denied: return r.error != 0 ? r.error : EACCES;
        case Refusal::read_only: return EACCES;
        case Refusal::sticky_directory: return EPERM;
        case Refusal::temporary_exists: return EEXIST;
        case Refusal::cannot_open:
        case Refusal::not_regular: return r.error;
        case Refusal::symbolic_link:
        case Refusal::not_a_diagram_file:
        case Refusal::too_old:
        case Refusal::changed:
        case Refusal::changed_kept_aside: break;
    }
    return 0;
}

void convert(const py::object& name, bool drop_trailing, bool keep_time) {
    const fs::path path = path_of(name);
    FileResult r;
    {
        const py::gil_scoped_release unlocked;
        ConvertOptions options;
        options.drop_trailing = drop_trailing;
        options.keep_time = keep_time;
        r = convert_one_file(path, options);
    }
    const std::string shown = name_bytes(name);
    const std::string words = failure_sentence(r, shown, python_names);
    switch (r.status) {
        case Status::converted: {
            // Converted under the name given; its other names keep the old
            // version, which the caller should know of.
            std::string notes = conversion_notes(r, shown);
            if (!notes.empty()) {
                notes.pop_back();
                if (PyErr_WarnEx(PyExc_UserWarning, notes.c_str(), 1) != 0) throw py::error_already_set();
            }
            return;
        }
        case Status::current:
        case Status::read: return;
        case Status::cut:
            raise_format_error(words, Ends{.section = std::string(section_words(r.ends->section).words),
                                           .layout = std::string(r.ends->layout),
                                           .index = r.ends->index,
                                           .variable = r.ends->variable,
                                           .offset = r.ends->offset,
                                           .file_size = r.size.value_or(0)});
        case Status::trailing: raise_format_error(words, std::nullopt);
        case Status::refused: {
            const Refusal f = r.refusals.empty() ? Refusal::cannot_open : r.refusals.front();
            if (f == Refusal::not_a_diagram_file || f == Refusal::too_old) raise_format_error(words, std::nullopt);
            const int error = errno_of(r, f);
            const bool temporary = f == Refusal::temporary_exists;
            raise_os_error(error, words,
                           temporary ? py::module_::import("os").attr("fsdecode")(
                                           py::bytes((path.parent_path() / std::string(temporary_name)).string()))
                                     : name);
        }
        case Status::system_error:
            raise_os_error(r.error, words, r.step == Step::create_temporary ? py::object(py::none()) : name);
    }
}

// A conversion under the signals of the process it runs in: one left at its
// default removes the new file before it ends the process, as the program's
// own interruptions do; one the Python program handles keeps its handler,
// which Python runs once the call has returned. SIGINT, where Python's own
// handler would raise KeyboardInterrupt for it, stops the conversion within
// the file, and KeyboardInterrupt is raised once the new file is gone (or,
// where it came too late to stop anything, once the converted file is in
// place): the file is the old one or the new one, and nothing is left
// beside it.
void convert_under_signals(const py::object& name, bool drop_trailing, bool keep_time) {
    const py::object signal = py::module_::import("signal");
    const bool raises_keyboard_interrupt =
        signal.attr("getsignal")(signal.attr("SIGINT")).is(signal.attr("default_int_handler"));
    std::optional<os::LibraryInterruptions> signals(std::in_place, raises_keyboard_interrupt);
    const auto interrupted = [&signals] {
        const bool was = signals->interrupted();
        signals.reset();
        return was;
    };
    const auto raise_interrupt = [] {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    };
    try {
        convert(name, drop_trailing, keep_time);
    } catch (...) {
        if (interrupted()) raise_interrupt();
        throw;
    }
    if (interrupted()) raise_interrupt();
}

py::dict counts_of(const Arrays& d) {
    py::dict counts;
    KVN::each_field(d.counts, [&](std::string_view n, const i16& v) { counts[py::str(std::string(n))] = v.get(); });
    return counts;
}

py::dict layouts_of(const Arrays& d) {
    // The layouts follow from the version and the counts record alone.
    std::array<unsigned char, sizeof(KVN)> head{};
    std::memcpy(head.data(), &d.counts, sizeof d.counts);
    py::dict layouts;
    for (const auto& [section, layout] : dump::stored_layouts(d.version, head)) {
        layouts[py::str(std::string(section))] = py::str(std::string(layout));
    }
    return layouts;
}

}  // namespace

}  // namespace kvx::python

PYBIND11_MODULE(kvx, m) {
    using namespace kvx::python;
    using kvx::python::PyDiagram;
    const std::string current = kvx::format_version(kvx::current_version);
    m.doc() = py::str("Stratigraphic diagram files (.KVX, versions 1.10 to " + current +
                      R"() in numpy and pandas.

read(path) gives a Diagram: its data entries as one float32 array, levels by
variables (NaN where an entry is empty or a block has none), as a pandas
DataFrame, and the rest of the file as tables and as kvxdump's JSON document;
a notebook shows it as kvxplot's picture, and its plot() takes kvxplot's
options.
check(paths) says what a conversion would do; convert(path) upgrades a file in
place to version )" + current +
                      ", as kvxcnvt does.");
    m.attr("__version__") = KVX_VERSION;
    m.attr("current_version") = kvx::current_version;

    format_error = PyErr_NewExceptionWithDoc("kvx.FormatError",
                                             "A file that is not a diagram file, one too old to read, or one that "
                                             "ends inside a record. For a cut file, offset, section and record say "
                                             "where: the byte where the record begins, the section and the record's "
                                             "layout; None otherwise.",
                                             PyExc_ValueError, nullptr);
    m.attr("FormatError") = py::reinterpret_borrow<py::object>(format_error);
    lipd_error = PyErr_NewExceptionWithDoc("kvx.LipdError",
                                           "An export that breaks LiPD's rules: problems lists each missing or "
                                           "wrong item, with the keyword that fills it.",
                                           PyExc_ValueError, nullptr);
    m.attr("LipdError") = py::reinterpret_borrow<py::object>(lipd_error);
    add_picture_class(m);
    m.attr("Variable") = py::module_::import("collections")
                             .attr("namedtuple")("Variable", "code name column entries", "module"_a = "kvx");

    py::class_<PyDiagram, std::shared_ptr<PyDiagram>>(m, "Diagram", py::buffer_protocol(),
                                                      "The content of a diagram file, made by kvx.read().")
        .def_buffer([](PyDiagram& p) {
            const Entries& e = p.d.entries;
            return py::buffer_info(const_cast<float*>(e.values()), static_cast<py::ssize_t>(sizeof(float)),
                                   py::format_descriptor<float>::format(), 2,
                                   {static_cast<py::ssize_t>(e.rows()), static_cast<py::ssize_t>(e.columns())},
                                   {static_cast<py::ssize_t>(sizeof(float)),
                                    static_cast<py::ssize_t>(sizeof(float) * e.rows())});
        })
        .def_property_readonly(
            "version", [](const PyDiagram& p) { return p.d.version; }, "The version the file's header names.")
        .def_property_readonly(
            "complete", [](const PyDiagram& p) { return p.complete(); },
            "False for a file that ends inside a record, read with partial=True.")
        .def_property_readonly(
            "counts", [](const PyDiagram& p) { return counts_of(p.d); },
            "The counts record: vars, levs, groups, zones, zlabels, dates, dend, text, boxes, lith, lithboxes.")
        .def_property_readonly(
            "layouts", [](const PyDiagram& p) { return layouts_of(p.d); },
            "The layout each section is stored in, as kvxdump's JSON names them.")
        .def_property_readonly("values", &values_of,
                               "The data entries, levels by variables, as float32: NaN for an empty entry and for one "
                               "a block does not have. One variable after the other in memory (column-major, "
                               "Fortran order), as the file holds them; the Diagram's own memory, not a copy.")
        .def_property_readonly(
            "flags", &flags_of,
            "The flag byte of each entry (as uint8, the shape of values): bit 0 null (no value), bit 1 a "
            "number, bit 2 rare, bit 3 a string; 0x01 for an entry a block does not have.")
        .def_property_readonly(
            "levels",
            [](const PyDiagram& p) {
                return py::array_t<float>(static_cast<py::ssize_t>(p.d.levels.size()), p.d.levels.data());
            },
            "Each level's value (float32).")
        .def_property_readonly(
            "level_names", [](const PyDiagram& p) { return p.d.level_names; }, "Each level's name.")
        .def_property_readonly(
            "variables",
            [](const PyDiagram& p) {
                const py::object variable = py::module_::import("kvx").attr("Variable");
                const std::vector<std::string> columns = columns_of(p.d);
                py::list l;
                for (std::size_t v = 0; v < columns.size(); ++v) {
                    l.append(variable(v < p.d.codes.size() ? p.d.codes[v] : std::string(),
                                      v < p.d.names.size() ? p.d.names[v] : std::string(), columns[v],
                                      v < p.d.lengths.size() ? p.d.lengths[v] : 0));
                }
                return l;
            },
            "Each variable: code, name, column (its unique name, the column of kvxdump --csv) and entries (how many "
            "its block holds).")
        .def_property_readonly("data", &data_of,
                               "The data as a pandas DataFrame: index the levels' values (named level), columns the "
                               "variables' unique names, the values the array .values itself (no copy).")
        .def(
            "long", [](const PyDiagram& p) { return long_of(p); },
            "One row per data entry, in file order, with the columns of kvxdump --csv=long (a pandas DataFrame).")
        .def_property_readonly(
            "zones", [](const PyDiagram& p) { return table_of(p, p.d.zones, "zones"); },
            "The zones, one row each (a pandas DataFrame).")
        .def_property_readonly(
            "dates", [](const PyDiagram& p) { return table_of(p, p.d.dates, "dates"); },
            "The dates, one row each (a pandas DataFrame).")
        .def_property_readonly(
            "lithology", [](const PyDiagram& p) { return table_of(p, p.d.lithology, "lithology"); },
            "The lithology boxes, one row each (a pandas DataFrame).")
        .def_property_readonly(
            "groups", [](const PyDiagram& p) { return table_of(p, p.d.groups, "groups"); },
            "The groups, one row each (a pandas DataFrame).")
        .def("to_dict", &to_dict,
             "kvxdump's JSON document of the file, parsed: written by kvxdump's own code, so the same keys and "
             "values. The file is read again; FormatError if it changed since.")
        .def("to_lipd", &to_lipd, "path"_a, "meta"_a = py::none(), py::kw_only(), "check"_a = false,
             R"(The file exported as LiPD into path (.lpd), as kvxdump --lipd exports it, byte
for byte: written whole, or not at all. What the file does not hold is given
as meta (a dict, or the name of a JSON file as kvxdump --meta takes it) and
the keywords, which win: dataset, site, latitude, longitude, elevation,
archive, depth_unit, kind and units (for every variable), kinds and
units_by_code (dicts by variable code: kinds={"QUER": "counts"}). An export that breaks LiPD's rules raises
LipdError, whose problems list each missing or wrong item; check=True gives
that list (empty when valid) and writes nothing. Returns the source's SHA-256,
its version and the tables written.)")
        .def(
            "plot",
            [](const PyDiagram& p, const std::string& style, double exaggerate, bool dendrogram, bool italic,
               std::optional<double> width, std::optional<double> height) {
                return plot_of(p, plot_options(style, exaggerate, dendrogram, italic, width, height));
            },
            py::kw_only(), "style"_a = "area", "exaggerate"_a = 5.0, "dendrogram"_a = false, "italic"_a = false,
            "width"_a = py::none(), "height"_a = py::none(),
            R"(kvxplot's picture of the file, with kvxplot's options, as a kvx.Picture (a
notebook shows it; .save(path) writes the SVG file). style is 'area', 'line'
or 'bars'; exaggerate the factor of the lighter silhouette where a variable's
graph style asks for one (1 or less draws none); dendrogram=True clusters the
levels and draws the tree; italic=True sets taxon-like names in italics;
width and height are the page's in mm. The file is drawn from the disk again:
FormatError if it changed since it was read.)")
        .def(
            "_repr_svg_",
            [](const PyDiagram& p) {
                return shown(p, [](const std::string& svg) { return py::str(std::string(without_declaration(svg))); });
            },
            "kvxplot's picture of the file (drawn from the file again), without its XML declaration, which a "
            "notebook shows for the Diagram.")
        .def(
            "_repr_html_",
            [](const PyDiagram& p) {
                return shown(p, [](const std::string& svg) { return py::str(svg_as_html(svg)); });
            },
            "The same picture inline in HTML, as an exported notebook keeps it.")
        .def(
            "_repr_mimebundle_",
            [](const PyDiagram& p, const py::object& include, const py::object& exclude) {
                return shown(p, [&](const std::string& svg) { return py::object(mime_bundle(svg, include, exclude)); });
            },
            "include"_a = py::none(), "exclude"_a = py::none(), "The picture as SVG and as HTML, drawn once.")
        .def("__repr__", [](const PyDiagram& p) {
            return "<kvx.Diagram version " + kvx::format_version(p.d.version) + ", " +
                   std::to_string(p.d.entries.columns()) + " variables, " + std::to_string(p.d.levels.size()) +
                   " levels" + (p.complete() ? "" : ", incomplete") + ">";
        });

    m.def("read", &read_file, "path"_a, "encoding"_a = "cp437", "partial"_a = false,
          R"(Read a diagram file of any version from 1.10.

encoding names the character set of its texts: cp437 (the default), cp850,
cp1252 or latin1. A file that is not a diagram file, or too old, raises
FormatError; so does one that ends inside a record, unless partial=True,
which gives what could be read, with .complete False. A file with bytes after
its last section is read whole, with a UserWarning that its counts may be
damaged. A file that cannot be opened raises what open() raises for it
(FileNotFoundError, PermissionError, IsADirectoryError, ... with errno and
filename set). path names one file, exactly as given: no extension is added
and no case changed. The encoding's name may be in any case (CP850).)");
    m.def("check", &check, "paths"_a, "drop_trailing"_a = false,
          R"(What a conversion would do to each file, writing nothing: one dict per file with
the fields of kvxcnvt --check --json (name, disk_name, verdict, version, bytes,
bytes_after, reason, offset). paths is one path or a list of them; each names
one file exactly as given, as open() takes it (no wildcards, no added
extension: glob.glob("*.KVX") lists a directory's files).
drop_trailing=True judges each file as convert(drop_trailing=True) would.)");
    m.def("convert", &convert_under_signals, "path"_a, "drop_trailing"_a = false, "keep_time"_a = false,
          R"(Convert one file in place to the current version, as kvxcnvt does: into a
temporary file beside it, flushed to the disk, then renamed over it with the
old file's owner, permissions and extended attributes. path names one file
exactly as given, as open() takes it. A file of the current version that needs
no change is left as it is. A file that cannot be converted is left as it was:
FormatError for what it holds (with offset, section and record for one that
ends inside a record), OSError for what the system refused (FileNotFoundError,
PermissionError, IsADirectoryError, ... with errno and filename, as open()
raises them), also when another program changed the file meanwhile.

A file with bytes after its last section (its counts may be damaged) is
refused unless drop_trailing=True, which converts it without them, as
kvxcnvt --drop-trailing does. keep_time=True gives the converted file the
original's time of last modification, as kvxcnvt --keep-time does.)");
}
