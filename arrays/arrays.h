// A diagram file read whole into arrays, for the bindings (the Python module,
// the R package): the data entries into columns the caller owns, beside what
// a table of the data needs (the levels, the variables' codes and names) and
// the records that become tables of their own (zones, dates, lithology
// boxes, groups); the long table of the entries; the dump's document, the
// plot's picture and the export, made by the dump's and the plot's own code.
// The entries come in one of two forms: one float32 block and one flag block,
// a column of each per variable (Entries), or one column of doubles per
// variable in a store of the caller's (ColumnStore). Each call returns what
// happened as a value (a Reading); the bindings turn it into their errors,
// warnings or conditions. Nothing here knows Python or R, so that the
// sanitizers test it in C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arrays/large_memory.h"
#include "dump/lipd.h"
#include "format/counts.h"
#include "format/dendrogram.h"
#include "format/encoding.h"
#include "format/lithology.h"
#include "format/variables.h"
#include "format/zones.h"
#include "io/results.h"
#include "plot/plot.h"

namespace kvx::arrays {

// Where a file that ends early ends: the record that could not be read.
struct Ends {
    std::string section;        // "data entries"
    std::string layout;         // the layout it is stored in: "DATA"
    std::int32_t index = 0;     // which record of the section, from 1; 0 in a section of one record
    std::int32_t variable = 0;  // the variable block, from 1; 0 outside the blocks
    std::uint64_t offset = 0;   // where the record begins
    std::uint64_t file_size = 0;
};

// How a reading came out (`result`, results.h): read; refused, where
// `refusals` says why (the file could not be opened, `error` the errno value
// where the system gave one; or its header is not a diagram file's), or,
// with none, a drawing that could not be laid out on its page; cut; trailing;
// a system error, a read of the file that failed (`error`). Beside it the
// programs' words for it, without the line breaks around them, and where a
// file that ends inside a record ends.
struct Reading {
    FileResult result = whole_reading();
    std::string message;
    std::optional<Ends> ends{};
};

// Everything of a file but its data entries, and the shape of those.
struct Tables {
    double version = 0;
    KVN counts{};
    std::vector<float> levels;             // each level's value
    std::vector<std::string> level_names;  // UTF-8
    std::vector<KVVARS> variables;         // the descriptions
    std::vector<std::string> codes;        // of each variable described, UTF-8
    std::vector<std::string> names;        // UTF-8
    std::vector<std::int32_t> lengths;     // the entries each variable block has (as far as read)
    std::size_t rows = 0;                  // of every column: the levels or the longest block
    std::size_t columns = 0;               // of the data entries
    std::vector<ZONE> zones;
    std::vector<DATES> dates;
    std::vector<LITH> lithology;
    std::vector<GROUP> groups;
};

// The data entries as float32: `rows` entries for each of `columns`
// variables, stored a variable after the other (column-major), each column
// as long as the longest of the levels and the blocks. An entry whose flag
// has the null bit (it holds no value) or that a block does not have is NaN;
// one that a block does not have has the flag byte 0x01 (null). Flags marked
// neither null nor a number get the number mark, as a conversion gives them.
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

// Where columns of doubles live. column(v, rows) gives variable v's column
// (from 0) with room for exactly `rows` doubles, keeping the values it held
// before (a column made again longer keeps its first entries); the reader
// fills every entry of it.
class ColumnStore {
public:
    virtual ~ColumnStore() = default;
    virtual double* column(std::size_t v, std::size_t rows) = 0;
};

// How a file is read: from what size on a thread reads ahead of the walk,
// in chunks of what size.
struct Pace {
    std::uint64_t ahead_from = std::uint64_t{4} << 20;
    std::size_t chunk = std::size_t{512} << 10;
};

// Read the file at `path` into `d`, its texts decoded from `encoding`, its
// data entries into `entries`. A cut file's entries keep the shape of a
// whole file's: every variable the counts record names, the entries not read
// NaN and null, each block whose entries began to come as long as its count.
Reading read_diagram(const std::filesystem::path& path, Encoding encoding, Tables& d, Entries& entries,
                     const Pace& pace = {});

// Read the file at `path` into `d`, its texts decoded from `encoding`, its
// data entries into `store` as doubles: an empty entry, and one that a block
// does not have, as `missing` (R's NA). A column is as long as the levels or
// the longest block whose count word was read. A cut file's columns stop
// where it ends, or, with `fill_cut`, every column the counts record names is
// made, the entries not read `missing`.
Reading read_diagram(const std::filesystem::path& path, Encoding encoding, Tables& d, ColumnStore& store,
                     double missing, bool fill_cut, const Pace& pace = {});

// One row per data entry, in file order: the columns of the long CSV.
struct Long {
    std::vector<std::int32_t> variable;  // from 1
    std::vector<std::int32_t> entry;     // from 1
    std::vector<double> value;           // `missing` for an empty entry
    std::vector<std::uint8_t> flag;      // the entry's flag byte as stored
};
Reading read_long(const std::filesystem::path& path, double missing, Long& l);

// A float field as the tables and the dump show it: the double that the
// shortest text of the float reads back to (10.1, not 10.100000381469727).
double shortest(float v);

// A text's bytes decoded from `e` into UTF-8.
std::string decoded(std::span<const unsigned char> text, Encoding e);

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

}  // namespace kvx::arrays
