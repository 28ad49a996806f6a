#include "tests/support/bytes.h"

#include <bit>
#include <stdexcept>

namespace kvx_test {

namespace {

void put_le(Bytes& image, std::size_t offset, std::uint64_t value, std::size_t width) {
    if (image.size() < offset + width) image.resize(offset + width, 0);
    for (std::size_t i = 0; i < width; ++i) image[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t get_le(const Bytes& image, std::size_t offset, std::size_t width) {
    if (offset > image.size() || image.size() - offset < width) {
        throw std::out_of_range("read of " + std::to_string(width) + " bytes at offset " + std::to_string(offset) +
                                " of an image of " + std::to_string(image.size()) + " bytes");
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{image[offset + i]} << (8 * i);
    return value;
}

}  // namespace

void put_i16(Bytes& image, std::size_t offset, std::int16_t value) {
    put_le(image, offset, static_cast<std::uint16_t>(value), 2);
}

void put_f64(Bytes& image, std::size_t offset, double value) {
    put_le(image, offset, std::bit_cast<std::uint64_t>(value), 8);
}

void put_bytes(Bytes& image, std::size_t offset, std::span<const unsigned char> bytes) {
    if (image.size() < offset + bytes.size()) image.resize(offset + bytes.size(), 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) image[offset + i] = bytes[i];
}

void put_text(Bytes& image, std::size_t offset, std::string_view text) { put_bytes(image, offset, to_bytes(text)); }

std::int16_t get_i16(const Bytes& image, std::size_t offset) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(get_le(image, offset, 2)));
}

double get_f64(const Bytes& image, std::size_t offset) { return std::bit_cast<double>(get_le(image, offset, 8)); }

std::string get_text(const Bytes& image, std::size_t offset, std::size_t size) {
    if (offset > image.size() || image.size() - offset < size) {
        throw std::out_of_range("text of " + std::to_string(size) + " bytes at offset " + std::to_string(offset) +
                                " of an image of " + std::to_string(image.size()) + " bytes");
    }
    const auto* begin = image.data() + offset;
    return std::string(begin, begin + size);
}

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace kvx_test
