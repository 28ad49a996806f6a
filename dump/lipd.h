// A diagram file exported as LiPD (Linked Paleo Data): a ZIP of a BagIt bag
// whose payload is metadata.jsonld (the dataset, its site, its tables and
// columns) and one headerless CSV per table. What the file holds goes in as it
// stands: its levels as the depth column, each variable as a column, the
// zones, zone labels, dates (their texts as stored), lithology boxes and key
// as tables of their own, its heading, footer and free texts as notes. What it
// does not hold (the dataset's and the site's names, the site's place, the
// archive type, the depth unit, what the variables' values are) comes from
// the caller. The result is checked against LiPD's rules before a byte is
// handed back: an export that breaks one is refused, each fault named.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/encoding.h"
#include "io/refusals.h"
#include "io/results.h"

namespace kvx::dump {

// What the caller tells of a file. Every item is optional here; the export
// says which ones it needed and did not get.
struct LipdMetadata {
    std::optional<std::string> dataset;  // dataSetName: letters, digits, '.', '-', '_'
    std::optional<std::string> site;
    std::optional<double> latitude;            // decimal degrees, WGS84
    std::optional<double> longitude;           // decimal degrees, WGS84
    std::optional<double> elevation;           // metres
    std::optional<std::string> archive;        // LiPD's archive type: "lake sediment", "LakeSediment", "peat", ...
    std::optional<std::string> depth_unit;     // "cm", "m", ...
    std::optional<std::string> kind;           // of every variable's values: percent, counts, concentration, other
    std::optional<std::string> units;          // of every variable's values
    std::map<std::string, std::string> kinds;  // by variable code
    std::map<std::string, std::string> units_by_code;
    // The items by code serve many files at once: a code this file has no
    // variable of is passed over, not refused as a mistyped one.
    bool codes_shared = false;

    // `over`'s items where it has them, this one's elsewhere.
    void take(const LipdMetadata& over);
};

// The metadata read from its JSON document (described by
// lipd-metadata.schema.json); false with the fault in `error` where the text
// is not such a document.
[[nodiscard]] bool parse_lipd_metadata(std::string_view json, LipdMetadata& m, std::string& error);

// One item of the export that is missing or wrong.
struct LipdProblem {
    // The metadata item that mends it: "dataset", "site", "latitude",
    // "longitude", "elevation", "archive", "depth_unit", "kind", "units"; empty
    // for a fault of the file's own content, which no item mends.
    std::string item;
    std::string code;   // the variable's code, for an item given by code
    std::string words;  // what is wrong: "the site's name is missing"
};

// The archive types of LiPD's vocabulary, as written into the file.
[[nodiscard]] const std::vector<std::string_view>& lipd_archive_types();
// The kinds of values a variable may hold.
[[nodiscard]] const std::vector<std::string_view>& lipd_value_kinds();

struct LipdTable {
    std::string filename;  // in the bag's data folder
    std::string name;
    std::size_t rows = 0;
    std::size_t columns = 0;
};

struct LipdExport {
    enum class Status {
        written,  // `bag` holds the .lpd file (empty for a check only)
        invalid,  // the export breaks LiPD's rules: `problems` says how
        refused,  // not a whole diagram file: `read` says why
    };
    Status status = Status::written;
    std::vector<LipdProblem> problems;
    // How the reading of the file came out: read, or for a refused export
    // refused (its header, with the reason), cut or trailing.
    FileResult read;
    std::string bag;
    // What was exported.
    std::string source_sha256;
    std::uint64_t source_size = 0;
    double version = 0;
    std::vector<LipdTable> tables;
};

// The export of a whole diagram file held in memory, its texts decoded from
// `encoding`; with `check_only`, everything but the bag's bytes.
[[nodiscard]] LipdExport export_lipd(std::span<const unsigned char> file, const LipdMetadata& metadata,
                                     Encoding encoding, bool check_only = false);

// How each front end fills an item: the option, argument or field it names.
enum class LipdFront { command_line, python, r, page };

// A problem in words, with what fills it in that front end: "the site's
// name is missing: --site=NAME, or \"site\" in the --meta file".
[[nodiscard]] std::string lipd_problem_words(const LipdProblem& p, LipdFront front);

}  // namespace kvx::dump
