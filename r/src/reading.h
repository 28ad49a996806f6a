// A diagram file read for R, without R: the data entries widened to doubles
// straight into columns the caller owns (R's own vectors in the package), so
// that a large file never exists twice in memory; the records that become
// tables of their own; the long table of entries; the dump's document and
// the plot's picture. Each call returns what happened as a value (a status,
// where a cut file ends, the dump's words); the package turns them into R's
// conditions. Nothing here knows R, so that the sanitizers test it in C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "counts.h"
#include "dendrogram.h"
#include "encoding.h"
#include "lipd.h"
#include "lithology.h"
#include "plot.h"
#include "results.h"
#include "variables.h"
#include "zones.h"

namespace kvx::r {

// Where a file that ends early ends: the record that could not be read.
struct Ends {
    std::string section;        // "data entries"
    std::string record;         // the layout it is stored in: "DATA"
    std::int32_t index = 0;     // which record of the section, from 1; 0 in a section of one record
    std::int32_t variable = 0;  // the variable block, from 1; 0 outside the blocks
    std::uint64_t offset = 0;   // where the record begins
    std::uint64_t file_size = 0;
};

// How a reading came out (`result`, results.h): read; refused, where
// `refusals` says why (the file could not be opened, or its header is not a
// diagram file's), or, with none, a drawing that could not be laid out on
// its page; cut; trailing; a system error, a read of the file that failed.
struct Reading {
    FileResult result = whole_reading();
    std::string message;  // the dump's words for anything but a whole file, without line breaks around them
    std::optional<Ends> ends;
};

// Where the data's columns live. column(v, rows) gives variable v's column
// (from 0) with room for exactly `rows` doubles, keeping the values it held
// before (a column made again longer keeps its first entries); the reader
// fills every entry of it.
class ColumnStore {
public:
    virtual ~ColumnStore() = default;
    virtual double* column(std::size_t v, std::size_t rows) = 0;
};

struct Diagram {
    double version = 0;
    KVN counts{};
    std::vector<double> levels;            // each level's value, as the shortest text of its float reads back
    std::vector<std::string> level_names;  // UTF-8
    std::vector<KVVARS> variables;         // the descriptions
    std::vector<std::int32_t> lengths;     // the entries each variable block has (as far as read)
    std::size_t rows = 0;                  // of every column: the levels or the longest block
    std::size_t columns = 0;               // made in the store
    std::vector<ZONE> zones;
    std::vector<DATES> dates;
    std::vector<LITH> lithology;
    std::vector<GROUP> groups;
};

// Read the file at `path` into `d`, its texts decoded from `encoding`, its data entries into `store` as
// doubles: an empty entry, and one that a block does not have, as `missing`
// (R's NA). A cut file's columns stop where it ends, or, with `fill_cut`,
// every column the counts record names is made, the entries not read
// `missing`.
Reading read_diagram(const std::filesystem::path& path, Encoding encoding, ColumnStore& store, double missing,
                     bool fill_cut, Diagram& d);

// One row per data entry, in file order: the columns of the long CSV.
struct Long {
    std::vector<std::int32_t> variable;  // from 1
    std::vector<std::int32_t> entry;     // from 1
    std::vector<double> value;           // `missing` for an empty entry
    std::vector<std::uint8_t> flag;      // the entry's flag byte
};
Reading read_long(const std::filesystem::path& path, double missing, Long& l);

// The texts of a file's variables and levels as the tables show them.
std::string decoded(std::span<const unsigned char> text, Encoding e);

// A float field as the tables and the dump show it: the double that the
// shortest text of the float reads back to.
double shortest(float v);

// kvxdump's JSON document of the file, written by the dump itself; for a cut
// file, the document as far as it goes.
Reading dump_json(const std::filesystem::path& path, Encoding encoding, std::string& json);

// kvxplot's picture of the file, drawn by the plot itself; for a cut file,
// the picture of what it holds.
Reading plot_svg(const std::filesystem::path& path, const plot::Options& options, std::string& svg);

// kvxdump --lipd's export of the file at `path`, made by the export itself
// into `result` (its bag, or what is missing or wrong); with `check_only`,
// everything but the bag. A file that is cut or has bytes after its end is
// refused, as the program refuses it.
Reading lipd_export(const std::filesystem::path& path, Encoding encoding, const dump::LipdMetadata& metadata,
                    bool check_only, dump::LipdExport& result);

}  // namespace kvx::r
