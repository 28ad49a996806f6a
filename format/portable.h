// The few C++20 library parts that the WebAssembly build's C++ library (an
// older libc++) lacks, under the names used here: the standard's own where
// it has them.
#pragma once

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>

namespace kvx {

#if defined(__cpp_lib_bit_cast)
using std::bit_cast;
#else
template <typename To, typename From>
requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
         std::is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
#endif

// An array of n elements left uninitialised: a buffer about to be filled.
template <typename T>
std::unique_ptr<T[]> uninitialised_buffer(std::size_t n) {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
    return std::make_unique_for_overwrite<T[]>(n);
#else
    return std::unique_ptr<T[]>(new T[n]);  // NOLINT(cppcoreguidelines-owning-memory): the standard's own form
#endif
}

// A decimal number, all of the text or nothing, in the C locale's form (the
// programs never change the locale).
inline std::optional<double> read_double(const std::string& text) {
    double value = 0;
#if defined(__cpp_lib_to_chars)
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
#else
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.data() + text.size() || errno == ERANGE) return std::nullopt;
#endif
    return value;
}

}  // namespace kvx
