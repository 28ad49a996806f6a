// A diagram file read whole into arrays, for the Python module: the data
// entries of every variable block in one float32 buffer and one flag buffer,
// a column of each per variable, beside what a table of the data needs (the
// levels, the variables' codes and names) and the records that become tables
// of their own (zones, dates, lithology boxes, groups). Read by the one walk,
// as a sink of it; nothing here knows Python, so that the sanitizers test it
// in C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "counts.h"
#include "dendrogram.h"
#include "encoding.h"
#include "large_memory.h"
#include "lipd.h"
#include "lithology.h"
#include "plot.h"
#include "results.h"
#include "sections.h"
#include "stream.h"
#include "variables.h"
#include "zones.h"

namespace kvx::python {

// Where a file that ends early ends: the record that could not be read.
struct Ends {
    std::string section;        // "data entries"
    std::string layout;         // the layout it is stored in: "DATA" (FormatError.record)
    std::int32_t index = 0;     // which record of the section, from 1; 0 in a section of one record
    std::int32_t variable = 0;  // the variable block, from 1; 0 outside the blocks
    std::uint64_t offset = 0;   // where the record begins
    std::uint64_t file_size = 0;
};

// The data entries: `rows` entries for each of `columns` variables, stored a
// variable after the other (column-major), each column as long as the
// longest of the levels and the blocks. An entry whose flag has the null bit
// (it holds no value) or that a block does not have is NaN; one that a block
// does not have has the flag byte 0x01 (null).
class Entries {
public:
    // Room for `columns` variables of `rows` entries each; nothing filled.
    void reserve(std::size_t rows, std::size_t columns);
    // Make every column at least `rows` long, keeping what the first `kept`
    // columns hold.
    void lengthen(std::size_t rows, std::size_t kept);
    // Copy the packed DATA records into column `column` from row `row` on,
    // a null entry as NaN.
    void put(std::size_t column, std::size_t row, std::span<const unsigned char> records);
    // Mark rows `from` to the end of column `column` as not in the block.
    void pad(std::size_t column, std::size_t from);

    [[nodiscard]] std::size_t rows() const noexcept { return rows_; }
    [[nodiscard]] std::size_t columns() const noexcept { return columns_; }
    [[nodiscard]] float* values() noexcept { return static_cast<float*>(values_.get()); }
    [[nodiscard]] std::uint8_t* flags() noexcept { return static_cast<std::uint8_t*>(flags_.get()); }
    [[nodiscard]] const float* values() const noexcept { return static_cast<const float*>(values_.get()); }
    [[nodiscard]] const std::uint8_t* flags() const noexcept { return static_cast<const std::uint8_t*>(flags_.get()); }

private:
    std::size_t rows_ = 0;
    std::size_t columns_ = 0;
    LargeBlock values_{nullptr, LargeFree{0}};
    LargeBlock flags_{nullptr, LargeFree{0}};
};

struct Arrays {
    double version = 0;
    Encoding encoding = Encoding::cp437;
    KVN counts{};
    std::vector<float> levels;             // each level's value
    std::vector<std::string> level_names;  // UTF-8
    std::vector<std::string> codes;        // of each variable described, UTF-8
    std::vector<std::string> names;
    std::vector<std::int32_t> lengths;  // the entries each variable block has (as far as read)
    Entries entries;
    std::vector<ZONE> zones;
    std::vector<DATES> dates;
    std::vector<LITH> lithology;
    std::vector<GROUP> groups;
    std::optional<Ends> ends;  // for a file that ends inside a record
};

// How a reading came out, and the words the programs give for it (without
// the line breaks around them). `result`'s status: read; refused, where
// `refusals` says why (the file could not be opened, `error` the errno value
// where the system gave one; or its header is not a diagram file's), or,
// with none, a drawing that could not be laid out on its page; cut; trailing;
// a system error, a read of the file that failed (`error`).
struct Reading {
    FileResult result = whole_reading();
    std::string message;
};

// How a file is read: from what size on a thread reads ahead of the walk,
// in chunks of what size.
struct Pace {
    std::uint64_t ahead_from = std::uint64_t{4} << 20;
    std::size_t chunk = std::size_t{512} << 10;
};

// Read the file at `path` into `d`, its texts decoded from `encoding`.
Reading read_diagram(const std::filesystem::path& path, Encoding encoding, Arrays& d, const Pace& pace = {});

// kvxdump's JSON document of the file at `path`, written by the dump itself
// into `json`; for a cut file, the document as far as it goes.
Reading dump_json(const std::filesystem::path& path, Encoding encoding, std::string& json);

// kvxplot's picture of the file at `path` with `options` (their encoding is
// that of the file's texts), drawn by the plot itself into `svg`; for a cut
// file, the picture of what it holds.
Reading plot_svg(const std::filesystem::path& path, const plot::Options& options, std::string& svg);

// kvxdump --lipd's export of the file at `path`, made by the export itself
// into `result` (its bag, or what is missing or wrong); with `check_only`,
// everything but the bag. A file that is cut or has bytes after its end is
// refused, as the program refuses it.
Reading lipd_export(const std::filesystem::path& path, Encoding encoding, const dump::LipdMetadata& metadata,
                    bool check_only, dump::LipdExport& result);

}  // namespace kvx::python
