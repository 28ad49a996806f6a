/*
 * Hashes bytes with SHA-256 as they arrive and spells the digest as hexadecimal text. update()
 * tops up a partly filled pending_ block, hands whole 64-byte blocks to blocks() straight from the
 * caller's memory, and keeps the tail for the next call. blocks() picks the processor's
 * instructions or the plain block(); both leave h_ in the same word order, so either can carry on
 * from the other. finish() pads what is held and reads the digest from h_ without resetting it, so
 * each message needs its own object.
 */
#include "dump/sha256.h"

#include <atomic>
#include <bit>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define KVX_SHA256_X86 1
#endif

namespace kvx::dump {

namespace {

constexpr std::array<std::uint32_t, 64> round_constants{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Each byte is widened before the shift, so a first byte of 0x80 or more does not shift into the
// sign of an int. The bytes 61 62 63 80 give 0x61626380.
constexpr std::uint32_t big_endian(const unsigned char* p) noexcept {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

#if KVX_SHA256_X86
// The processor's own SHA-256 instructions (the SHA extensions of x86), some
// five times as fast: every round of a block in two instructions for each
// pair of rounds, the message schedule in two more for each four words.
// The state is kept as the instructions take it, ABEF and CDGH.
__attribute__((target("sha,sse4.1"))) void blocks_with_instructions(std::uint32_t* h, const unsigned char* p,
                                                                    std::size_t n) noexcept {
    const __m128i byte_order = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h));
    __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4));
    // From a, b, c, d and e, f, g, h in memory order, the two shuffles, the align and the blend
    // gather a, b, e, f in state0 and c, d, g, h in state1, with a and c in the highest lanes.
    t = _mm_shuffle_epi32(t, 0xB1);
    state1 = _mm_shuffle_epi32(state1, 0x1B);
    __m128i state0 = _mm_alignr_epi8(t, state1, 8);
    state1 = _mm_blend_epi16(state1, t, 0xF0);
    for (; n > 0; --n, p += 64) {
        const __m128i abef = state0, cdgh = state1;
        __m128i w[4] = {};  // NOLINT(*-avoid-c-arrays): vector registers, which std::array would not keep
        // Each turn does four rounds. w is a ring of the last four groups of schedule words, so
        // w[g % 4] holds words 4g to 4g + 3.
        for (std::size_t g = 0; g < 16; ++g) {
            if (g < 4) {
                w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), byte_order);
            }
            const __m128i current = w[g % 4];
            __m128i m = _mm_add_epi32(current, _mm_loadu_si128(
                                                   reinterpret_cast<const __m128i*>(round_constants.data() + 4 * g)));
            // Two rounds turn the old ABEF into the new CDGH, so only one register is computed and
            // the two swap roles. The second call below swaps them back, which leaves ABEF in
            // state0 at the end of each turn.
            state1 = _mm_sha256rnds2_epu32(state1, state0, m);
            // Completes the next group, which msg1 began two turns earlier. At g = 3 the align
            // picks words 9 to 12, the ones seven places before words 16 to 19, and msg2 adds the
            // part that depends on the two words before each.
            if (g >= 3 && g <= 14) {
                __m128i& next = w[(g + 1) % 4];
                next = _mm_add_epi32(next, _mm_alignr_epi8(current, w[(g + 3) % 4], 4));
                next = _mm_sha256msg2_epu32(next, current);
            }
            // The round instruction reads only the two low lanes of m, so the upper pair is moved
            // down for rounds three and four.
            m = _mm_shuffle_epi32(m, 0x0E);
            state0 = _mm_sha256rnds2_epu32(state0, state1, m);
            // Starts the group four ahead in the slot of the previous one. This has to follow the
            // align above, which still needs that slot's plain words.
            if (g >= 1 && g <= 12) w[(g + 3) % 4] = _mm_sha256msg1_epu32(w[(g + 3) % 4], current);
        }
        state0 = _mm_add_epi32(state0, abef);
        state1 = _mm_add_epi32(state1, cdgh);
    }
    // Undoes the opening rearrangement, so that h gets its words back in the order a to h that
    // block() and finish() expect.
    t = _mm_shuffle_epi32(state0, 0x1B);
    state1 = _mm_shuffle_epi32(state1, 0xB1);
    state0 = _mm_blend_epi16(t, state1, 0xF0);
    state1 = _mm_alignr_epi8(state1, t, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), state1);
}

// Leaf 7 reports the SHA extensions and leaf 1 SSE4.1, which the blend needs. A leaf the processor
// does not offer counts as no support.
bool has_instructions() noexcept {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    const bool sha = (b & (1u << 29)) != 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    const bool sse41 = (c & (1u << 19)) != 0;
    return sha && sse41;
}
#endif

// Whether blocks go through the processor's instructions, where it has them.
std::atomic<bool>& instructions_allowed() {
    static std::atomic<bool> allowed{true};
    return allowed;
}

}  // namespace

void allow_sha256_instructions(bool allowed) noexcept { instructions_allowed() = allowed; }

bool Sha256::instructions() noexcept {
#if KVX_SHA256_X86
    // The processor is asked once, but the switch is read at every call, so a change takes effect
    // from the next run of blocks.
    static const bool has = has_instructions();
    return has && instructions_allowed();
#else
    return false;
#endif
}

void Sha256::blocks(const unsigned char* p, std::size_t n) noexcept {
#if KVX_SHA256_X86
    if (instructions()) {
        blocks_with_instructions(h_.data(), p, n);
        return;
    }
#endif
    for (; n > 0; --n, p += 64) block(p);
}

void Sha256::block(const unsigned char* p) noexcept {
    std::array<std::uint32_t, 64> w;
    for (std::size_t i = 0; i < 16; ++i) w[i] = big_endian(p + 4 * i);
    for (std::size_t i = 16; i < 64; ++i) {
        const std::uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    for (std::size_t i = 0; i < 64; ++i) {
        const std::uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        const std::uint32_t choice = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + s1 + choice + round_constants[i] + w[i];
        const std::uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = s0 + majority;
        // The shift runs from h down to a so that each variable is read before it is overwritten;
        // e takes d + t1 while d still holds its old value.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
}

void Sha256::update(std::span<const unsigned char> bytes) noexcept {
    length_ += bytes.size();
    const unsigned char* p = bytes.data();
    std::size_t n = bytes.size();
    // With 60 bytes held and 10 given, 4 complete the block and 6 go on to the code below. If the
    // block stays short, everything has been stored and the call ends here, which keeps held_
    // below 64 between calls.
    if (held_ > 0) {
        const std::size_t take = std::min(n, pending_.size() - held_);
        std::memcpy(pending_.data() + held_, p, take);
        held_ += take;
        p += take;
        n -= take;
        if (held_ < pending_.size()) return;
        blocks(pending_.data(), 1);
        held_ = 0;
    }
    blocks(p, n / 64);
    p += n / 64 * 64;
    n %= 64;
    if (n > 0) std::memcpy(pending_.data(), p, n);
    held_ = n;
}

Sha256::Digest Sha256::finish() noexcept {
    // Taken from length_, which the padding never touches because it is written to pending_
    // directly.
    const std::uint64_t bits = length_ * 8;
    pending_[held_++] = 0x80;
    // The bit length needs the last 8 bytes of a block. With 55 bytes held, the 0x80 brings it to
    // 56 and the length still fits; with 56 it becomes 57, so this block is filled with zeros and
    // the length goes into another.
    if (held_ > 56) {
        std::memset(pending_.data() + held_, 0, 64 - held_);
        blocks(pending_.data(), 1);
        held_ = 0;
    }
    std::memset(pending_.data() + held_, 0, 56 - held_);
    for (std::size_t i = 0; i < 8; ++i) pending_[56 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    blocks(pending_.data(), 1);
    Digest d;
    for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t b = 0; b < 4; ++b) d[4 * i + b] = static_cast<std::uint8_t>(h_[i] >> (24 - 8 * b));
    }
    return d;
}

std::string hex(const Sha256::Digest& d) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * d.size());
    for (const std::uint8_t b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::string sha256_hex(std::span<const unsigned char> bytes) {
    Sha256 h;
    h.update(bytes);
    return hex(h.finish());
}

std::string sha256_hex(std::string_view text) {
    Sha256 h;
    h.update(text);
    return hex(h.finish());
}

}  // namespace kvx::dump
