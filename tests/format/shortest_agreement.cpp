// The shortest text of the WebAssembly build (fmt's digits in std::to_chars's
// layout) against std::to_chars itself, on this machine's library.
//
//   shortest_agreement               a large sample: every 509th float bit
//                                    pattern, the subnormal and integer
//                                    ranges whole, and many doubles, also
//                                    fixed and general with a precision
//   shortest_agreement --all-floats  every one of the 2^32 floats (minutes)
//   shortest_agreement --smaller     an eighth of the sample, for the
//                                    sanitizers' slower build
//
// Exit status 0 when every text agreed; the first disagreements are printed.
#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "format/shortest.h"

namespace {

std::atomic<std::uint64_t> disagreements{0};
std::mutex print_lock;

template <typename T>
void compare(T value) {
    char expected[512];
    char got[512];
    const auto e = std::to_chars(expected, expected + sizeof expected, value);
    const auto g = kvx::fmt_shortest_chars(got, got + sizeof got, value);
    const std::string_view want(expected, static_cast<std::size_t>(e.ptr - expected));
    const std::string_view have(got, static_cast<std::size_t>(g.ptr - got));
    // In a range of exactly its size the text is the same; one byte short,
    // there is no room for it.
    char tight[32];
    const auto fits = kvx::fmt_shortest_chars(tight, tight + want.size(), value);
    const auto short_by_one = kvx::fmt_shortest_chars(tight, tight + want.size() - 1, value);
    const bool in_tight = fits.ec == std::errc{} && std::string_view(tight, want.size()) == want &&
                          fits.ptr == tight + want.size() && short_by_one.ec == std::errc::value_too_large;
    if (g.ec == std::errc{} && want == have && in_tight) return;
    if (disagreements.fetch_add(1) < 20) {
        const std::lock_guard lock(print_lock);
        using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
        std::printf("%s 0x%llx: std::to_chars \"%.*s\", replacement \"%.*s\"%s\n", sizeof(T) == 4 ? "float" : "double",
                    static_cast<unsigned long long>(std::bit_cast<Bits>(value)), static_cast<int>(want.size()),
                    want.data(), static_cast<int>(have.size()), have.data(),
                    in_tight ? "" : " (not so in a range of the text's own size)");
    }
}

// With a precision, fixed and general, as the drawing's numbers are written.
void compare_precision(double value) {
    for (int precision = 0; precision <= 6; ++precision) {
        char expected[512];
        char got[512];
        for (const bool fixed : {true, false}) {
            const auto e = std::to_chars(expected, expected + sizeof expected, value,
                                         fixed ? std::chars_format::fixed : std::chars_format::general, precision);
            const auto g = fixed ? kvx::fmt_fixed_chars(got, got + sizeof got, value, precision)
                                 : kvx::fmt_general_chars(got, got + sizeof got, value, precision);
            const std::string_view want(expected, static_cast<std::size_t>(e.ptr - expected));
            const std::string_view have(got, static_cast<std::size_t>(g.ptr - got));
            if (g.ec == std::errc{} && want == have) continue;
            if (disagreements.fetch_add(1) < 20) {
                const std::lock_guard lock(print_lock);
                std::printf("%s %d of 0x%llx: std::to_chars \"%.*s\", replacement \"%.*s\"\n",
                            fixed ? "fixed" : "general", precision,
                            static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)),
                            static_cast<int>(want.size()), want.data(), static_cast<int>(have.size()), have.data());
            }
        }
    }
}

// Runs body(i) for i in [0, count), split over the machine's threads (at
// most six: the machine is shared).
template <typename Body>
void in_parallel(std::uint64_t count, Body body) {
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1U, 6U);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([=] {
            for (std::uint64_t i = t; i < count; i += threads) body(i);
        });
    }
    for (std::thread& th : pool) th.join();
}

float float_of(std::uint64_t bits) { return std::bit_cast<float>(static_cast<std::uint32_t>(bits)); }

std::uint64_t splitmix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

}  // namespace

int main(int argc, char** argv) {
    const bool all_floats = argc > 1 && std::string_view(argv[1]) == "--all-floats";
    const std::uint64_t part = argc > 1 && std::string_view(argv[1]) == "--smaller" ? 8 : 1;
    if (all_floats) {
        in_parallel(std::uint64_t{1} << 32, [](std::uint64_t bits) { compare(float_of(bits)); });
    } else {
        // Every 509th bit pattern reaches every exponent of both signs.
        in_parallel((std::uint64_t{1} << 32) / 509 / part, [=](std::uint64_t i) { compare(float_of(i * 509 * part)); });
        // The subnormals, whose digits are fewest, and the floats from 2^23
        // to 2^27 and around 1e10 to 1e14, where fixed integers of exact
        // digits and scientific texts meet.
        in_parallel(std::uint64_t{1} << 21, [](std::uint64_t i) { compare(float_of(i)); });
        in_parallel((std::uint64_t{1} << 25) / part,
                    [](std::uint64_t i) { compare(float_of(std::bit_cast<std::uint32_t>(8388608.0F) + i)); });
        in_parallel(std::uint64_t{1} << 23,
                    [](std::uint64_t i) { compare(float_of(std::bit_cast<std::uint32_t>(1e10F) + i)); });
        in_parallel(std::uint64_t{1} << 22,
                    [](std::uint64_t i) { compare(float_of(std::bit_cast<std::uint32_t>(9e13F) + i)); });
    }
    // Doubles: random bit patterns (every exponent), random integers and
    // decimal fractions of few digits (the values a diagram file holds), and
    // every power of ten with its neighbours.
    const std::uint64_t samples = (std::uint64_t{1} << 23) / part;
    in_parallel(samples, [](std::uint64_t i) {
        const std::uint64_t r = splitmix(i);
        compare(std::bit_cast<double>(r));
        compare(static_cast<double>(r >> (r % 64)));
        compare(static_cast<double>(static_cast<std::int64_t>(r % 2000001) - 1000000) / 1000.0);
    });
    // Fixed and general texts of lengths and tick values: decimal fractions
    // of every size, halves that round either way, and random doubles.
    in_parallel(samples / 64, [](std::uint64_t i) {
        const std::uint64_t r = splitmix(~i);
        compare_precision(static_cast<double>(static_cast<std::int64_t>(r % 20000001) - 10000000) / 10000.0);
        compare_precision(static_cast<double>(r % 1000) * std::pow(10.0, static_cast<double>(r % 24) - 12.0) + 0.5);
        compare_precision(std::bit_cast<double>(r));
    });
    for (int p = -325; p <= 308; ++p) {
        const double v = std::pow(10.0, p);
        compare(v);
        compare(std::nextafter(v, 0.0));
        compare(std::nextafter(v, HUGE_VAL));
        compare(-v);
        compare(static_cast<float>(v));
    }
    for (const double v : {0.0, -0.0, 1.0, 0.1, 1e15, 1e16, 1e21, 1e22, 1e23, 5e-324, 1.7976931348623157e308,
                           2.2250738585072014e-308, 9007199254740993.0}) {
        compare(v);
    }
    const std::uint64_t bad = disagreements.load();
    if (bad != 0) {
        std::printf("%llu disagreements\n", static_cast<unsigned long long>(bad));
        return 1;
    }
    std::printf("the replacement agrees with std::to_chars%s\n", all_floats ? " on every float" : "");
    return 0;
}
