#include "cli/option_table.h"

#include <algorithm>

namespace kvx::cli {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_value(const Option& o, std::string_view a, std::string_view b) {
    if (!o.any_case) return a == b;
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return lower(x) == lower(y); });
}

const Option* named(std::span<const Option> table, std::string_view name) {
    for (const Option& o : table) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

// Whether some option's own name begins with `prefix` and "=": "--zones=auto"
// for "--zones=manual", which is then an unknown option, not a value.
bool spelt_with_value(std::span<const Option> table, std::string_view prefix) {
    return std::any_of(table.begin(), table.end(), [&](const Option& o) {
        return o.name.size() > prefix.size() && o.name.starts_with(prefix) && o.name[prefix.size()] == '=';
    });
}

Refusal refusal(Problem p, std::string option, std::string other = {}, std::string value = {}, std::string what = {}) {
    return {p, std::move(option), std::move(other), std::move(value), std::move(what)};
}

// The refusal of an option given without the value it needs.
Refusal missing(const Option& o) {
    std::string written;
    if (!o.separate) written = std::string(o.name) + "=" + std::string(o.form.empty() ? "VALUE" : o.form);
    return refusal(Problem::missing_value, std::string(o.name), std::move(written), {}, std::string(o.what));
}

}  // namespace

const Given* Parsed::last(std::string_view name) const {
    for (std::size_t i = options.size(); i-- > 0;) {
        if (options[i].option->name == name) return &options[i];
    }
    return nullptr;
}

const Given* Parsed::first_of(int group) const {
    for (const Given& g : options) {
        if (g.option->group == group) return &g;
    }
    return nullptr;
}

std::string choice_words(std::span<const std::string_view> choices) {
    std::string s;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) s += i + 1 == choices.size() ? " or " : ", ";
        s += choices[i];
    }
    return s;
}

Parsed parse(std::span<const Option> table, const std::vector<std::string>& args, Unknown unknown) {
    Parsed p;
    bool options_end = false;
    const auto name = [&](const std::string& a, bool may_be_option) {
        p.names.push_back(a);
        p.may_be_option.push_back(may_be_option && unknown == Unknown::maybe_name);
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options_end || !a.starts_with('-') || a == "-") {
            name(a, !options_end && a.starts_with('-'));
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        Given g{named(table, a), a, std::nullopt};
        if (g.option != nullptr && g.option->takes == Takes::value) {
            if (!g.option->separate || i + 1 >= args.size()) {
                p.refusal = missing(*g.option);
                return p;
            }
            g.value = args[++i];
        } else if (g.option == nullptr) {
            const std::size_t eq = a.find('=');
            const Option* o = a.starts_with("--") && eq != std::string::npos ? named(table, a.substr(0, eq)) : nullptr;
            if (o != nullptr && o->takes != Takes::nothing) {
                g = {o, a, a.substr(eq + 1)};
            } else if (unknown == Unknown::maybe_name) {
                name(a, true);
                continue;
            } else if (o != nullptr && !spelt_with_value(table, o->name)) {
                p.refusal = refusal(Problem::unexpected_value, std::string(o->name), {}, a.substr(eq + 1));
                return p;
            } else {
                p.refusal = refusal(Problem::unknown_option, a);
                return p;
            }
        }
        const Option& o = *g.option;
        if (g.value && !o.choices.empty() && std::none_of(o.choices.begin(), o.choices.end(), [&](std::string_view c) {
                return same_value(o, c, *g.value);
            })) {
            p.refusal = refusal(Problem::bad_value, std::string(o.name), {}, *g.value, choice_words(o.choices));
            return p;
        }
        if (g.value && o.accepts != nullptr && !o.accepts(*g.value)) {
            p.refusal = refusal(Problem::bad_value, std::string(o.name), {}, *g.value, std::string(o.what));
            return p;
        }
        if (o.group != 0) {
            const Given* first = p.first_of(o.group);
            if (first != nullptr && (first->option != &o || first->value.has_value() != g.value.has_value() ||
                                     (g.value && !same_value(o, *first->value, *g.value)))) {
                p.refusal = refusal(Problem::conflict, first->typed, g.typed);
                return p;
            }
        }
        p.options.push_back(std::move(g));
    }
    return p;
}

}  // namespace kvx::cli
