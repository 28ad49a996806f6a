// Text as a JSON string, the one way every program writes one.
#pragma once

#include <string>
#include <string_view>

namespace kvx {

// Append `s` to `out` as a JSON string, quotes included: `"` and `\` escaped,
// control characters as \n, \r, \t or \u00XX. Text is taken as UTF-8; a byte
// that does not belong to a well-formed sequence (a file name need not be
// UTF-8 on every system) becomes U+FFFD, so that the result is always valid.
void append_json_string(std::string& out, std::string_view s);

}  // namespace kvx
