// What checking or converting one file came to, as a value: a status from a
// small set and the facts beside it. Every front end (the programs, the
// Python module, the page, the R package) takes the same values and makes
// its words from them through words.h; none reads another's messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "refusals.h"
#include "sections.h"

namespace kvx {

enum class Status {
    converted,     // converted (or, for a check: a conversion would complete and change it)
    current,       // the current version already: a conversion gives the same bytes, and leaves it alone
    refused,       // refused before anything was written, for the reasons in `refusals`
    cut,           // it ends inside a record: `ends` says where
    trailing,      // bytes follow its last section: `trailing` says how many and from where
    system_error,  // the system refused a step: `step`, `error` (errno) and `error_offset` say which;
                   // after Step::sync_directory the file was converted, but its new entry may not be on the disk
};

// The step of a conversion that the system refused.
enum class Step {
    none,
    read,              // reading the file (the device reported an error at `error_offset`)
    create_temporary,  // making the temporary file beside it (`error` 0: interruptions could not be held off)
    write,             // writing, flushing or closing the temporary file (ENOSPC, EFBIG, EIO)
    keep_time,         // giving the temporary file the original's time of last modification
    permissions,       // giving the temporary file the original's permission bits
    attributes,        // carrying the extended attributes (and access control lists) over: `attribute`
    replace,           // renaming the temporary file over the original (`error` 0: as for create_temporary)
    sync_directory,    // pushing the directory's new entry to the disk
};

// Bytes after a file's last section.
struct Trailing {
    std::uint64_t from = 0;   // where they begin: the end of the last section
    std::uint64_t count = 0;  // how many
};

// One file's check or conversion. Each optional fact is there when it could
// be known.
struct FileResult {
    Status status = Status::refused;
    // Why the file is (or would be) refused, in the order found; a check may
    // find several (a read-only file that also ends early), a conversion stops
    // at the first. Empty unless status is refused (a check also lists them
    // beside a cut or trailing status found with them).
    std::vector<Refusal> refusals;
    std::filesystem::path path;               // the file, in its spelling on disk
    std::optional<double> version;            // from the header, when it is accepted
    std::optional<std::uint64_t> size;        // the file's size
    std::optional<std::uint64_t> size_after;  // the size a conversion gives (or gave) it
    // cut: the record it ends inside; `ends->offset` is where that record
    // begins, `ends->layout` the layout the file stores it in.
    std::optional<Place> ends;
    std::optional<Trailing> trailing;           // bytes after the last section, refused or dropped
    bool dropped = false;                       // the trailing bytes were (or would be) dropped (drop_trailing)
    Step step = Step::none;                     // system_error, or a refusal of the system's: the step
    int error = 0;                              // the errno value behind a system_error or an open refusal
    std::string error_text;                     // the system's own words for it, where it gave them
    std::optional<std::uint64_t> error_offset;  // Step::read: where the read that failed began
    std::string attribute;                      // Step::attributes: the attribute that could not be carried
    std::uint64_t links = 1;                    // converted: the original's hard links (>1: the others kept it)

    [[nodiscard]] bool refused_for(Refusal r) const {
        for (const Refusal f : refusals) {
            if (f == r) return true;
        }
        return false;
    }
};

// Why a program's selection of files refused a name it was given, by the
// command line's rules (the library's calls take a path as it is).
enum class NameProblem {
    invalid_filename,   // an empty name part, or one too long
    invalid_extension,  // an extension other than .kvx in any case, taken whole
    no_files,           // a wildcard that found no diagram file
    ambiguous,          // a name that several files match but for case
    temporary_file,     // the temporary file's own name
    no_such_directory,  // the directory the name points into is not one
};

struct NameRefusal {
    NameProblem problem = NameProblem::invalid_filename;
    std::string typed;                 // the argument, or its name as the messages show it
    std::string where;                 // its directory as typed, or empty
    std::vector<std::string> matches;  // ambiguous: the files it matches, in the order to name them
};

}  // namespace kvx
