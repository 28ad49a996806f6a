// The data entries of a run, packed as the file holds them (DATA: a
// little-endian float32 and a flag byte, 5 bytes an entry), taken apart into a
// column of values and a column of flags, repaired in the same pass: a flag
// marked neither empty nor a number gets the number mark, as a conversion
// gives it; an empty entry's value is NaN. Most of a large file goes through
// here, so the work is done on whole vectors where the processor has them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvx::arrays {

// `n` entries from `records` into values[0..n) and flags[0..n).
void take_apart(const unsigned char* records, std::size_t n, float* values, std::uint8_t* flags) noexcept;

// The same, one entry at a time, on any processor (what the vectors must give).
void take_apart_each(const unsigned char* records, std::size_t n, float* values, std::uint8_t* flags) noexcept;

}  // namespace kvx::arrays
