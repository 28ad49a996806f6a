// Decoding the 8-bit texts of a diagram file into UTF-8.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kvx {

enum class Encoding { cp437, cp850, cp1252, latin1 };

// The names the command line takes, the default first.
inline constexpr std::array<std::pair<std::string_view, Encoding>, 4> encoding_names{{
    {"cp437", Encoding::cp437},
    {"cp850", Encoding::cp850},
    {"cp1252", Encoding::cp1252},
    {"latin1", Encoding::latin1},
}};

// The encoding a name given by the user stands for, in any case ("CP850").
[[nodiscard]] std::optional<Encoding> encoding_named(std::string_view name);

// The Unicode code point of one byte.
[[nodiscard]] char32_t code_point(Encoding e, unsigned char byte);

// The bytes decoded, appended to `out` as UTF-8.
void append_utf8(std::string& out, std::span<const unsigned char> bytes, Encoding e);

}  // namespace kvx
