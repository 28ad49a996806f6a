#include "arguments.h"

#include <cmath>
#include <optional>

#include "portable.h"

namespace kvx::dump {

namespace {

struct FormOption {
    std::string_view text;
    Form form;
};
constexpr FormOption form_options[] = {{"--json", Form::json}, {"--csv", Form::csv}, {"--csv=long", Form::csv_long}};

constexpr std::string_view encoding_option = "--encoding=";

Invocation refused(std::string why) {
    Invocation i;
    i.action = Action::error;
    i.error = std::move(why);
    return i;
}

}  // namespace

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

// One of --lipd's metadata options into `m`; false for an argument that is
// none of them; `error` set for one that is, but wrongly given.
bool lipd_option(std::string_view a, LipdMetadata& m, std::string& error) {
    const auto value = [&](std::string_view name) -> std::optional<std::string> {
        if (!a.starts_with(name) || a.size() <= name.size() || a[name.size()] != '=') return std::nullopt;
        return std::string(a.substr(name.size() + 1));
    };
    struct TextOption {
        std::string_view name;
        std::optional<std::string> LipdMetadata::*to;
    };
    static constexpr TextOption texts[] = {{"--dataset", &LipdMetadata::dataset},
                                           {"--site", &LipdMetadata::site},
                                           {"--archive", &LipdMetadata::archive},
                                           {"--depth-unit", &LipdMetadata::depth_unit}};
    for (const TextOption& t : texts) {
        if (auto v = value(t.name)) {
            m.*t.to = std::move(*v);
            return true;
        }
    }
    struct NumberOption {
        std::string_view name, unit;
        std::optional<double> LipdMetadata::*to;
    };
    static constexpr NumberOption numbers[] = {{"--latitude", "decimal degrees", &LipdMetadata::latitude},
                                               {"--longitude", "decimal degrees", &LipdMetadata::longitude},
                                               {"--elevation", "metres", &LipdMetadata::elevation}};
    for (const NumberOption& n : numbers) {
        if (auto v = value(n.name)) {
            const std::optional<double> d = decimal(*v);
            if (!d) {
                error = std::string(n.name) + " takes a number of " + std::string(n.unit) + ", not \"" + *v + "\"";
            } else {
                m.*n.to = d;
            }
            return true;
        }
    }
    // --kind=KIND for every variable, --kind=CODE=KIND for one; --units alike.
    for (const bool kind : {true, false}) {
        if (auto v = value(kind ? "--kind" : "--units")) {
            const std::size_t eq = v->find('=');
            if (eq == std::string::npos) {
                (kind ? m.kind : m.units) = *v;
            } else {
                (kind ? m.kinds : m.units_by_code)[v->substr(0, eq)] = v->substr(eq + 1);
            }
            return true;
        }
    }
    return false;
}

}  // namespace

Invocation parse_arguments(const std::vector<std::string>& args) {
    Invocation call;
    std::vector<std::string> names;
    std::string_view form_given, encoding_given, action_given;
    bool options_end = false;
    bool metadata_given = false;
    // An option given twice says the same thing twice; two that differ are refused.
    const auto one_of = [](std::string_view& given, std::string_view a) -> std::optional<std::string> {
        if (!given.empty() && given != a)
            return std::string(given) + " and " + std::string(a) + " cannot be used together";
        given = a;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::optional<std::string> conflict;
        if (options_end || !a.starts_with("-") || a == "-") {
            names.push_back(a);
            continue;
        }
        std::string wrong;
        if (a == "--") {
            options_end = true;
        } else if (a == "--lipd") {
            call.lipd = true;
        } else if (a == "--check") {
            call.check = true;
        } else if (a == "-o" || a == "--output" || a == "--meta") {
            if (i + 1 >= args.size()) return refused(a + " needs a file name");
            (a == "--meta" ? call.meta : call.output) = args[++i];
            metadata_given = metadata_given || a == "--meta";
        } else if (a.starts_with("--output=") || a.starts_with("--meta=")) {
            const std::size_t eq = a.find('=');
            (a.starts_with("--meta=") ? call.meta : call.output) = a.substr(eq + 1);
            metadata_given = metadata_given || a.starts_with("--meta=");
        } else if (lipd_option(a, call.metadata, wrong)) {
            if (!wrong.empty()) return refused(wrong);
            metadata_given = true;
        } else if (a == "--help" || a == "--version") {
            conflict = one_of(action_given, a);
            call.action = a == "--help" ? Action::help : Action::version;
        } else if (a.starts_with(encoding_option)) {
            const std::optional<Encoding> e = encoding_named(std::string_view(a).substr(encoding_option.size()));
            if (!e) return refused("unknown encoding " + a.substr(encoding_option.size()));
            // cp850 and CP850 say the same thing.
            if (encoding_given.empty() || *e != call.options.encoding) conflict = one_of(encoding_given, a);
            call.options.encoding = *e;
        } else {
            const FormOption* form = nullptr;
            for (const FormOption& o : form_options) {
                if (a == o.text) form = &o;
            }
            if (form == nullptr) return refused("unknown option " + a);
            conflict = one_of(form_given, a);
            call.options.form = form->form;
        }
        if (conflict) return refused(*conflict);
    }
    if (!call.lipd && (call.check || metadata_given || !call.output.empty())) {
        return refused(call.check       ? "--check goes with --lipd"
                       : metadata_given ? "the metadata options go with --lipd"
                                        : "-o goes with --lipd");
    }
    if (call.lipd && !form_given.empty())
        return refused("--lipd and " + std::string(form_given) + " cannot be used together");
    if (call.action != Action::dump) {
        if (!names.empty()) return refused(std::string(action_given) + " takes no file name");
        return call;
    }
    if (names.size() != 1) return refused(names.empty() ? "no file named" : "one file at a time");
    call.file = names.front();
    return call;
}

}  // namespace kvx::dump
