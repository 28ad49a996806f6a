#include "selection.h"

#include <map>
#include <set>
#include <unordered_map>

#include "refusals.h"

namespace kvx {

namespace {

namespace fs = std::filesystem;

// Name parts are cut to the lengths of short file names: eight characters,
// and an extension of a dot and three.
constexpr std::size_t max_name = 8;
constexpr std::size_t max_ext = 4;
// The longest file name (its directory aside) the converter takes on its
// command line.
constexpr std::size_t max_pathname = 79;

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool has_kvx_extension(std::string_view upper_name) {
    return upper_name.size() >= 4 && upper_name.substr(upper_name.size() - 4) == ".KVX";
}

// A directory's listing, looked up by upper-case name.
class Directory {
public:
    explicit Directory(std::vector<os::DirEntry> entries) : entries_(std::move(entries)) {
        for (std::size_t i = 0; i < entries_.size(); ++i) by_upper_[upper(entries_[i].name)].push_back(i);
    }

    // The entry matching `upper_name` ignoring ASCII case: the spelling typed
    // first, then the upper-case spelling, then the first in listing order.
    std::optional<std::string> find(const std::string& upper_name, const std::string& typed) const {
        const auto it = by_upper_.find(upper_name);
        if (it == by_upper_.end()) return std::nullopt;
        for (const std::string& wanted : {typed, upper_name}) {
            for (std::size_t i : it->second) {
                if (entries_[i].name == wanted) return entries_[i].name;
            }
        }
        return entries_[it->second.front()].name;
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

// A name refused: the message that ends a conversion's run, and the same
// words for a check's line about the name shown.
struct NameRefusal {
    std::string shown;
    std::string message;
    std::string reason;
};

// A message of its words alone ("Invalid extension").
NameRefusal refused_with(std::string shown, const std::string& words) {
    return {std::move(shown), words + "\n", as_reason(words)};
}

// What the temporary file's name is called, named or found by the wildcard.
constexpr std::string_view temporary_words = "the converter's temporary file";

NameRefusal temporary_refused(const std::string& where) {
    return {where + std::string(temporary_name),
            std::string(temporary_name) + " is " + std::string(temporary_words) + " and cannot be converted\n",
            "it is " + std::string(temporary_words)};
}

}  // namespace

Selection select_files(const std::vector<std::string>& names, std::ostream& out, NameRefusals refusals) {
    NamedDirectories places;
    Selection sel;
    // A file is converted once, however many spellings name it: by its
    // directory and its name in there.
    std::set<fs::path> seen;
    auto add = [&](const std::string& where, const NamedDirectory& place, const std::string& shown,
                   const std::string& disk) {
        Target t{where, where + shown, os::path_in(where, disk), place.path, {}};
        if (seen.insert(place.identity / t.path.filename()).second) sel.targets.push_back(std::move(t));
    };
    auto report = [&](const std::string& where, const NameRefusal& r) {
        sel.targets.push_back({where, r.shown, {}, {}, r.reason});
    };

    // Adds the files one name selects; a refusal, when it refuses the name.
    auto select_name = [&](const std::string& arg) -> std::optional<NameRefusal> {
        const PathParts typed = split_path(arg);
        const std::string where = typed.drive + typed.dir;  // the directory as typed
        const std::string typed_name = where + upper(typed.name + typed.ext);
        if (typed.name.size() + typed.ext.size() > max_pathname) return refused_with(typed_name, "Invalid filename");
        const std::string name = upper(typed.name).substr(0, max_name);
        const std::string ext = upper(typed.ext).substr(0, max_ext);
        if (name.empty()) return refused_with(typed_name, "Invalid filename");
        const NameRefusal missing_directory{arg, refusal_message(Refusal::cannot_open, arg),
                                            refusal_reason(Refusal::cannot_open)};

        if (name == "*") {
            if (ext != ".KVX") return refused_with(typed_name, "Invalid extension");
            const std::optional<NamedDirectory> place = places.find(where);
            if (!place) return missing_directory;
            std::size_t found = 0;
            for (const os::DirEntry& e : place->listing->entries()) {
                const std::string u = upper(e.name);
                if (!e.regular || e.hidden || !has_kvx_extension(u)) continue;
                if (u == temporary_name) {
                    // A check reports it: while it is there, nothing in its
                    // directory is converted.
                    if (refusals == NameRefusals::report) {
                        report(where, temporary_refused(where));
                    } else {
                        out << "Skipping " << where << u << ": it is " << temporary_words << "\n";
                    }
                    continue;
                }
                ++found;
                add(where, *place, u, e.name);
            }
            if (found == 0) {
                return refused_with(where + name + ext, where.empty()
                                                            ? std::string("No .KVX files in current directory")
                                                            : "No .KVX files in " + where);
            }
            return std::nullopt;
        }

        if (!ext.empty() && ext != ".KVX") return refused_with(typed_name, "Invalid extension");
        const std::string short_name = name + ".KVX";
        const std::string full_ext = upper(typed.ext);
        const bool may_be_long = typed.name.size() > max_name && (full_ext.empty() || full_ext == ".KVX");
        if (short_name == temporary_name && !may_be_long) return temporary_refused(where);
        const std::optional<NamedDirectory> place = places.find(where);
        if (!place) return missing_directory;
        // A long name (longer than a short name allows) converts the file of
        // that whole name where there is one; otherwise the name is cut.
        if (may_be_long) {
            const std::string long_name = upper(typed.name) + ".KVX";
            const std::string typed_long = typed.name + (typed.ext.empty() ? ".KVX" : typed.ext);
            if (const auto disk = place->listing->find(long_name, typed_long)) {
                add(where, *place, long_name, *disk);
                return std::nullopt;
            }
        }
        if (short_name == temporary_name) return temporary_refused(where);
        const std::string typed_short = typed.name.substr(0, max_name) +
                                        (typed.ext.empty() ? ".KVX" : typed.ext.substr(0, max_ext));
        add(where, *place, short_name, place->listing->find(short_name, typed_short).value_or(short_name));
        return std::nullopt;
    };

    for (const std::string& arg : names) {
        const std::optional<NameRefusal> refused = select_name(arg);
        if (!refused) continue;
        if (refusals == NameRefusals::report) {
            const PathParts typed = split_path(arg);
            report(typed.drive + typed.dir, *refused);
            continue;
        }
        out << refused->message;
        sel.targets.clear();
        sel.refused = true;
        return sel;
    }
    return sel;
}

}  // namespace kvx
