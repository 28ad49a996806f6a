// The format tests' one way to convert a whole file held in memory.
#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "format/in_memory.h"

namespace kvx_format_test {

using Bytes = std::vector<unsigned char>;
using kvx::Ending;

// How the conversion of a file ends; nothing when its header is refused.
inline std::optional<Ending> ending_of(std::span<const unsigned char> file) {
    return kvx::convert_in_memory(file).ending;
}

// The converted file; throws when the header is refused or the file ends
// inside a record.
inline Bytes convert(std::span<const unsigned char> file) {
    kvx::MemoryConversion c = kvx::convert_in_memory(file);
    if (!c.ending) throw std::runtime_error("header refused");
    if (c.ending == Ending::short_read) throw std::runtime_error("short read");
    return std::move(c.bytes);
}

}  // namespace kvx_format_test
