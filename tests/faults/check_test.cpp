// kvxcnvt --check: what a conversion would make of each file, one line (or
// one JSON object) per file, and nothing written. After every run, every
// name, byte, permission bit and time of modification in the directory, the
// directory's own included, is as it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifdef __linux__
#include <unistd.h>
#endif

#include "tests/faults/fault_files.h"
#include "tests/support/kvx_files.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace kvx_fault {
namespace {

using json = nlohmann::json;

using kvx_test::version_texts;

const std::string can = "can be converted";
const std::string current = "current already";
const std::string cannot = "cannot be converted";

// What the check must report of one file: its line, and the fields of its
// JSON object (an empty optional or reason stands for null).
struct Expected {
    std::string name;
    std::string disk_name;  // empty for a name that found no file (null)
    std::string verdict;
    std::optional<double> version;
    std::optional<std::uint64_t> bytes;
    std::optional<std::uint64_t> bytes_after;
    std::string reason;
    std::optional<std::uint64_t> offset;
    std::string line;
};

std::string n(std::uint64_t v) { return std::to_string(v); }

// "version 1.18", and for a version above the current one, which is read in
// the current layouts, "version 1.30 read as CURRENT" (the current version).
std::string version_words(const std::string& version) {
    const std::string current_text(kvx_test::current_version_text);
    return "version " + version + (std::stod(version) > std::stod(current_text) ? " read as " + current_text : "");
}

Expected convertible(const std::string& name, const std::string& version, const kvxgen::Generated& g) {
    return {name,
            name,
            can,
            std::stod(version),
            g.input.size(),
            g.expected.size(),
            "",
            std::nullopt,
            name + ": can be converted: " + version_words(version) + ", " + n(g.input.size()) + " bytes, " +
                n(g.expected.size()) + " bytes after conversion"};
}

// A file that a conversion would change, refused all the same because its
// temporary file cannot be made in its directory `dir` (as typed, or "the
// current directory"), for the reason `why`: a conversion refuses it there
// before it writes anything.
Expected no_temporary(const std::string& name, const std::string& dir, const std::string& version,
                      const kvxgen::Generated& g, const std::string& why) {
    const std::string reason = "cannot open new kvx file in " + dir + ": " + why;
    return {name,
            name,
            cannot,
            std::stod(version),
            g.input.size(),
            g.expected.size(),
            reason,
            std::nullopt,
            name + ": cannot be converted: " + reason + " (version " + version + ", " + n(g.input.size()) + " bytes, " +
                n(g.expected.size()) + " bytes after conversion)"};
}

Expected blocked_by_temporary(const std::string& name, const std::string& dir, const std::string& version,
                              const kvxgen::Generated& g) {
    return no_temporary(name, dir, version, g,
                        "ZZZZ1234.KVX already exists: another conversion may be running there, or one was stopped; "
                        "when none is running, move or delete it and run again");
}

Expected unchanged(const std::string& name, const std::string& disk_name, const kvxgen::Generated& g) {
    return {name,
            disk_name,
            current,
            kvx_test::current_version,
            g.input.size(),
            g.input.size(),
            "",
            std::nullopt,
            name + ": current already: version " + std::string(kvx_test::current_version_text) + ", " +
                n(g.input.size()) + " bytes"};
}

Expected header_refused(const std::string& name, const std::string& reason, std::uint64_t size) {
    return {name,         name,         cannot,
            std::nullopt, size,         std::nullopt,
            reason,       std::nullopt, name + ": cannot be converted: " + reason + " (" + n(size) + " bytes)"};
}

Expected not_opened(const std::string& name, const std::string& reason) {
    return {name,         name,         cannot,
            std::nullopt, std::nullopt, std::nullopt,
            reason,       std::nullopt, name + ": cannot be converted: " + reason};
}

const std::string cannot_open = "cannot open file";
const std::string temporary_reason = "it is the converter's temporary file";

// A name the selection refuses: no file, so no path and no numbers.
Expected name_refused(const std::string& shown, const std::string& reason) {
    return {shown,        "",           cannot,
            std::nullopt, std::nullopt, std::nullopt,
            reason,       std::nullopt, shown + ": cannot be converted: " + reason};
}
const std::string link_reason = "it is a symbolic link; convert the file it points to instead";
const std::string read_only = "the file is read-only";

// A file of the current version whose every data entry is marked as a
// number or as empty, so that a conversion changes no byte of it (the cases
// that use it hold it to that).
kvxgen::Generated current_file() {
    kvxgen::Options o;
    o.version = kvx_test::current_version_text;
    o.counts = kvxgen::every_section();
    o.data_flags = {0x01, 0x02, 0x03, 0x06, 0x0b, 0xf2};
    return kvxgen::generate(o);
}

const std::string current_file_changes = "the current file would be changed by a conversion";

using Prepare = std::function<void(const fs::path& dir)>;

struct Case {
    std::string name;
    Prepare prepare;
    std::vector<std::string> args;  // after --check (and --json)
    std::vector<Expected> files;    // in the order reported
    int exit_status;
    bool needs_unprivileged = false;
    fs::perms dir_perms = fs::perms(0755);
    bool uses_links = false;
    // A fixture that is not what the case needs, found while the cases are
    // made: the case fails with it, rather than the registration of every
    // test throwing.
    std::string fixture_fault = {};
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Prepare one(const std::string& name, const Bytes& content, fs::perms perms = fs::perms(0644)) {
    return [=](const fs::path& d) { write_file(d / name, content, perms); };
}

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const char* v : version_texts) {
        const kvxgen::Generated g = generated_file(v);
        std::string name = std::string("Version") + v;
        // The generator's data flags include some that the repair changes.
        std::string fault;
        if (v == std::string(kvx_test::current_version_text)) {
            if (g.expected == g.input || g.expected.size() != g.input.size())
                fault = "the current file needs no repair";
            name += "NeedingFlagRepair";
        }
        all.push_back({name, one("CORE.KVX", g.input), {"core"}, {convertible("CORE.KVX", v, g)}, 0});
        all.back().fixture_fault = fault;
    }
    {
        const kvxgen::Generated g = current_file();
        all.push_back(
            {"CurrentAlready", one("NEW.KVX", g.input), {"new.kvx"}, {unchanged("NEW.KVX", "NEW.KVX", g)}, 0});
        if (g.expected != g.input) all.back().fixture_fault = current_file_changes;
    }
    {
        const Bytes text = text_bytes("Depth,Pollen\n1,2\n");
        all.push_back({"NotADiagramFile",
                       one("CORE.KVX", text),
                       {"core"},
                       {header_refused("CORE.KVX", "not a valid .kvx file", text.size())},
                       1});
        all.push_back({"ShorterThanAHeader",
                       one("CORE.KVX", text_bytes("kvx")),
                       {"core"},
                       {header_refused("CORE.KVX", "not a valid .kvx file", 3)},
                       1});
    }
    {
        Bytes old = generated_file("1.10").input;
        std::copy_n("file", 4, old.begin() + 4);
        const std::string reason = "cannot convert .kvx files before version 1.10";
        all.push_back(
            {"OlderThan110", one("OLD.KVX", old), {"old"}, {header_refused("OLD.KVX", reason, old.size())}, 1});
        std::copy_n("1.05", 4, old.begin() + 4);
        all.push_back({"Version105", one("OLD.KVX", old), {"old"}, {header_refused("OLD.KVX", reason, old.size())}, 1});
    }
    {
        const kvxgen::Generated g = generated_file("1.18");
        Expected ro = convertible("RO.KVX", "1.18", g);
        ro.verdict = cannot;
        ro.reason = read_only;
        ro.line = "RO.KVX: cannot be converted: the file is read-only (version 1.18, " + n(g.input.size()) +
                  " bytes, " + n(g.expected.size()) + " bytes after conversion)";
        all.push_back({"ReadOnlyFile", one("RO.KVX", g.input, fs::perms(0444)), {"ro"}, {ro}, 1});
        // The same with root's permission override dropped: read all the same.
        all.push_back({"ReadOnlyFileUnprivileged", one("RO.KVX", g.input, fs::perms(0444)), {"ro"}, {ro}, 1, true});
        all.push_back({"ReadOnlyDirectory",
                       one("CORE.KVX", g.input),
                       {"core"},
                       {no_temporary("CORE.KVX", "the current directory", "1.18", g, "permission denied")},
                       1,
                       true,
                       fs::perms(0555)});
        all.push_back({"UnreadableFile",
                       one("CORE.KVX", g.input, fs::perms(0200)),
                       {"core"},
                       {not_opened("CORE.KVX", cannot_open + ": permission denied")},
                       1,
                       true});

        // Bytes behind the last section: a conversion stops there and
        // changes nothing, unless told to drop them.
        Bytes longer = g.input;
        longer.insert(longer.end(), 37, 0x5a);
        const std::uint64_t end = g.input.size();
        all.push_back(
            {"BytesAfterTheLastSection",
             one("EXTRA.KVX", longer),
             {"extra"},
             {{"EXTRA.KVX", "EXTRA.KVX", cannot, 1.18, longer.size(), g.expected.size(),
               "37 bytes after the last section, from byte " + n(end) + " of " + n(longer.size()) +
                   ", where a conversion stops (--drop-trailing drops them)",
               end,
               "EXTRA.KVX: cannot be converted: 37 bytes after the last section, from byte " + n(end) + " of " +
                   n(longer.size()) + ", where a conversion stops (--drop-trailing drops them) (version 1.18, " +
                   n(longer.size()) + " bytes, " + n(g.expected.size()) + " bytes after conversion)"}},
             1});
        all.push_back(
            {"BytesAfterTheLastSectionDropped",
             one("EXTRA.KVX", longer),
             {"--drop-trailing", "extra"},
             {{"EXTRA.KVX", "EXTRA.KVX", can, 1.18, longer.size(), g.expected.size(), "", end,
               "EXTRA.KVX: can be converted: version 1.18, " + n(longer.size()) + " bytes, " + n(g.expected.size()) +
                   " bytes after conversion, 37 bytes after the last section dropped"}},
             0});

        // Read-only and cut short: both are said.
        const kvxgen::RecordSpan& groups = *std::find_if(g.input_records.begin(), g.input_records.end(),
                                                         [](const auto& r) { return r.layout == "GROUP118"; });
        const Bytes cut(g.input.begin(), g.input.begin() + static_cast<std::ptrdiff_t>(groups.offset + 3));
        const std::string where = "ends inside group 1, at byte " + n(groups.offset) + " of " + n(cut.size());
        all.push_back(
            {"ReadOnlyAndCutShort",
             one("RO.KVX", cut, fs::perms(0444)),
             {"ro"},
             {{"RO.KVX", "RO.KVX", cannot, 1.18, cut.size(), std::nullopt, read_only + "; " + where, groups.offset,
               "RO.KVX: cannot be converted: " + read_only + "; " + where + " (version 1.18, " + n(cut.size()) +
                   " bytes)"}},
             1});

        all.push_back({"SymbolicLink",
                       [g](const fs::path& d) {
                           write_file(d / "REAL.KVX", g.input);
                           fs::create_symlink("REAL.KVX", d / "LINK.KVX");
                       },
                       {"link"},
                       {not_opened("LINK.KVX", link_reason)},
                       1,
                       false,
                       fs::perms(0755),
                       true});
        all.push_back({"DanglingSymbolicLink",
                       [](const fs::path& d) { fs::create_symlink("GONE.KVX", d / "LINK.KVX"); },
                       {"link"},
                       {not_opened("LINK.KVX", link_reason)},
                       1,
                       false,
                       fs::perms(0755),
                       true});
        all.push_back({"DirectoryNamedLikeADiagramFile",
                       [](const fs::path& d) { fs::create_directory(d / "DIR.KVX"); },
                       {"dir"},
                       {not_opened("DIR.KVX", cannot_open + ": it is a directory")},
                       1});
        all.push_back({"NoSuchFile",
                       [](const fs::path&) {},
                       {"gone"},
                       {not_opened("GONE.KVX", cannot_open + ": no such file")},
                       1});

        // Several names: every one is reported, in the order given, past the
        // ones that cannot be converted.
        const kvxgen::Generated old = generated_file("1.10");
        const kvxgen::Generated cur = current_file();
        const Bytes text = text_bytes("not a diagram");
        all.push_back(
            {"GoesOnPastAFailingFile",
             [=](const fs::path& d) {
                 write_file(d / "A.KVX", old.input);
                 write_file(d / "BAD.KVX", text);
                 write_file(d / "C.KVX", cur.input);
             },
             {"bad", "a", "gone", "c"},
             {header_refused("BAD.KVX", "not a valid .kvx file", text.size()), convertible("A.KVX", "1.10", old),
              not_opened("GONE.KVX", cannot_open + ": no such file"), unchanged("C.KVX", "C.KVX", cur)},
             1});
        if (cur.expected != cur.input) all.back().fixture_fault = current_file_changes;
        all.push_back({"AllConvertible",
                       [=](const fs::path& d) {
                           write_file(d / "A.KVX", old.input);
                           write_file(d / "C.KVX", cur.input);
                       },
                       {"a", "c"},
                       {convertible("A.KVX", "1.10", old), unchanged("C.KVX", "C.KVX", cur)},
                       0});
        if (cur.expected != cur.input) all.back().fixture_fault = current_file_changes;

        // The selection's own refusals, each reported for its name, the run
        // going on past it.
        all.push_back({"NamedTemporaryFile",
                       [=](const fs::path& d) {
                           write_file(d / "ZZZZ1234.KVX", old.input);
                           write_file(d / "A.KVX", old.input);
                       },
                       {"zzzz1234.kvx", "a", "sub/Zzzz1234"},
                       {name_refused("ZZZZ1234.KVX", temporary_reason),
                        blocked_by_temporary("A.KVX", "the current directory", "1.10", old),
                        name_refused("sub/ZZZZ1234.KVX", temporary_reason)},
                       1});
        all.push_back({"NamesTheSelectionRefuses",
                       one("A.KVX", old.input),
                       {"a.txt", ".kvx", "*.txt", "a", "nodir/a"},
                       {name_refused("a.txt", "invalid extension"), name_refused(".KVX", "invalid filename"),
                        name_refused("*.txt", "invalid extension"), convertible("A.KVX", "1.10", old),
                        name_refused("nodir/a", cannot_open + ": no such directory")},
                       1});
        // An extension is taken whole, by name and by wildcard.
        all.push_back(
            {"LongerExtensions",
             [=](const fs::path& d) {
                 write_file(d / "CORE.KVX", old.input);
                 write_file(d / "CORE.kvxold", old.input);
             },
             {"core.kvxold", "*.kvxold", "core.kvx1", "Core.KVX-old", "core.kvx "},
             {name_refused("core.kvxold", "invalid extension"), name_refused("*.kvxold", "invalid extension"),
              name_refused("core.kvx1", "invalid extension"), name_refused("Core.KVX-old", "invalid extension"),
              name_refused("core.kvx ", "invalid extension")},
             1});
#ifndef _WIN32
        // Two files whose names differ only in case: each by its exact
        // spelling, shown as on disk; a plain name matching both, neither.
        all.push_back({"NamesDifferingInCase",
                       [=](const fs::path& d) {
                           write_file(d / "core.kvx", old.input);
                           write_file(d / "CORE.KVX", cur.input);
                       },
                       {"core", "core.kvx", "CORE.KVX"},
                       {name_refused("core", "it matches core.kvx and CORE.KVX: name the file exactly"),
                        convertible("core.kvx", "1.10", old), unchanged("CORE.KVX", "CORE.KVX", cur)},
                       1});
        if (cur.expected != cur.input) all.back().fixture_fault = current_file_changes;
#endif
        all.push_back({"WildcardFindingNothing",
                       [](const fs::path& d) { fs::create_directory(d / "empty"); },
                       {"*.kvx", "empty/*.kvx"},
                       {name_refused("*.KVX", "no .KVX files in current directory"),
                        name_refused("empty/*.KVX", "no .KVX files in empty/")},
                       1});

        // Names with directories, relative and absolute: each file is looked
        // for where its name says.
        const kvxgen::Generated mid = generated_file("1.18");
        all.push_back({"FilesInOtherDirectories",
                       [=](const fs::path& d) {
                           fs::create_directories(d / "sub" / "deeper");
                           fs::create_directory(d / "other");
                           write_file(d / "sub" / "core.kvx", mid.input);
                           write_file(d / "sub" / "deeper" / "B.KVX", old.input);
                           write_file(d / "other" / "ONLY.KVX", cur.input);
                           write_file(d / "CORE.KVX", text);  // not the one named
                       },
                       {"sub/core", "sub/deeper/b.kvx", "other/*.kvx", "./sub/CORE.KVX"},
                       {convertible("sub/core.kvx", "1.18", mid), convertible("sub/deeper/B.KVX", "1.10", old),
                        unchanged("other/ONLY.KVX", "other/ONLY.KVX", cur)},
                       0});
    }
    return all;
}

std::string summary(const std::vector<Expected>& files) {
    std::size_t c = 0, cur = 0, no = 0;
    for (const Expected& e : files) (e.verdict == can ? c : e.verdict == current ? cur : no)++;
    return "Checked " + n(files.size()) + (files.size() == 1 ? " file: " : " files: ") + n(c) + " can be converted, " +
           n(cur) + " current already, " + n(no) + " cannot be converted\n";
}

std::vector<std::string> lines_of(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every field of one object, and no other.
void expect_object(const json& o, const Expected& e) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(o.is_object());
    EXPECT_EQ(o.size(), 8u) << o.dump();
    EXPECT_EQ(o.value("name", json()), json(e.name));
    EXPECT_EQ(o.value("disk_name", json("absent")), e.disk_name.empty() ? json(nullptr) : json(e.disk_name));
    EXPECT_EQ(o.value("verdict", json()), json(e.verdict));
    const auto number_or_null = [](const auto& v) { return v ? json(*v) : json(nullptr); };
    EXPECT_EQ(o.value("version", json("absent")), number_or_null(e.version));
    EXPECT_EQ(o.value("bytes", json("absent")), number_or_null(e.bytes));
    EXPECT_EQ(o.value("bytes_after", json("absent")), number_or_null(e.bytes_after));
    EXPECT_EQ(o.value("reason", json("absent")), e.reason.empty() ? json(nullptr) : json(e.reason));
    EXPECT_EQ(o.value("offset", json("absent")), number_or_null(e.offset));
}

// Parses every line of a --json run as one object, by its name.
std::map<std::string, json> objects_of(const std::string& out) {
    std::map<std::string, json> by_name;
    for (const std::string& line : lines_of(out)) {
        json o = json::parse(line);  // throws on anything but one JSON value
        const std::string name = o.at("name").get<std::string>();
        EXPECT_TRUE(by_name.emplace(name, std::move(o)).second) << name << " reported twice";
    }
    return by_name;
}

class CheckTest : public kvx_test::ScratchTest {
protected:
    // Runs the program in the scratch directory, unprivileged when asked for;
    // nothing in the directory may change.
    kvx_test::RunResult check(const std::vector<std::string>& args, bool unprivileged_run = false,
                              fs::perms dir_perms = fs::perms(0755)) {
        return check_in(scratch().path(), args, unprivileged_run, dir_perms);
    }
    kvx_test::RunResult check_in(const fs::path& dir, const std::vector<std::string>& args,
                                 bool unprivileged_run = false, fs::perms dir_perms = fs::perms(0755)) {
        fs::path runner = program();
        std::vector<std::string> all = {"--check"};
        all.insert(all.end(), args.begin(), args.end());
        if (unprivileged_run && !unprivileged().prefix.empty()) {
            const Unprivileged& u = unprivileged();
            runner = u.prefix.front();
            std::vector<std::string> wrapped(u.prefix.begin() + 1, u.prefix.end());
            wrapped.push_back(program().string());
            wrapped.insert(wrapped.end(), all.begin(), all.end());
            all = wrapped;
        }
        std::error_code ec;  // a directory on a read-only mount keeps its bits
        fs::permissions(dir, dir_perms, ec);
        // The directory and the directories in it.
        const auto everything = [&] {
            std::map<fs::path, DirState> all_dirs{{dir, snapshot(dir, true)}};
            for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
                if (e.is_directory() && !e.is_symlink()) all_dirs.emplace(e.path(), snapshot(e.path(), true));
            }
            return all_dirs;
        };
        const std::map<fs::path, DirState> before = everything();
        kvx_test::RunResult r = kvx_test::run_program(runner, all, dir);
        const std::map<fs::path, DirState> after = everything();
        EXPECT_EQ(after.size(), before.size());
        for (const auto& [d, state] : before) {
            EXPECT_EQ(differences(state, after.count(d) ? after.at(d) : DirState{}), "") << d;
        }
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        EXPECT_EQ(r.err, "");
        return r;
    }

    // The conversion of `args` in `dir`, unprivileged when asked for. What
    // may change in the directory: anything (`Change::any`), the directory's
    // own time alone (a temporary file made and removed again), or nothing.
    enum class Change { any, time, none };
    kvx_test::RunResult convert_in(const fs::path& dir, const std::vector<std::string>& args, bool unprivileged_run,
                                   fs::perms dir_perms, Change may_change = Change::any) {
        fs::path runner = program();
        std::vector<std::string> all = args;
        if (unprivileged_run && !unprivileged().prefix.empty()) {
            const Unprivileged& u = unprivileged();
            runner = u.prefix.front();
            std::vector<std::string> wrapped(u.prefix.begin() + 1, u.prefix.end());
            wrapped.push_back(program().string());
            wrapped.insert(wrapped.end(), all.begin(), all.end());
            all = wrapped;
        }
        std::error_code ec;
        fs::permissions(dir, dir_perms, ec);
        const bool with_times = may_change == Change::none;
        const DirState before = snapshot(dir, with_times);
        kvx_test::RunResult r = kvx_test::run_program(runner, all, dir);
        if (may_change != Change::any) {
            EXPECT_EQ(differences(before, snapshot(dir, with_times)), "");
        }
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        return r;
    }

    // The wildcard over the scratch directory, in both forms, reports exactly
    // these files (in the directory's order, which is none in particular),
    // one or more of which cannot be converted.
    void expect_wildcard_reports(const std::vector<Expected>& files) {
        const kvx_test::RunResult js = check({"--json", "*.kvx"});
        EXPECT_EQ(js.exit_status, 1);
        const std::map<std::string, json> objects = objects_of(js.out);
        EXPECT_EQ(objects.size(), files.size()) << js.out;
        for (const Expected& e : files) {
            const auto it = objects.find(e.name);
            if (it == objects.end()) {
                ADD_FAILURE() << e.name << " not reported";
                continue;
            }
            expect_object(it->second, e);
        }

        const kvx_test::RunResult text = check({"*.kvx"});
        EXPECT_EQ(text.exit_status, 1);
        std::vector<std::string> got = lines_of(text.out);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back() + "\n", summary(files));
        got.pop_back();
        std::vector<std::string> want;
        for (const Expected& e : files) want.push_back(e.line);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
};

// Each case's fixture sound, and the case skipped where this system or user
// cannot run it.
class Checked : public CheckTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        CheckTest::SetUp();
        const Case& c = GetParam();
        ASSERT_EQ(c.fixture_fault, "") << "the case's fixture";
#ifdef _WIN32
        if (c.needs_unprivileged || c.dir_perms != fs::perms(0755)) GTEST_SKIP() << "POSIX permission bits";
        if (c.uses_links) GTEST_SKIP() << "symbolic links need privileges on Windows";
#endif
        if (c.needs_unprivileged && !unprivileged().available) GTEST_SKIP() << unprivileged().why_not;
    }
};

TEST_P(Checked, ReportsEachFileAndChangesNothing) {
    const Case& c = GetParam();
    c.prepare(scratch().path());

    const kvx_test::RunResult text = check(c.args, c.needs_unprivileged, c.dir_perms);
    std::string lines;
    for (const Expected& e : c.files) lines += e.line + "\n";
    EXPECT_EQ(text.out, lines + summary(c.files));
    EXPECT_EQ(text.exit_status, c.exit_status);

    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const kvx_test::RunResult js = check(args, c.needs_unprivileged, c.dir_perms);
    EXPECT_EQ(js.exit_status, c.exit_status);
    const std::vector<std::string> objects = lines_of(js.out);
    ASSERT_EQ(objects.size(), c.files.size()) << js.out;
    for (std::size_t i = 0; i < objects.size(); ++i) expect_object(json::parse(objects[i]), c.files[i]);
}

// Every case of the check run through the conversion, one file at a time in
// a directory prepared afresh: the conversion does what the check said.
// A file that can be converted is, to the size the check gave; a current one
// is left as it is, its inode and times too; one that cannot be converted is
// refused with nothing in its directory changed.
TEST_P(Checked, TheConversionDoesWhatTheCheckSaid) {
    const Case& c = GetParam();
    std::vector<std::string> options;
    for (const std::string& a : c.args) {
        if (a.starts_with("--")) options.push_back(a);
    }
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        const Expected& e = c.files[i];
        SCOPED_TRACE(e.name + " (" + e.verdict + ")");
        const fs::path dir = scratch() / ("run" + n(i));
        fs::create_directory(dir);
        c.prepare(dir);
        std::vector<std::string> args = options;
        args.push_back(e.name);
        const fs::path file = dir / fs::path(std::u8string(e.name.begin(), e.name.end()));
        std::error_code ec;
        const fs::file_time_type time_before = fs::last_write_time(file, ec);
        const std::uint64_t inode_before = kvx_test::inode_of(file);
        // A file that ends early, or has bytes after its last section, is
        // found so while it is converted: its temporary file is made and
        // removed again. Every other refusal comes before anything is
        // written.
        const Change may_change = e.verdict == can ? Change::any : e.offset ? Change::time : Change::none;
        const kvx_test::RunResult r = convert_in(dir, args, c.needs_unprivileged, c.dir_perms, may_change);
        if (e.verdict == can) {
            EXPECT_EQ(r.exit_status, 0) << r.out;
            const Bytes now = kvx_test::read_file(file);
            EXPECT_EQ(now.size(), e.bytes_after.value_or(0)) << r.out;
            EXPECT_EQ(std::string(now.begin(), now.begin() + 8), "kvx " + std::string(kvx_test::current_version_text));
        } else if (e.verdict == current) {
            EXPECT_EQ(r.exit_status, 0) << r.out;
            EXPECT_EQ(kvx_test::inode_of(file), inode_before) << "a file that needs no change is not replaced";
            EXPECT_EQ(fs::last_write_time(file, ec), time_before);
        } else {
            EXPECT_EQ(r.exit_status, 1) << r.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Check, Checked, ::testing::ValuesIn(cases()), [](const ::testing::TestParamInfo<Case>& i) {
    std::string name = i.param.name;
    for (char& ch : name) {
        if (ch == '.') ch = '_';
    }
    return name;
});

// --- files cut short ------------------------------------------------------

// The record of each stored layout of the generator's map in words, as the
// check names the record a file ends inside: a record of a section of one
// record by its section, one of a repeated section by its number, and the
// variable block it belongs to.
struct RecordWords {
    const char* layout;  // current layout, or the generator's name of a bare word
    const char* one;     // the record of a section of one record; or nullptr
    const char* each;    // one record of a repeated section; or nullptr
};

const RecordWords words_of_layouts[] = {
    {"KVN", "the counts record", nullptr},
    {"COLORS", "the colour table", nullptr},
    {"LINEWIDTH", "the line widths", nullptr},
    {"FONT", "the font", nullptr},
    {"RARESPECIES", "the rare-species symbol", nullptr},
    {"DIAG_LIMITS", "the diagram limits and borders", nullptr},
    {"LITHOPTIONS", "the lithology column options", nullptr},
    {"YAXIS", "the y axis", nullptr},
    {"KVVARS", nullptr, "variable description"},
    {"vdx", nullptr, "variable index word"},
    {"SAMPLES", nullptr, "level"},
    {"nlevs", "the block count word", nullptr},
    {"DATA", nullptr, "data entry"},
    {"DGROPTIONS", "the dendrogram options", nullptr},
    {"DENDROGRAM", nullptr, "dendrogram merge"},
    {"order", nullptr, "order word"},
    {"GROUP", nullptr, "group"},
    {"ZONEDEFAULT", "the zone defaults", nullptr},
    {"ZONE", nullptr, "zone"},
    {"ZONEOPTIONS", "the zone-label options", nullptr},
    {"ZONE_LABELS", nullptr, "zone label"},
    {"DATE_OPTIONS", "the date options", nullptr},
    {"DATES", nullptr, "date"},
    {"LITH", nullptr, "lithology box"},
    {"LITHKEY", nullptr, "lithology key entry"},
    {"TEXT", nullptr, "free text"},
};

std::string current_name(std::string_view stored) {
    while (!stored.empty() && stored.back() >= '0' && stored.back() <= '9') stored.remove_suffix(1);
    return std::string(stored);
}

// The words for every record of the generator's map, header excluded, in file order.
std::vector<std::string> record_words(const kvxgen::Generated& g) {
    std::vector<std::string> all;
    std::string previous;
    int run = 0;       // records of this layout in a row so far
    int variable = 0;  // block count words seen so far
    bool in_blocks = false;
    for (std::size_t i = 1; i < g.input_records.size(); ++i) {
        const std::string layout = current_name(g.input_records[i].layout);
        run = layout == previous ? run + 1 : 1;
        previous = layout;
        if (layout == "nlevs") ++variable, in_blocks = true;
        if (in_blocks && layout != "nlevs" && layout != "GRAPHS" && layout != "XAXIS" && layout != "DATA") {
            in_blocks = false;
        }
        const std::string of_block = in_blocks ? " of variable " + std::to_string(variable) : "";
        std::string w;
        if (layout == "GRAPHS") {
            w = in_blocks ? "the variable's graph style" : "the diagram-level graph style";
        } else if (layout == "XAXIS") {
            w = in_blocks ? "the variable's x axis" : "the diagram-level x axis";
        } else if (layout == "TEXT_BLOCK") {
            w = run <= 4 ? "heading line " + std::to_string(run) : "the footer line";
        } else {
            const auto it = std::find_if(std::begin(words_of_layouts), std::end(words_of_layouts),
                                         [&](const RecordWords& x) { return x.layout == layout; });
            if (it == std::end(words_of_layouts)) throw std::logic_error("no words for layout " + layout);
            w = it->one != nullptr ? it->one : std::string(it->each) + " " + std::to_string(run);
        }
        all.push_back(w + of_block);
    }
    return all;
}

class CutShort : public CheckTest, public ::testing::WithParamInterface<const char*> {};

// For every record of a file with every section: the file cut where the
// record begins and in its middle. One run checks them all, with the
// wildcard; each is reported with the record it ends inside and where that
// record begins.
TEST_P(CutShort, EachFileSaysWhereItEnds) {
    const std::string version = GetParam();
    const kvxgen::Generated g = generated_file(version);
    const std::vector<std::string> where = record_words(g);
    std::vector<Expected> files;
    for (std::size_t i = 1; i < g.input_records.size(); ++i) {
        const kvxgen::RecordSpan& rec = g.input_records[i];
        for (const std::uint64_t into : {std::uint64_t{0}, std::uint64_t{rec.size / 2}}) {
            const std::uint64_t size = rec.offset + into;
            const std::string number = std::to_string(1000 + i).substr(1);
            const std::string name = "R" + number + (into == 0 ? "A" : "M") + ".KVX";
            write_file(scratch() / name, Bytes(g.input.begin(), g.input.begin() + static_cast<std::ptrdiff_t>(size)));
            const std::string reason = "ends inside " + where[i - 1] + ", at byte " + n(rec.offset) + " of " + n(size);
            files.push_back({name, name, cannot, std::stod(version), size, std::nullopt, reason, rec.offset,
                             name + ": cannot be converted: " + reason + " (" + version_words(version) + ", " +
                                 n(size) + " bytes)"});
        }
    }

    expect_wildcard_reports(files);
}

INSTANTIATE_TEST_SUITE_P(Check, CutShort, ::testing::ValuesIn(version_texts), [](const auto& i) {
    std::string name = std::string("v") + i.param;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
});

// --- a mixed directory ------------------------------------------------------

// The wildcard over a directory of every kind of file: every diagram file is
// reported, whatever comes before it, and nothing else is.
// A mistyped option stops the check before any file is read: what was meant
// cannot be known.
TEST_F(CheckTest, UnknownOptionChecksNothing) {
    write_file(in_scratch("CORE.KVX"), generated_file("1.18").input);
    const kvx_test::RunResult r = check({"core", "--jsno"});
    EXPECT_EQ(r.out, "Unknown option --jsno (a file whose name begins with - goes after --)\n");
    EXPECT_EQ(r.exit_status, 1);
}

// A report that cannot be written (a full device) says so on standard error,
// in the check's words: no conversion was under way.
TEST_F(CheckTest, FullStandardOutputSaysTheReportWasLost) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    write_file(in_scratch("CORE.KVX"), generated_file("1.18").input);
    const DirState before = snapshot(scratch().path(), true);
    const kvx_test::RunResult r = kvx_test::run_program(
        "/bin/sh", {"-c", "exec \"$0\" --check core >/dev/full", program().string()}, scratch().path());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "Cannot write the report to standard output; the check did not finish\n");
    EXPECT_EQ(differences(before, snapshot(scratch().path(), true)), "");
}

TEST_F(CheckTest, MixedDirectoryReportsEveryFile) {
    std::vector<Expected> files;
    for (const char* v : {"1.10", "1.18", kvx_test::current_version_text.data()}) {
        const kvxgen::Generated g = generated_file(v);
        const std::string name = std::string("V") + v[2] + v[3] + ".KVX";
        write_file(scratch() / name, g.input);
        files.push_back(convertible(name, v, g));
    }
    const kvxgen::Generated cur = current_file();
    ASSERT_EQ(cur.expected, cur.input) << current_file_changes;
    write_file(scratch() / "NEW.KVX", cur.input);
    files.push_back(unchanged("NEW.KVX", "NEW.KVX", cur));
    const Bytes text = text_bytes("Depth,Pollen\n");
    write_file(scratch() / "NOTES.KVX", text);
    files.push_back(header_refused("NOTES.KVX", "not a valid .kvx file", text.size()));
    const kvxgen::Generated g = generated_file("1.22");
    const std::uint64_t colours = g.input_records.at(2).offset;
    ASSERT_EQ(g.input_records.at(2).layout, "COLORS");
    const Bytes cut(g.input.begin(), g.input.begin() + 100);
    write_file(scratch() / "CUT.KVX", cut);
    const std::string reason = "ends inside the colour table, at byte " + n(colours) + " of 100";
    files.push_back({"CUT.KVX", "CUT.KVX", cannot, 1.22, 100, std::nullopt, reason, colours,
                     "CUT.KVX: " + cannot + ": " + reason + " (version 1.22, 100 bytes)"});
    write_file(scratch() / "lower.kvx", cur.input);
    files.push_back(unchanged("lower.kvx", "lower.kvx", cur));
    write_file(scratch() / "README.TXT", text);   // not a diagram file's name: not listed
    fs::create_directory(scratch() / "SUB.KVX");  // a directory: not listed

    expect_wildcard_reports(files);
}

// A name with an absolute directory, and the wildcard in a directory that
// holds the temporary file's name: reported with the rest; the file that the
// wildcard finds again is reported once.
TEST_F(CheckTest, AbsoluteNameAndTheTemporaryFileFoundByTheWildcard) {
    const kvxgen::Generated g = generated_file("1.18");
    fs::create_directory(scratch() / "d");
    write_file(scratch() / "d" / "CORE.KVX", g.input);
    write_file(scratch() / "d" / "ZZZZ1234.KVX", g.input);
    const std::u8string dir = (scratch() / "d").u8string() + u8"/";
    const std::string typed(dir.begin(), dir.end());

    const kvx_test::RunResult r = check({typed + "core", "d/*.kvx"});
    EXPECT_EQ(r.exit_status, 1);
    const Expected core = blocked_by_temporary(typed + "CORE.KVX", typed, "1.18", g);
    const Expected temporary = name_refused("d/ZZZZ1234.KVX", temporary_reason);
    EXPECT_EQ(r.out, core.line + "\n" + temporary.line + "\n" + summary({core, temporary}));
}

// A name beyond ASCII, and on POSIX names that JSON must escape and one that
// is not UTF-8, whose byte is shown as U+FFFD: every line is still one valid
// object that names its file.
TEST_F(CheckTest, JsonNamesAreEscaped) {
    const kvxgen::Generated g = generated_file("1.18");
    std::vector<std::pair<std::string, std::string>> names = {{"\xC3\xA9t\xC3\xA9.kvx", "\xC3\xA9t\xC3\xA9.kvx"}};
#ifndef _WIN32
    names.push_back({"q\"uote.kvx", "q\"uote.kvx"});
    names.push_back({"ta\tb.kvx", "ta\tb.kvx"});
    names.push_back({"\xff.kvx", "\xEF\xBF\xBD.kvx"});
#endif
    std::vector<std::string> args = {"--json"};
    for (const auto& [disk, shown] : names) {
        // The names are UTF-8 (or plain bytes), as the program takes its arguments.
        write_file(scratch().path() / fs::path(std::u8string(disk.begin(), disk.end())), g.input);
        args.push_back(disk);
    }
    const kvx_test::RunResult r = check(args);
    EXPECT_EQ(r.exit_status, 0);
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), names.size()) << r.out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        Expected e = convertible(names[i].second, "1.18", g);
        e.disk_name = names[i].first;
        if (e.disk_name == "\xff.kvx") e.disk_name = "\xEF\xBF\xBD.kvx";
        expect_object(json::parse(lines[i]), e);
    }
}

#ifdef __linux__
// A file system mounted read-only: checked like any other. The mount is made
// for the test with the system's mount command, as root.
TEST_F(CheckTest, FileOnAReadOnlyMount) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root; not running as root";
    const fs::path dir = scratch() / "mnt";
    fs::create_directory(dir);
    const auto mount = [&](const std::vector<std::string>& args) {
        return kvx_test::run_program("/bin/mount", args, scratch().path()).exit_status == 0;
    };
    if (!mount({"-t", "tmpfs", "-o", "size=1m,mode=0755", "tmpfs", dir.string()})) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    const kvxgen::Generated g = generated_file("1.18");
    write_file(dir / "CORE.KVX", g.input);
    if (mount({"-o", "remount,ro", dir.string()})) {
        const kvx_test::RunResult r = check_in(dir, {"core"});
        const Expected e = no_temporary("CORE.KVX", "the current directory", "1.18", g, "read-only file system");
        EXPECT_EQ(r.out, e.line + "\n" + summary({e}));
        EXPECT_EQ(r.exit_status, 1);
    } else {
        ADD_FAILURE() << "cannot make the tmpfs read-only";
    }
    kvx_test::run_program("/bin/umount", {"-l", dir.string()}, scratch().path());
}
#endif

}  // namespace
}  // namespace kvx_fault
