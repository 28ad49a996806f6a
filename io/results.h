// What checking, converting, reading (the dump, the arrays) or drawing one
// file came to, as a value: a status from a small set and the facts beside
// it. Every front end (the programs, the Python module, the page, the R
// package) takes the same values and makes its words from them through
// words.h; none reads another's messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "format/sections.h"
#include "format/stream.h"
#include "io/file_reader.h"
#include "io/refusals.h"

namespace kvx {

enum class Status {
    converted,     // converted (or, for a check: a conversion would complete and change it)
    current,       // the current version already: a conversion gives the same bytes, and leaves it alone
    refused,       // refused before anything was written, for the reasons in `refusals`
    cut,           // it ends inside a record: `ends` says where
    trailing,      // bytes follow its last section: `trailing` says how many and from where
    system_error,  // the system refused a step: `step`, `error` (errno) and `error_offset` say which;
                   // after Step::sync_directory the file was converted, but its new entry may not be on the disk
    read,          // a reading (the dump, the drawing, the arrays) took every section, and nothing follows them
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
    std::optional<Trailing> trailing;  // bytes after the last section, refused or dropped
    bool dropped = false;              // the trailing bytes were (or would be) dropped (drop_trailing)
    Step step = Step::none;  // system_error, or a refusal of the system's: the step (a reading's output: write)
    int error = 0;           // the errno value behind a system_error or an open refusal
    std::string error_text;  // the system's own words for it, where it gave them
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

// The result of a reading that took the whole file, to begin from.
[[nodiscard]] inline FileResult whole_reading() {
    FileResult r;
    r.status = Status::read;
    return r;
}

// The layout of the record a walk of `in` that stopped at `at` could not
// read in full: the one the walk had chosen, or the one being read, or the
// record's current layout where neither was reached.
[[nodiscard]] inline std::string_view layout_being_read(const Place& at, const RecordReader& in) {
    if (!at.layout.empty()) return at.layout;
    if (!in.last_layout().empty()) return in.last_layout();
    return at.record_type;
}

// A reading that the device stopped: a system error at Step::read, with the
// errno value and where the read that failed began.
[[nodiscard]] inline FileResult read_failed(const ReadFailed& failed, std::uint64_t file_size) {
    FileResult r;
    r.status = Status::system_error;
    r.step = Step::read;
    r.error = failed.error;
    r.error_offset = failed.offset;
    r.size = file_size;
    return r;
}

// What a reading of an accepted file's body came to, `walk()` being the walk
// over it from `in` with `at` the place it keeps: read, when it took every
// section and the file (of `file_size` bytes) ends there; trailing, when
// bytes follow; cut, when the file ends inside a record (`ends` that record,
// its stored layout filled in); a system error when the device could not
// read it (Step::read, the errno value and where that read began). Every
// reader of files (the dump, the drawing, the arrays) tells how it ended
// through this one mapping of the walk's exceptions.
template <typename Walk>
[[nodiscard]] FileResult read_through(RecordReader& in, std::uint64_t file_size, Place& at, Walk&& walk) {
    FileResult r;
    r.size = file_size;
    try {
        walk();
    } catch (const ReadFailed& failed) {
        r = read_failed(failed, file_size);
        at.layout = layout_being_read(at, in);
        r.ends = at;
        return r;
    } catch (const ShortRead&) {
        r.status = Status::cut;
        at.layout = layout_being_read(at, in);
        r.ends = at;
        return r;
    }
    const std::uint64_t end = in.position();
    r.status = Status::read;
    if (file_size > end) {
        r.status = Status::trailing;
        r.trailing = Trailing{.from = end, .count = file_size - end};
    }
    return r;
}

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
