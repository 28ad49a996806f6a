#include "arrays/entries.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "format/variables.h"

// On x86-64, entries are also taken apart 32 at a time with 256-bit vectors,
// where the processor has them (AVX2).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KVX_WIDE_ENTRIES 1
#include <immintrin.h>
#endif

namespace kvx::arrays {

namespace {

static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(DATA) == 5 && offsetof(DATA, x) == 0 && offsetof(DATA, flag) == 4);
static_assert(data_flag::null == 0x01 && data_flag::num == 0x02);

const std::uint32_t nan_bits = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN());

#ifdef KVX_WIDE_ENTRIES
constexpr std::size_t wide_entries = 32;  // four groups of eight, 160 bytes

// Within each 128-bit lane, which holds four entries (20 bytes) in two loads,
// the first (bytes 0 to 15 of the four) and the second (bytes 4 to 19): the
// byte of a load that each byte of the lane gets, or -1 for a zero.
using Mask = std::array<signed char, 32>;
template <typename Pick>
constexpr Mask lanes(Pick pick) {
    Mask m{};
    for (int i = 0; i < 32; ++i) m[static_cast<std::size_t>(i)] = static_cast<signed char>(pick(i % 16));
    return m;
}
// The values: the first three from the first load, the fourth from the second.
alignas(32) constexpr Mask values_of_first = lanes([](int i) { return i < 12 ? i + i / 4 : -1; });
alignas(32) constexpr Mask values_of_second = lanes([](int i) { return i < 12 ? -1 : i - 1; });
// The flag of each entry, in the top byte of its value's place.
alignas(32) constexpr Mask empties_of_first = lanes([](int i) { return i % 4 == 3 && i < 12 ? i / 4 * 5 + 4 : -1; });
alignas(32) constexpr Mask empties_of_second = lanes([](int i) { return i == 15 ? 15 : -1; });
// The four flags of the lane's entries, into bytes 4g to 4g + 3 of the lane,
// for group g of the 32 entries.
constexpr std::array<Mask, 4> flags_of(bool second) {
    std::array<Mask, 4> m{};
    for (int g = 0; g < 4; ++g) {
        m[static_cast<std::size_t>(g)] = lanes([g, second](int i) {
            const int k = i - 4 * g;  // which of the lane's entries
            if (second) return k == 3 ? 15 : -1;
            return k >= 0 && k < 3 ? k * 5 + 4 : -1;
        });
    }
    return m;
}
alignas(32) constexpr std::array<Mask, 4> flags_of_first = flags_of(false);
alignas(32) constexpr std::array<Mask, 4> flags_of_second = flags_of(true);

__attribute__((target("avx2"))) inline __m256i mask(const Mask& m) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(m.data()));
}

// Whole groups of 32 entries; returns how many were taken apart.
__attribute__((target("avx2"))) std::size_t take_apart_wide(const unsigned char* p, std::size_t n, float* v,
                                                            std::uint8_t* f) noexcept {
    const __m256i first_values = mask(values_of_first), second_values = mask(values_of_second);
    const __m256i first_empties = mask(empties_of_first), second_empties = mask(empties_of_second);
    const __m256 nan = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(nan_bits)));
    const __m256i marks = _mm256_set1_epi8(data_flag::null | data_flag::num);
    const __m256i num = _mm256_set1_epi8(data_flag::num);
    // Lane 0 holds groups' entries 0 to 3, lane 1 entries 4 to 7: the flags'
    // 32-bit words back in the entries' order.
    const __m256i in_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::size_t done = 0;
    for (; done + wide_entries <= n; done += wide_entries, p += wide_entries * sizeof(DATA)) {
        __m256i flags = _mm256_setzero_si256();
        for (std::size_t g = 0; g < 4; ++g) {
            const unsigned char* q = p + g * 8 * sizeof(DATA);
            const __m256i a = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(q + 20),
                                                  reinterpret_cast<const __m128i*>(q));
            const __m256i b = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(q + 24),
                                                  reinterpret_cast<const __m128i*>(q + 4));
            const __m256i values = _mm256_or_si256(_mm256_shuffle_epi8(a, first_values),
                                                   _mm256_shuffle_epi8(b, second_values));
            // Bit 0 of the flag (empty) as the top bit of the value's place.
            const __m256i empty = _mm256_slli_epi32(_mm256_or_si256(_mm256_shuffle_epi8(a, first_empties),
                                                                    _mm256_shuffle_epi8(b, second_empties)),
                                                    7);
            const __m256 out = _mm256_blendv_ps(_mm256_castsi256_ps(values), nan, _mm256_castsi256_ps(empty));
            _mm256_storeu_ps(v + done + g * 8, out);
            flags = _mm256_or_si256(flags, _mm256_or_si256(_mm256_shuffle_epi8(a, mask(flags_of_first[g])),
                                                           _mm256_shuffle_epi8(b, mask(flags_of_second[g]))));
        }
        flags = _mm256_permutevar8x32_epi32(flags, in_order);
        // The number mark where neither mark is set.
        const __m256i unmarked = _mm256_cmpeq_epi8(_mm256_and_si256(flags, marks), _mm256_setzero_si256());
        flags = _mm256_or_si256(flags, _mm256_and_si256(unmarked, num));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(f + done), flags);
    }
    return done;
}

bool wide_available() noexcept {
    static const bool available = __builtin_cpu_supports("avx2") != 0;
    return available;
}
#endif

}  // namespace

void take_apart_each(const unsigned char* records, std::size_t n, float* values, std::uint8_t* flags) noexcept {
    const unsigned char* p = records;
    // Without a branch: the number mark where neither mark is set, and the
    // NaN's bits for an empty entry.
    for (std::size_t i = 0; i < n; ++i, p += sizeof(DATA)) {
        std::uint32_t bits;
        std::memcpy(&bits, p, sizeof bits);
        const unsigned flag = p[4];
        const unsigned marked = (flag | (flag >> 1)) & 1U;
        flags[i] = static_cast<std::uint8_t>(flag | ((marked ^ 1U) << 1));
        const std::uint32_t empty = 0U - (flag & 1U);
        bits = (bits & ~empty) | (nan_bits & empty);
        std::memcpy(values + i, &bits, sizeof bits);
    }
}

void take_apart(const unsigned char* records, std::size_t n, float* values, std::uint8_t* flags) noexcept {
    std::size_t done = 0;
#ifdef KVX_WIDE_ENTRIES
    if (wide_available()) done = take_apart_wide(records, n, values, flags);
#endif
    take_apart_each(records + done * sizeof(DATA), n - done, values + done, flags + done);
}

}  // namespace kvx::arrays
