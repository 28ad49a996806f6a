// Building and inspecting file images byte by byte: little-endian numbers and
// text put at absolute offsets, whatever the byte order of the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvx_test {

using Bytes = std::vector<unsigned char>;

// Each put writes at `offset`, growing the image with zeros when it is too short.
void put_i16(Bytes& image, std::size_t offset, std::int16_t value);
void put_f64(Bytes& image, std::size_t offset, double value);
void put_bytes(Bytes& image, std::size_t offset, std::span<const unsigned char> bytes);
// The characters only; no terminator is written.
void put_text(Bytes& image, std::size_t offset, std::string_view text);

// Each get throws std::out_of_range when the image is too short.
std::int16_t get_i16(const Bytes& image, std::size_t offset);
double get_f64(const Bytes& image, std::size_t offset);
std::string get_text(const Bytes& image, std::size_t offset, std::size_t size);

Bytes to_bytes(std::string_view text);

}  // namespace kvx_test
