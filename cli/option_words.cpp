// The words of every refusal of a command line, for every program: the
// program puts its own name or banner before them and its usage after.
#include "cli/option_table.h"

namespace kvx::cli {

std::string refusal_words(const Refusal& r) {
    switch (r.problem) {
        case Problem::unknown_option:
            return "Unknown option " + r.option + " (a file whose name begins with - goes after --)";
        case Problem::missing_value:
            return r.other.empty() ? r.option + " needs " + r.what : r.option + " needs a value: " + r.other;
        case Problem::unexpected_value: return r.option + " takes no value";
        case Problem::bad_value: return r.option + " takes " + r.what + ", not \"" + r.value + "\"";
        case Problem::conflict: return r.option + " and " + r.other + " cannot be used together";
        case Problem::only_with: return r.option + " goes only with " + r.other;
        case Problem::takes_no_names: return r.option + " takes no file names";
        case Problem::no_names: {
            if (r.option.empty()) return "no file named";
            // "--check needs the names of the files to check".
            const std::size_t verb = r.option.find_first_not_of('-');
            return r.option + " needs the names of the files to " +
                   (verb == std::string::npos ? r.option : r.option.substr(verb));
        }
        case Problem::too_many_names: return "one file at a time";
    }
    return "Unknown option " + r.option;
}

}  // namespace kvx::cli
