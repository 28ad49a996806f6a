// The words of results: every line a program prints about a file it checked
// or converted, every reason the Python module, the page and the R package
// give, made here from a FileResult (results.h) and nowhere else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "io/results.h"

namespace kvx {

// How a front end names the options a message may point to: the programs'
// "--drop-trailing", the Python module's "drop_trailing=True".
struct OptionNames {
    std::string_view drop_trailing = "--drop-trailing";
    std::string_view keep_time = "--keep-time";
};

// The check's three verdicts.
enum class Verdict {
    convertible,  // a conversion would complete and change the file
    current,      // the current version, and a conversion would give the same bytes
    refused,      // a conversion would refuse it, stop inside it or drop bytes of it
};

[[nodiscard]] Verdict verdict_of(const FileResult& r);

// "can be converted", "current already", "cannot be converted".
[[nodiscard]] const char* verdict_words(Verdict v);

// Why the file cannot be converted, as a reason after a colon, each reason
// found joined by "; ": "the file is read-only; ends inside data entry 17 of
// variable 3, at byte 2890 of 2893". Empty for a file that can be. `name`:
// the file as the user named it, for the reasons that name its directory.
[[nodiscard]] std::string check_reason(const FileResult& r, const OptionNames& names = {},
                                       const std::string& name = {});

// "NAME: can be converted: version 1.18, 4076 bytes, 4211 bytes after conversion".
// The same line after the name and its colon: "can be converted: version
// 1.18, 4076 bytes, 4211 bytes after conversion".
[[nodiscard]] std::string check_verdict(const FileResult& r, const std::string& name);

// `name_reason`, when given, is why the name itself was refused (by a
// program's selection of files), in place of anything `r` says.
[[nodiscard]] std::string check_line(const FileResult& r, const std::string& name, std::string_view name_reason = {});

// The same as one JSON object on one line (the fields of --check --json):
// name, disk_name, verdict, version, bytes, bytes_after, reason, offset.
[[nodiscard]] std::string check_json(const FileResult& r, const std::string& name, std::string_view name_reason = {});

// "Checked 3 files: 1 can be converted, 1 current already, 1 cannot be
// converted", from the count of each verdict.
[[nodiscard]] std::string summary_line(const std::size_t (&count)[3]);

// "Converting file NAME version 1.18 to version CURRENT" (the current
// version), without its line feed.
[[nodiscard]] std::string progress_line(const FileResult& r, const std::string& name);

// What follows the progress line on the same line once the file is done:
// ", 3 bytes after the last section dropped", or for a file that needs no
// change ": current already, needs no change". Empty where nothing does.
[[nodiscard]] std::string progress_end(const FileResult& r);

// The lines said after a converted file, each ending in a line feed: that
// its other names (hard links) keep the old version. Empty where none is.
[[nodiscard]] std::string conversion_notes(const FileResult& r, const std::string& name);

// The message of a file not converted, as kvxcnvt prints it (each line
// ending in a line feed; a refusal before the progress line begins with
// one), `name` the file as the user named it, its directory (as typed)
// included.
[[nodiscard]] std::string conversion_failure(const FileResult& r, const std::string& name,
                                             const OptionNames& names = {});

// The same without the program's framing (no line feeds around it, no
// "Conversion aborted"), for an exception's message.
[[nodiscard]] std::string failure_sentence(const FileResult& r, const std::string& name, const OptionNames& names = {});

// A status's identifier, as the page and the R package are handed it:
// "converted", "current", "refused", "cut", "trailing", "system_error",
// "read".
[[nodiscard]] const char* status_name(Status s);

// How a reading of a file (the dump's, the drawing's, the arrays') stopped
// short, after "The file ": where it ends, "ends inside data entry 17 of
// variable 3 (DATA), at byte 2890 of 2893", or that the device could not
// read it, "could not be read to its end: the device reported ...". Empty
// for a reading that did not stop short.
[[nodiscard]] std::string cut_words(const FileResult& r);

// What kvxdump and kvxplot say of a reading on standard error, ending in a
// line feed: nothing for a whole file; the refusal of the file (`name` as
// the user named it, empty for a refused header); the two lines of a file
// that ends inside a record or could not be read; the bytes after its last
// section; an output that could not be written (Step::write).
[[nodiscard]] std::string reading_message(const FileResult& r, const std::string& name = {});

// The module's and the R package's words, on one line, for a read error in
// a file's first bytes: "Error reading input .kvx file: the device reported
// a read error (input/output error) at byte 4".
[[nodiscard]] std::string first_bytes_unread(const FileResult& r);

// What kvxplot says of a drawing on standard error: the reading's words as
// reading_message gives them, then why the diagram was not laid out on the
// page ("kvxplot: the diagram does not fit ..."), or else why it has no
// dendrogram ("kvxplot: no dendrogram: ..."), each ending in a line feed.
[[nodiscard]] std::string drawing_message(const FileResult& read, std::string_view not_laid_out,
                                          std::string_view no_dendrogram);

// A message of one or more lines (reading_message's, drawing_message's) on
// one line, as the page shows it after a file's name: the line feeds at its
// ends left out, each between two lines made ": ".
[[nodiscard]] std::string one_line(std::string_view message);

// The message of a name that a program's selection refused, ending in a
// line feed ("Invalid extension: core.kvxold"), and the same as a reason for
// a check's line ("invalid extension").
[[nodiscard]] std::string name_refusal_message(const NameRefusal& r);
[[nodiscard]] std::string name_refusal_reason(const NameRefusal& r);

// What a wildcard's run says of the temporary file's name found among the
// files: "Skipping ZZZZ1234.KVX: it is the converter's temporary file".
[[nodiscard]] std::string skipping_temporary(const std::string& where);

// The system's words for an errno value, as a reason: "no space left on
// device", "file too large", "input/output error".
[[nodiscard]] std::string system_words(int error);

}  // namespace kvx
