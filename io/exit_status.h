// The exit status of every program: 0 when it did all it was asked to, 1
// otherwise (a file not converted, not checked as convertible, not dumped or
// not drawn whole, or a mistyped command line). Each program names them in its
// own words (exit_converted, exit_dumped, exit_drawn), all of them these.
#pragma once

namespace kvx {

inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 1;

}  // namespace kvx
