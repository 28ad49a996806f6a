#include "dump/arguments.h"

#include <array>
#include <cmath>
#include <optional>

#include "cli/option_table.h"
#include "format/portable.h"

namespace kvx::dump {

std::string encoding_list(bool bar) {
    std::string s;
    const std::size_t from = bar ? 0 : 1;
    for (std::size_t i = from; i < encoding_names.size(); ++i) {
        if (i > from) s += bar ? "|" : i + 1 == encoding_names.size() ? " or " : ", ";
        s += encoding_names[i].first;
    }
    return s;
}

std::string usage() {
    return "Usage: kvxdump [--json | --csv | --csv=long] [--encoding=" + encoding_list(true) +
           "] FILE\n"
           "       kvxdump --lipd [--check] [--meta FILE] [ITEMS] [-o OUT.lpd] FILE\n";
}

namespace {

// A decimal number, whole, finite.
std::optional<double> decimal(std::string_view s) {
    // Digits, a point, a sign, an exponent: no "nan", "inf" or hexadecimal.
    if (s.empty() || s.find_first_not_of("0123456789.+-eE") != std::string_view::npos) return std::nullopt;
    const std::optional<double> v = read_double(std::string(s));
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

bool is_decimal(std::string_view s) { return decimal(s).has_value(); }

constexpr auto encodings = [] {
    std::array<std::string_view, encoding_names.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = encoding_names[i].first;
    return names;
}();

// What asks for the dump in which form, and the export's options. The form
// and the encoding each say one thing, and so do --help and --version.
constexpr int action_group = 1;
constexpr int form_group = 2;
constexpr int encoding_group = 3;
constexpr cli::Takes value = cli::Takes::value;
// clang-format off
constexpr cli::Option options[] = {
    {.name = "--json", .group = form_group},
    {.name = "--csv", .group = form_group},
    {.name = "--csv=long", .group = form_group},
    {.name = "--encoding", .takes = value, .form = "NAME", .choices = encodings, .any_case = true,
     .group = encoding_group},
    {.name = "--lipd"},
    {.name = "--check"},
    {.name = "-o", .takes = value, .separate = true, .what = "a file name"},
    {.name = "--output", .takes = value, .separate = true, .what = "a file name"},
    {.name = "--meta", .takes = value, .separate = true, .what = "a file name"},
    {.name = "--dataset", .takes = value, .form = "NAME"},
    {.name = "--site", .takes = value, .form = "NAME"},
    {.name = "--archive", .takes = value, .form = "TYPE"},
    {.name = "--depth-unit", .takes = value, .form = "UNIT"},
    {.name = "--latitude", .takes = value, .form = "DEGREES", .what = "a number of decimal degrees",
     .accepts = is_decimal},
    {.name = "--longitude", .takes = value, .form = "DEGREES", .what = "a number of decimal degrees",
     .accepts = is_decimal},
    {.name = "--elevation", .takes = value, .form = "METRES", .what = "a number of metres", .accepts = is_decimal},
    {.name = "--kind", .takes = value, .form = "KIND"},
    {.name = "--units", .takes = value, .form = "UNITS"},
    {.name = "--help", .group = action_group},
    {.name = "--version", .group = action_group},
};
// clang-format on

// One of --lipd's metadata options into `m`; false for an option that is
// none of them.
bool lipd_option(std::string_view name, const std::string& v, LipdMetadata& m) {
    struct TextOption {
        std::string_view name;
        std::optional<std::string> LipdMetadata::*to;
    };
    static constexpr TextOption texts[] = {{"--dataset", &LipdMetadata::dataset},
                                           {"--site", &LipdMetadata::site},
                                           {"--archive", &LipdMetadata::archive},
                                           {"--depth-unit", &LipdMetadata::depth_unit}};
    for (const TextOption& t : texts) {
        if (name == t.name) {
            m.*t.to = v;
            return true;
        }
    }
    struct NumberOption {
        std::string_view name;
        std::optional<double> LipdMetadata::*to;
    };
    static constexpr NumberOption numbers[] = {{"--latitude", &LipdMetadata::latitude},
                                               {"--longitude", &LipdMetadata::longitude},
                                               {"--elevation", &LipdMetadata::elevation}};
    for (const NumberOption& n : numbers) {
        if (name == n.name) {
            m.*n.to = decimal(v);
            return true;
        }
    }
    // --kind=KIND for every variable, --kind=CODE=KIND for one; --units alike.
    if (name != "--kind" && name != "--units") return false;
    const bool kind = name == "--kind";
    const std::size_t eq = v.find('=');
    if (eq == std::string::npos) {
        (kind ? m.kind : m.units) = v;
    } else {
        (kind ? m.kinds : m.units_by_code)[v.substr(0, eq)] = v.substr(eq + 1);
    }
    return true;
}

Invocation refused(const cli::Refusal& r) {
    Invocation i;
    i.action = Action::error;
    i.error = cli::refusal_words(r);
    return i;
}

cli::Refusal refusal(cli::Problem p, std::string option = {}, std::string other = {}) {
    return {p, std::move(option), std::move(other), {}, {}};
}

}  // namespace

Invocation parse_arguments(const std::vector<std::string>& args) {
    const cli::Parsed p = cli::parse(options, args);
    if (p.refusal) return refused(*p.refusal);
    Invocation call;
    const cli::Given* form = p.first_of(form_group);
    const cli::Given* action = p.first_of(action_group);
    // The first of the options that go only with --lipd, as given.
    std::string_view check, metadata, output;
    for (const cli::Given& g : p.options) {
        const std::string_view name = g.option->name;
        if (name == "--lipd") {
            call.lipd = true;
        } else if (name == "--check") {
            call.check = true;
            check = name;
        } else if (name == "-o" || name == "--output") {
            call.output = *g.value;
            if (output.empty()) output = name;
        } else if (name == "--meta") {
            call.meta = *g.value;
            if (metadata.empty()) metadata = name;
        } else if (name == "--encoding") {
            call.options.encoding = *encoding_named(*g.value);
        } else if (lipd_option(name, *g.value, call.metadata)) {
            if (metadata.empty()) metadata = name;
        }
    }
    if (form != nullptr) {
        const std::string_view f = form->option->name;
        call.options.form = f == "--json" ? Form::json : f == "--csv" ? Form::csv : Form::csv_long;
    }
    if (action != nullptr) call.action = action->option->name == "--help" ? Action::help : Action::version;
    if (!call.lipd) {
        for (const std::string_view only_lipd : {check, metadata, output}) {
            if (!only_lipd.empty()) return refused(refusal(cli::Problem::only_with, std::string(only_lipd), "--lipd"));
        }
    }
    if (call.lipd && form != nullptr) return refused(refusal(cli::Problem::conflict, "--lipd", form->typed));
    if (action != nullptr) {
        if (!p.names.empty()) return refused(refusal(cli::Problem::takes_no_names, action->typed));
        return call;
    }
    if (p.names.size() != 1) {
        return refused(refusal(p.names.empty() ? cli::Problem::no_names : cli::Problem::too_many_names));
    }
    call.file = p.names.front();
    return call;
}

}  // namespace kvx::dump
