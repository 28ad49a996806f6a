#include "format/variables.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// On x86-64 the look at the flags also has a form over 256-bit words, taken
// where the processor has them (AVX2): the look runs over every byte of a
// file that is current already, and there it does a third of the work.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KVX_WIDE_LOOK 1
#include <immintrin.h>
#endif

namespace kvx {

namespace {

// The entries are looked at in blocks of 32 (four groups of eight), 160
// bytes, with an accumulator for each of the block's words: in each, the flag
// bytes whose two marks are both clear in any entry so far have bit 0 clear.
constexpr std::size_t groups_per_block = 4;
constexpr std::size_t entries_per_block = groups_per_block * entries_per_group;
constexpr std::size_t words_per_block = groups_per_block * words_per_group;

// The null bits of the unmarked flags among `blocks` whole blocks, gathered.
std::uint64_t unmarked_in_blocks(const unsigned char* entries, std::size_t blocks) noexcept {
    std::array<std::uint64_t, words_per_block> marked;
    marked.fill(~std::uint64_t{0});
    for (std::size_t b = 0; b < blocks; ++b) {
        const unsigned char* const p = entries + b * entries_per_block * sizeof(DATA);
        // Unrolled, so that the accumulators stay in registers at any
        // optimisation level.
#pragma GCC unroll 20
        for (std::size_t w = 0; w < marked.size(); ++w) {
            std::uint64_t v;
            std::memcpy(&v, p + w * sizeof v, sizeof v);
            marked[w] &= v | (v >> 1);
        }
    }
    std::uint64_t unmarked = 0;
    for (std::size_t w = 0; w < marked.size(); ++w) unmarked |= ~marked[w] & flag_bytes_of_group[w % words_per_group];
    return unmarked;
}

#ifdef KVX_WIDE_LOOK
// The same over 256-bit words, five to a block. A shift within each 64-bit
// lane brings bit 1 of every byte to bit 0 of the same byte, as above.
constexpr std::size_t wide_per_block = entries_per_block * sizeof(DATA) / sizeof(__m256i);
static_assert(wide_per_block * sizeof(__m256i) == entries_per_block * sizeof(DATA));
struct Wide {  // a vector type is no template argument of its own
    __m256i bits;
};

__attribute__((target("avx2"))) std::uint64_t unmarked_in_blocks_wide(const unsigned char* entries,
                                                                      std::size_t blocks) noexcept {
    std::array<Wide, wide_per_block> marked;
    marked.fill({_mm256_set1_epi8(-1)});
    for (std::size_t b = 0; b < blocks; ++b) {
        const unsigned char* const p = entries + b * entries_per_block * sizeof(DATA);
#pragma GCC unroll 5
        for (std::size_t w = 0; w < marked.size(); ++w) {
            __m256i v;
            std::memcpy(&v, p + w * sizeof v, sizeof v);
            marked[w].bits = _mm256_and_si256(marked[w].bits, _mm256_or_si256(v, _mm256_srli_epi64(v, 1)));
        }
    }
    static_assert(sizeof marked == words_per_block * sizeof(std::uint64_t));
    std::array<std::uint64_t, words_per_block> words;
    std::memcpy(words.data(), marked.data(), sizeof words);
    std::uint64_t unmarked = 0;
    for (std::size_t w = 0; w < words.size(); ++w) unmarked |= ~words[w] & flag_bytes_of_group[w % words_per_group];
    return unmarked;
}

bool wide_look_available() noexcept {
    static const bool available = __builtin_cpu_supports("avx2") != 0;
    return available;
}
#endif

}  // namespace

bool data_entries_need_repair(const unsigned char* entries, std::size_t count) noexcept {
    const std::size_t blocks = count / entries_per_block;
    std::uint64_t unmarked = 0;
#ifdef KVX_WIDE_LOOK
    if (wide_look_available()) {
        unmarked = unmarked_in_blocks_wide(entries, blocks);
    } else
#endif
    {
        unmarked = unmarked_in_blocks(entries, blocks);
    }
    for (std::size_t i = blocks * entries_per_block; i < count; ++i) {
        const unsigned char f = entries[i * sizeof(DATA) + offsetof(DATA, flag)];
        unmarked |= static_cast<std::uint64_t>(repaired_flag(f) ^ f);
    }
    return unmarked != 0;
}

}  // namespace kvx
