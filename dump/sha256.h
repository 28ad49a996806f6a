// SHA-256 (FIPS 180-4): the digest that identifies an exported file's source
// and every file of the bag it is packed in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kvx::dump {

class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    void update(std::span<const unsigned char> bytes) noexcept;
    void update(std::string_view text) noexcept {
        update({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
    }
    // The digest of everything given; the object is spent.
    [[nodiscard]] Digest finish() noexcept;

    // Whether the processor's SHA-256 instructions do the work.
    [[nodiscard]] static bool instructions() noexcept;

private:
    void blocks(const unsigned char* p, std::size_t n) noexcept;
    void block(const unsigned char* p) noexcept;
    std::array<std::uint32_t, 8> h_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<unsigned char, 64> pending_{};
    std::size_t held_ = 0;
    std::uint64_t length_ = 0;  // in bytes
};

// Let the processor's SHA-256 instructions be used where it has them (the
// default), or not: a test holds both ways to the same digests.
void allow_sha256_instructions(bool allowed) noexcept;

// The digest as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string hex(const Sha256::Digest& d);
[[nodiscard]] std::string sha256_hex(std::span<const unsigned char> bytes);
[[nodiscard]] std::string sha256_hex(std::string_view text);

}  // namespace kvx::dump
