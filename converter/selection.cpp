#include "converter/selection.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "cli/option_table.h"
#include "io/refusals.h"
#include "io/words.h"

namespace kvx {

namespace {

namespace fs = std::filesystem;

// The longest file name (its directory aside) the converter takes on its
// command line.
constexpr std::size_t max_pathname = 79;

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool has_kvx_extension(std::string_view upper_name) {
    return upper_name.size() >= 4 && upper_name.substr(upper_name.size() - 4) == ".KVX";
}

// Names in the order a file manager lists them: letters compared without
// regard to case, and of two names that differ only in case, the one with
// the lower-case letter first.
bool listed_before(std::string_view a, std::string_view b) {
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (fold(a[i]) != fold(b[i]))
            return static_cast<unsigned char>(fold(a[i])) < static_cast<unsigned char>(fold(b[i]));
    }
    if (a.size() != b.size()) return a.size() < b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return !(a[i] >= 'A' && a[i] <= 'Z');
    }
    return false;
}

// A directory's listing, looked up by upper-case name.
class Directory {
public:
    explicit Directory(std::vector<os::DirEntry> entries) : entries_(std::move(entries)) {
        for (std::size_t i = 0; i < entries_.size(); ++i) by_upper_[upper(entries_[i].name)].push_back(i);
    }

    // The entries whose name is `upper_name` but for ASCII case, in the
    // order listed_before gives; `exact`, when one bears it, alone.
    std::vector<std::string> find(const std::string& upper_name, const std::string& exact = {}) const {
        const auto it = by_upper_.find(upper_name);
        if (it == by_upper_.end()) return {};
        std::vector<std::string> found;
        for (std::size_t i : it->second) {
            if (!exact.empty() && entries_[i].name == exact) return {exact};
            found.push_back(entries_[i].name);
        }
        std::sort(found.begin(), found.end(), listed_before);
        return found;
    }

    const std::vector<os::DirEntry>& entries() const { return entries_; }

private:
    std::vector<os::DirEntry> entries_;
    std::unordered_map<std::string, std::vector<std::size_t>> by_upper_;
};

// A directory that arguments name, however they spell it.
struct NamedDirectory {
    fs::path path;      // as this argument typed it; "." when it typed none
    fs::path identity;  // the same for every spelling of the directory
    const Directory* listing;
};

// The directories of a run, each listed once however many names point into it.
class NamedDirectories {
public:
    // The directory that `typed` (a directory part as typed, maybe empty)
    // names, or nothing when that is not an existing directory.
    std::optional<NamedDirectory> find(const std::string& typed) {
        // "." after it: "C:" alone is the current directory of drive C only
        // as "C:.", and "dir/." is "dir/" everywhere.
        const fs::path p = typed.empty() ? fs::path(".") : os::path_of(typed) / ".";
        std::error_code ec;
        if (!fs::is_directory(p, ec)) return std::nullopt;
        fs::path identity = fs::canonical(p, ec);
        if (ec) identity = fs::absolute(p, ec).lexically_normal();
        auto it = listed_.find(identity);
        if (it == listed_.end()) it = listed_.emplace(identity, Directory(os::list_directory(p))).first;
        return NamedDirectory{p, identity, &it->second};
    }

private:
    std::map<fs::path, Directory> listed_;
};

}  // namespace

std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return u;
}

PathParts split_path(std::string_view typed) {
    while (!typed.empty() && typed.front() == ' ') typed.remove_prefix(1);
    PathParts parts;
    std::size_t start = 0;
    if (typed.size() >= 2 && typed[1] == ':') {
        parts.drive = std::string(typed.substr(0, 2));
        start = 2;
    }
    std::size_t name_start = start;
    for (std::size_t i = start; i < typed.size(); ++i) {
        if (is_separator(typed[i])) name_start = i + 1;
    }
    parts.dir = std::string(typed.substr(start, name_start - start));
    const std::string_view last = typed.substr(name_start);
    if (last == "." || last == "..") {
        // A directory reference standing as the whole last component.
        parts.dir += std::string(last);
        return parts;
    }
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos) {
        parts.name = std::string(last);
    } else {
        parts.name = std::string(last.substr(0, dot));
        parts.ext = std::string(last.substr(dot));
    }
    return parts;
}

namespace {

// A name refused: what the messages show of it, and the refusal that their
// words are made from.
struct Refused {
    std::string shown;
    NameRefusal why;
    // A mistyped option: it begins with "-" and names no file. A check, too,
    // stops: nothing is known of what was meant.
    bool unknown_option = false;
    [[nodiscard]] bool ends_every_run() const { return unknown_option; }
    [[nodiscard]] std::string message() const {
        if (unknown_option) return cli::refusal_words({cli::Problem::unknown_option, shown, {}, {}, {}}) + "\n";
        return name_refusal_message(why);
    }
};

Refused refused(std::string shown, NameProblem problem, std::string typed = {}, std::string where = {},
                std::vector<std::string> matches = {}) {
    return {std::move(shown), {problem, std::move(typed), std::move(where), std::move(matches)}};
}

// The list of files being settled, one argument after the other.
class Selector {
public:
    Selector(std::ostream& out, NameRefusals refusals) : out_(out), refusals_(refusals) {}

    // Adds the files one argument selects; a refusal, when it refuses the
    // argument. One that may be an option must name an existing file.
    std::optional<Refused> select(const std::string& arg, bool may_be_option) {
        const PathParts typed = split_path(arg);
        const std::string where = typed.drive + typed.dir;  // the directory as typed
        const std::string typed_name = where + upper(typed.name + typed.ext);
        const bool wildcard = typed.name == "*";
        // An argument that looks like an option and names no file is a
        // mistyped option: taken as a name, it would convert the files
        // around it and then fail on a file nobody meant.
        if (may_be_option && (wildcard || !names_a_file(typed, where))) {
            Refused r{arg, {}, true};
            return r;
        }
        if (typed.name.size() + typed.ext.size() > max_pathname || typed.name.empty()) {
            return refused(typed_name, NameProblem::invalid_filename);
        }
        const std::string ext = upper(typed.ext);
        if (!ext.empty() && ext != ".KVX") return invalid_extension(where + typed.name + typed.ext);
        if (wildcard) return select_wildcard(arg, where, typed.ext);
        return select_plain(arg, typed, where);
    }

    // A refused name among the files, for a check to report.
    void report(const std::string& arg, const Refused& r) {
        const PathParts typed = split_path(arg);
        sel_.targets.push_back({typed.drive + typed.dir, r.shown, {}, {}, name_refusal_reason(r.why)});
    }

    Selection take() { return std::move(sel_); }

private:
    static std::string disk_name(const PathParts& typed) { return upper(typed.name) + ".KVX"; }

    // The spelling typed, when the name was typed whole, with its extension.
    static std::string typed_spelling(const PathParts& typed) {
        return typed.ext.empty() ? std::string() : typed.name + typed.ext;
    }

    // The argument as typed: its directory, not a file, is what is missing.
    static Refused missing_directory(const std::string& arg) {
        return refused(arg, NameProblem::no_such_directory, arg);
    }

    // An extension other than .kvx (in any case), taken whole, refused with
    // the name as typed.
    static Refused invalid_extension(const std::string& typed) {
        return refused(typed, NameProblem::invalid_extension, typed);
    }

    static Refused temporary_refused(const std::string& where) {
        return refused(where + std::string(temporary_name), NameProblem::temporary_file, {}, where);
    }

    bool names_a_file(const PathParts& typed, const std::string& where) {
        const std::optional<NamedDirectory> place = places_.find(where);
        const std::string ext = upper(typed.ext);
        if (!place || typed.name.empty() || (!ext.empty() && ext != ".KVX")) return false;
        return !place->listing->find(disk_name(typed), typed_spelling(typed)).empty();
    }

    // Every regular, visible diagram file of the directory, in byte order of
    // the names, the same on every system.
    std::optional<Refused> select_wildcard(const std::string& arg, const std::string& where, const std::string& ext) {
        if (upper(ext) != ".KVX") return invalid_extension(where + "*" + ext);
        const std::optional<NamedDirectory> place = places_.find(where);
        if (!place) return missing_directory(arg);
        std::vector<const os::DirEntry*> entries;
        for (const os::DirEntry& e : place->listing->entries()) {
            if (e.regular && !e.hidden && has_kvx_extension(upper(e.name))) entries.push_back(&e);
        }
        std::sort(entries.begin(), entries.end(), [](const os::DirEntry* a, const os::DirEntry* b) {
            return std::string_view(a->name) < std::string_view(b->name);
        });
        std::size_t found = 0;
        for (const os::DirEntry* e : entries) {
            const std::string u = upper(e->name);
            if (u == temporary_name) {
                skip_temporary(where);
                continue;
            }
            ++found;
            add(where, *place, e->name, e->name);
        }
        if (found > 0) return std::nullopt;
        return refused(where + "*" + upper(ext), NameProblem::no_files, {}, where);
    }

    // A temporary file that the wildcard finds: a check reports it, since
    // while it is there nothing in its directory is converted.
    void skip_temporary(const std::string& where) {
        if (refusals_ == NameRefusals::report) {
            const Refused r = temporary_refused(where);
            sel_.targets.push_back({where, r.shown, {}, {}, name_refusal_reason(r.why)});
        } else {
            out_ << skipping_temporary(where);
        }
    }

    // The file of the whole name typed, however long: never a file of a
    // shorter name that the user did not type.
    // A name that matches several files but for case names none of them;
    // the exact spelling of one picks that one.
    std::optional<Refused> select_plain(const std::string& arg, const PathParts& typed, const std::string& where) {
        const std::string name = disk_name(typed);
        if (name == temporary_name) return temporary_refused(where);
        const std::optional<NamedDirectory> place = places_.find(where);
        if (!place) return missing_directory(arg);
        const std::vector<std::string> found = place->listing->find(name, typed_spelling(typed));
        // Which of them is meant is the user's to say.
        if (found.size() > 1) {
            const std::string as_typed = where + typed.name + typed.ext;
            return refused(as_typed, NameProblem::ambiguous, as_typed, where, found);
        }
        if (found.empty()) {
            // Not in the listing as ASCII case goes; a file system that
            // compares names its own way may still find it, in its own
            // spelling, which is then the one shown.
            const fs::path p = os::path_in(where, name);
            const std::u8string spelled = p.filename().u8string();
            const std::string shown(spelled.begin(), spelled.end());
            add(where, *place, shown, name);
        } else {
            add(where, *place, found.front(), found.front());
        }
        return std::nullopt;
    }

    // A file is converted once, however many spellings name it: by its
    // directory and its name in there.
    void add(const std::string& where, const NamedDirectory& place, const std::string& shown, const std::string& disk) {
        Target t{where, where + shown, os::path_in(where, disk), place.path, {}};
        if (seen_.insert(place.identity / t.path.filename()).second) sel_.targets.push_back(std::move(t));
    }

    std::ostream& out_;
    NameRefusals refusals_;
    NamedDirectories places_;
    Selection sel_;
    std::set<fs::path> seen_;
};

}  // namespace

Selection select_files(const std::vector<std::string>& names, std::ostream& out, NameRefusals refusals,
                       const std::vector<bool>& may_be_option) {
    Selector selector(out, refusals);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool option_like = i < may_be_option.size() && may_be_option[i];
        const std::optional<Refused> r = selector.select(names[i], option_like);
        if (!r) continue;
        if (refusals == NameRefusals::report && !r->ends_every_run()) {
            selector.report(names[i], *r);
            continue;
        }
        out << r->message();
        Selection sel;
        sel.refused = true;
        return sel;
    }
    return selector.take();
}

}  // namespace kvx
