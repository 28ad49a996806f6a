// The check of one file's content, found without writing anything: the file
// is read through the same section walk as a conversion, into a writer that
// only counts. The one check every program and binding makes, of a file on
// disk (through the converter's check_one_file) or in memory (the page).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "format/sections.h"
#include "format/stream.h"
#include "io/results.h"

namespace kvx {

// The file after its first bytes `first` (all of them when it is shorter
// than a header), whose body `reader` stands at the start of, judged as a
// conversion would judge it: its header, then its body walked as a conversion
// walks it. `r.size` must hold the file's size where it is known; refusals
// already in `r` (a read-only file) stay first and make it refused. With
// `drop_trailing`, bytes after the last section are judged as a conversion
// that drops them would.
void check_content(FileResult& r, std::span<const unsigned char> first, RecordReader& reader, bool drop_trailing);

// The check of a file held in memory.
[[nodiscard]] FileResult check_in_memory(std::span<const unsigned char> file);

// The same for a file of `size` bytes read from `reader`, which stands at its
// start and delivers exactly its bytes.
[[nodiscard]] FileResult check_reader(RecordReader& reader, std::uint64_t size);

}  // namespace kvx
