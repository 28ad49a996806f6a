// Text as a JSON string, the one way every program writes one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kvx {

// Append `s` to `out` as a JSON string, quotes included: `"` and `\` escaped,
// control characters as \n, \r, \t or \u00XX. Text is taken as UTF-8; a byte
// that does not belong to a well-formed sequence (a file name need not be
// UTF-8 on every system) becomes U+FFFD, so that the result is always valid.
void append_json_string(std::string& out, std::string_view s);

// The same written to `out`, which has room for json_string_room(s.size())
// bytes; returns the end of what was written. For a writer with a buffer of
// its own, which need not copy the text twice.
char* write_json_string(char* out, std::string_view s);

// The most bytes a text of n bytes takes as a JSON string: each byte at
// most six (\u00XX), and the quotes.
constexpr std::size_t json_string_room(std::size_t n) noexcept { return 6 * n + 2; }

}  // namespace kvx
