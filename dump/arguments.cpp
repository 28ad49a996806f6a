#include "arguments.h"

#include <optional>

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
    return "Usage: kvxdump [--json | --csv | --csv=long] [--encoding=" + encoding_list(true) + "] FILE\n";
}

Invocation parse_arguments(const std::vector<std::string>& args) {
    Invocation call;
    std::vector<std::string> names;
    std::string_view form_given, encoding_given, action_given;
    bool options_end = false;
    // An option given twice says the same thing twice; two that differ are refused.
    const auto one_of = [](std::string_view& given, std::string_view a) -> std::optional<std::string> {
        if (!given.empty() && given != a)
            return std::string(given) + " and " + std::string(a) + " cannot be used together";
        given = a;
        return std::nullopt;
    };
    for (const std::string& a : args) {
        std::optional<std::string> conflict;
        if (options_end || !a.starts_with("-") || a == "-") {
            names.push_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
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
    if (call.action != Action::dump) {
        if (!names.empty()) return refused(std::string(action_given) + " takes no file name");
        return call;
    }
    if (names.size() != 1) return refused(names.empty() ? "no file named" : "one file at a time");
    call.file = names.front();
    return call;
}

}  // namespace kvx::dump
