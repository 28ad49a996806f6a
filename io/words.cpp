/*
 * Turns a FileResult into the text that users and front ends see. A check goes from check_line or
 * check_json through check_reason, which joins the refusals to the one reason content_reason
 * finds, while facts adds sizes and version. A failed conversion goes through failure_words, which
 * picks the sentence by status and, for a system error, by the step that failed. Readings take a
 * third path, from cut_words through reading_message to drawing_message. The functions keep no
 * state between calls and return new text, so they may be called in any order, but they rely on
 * the status and its details having been set together.
 */
#include "io/words.h"

#include <system_error>
#include <type_traits>

#include "format/shortest.h"
#include "io/file_reader.h"
#include "io/json_string.h"
#include "io/output_file.h"

namespace kvx {

namespace {

// The number is written in front of either form. 0 takes the plural, as in "0 bytes", and a form
// may hold a verb too: 1 gives "1 byte follows", 3 gives "3 bytes follow".
std::string count_of(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The directory part of a name as the user typed it, with its slash, or
// empty: the messages name a directory as the user did.
std::string typed_directory(const std::string& name) {
    // Either kind of slash counts, whichever comes last: "a/b\core.kvx" gives "a/b\". The slash
    // stays on, so that a caller can append a file name directly.
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) return name.substr(0, slash + 1);
    // A drive letter with no slash still names a directory, the current one of that drive:
    // "C:core.kvx" gives "C:". The length is tested first, since name[1] needs two characters.
    if (name.size() >= 2 && name[1] == ':') return name.substr(0, 2);
    return {};
}

std::string directory_words(const std::string& name) {
    const std::string dir = typed_directory(name);
    return dir.empty() ? std::string("the current directory") : dir;
}

// "Cannot open new kvx file in DIR: ZZZZ1234.KVX already exists: ...".
std::string temporary_exists_words(const std::string& name) {
    return "Cannot open new kvx file in " + directory_words(name) + ": " + std::string(temporary_name) +
           " already exists: another conversion may be running there, or one was stopped; when none is running,"
           " move or delete it and run again";
}

// The file's name is left out here because check_line and failure_words put it in front
// themselves. The temporary file's refusal has words of its own, as it must name the directory.
// For the others the first and last character of the message, its framing, are cut away: a message
// of 20 characters keeps those at 1 to 18. The message must therefore be at least two characters
// long.
std::string refusal_words(Refusal f, const std::string& name) {
    if (f == Refusal::temporary_exists) return temporary_exists_words(name);
    return refusal_message(f, {}).substr(1, refusal_message(f, {}).size() - 2);
}

std::string trailing_reason(const Trailing& t, std::uint64_t size, const OptionNames& names) {
    // The offset counts from 0, so it equals the length of the part that is converted: with 3
    // bytes too many in a file of 4079, the text says "from byte 4076 of 4079".
    return count_of(t.count, "byte", "bytes") + " after the last section, from byte " + std::to_string(t.from) +
           " of " + std::to_string(size) + ", where a conversion stops (" + std::string(names.drop_trailing) +
           " drops them)";
}

// The exception is built for its words alone and not thrown, so a check and a failed conversion
// describe a read error alike. An unknown offset is given as byte 0.
std::string read_error_words(const FileResult& r) { return ReadFailed(r.error, r.error_offset.value_or(0)).words(); }

// "Cannot open new kvx file in DIR: permission denied".
std::string temporary_failure_words(const FileResult& r, const std::string& name) {
    // These words stand when the result carries neither a text nor an error number. A text wins
    // over a number when both are set.
    std::string why = "interruptions cannot be held off while it is made";
    if (!r.error_text.empty()) {
        why = as_reason(r.error_text);
    } else if (r.error != 0) {
        why = system_words(r.error);
    }
    return "Cannot open new kvx file in " + directory_words(name) + ": " + why;
}

// The reasons of the file's content, after any refusal, and the one failure
// of the system a check foresees.
std::string content_reason(const FileResult& r, const OptionNames& names, const std::string& name) {
    // The tests look at the details and not at the status, because check_content overwrites the
    // status with refused when the file was refused beforehand. A read-only file that is also cut
    // short still has `ends` set, and so gets both reasons. At most one content reason is given,
    // the first that applies.
    if (r.ends) return where_it_ends(*r.ends, r.size.value_or(0));
    if (r.step == Step::read) return read_error_words(r);
    if (r.step == Step::create_temporary) return as_reason(temporary_failure_words(r, name));
    if (r.trailing && !r.dropped) return trailing_reason(*r.trailing, r.size.value_or(0), names);
    return {};
}

// "version 1.18, 4076 bytes, 4211 bytes after conversion", as far as known.
std::string facts(const FileResult& r) {
    std::string s;
    // The comma goes in front of each part but the first, so a fact that is not known leaves no
    // gap.
    auto add = [&](const std::string& part) { s += s.empty() ? part : ", " + part; };
    // A version above the current one is read in the current layouts.
    if (r.version) {
        // The texts are compared as well as the numbers: a version slightly above the current one
        // that prints the same would otherwise read "version X read as X".
        const bool above = *r.version > current_version &&
                           format_version(*r.version) != format_version(current_version);
        add("version " + format_version(*r.version) + (above ? " read as " + format_version(current_version) : ""));
    }
    if (r.size) add(std::to_string(*r.size) + " bytes");
    // A current file would come out with the same bytes, so its size is not repeated. A file
    // refused for trailing bytes keeps this fact, since check_body stores the size before it looks
    // for them.
    if (r.size_after && verdict_of(r) != Verdict::current)
        add(std::to_string(*r.size_after) + " bytes after conversion");
    if (r.trailing && r.dropped) add(count_of(r.trailing->count, "byte", "bytes") + " after the last section dropped");
    return s;
}

// --- JSON -------------------------------------------------------------------

std::string json_string(std::string_view s) {
    std::string j;
    append_json_string(j, s);
    return j;
}

std::string json_number(double v) {
    char text[64];
    // The characters are not zero-terminated, so the string is built from the returned end. A
    // failure gives null, which keeps the object valid JSON.
    const auto [end, ec] = shortest_chars(text, text + sizeof text, v);
    return ec == std::errc{} ? std::string(text, end) : "null";
}

template <typename T>
std::string json_or_null(const std::optional<T>& v) {
    if (!v) return "null";
    // std::to_string would print a double with six fixed decimals, 1.18 as "1.180000", so doubles
    // go through json_number instead.
    if constexpr (std::is_same_v<T, double>) {
        return json_number(*v);
    } else {
        return std::to_string(*v);
    }
}

// The file's path as the program opens it, in UTF-8; null for a name that
// found no file.
std::string json_path(const std::filesystem::path& p) {
    if (p.empty()) return "null";
    // u8string gives UTF-8 whatever the platform's own path encoding is. Its characters are
    // char8_t, which std::string does not accept directly, hence the copy by iterators.
    const std::u8string u = p.u8string();
    return json_string(std::string(u.begin(), u.end()));
}

// Where the record the file ends inside begins, or where the bytes after
// its last section begin, or where a read failed.
std::optional<std::uint64_t> offset_of(const FileResult& r) {
    // The place where the file ends and a failed read come first, as in content_reason, so that
    // the offset belongs to the reason given. Dropped trailing bytes count here too: a file that
    // can be converted may have an offset while its reason is null.
    if (r.ends) return r.ends->offset;
    if (r.step == Step::read) return r.error_offset;
    if (r.trailing) return r.trailing->from;
    return std::nullopt;
}

// Declared early because conversion_failure and failure_sentence call it before its definition.
// `framed` selects the program's line feeds and its closing "Conversion aborted"; the sentences
// are otherwise the same.
std::string failure_words(const FileResult& r, const std::string& name, const OptionNames& names, bool framed);

}  // namespace

// Seven statuses fold into three verdicts, and whatever is not a completed conversion counts as
// refused. The switch has no default, so a compiler can warn when a status is added and not
// handled here.
Verdict verdict_of(const FileResult& r) {
    switch (r.status) {
        case Status::converted: return Verdict::convertible;
        case Status::current: return Verdict::current;
        case Status::refused:
        case Status::cut:
        case Status::trailing:
        case Status::system_error:
        case Status::read: break;
    }
    return Verdict::refused;
}

const char* verdict_words(Verdict v) {
    switch (v) {
        case Verdict::convertible: return "can be converted";
        case Verdict::current: return "current already";
        case Verdict::refused: break;
    }
    return "cannot be converted";
}

namespace {

// What the temporary file's name is called, named or found by the wildcard.
constexpr std::string_view temporary_words = "the converter's temporary file";

std::string matches_words(const NameRefusal& r) {
    std::string list;
    for (std::size_t i = 0; i < r.matches.size(); ++i) {
        // The separator depends on the position: three matches give "A, B and C", two give "A and
        // B", one gives no separator. `where` is repeated before each name, so each can be typed
        // back as it stands.
        list += (i == 0 ? "" : i + 1 == r.matches.size() ? " and " : ", ") + r.where + r.matches[i];
    }
    return "matches " + list + ": name the file exactly";
}

}  // namespace

std::string name_refusal_message(const NameRefusal& r) {
    switch (r.problem) {
        case NameProblem::invalid_filename: return "Invalid filename\n";
        // Named as typed: "core.kvxold" names no diagram file, and least of
        // all CORE.KVX.
        case NameProblem::invalid_extension: return "Invalid extension: " + r.typed + "\n";
        case NameProblem::no_files:
            // An empty `where` means that no directory was typed, so the message names the current
            // one.
            return r.where.empty() ? std::string("No .KVX files in current directory\n")
                                   : "No .KVX files in " + r.where + "\n";
        case NameProblem::ambiguous: return r.typed + " " + matches_words(r) + "\n";
        case NameProblem::temporary_file:
            return std::string(temporary_name) + " is " + std::string(temporary_words) + " and cannot be converted\n";
        case NameProblem::no_such_directory: return refusal_message(Refusal::no_such_directory, r.typed);
    }
    return "Invalid filename\n";
}

// Covers the same problems as name_refusal_message, but without the typed name, which check_line
// has already put in front: "core.kvxold: cannot be converted: invalid extension". A problem added
// to one switch needs words in the other.
std::string name_refusal_reason(const NameRefusal& r) {
    switch (r.problem) {
        case NameProblem::invalid_filename: return "invalid filename";
        case NameProblem::invalid_extension: return "invalid extension";
        case NameProblem::no_files:
            return r.where.empty() ? std::string("no .KVX files in current directory") : "no .KVX files in " + r.where;
        case NameProblem::ambiguous: return "it " + matches_words(r);
        case NameProblem::temporary_file: return "it is " + std::string(temporary_words);
        case NameProblem::no_such_directory: return refusal_reason(Refusal::no_such_directory);
    }
    return "invalid filename";
}

std::string skipping_temporary(const std::string& where) {
    // `where` is joined to the file name with nothing between, so it must bring its own slash.
    return "Skipping " + where + std::string(temporary_name) + ": it is " + std::string(temporary_words) + "\n";
}

// The generic category reads the number as an errno value on every platform. The system category
// would take it for a native error code on Windows and give other words.
std::string system_words(int error) { return as_reason(std::error_code(error, std::generic_category()).message()); }

std::string check_reason(const FileResult& r, const OptionNames& names, const std::string& name) {
    // Without this test, a file that can be converted could be given a reason from details left in
    // its result.
    if (verdict_of(r) != Verdict::refused) return {};
    std::string reason;
    const auto add = [&](const std::string& why) {
        // An empty part is skipped, so a refusal with no content reason leaves no "; " at the end.
        if (!why.empty()) reason += reason.empty() ? why : "; " + why;
    };
    for (const Refusal f : r.refusals) add(as_reason(refusal_words(f, name)));
    add(content_reason(r, names, name));
    return reason;
}

std::string check_verdict(const FileResult& r, const std::string& name) {
    const Verdict v = verdict_of(r);
    std::string line = verdict_words(v);
    const std::string known = facts(r);
    // The facts follow the colon for a file that can be converted or is current. For a refused one
    // the reason takes that place and the facts move into brackets.
    if (v != Verdict::refused) return known.empty() ? line : line + ": " + known;
    // The empty braces stand for the default OptionNames, so a hint about trailing bytes names the
    // command-line option.
    line += ": " + check_reason(r, {}, name);
    return known.empty() ? line : line + " (" + known + ")";
}

std::string check_line(const FileResult& r, const std::string& name, std::string_view name_reason) {
    if (!name_reason.empty()) return name + ": " + verdict_words(Verdict::refused) + ": " + std::string(name_reason);
    return name + ": " + check_verdict(r, name);
}

std::string check_json(const FileResult& r, const std::string& name, std::string_view name_reason) {
    // Both branches write the same eight keys in the same order, so a reader of the JSON finds
    // each key whether or not the name was refused. A change to one branch must be made in the
    // other.
    if (!name_reason.empty()) {
        return "{\"name\":" + json_string(name) + R"(,"disk_name":null,"verdict":)" +
               json_string(verdict_words(Verdict::refused)) +
               R"(,"version":null,"bytes":null,"bytes_after":null,"reason":)" + json_string(name_reason) +
               ",\"offset\":null}";
    }
    const std::string reason = check_reason(r, {}, name);
    // Unlike the text line, the object gives bytes_after for a current file too, whenever the size
    // is known. Numbers stand bare, while names, verdict and reason pass through json_string for
    // quoting.
    return "{\"name\":" + json_string(name) + ",\"disk_name\":" + json_path(r.path) +
           ",\"verdict\":" + json_string(verdict_words(verdict_of(r))) + ",\"version\":" + json_or_null(r.version) +
           ",\"bytes\":" + json_or_null(r.size) + ",\"bytes_after\":" + json_or_null(r.size_after) +
           ",\"reason\":" + (reason.empty() ? std::string("null") : json_string(reason)) +
           ",\"offset\":" + json_or_null(offset_of(r)) + "}";
}

// The counts are indexed in the order of Verdict: convertible, current, refused. {1, 0, 0} gives
// "Checked 1 file: 1 can be converted, 0 current already, 0 cannot be converted". The parameter is
// a reference to an array of three, so an array of another length does not compile.
std::string summary_line(const std::size_t (&count)[3]) {
    const std::size_t files = count[0] + count[1] + count[2];
    return "Checked " + std::to_string(files) + (files == 1 ? " file: " : " files: ") + std::to_string(count[0]) + " " +
           verdict_words(Verdict::convertible) + ", " + std::to_string(count[1]) + " " +
           verdict_words(Verdict::current) + ", " + std::to_string(count[2]) + " " + verdict_words(Verdict::refused);
}

std::string progress_line(const FileResult& r, const std::string& name) {
    return "Converting file " + name + " version " + format_version(r.version.value_or(0)) + " to version " +
           format_version(current_version);
}

std::string progress_end(const FileResult& r) {
    if (r.status == Status::current) return ": current already, needs no change";
    if (r.trailing && r.dropped && r.trailing->count > 0)
        return ", " + count_of(r.trailing->count, "byte", "bytes") + " after the last section dropped";
    return {};
}

std::string conversion_notes(const FileResult& r, const std::string& name) {
    // `links` includes the name just converted, so 3 links mean 2 other names. 0 and 1 both mean
    // there is nothing to say, and testing them here keeps the subtraction below from wrapping.
    if (r.status != Status::converted || r.links <= 1) return {};
    const std::uint64_t others = r.links - 1;
    return name + " has " + count_of(others, "other name", "other names") + " (" +
           (others == 1 ? "a hard link" : "hard links") + "), which " + (others == 1 ? "keeps" : "keep") +
           " the old version\n";
}

std::string conversion_failure(const FileResult& r, const std::string& name, const OptionNames& names) {
    return failure_words(r, name, names, true);
}

const char* status_name(Status s) {
    switch (s) {
        case Status::converted: return "converted";
        case Status::current: return "current";
        case Status::refused: return "refused";
        case Status::cut: return "cut";
        case Status::trailing: return "trailing";
        case Status::system_error: return "system_error";
        case Status::read: return "read";
    }
    return "refused";
}

std::string cut_words(const FileResult& r) {
    // A device that failed is told apart from a file that is too short: the first takes its words
    // from the read error, the second from the place where the walk stopped.
    if (r.status == Status::system_error && r.step == Step::read) {
        return ReadFailed(r.error, r.error_offset.value_or(0)).unread_words();
    }
    if (r.status != Status::cut || !r.ends) return {};
    // The layout is passed here, unlike in the check's reason, so that the words can also name the
    // variable the file ends in.
    return where_it_ends(*r.ends, r.size.value_or(0), r.ends->layout);
}

std::string reading_message(const FileResult& r, const std::string& name) {
    switch (r.status) {
        case Status::converted:
        case Status::current:
        case Status::read: return {};
        case Status::refused:
            return refusal_message(r.refusals.empty() ? Refusal::cannot_open : r.refusals.front(), name);
        case Status::cut: return std::string(read_error) + "The file " + cut_words(r) + "\n";
        case Status::trailing:
            // The file's size is recovered from the two fields: 3 bytes from byte 4076 on make
            // 4079. It therefore does not depend on `size` being set.
            return trailing_bytes_words(r.trailing->from, r.trailing->from + r.trailing->count) + "\n";
        case Status::system_error: break;
    }
    // A system error in a reading can come from either side. Only Step::write concerns the output;
    // what remains is reported as trouble with the input.
    if (r.step == Step::write) {
        return "kvxdump: the output could not be written" +
               (r.error != 0 ? ": " + error_cause(r.error) : std::string()) + "\n";
    }
    return std::string(read_error) + "The file " + cut_words(r) + "\n";
}

std::string first_bytes_unread(const FileResult& r) {
    // Elsewhere read_error stands as a line of its own before "The file ...". Its last character
    // is cut here so that the cause can follow on the same line.
    return std::string(read_error.substr(0, read_error.size() - 1)) + ": " + read_error_words(r);
}

std::string drawing_message(const FileResult& read, std::string_view not_laid_out, std::string_view no_dendrogram) {
    std::string message = reading_message(read);
    // A refused file yields no diagram, so nothing about its drawing is added. A file that was cut
    // goes on, and may get both the reading's message and the drawing's.
    if (read.status == Status::refused) return message;
    if (!not_laid_out.empty()) return message + "kvxplot: " + std::string(not_laid_out) + "\n";
    if (!no_dendrogram.empty()) message += "kvxplot: no dendrogram: " + std::string(no_dendrogram) + "\n";
    return message;
}

std::string one_line(std::string_view message) {
    const std::size_t first = message.find_first_not_of(" \t\r\n");
    // A message of blanks alone ends here. Going on would call substr with a start beyond the end,
    // which throws.
    if (first == std::string_view::npos) return {};
    const std::size_t last = message.find_last_not_of(" \t\r\n");
    std::string line;
    for (const char c : message.substr(first, last - first + 1)) {
        // "Error\nThe file ends\n" becomes "Error: The file ends". The last line feed was already
        // trimmed, so it leaves no ": " behind.
        if (c == '\n') {
            line += ": ";
        } else {
            line += c;
        }
    }
    return line;
}

std::string failure_sentence(const FileResult& r, const std::string& name, const OptionNames& names) {
    return failure_words(r, name, names, false);
}

namespace {

std::string failure_words(const FileResult& r, const std::string& name, const OptionNames& names, bool framed) {
    // Framed, a message before the progress line begins with a line feed,
    // and one that gives up a conversion under way ends with "Conversion
    // aborted".
    const auto before = [&](const std::string& words) { return framed ? "\n" + words + "\n" : words; };
    const auto aborted = [&](const std::string& words) { return framed ? words + "\nConversion aborted\n" : words; };
    const auto after = [&](const std::string& words) { return framed ? words + "\n" : words; };
    // Appended for steps that fail before the new file takes the old one's place. A step added
    // after the replacement must not use it.
    const std::string unchanged = "; " + name + " is unchanged";
    // The text stored with the result is preferred to the number's message. It stays empty when
    // neither is set, which the replacement step below tests for.
    const std::string why = !r.error_text.empty() ? r.error_text
                            : r.error != 0        ? std::error_code(r.error, std::generic_category()).message()
                                                  : "";
    switch (r.status) {
        case Status::converted:
        case Status::current:
        case Status::read: return {};
        case Status::refused: {
            // Only the first refusal is told, while check_reason lists each of them. A refused
            // result with no refusal stored is worded as a file that cannot be opened.
            const Refusal f = r.refusals.empty() ? Refusal::cannot_open : r.refusals.front();
            // This refusal and the next arise during the conversion, after the progress line, so
            // they get no leading line feed, unlike the refusals found beforehand.
            if (f == Refusal::changed) {
                return after(name + " changed while it was being converted; nothing was changed");
            }
            if (f == Refusal::changed_kept_aside) {
                return after(name +
                             " changed while it was being converted, and could not be put back: the "
                             "converted file is in its place, and the changed one is " +
                             typed_directory(name) + std::string(temporary_name) + " beside it");
            }
            return before(name + ": " + refusal_words(f, name));
        }
        case Status::cut:
            // `ends` is read without a test: a result with Status::cut must carry it, as
            // check_body ensures. The trailing case below relies on `trailing` in the same way.
            return aborted("Error reading input .kvx file: " + name + " " + where_it_ends(*r.ends, r.size.value_or(0)) +
                           "; nothing was changed");
        case Status::trailing:
            return aborted(name + ": " + count_of(r.trailing->count, "byte follows", "bytes follow") +
                           " the last section, from byte " + std::to_string(r.trailing->from) + " of " +
                           std::to_string(r.size.value_or(0)) + "; nothing was changed (" +
                           std::string(names.drop_trailing) + " converts the file without them)");
        case Status::system_error: break;
    }
    switch (r.step) {
        case Step::none:
        case Step::read: {
            const std::string words = aborted(name + ": Error reading input .kvx file: " + read_error_words(r) +
                                              "; nothing was changed");
            // A read error in the header comes before the progress line.
            return framed && !r.version ? "\n" + words : words;
        }
        case Step::create_temporary: return before(name + ": " + temporary_failure_words(r, name));
        // A write can fall short without an error number, and then the plain "write failed" stands
        // for the cause.
        case Step::write:
            return aborted("Error writing new .kvx file: " + (r.error != 0 ? system_words(r.error) : "write failed") +
                           unchanged);
        case Step::keep_time:
            return after("Cannot give the converted " + name + " the original's time of last modification (" + why +
                         ")" + unchanged);
        case Step::attributes:
            return after("Cannot carry the extended attribute " + r.attribute + " of " + name +
                         " over to its converted version (" + why + ")" + unchanged);
        // With no cause stored, the failure is taken to be that interruptions could not be held
        // off, the same convention as in temporary_failure_words.
        case Step::permissions:
        case Step::replace:
            return after("Cannot replace " + name + " with its converted version (" +
                         (!why.empty() ? why : "interruptions cannot be held off while the file is replaced") + ")" +
                         unchanged);
        // The replacement has already happened here, so the message says the file is converted and
        // in place. What is uncertain is only whether the directory's change would outlast a
        // crash.
        case Step::sync_directory:
            return after(name + " was converted and is in place, but " +
                         (typed_directory(name).empty() ? std::string("the current directory")
                                                        : "the directory " + typed_directory(name)) +
                         " could not be pushed to the disk (" + why + "): its new name may not be on the disk yet");
    }
    return {};
}

}  // namespace

}  // namespace kvx
