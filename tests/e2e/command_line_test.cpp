// The command line: which names and wildcards select which files of which
// directory, the messages of every refusal, and the exit status.
// Every file a case puts on disk is a 1.10 file tagged with its own name;
// afterwards the files listed as converted must hold their own conversion
// and every other file must be exactly as it was.
#include <algorithm>
#include <map>
#include <set>

#include "tests/e2e/e2e.h"

namespace kvx_e2e {
namespace {

struct ArgCase {
    const char* label;
    std::vector<std::string> files;  // diagram files put on disk (paths relative to the scratch directory)
    std::vector<std::string> args;
    std::string out;  // everything after the banner
    int status;
    std::vector<std::string> converted;    // the files that must end up converted
    std::vector<std::string> dirs = {};    // directories made first
    std::vector<std::string> others = {};  // other files put on disk, never touched
};

void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.label; }

const std::string invalid_name = "Invalid filename\n";
// The refusal of an extension other than .kvx, naming the argument as typed.
std::string invalid_ext(const std::string& typed) { return "Invalid extension: " + typed + "\n"; }
const std::string no_files = "No .KVX files in current directory\n";
const std::string dash_hint = "(a file whose name begins with - goes after --)\n";

const std::string long_arg(100, 'a');

// clang-format off
const ArgCase arg_cases[] = {
    {"NoArgument", {"CORE.KVX"}, {}, usage, 1, {}},
    // Plain names: the extension is added, case does not matter.
    {"PlainName", {"CORE.KVX"}, {"core"}, progress("CORE.KVX", "1.10") + completed, 0, {"CORE.KVX"}},
    {"LowerCaseExtension", {"CORE.KVX"}, {"core.kvx"}, progress("CORE.KVX", "1.10") + completed, 0, {"CORE.KVX"}},
    {"UpperCase", {"CORE.KVX"}, {"CORE.KVX"}, progress("CORE.KVX", "1.10") + completed, 0, {"CORE.KVX"}},
    {"MixedCase", {"CORE.KVX"}, {"Core.Kvx"}, progress("CORE.KVX", "1.10") + completed, 0, {"CORE.KVX"}},
    // Each file is shown as it is named on disk.
    {"LowerCaseOnDisk", {"core.kvx"}, {"core"}, progress("core.kvx", "1.10") + completed, 0, {"core.kvx"}},
    {"MixedCaseOnDisk", {"Core.kvx"}, {"CORE.KVX"}, progress("Core.kvx", "1.10") + completed, 0, {"Core.kvx"}},
    // Two files whose names differ only in case: an exact spelling picks
    // one, any other names neither.
    {"ExactSpellingPicksLower", {"core.kvx", "CORE.KVX"}, {"core.kvx"}, progress("core.kvx", "1.10") + completed, 0,
     {"core.kvx"}},
    {"ExactSpellingPicksUpper", {"core.kvx", "CORE.KVX"}, {"CORE.KVX"}, progress("CORE.KVX", "1.10") + completed, 0,
     {"CORE.KVX"}},
    {"PlainNameMatchingTwo", {"core.kvx", "CORE.KVX"}, {"core"},
     "core matches core.kvx and CORE.KVX: name the file exactly\n", 1, {}},
    {"OtherSpellingMatchingThree", {"core.kvx", "CORE.KVX", "Core.Kvx"}, {"a", "sub/../cOrE.kvx"},
     "sub/../cOrE.kvx matches sub/../core.kvx, sub/../Core.Kvx and sub/../CORE.KVX: name the file exactly\n", 1, {},
     {"sub"}, {"A.KVX"}},
    // The extension is taken whole: a longer one is another file's.
    {"LongerExtension", {"CORE.KVX"}, {"core.kvxold"}, invalid_ext("core.kvxold"), 1, {}, {}, {"core.kvxold"}},
    {"ExtensionPlusOne", {"CORE.KVX"}, {"core.kvx1"}, invalid_ext("core.kvx1"), 1, {}},
    {"ExtensionPlusDash", {"CORE.KVX"}, {"Core.KVX-old"}, invalid_ext("Core.KVX-old"), 1, {}, {}, {"Core.KVX-old"}},
    {"ExtensionPlusBlank", {"CORE.KVX"}, {"core.kvx "}, invalid_ext("core.kvx "), 1, {}},
    {"ExtensionPlusLetterInDirectory", {"sub/CORE.KVX"}, {"sub/core.kvxz"}, invalid_ext("sub/core.kvxz"), 1, {},
     {"sub"}},
    // A long name is the file of that whole name, never the one of its first
    // eight characters, which the user did not name.
    {"LongNameIsNotCut", {"VERYLONG.KVX"}, {"verylongname.kvx"}, cannot_open("VERYLONGNAME.KVX", "no such file"), 1, {}},
    {"LongNameOnDiskPreferred", {"VERYLONG.KVX", "verylongname.kvx"}, {"verylongname.kvx"},
     progress("verylongname.kvx", "1.10") + completed, 0, {"verylongname.kvx"}},
    {"LongNameWithoutExtension", {"VeryLongName.Kvx"}, {"verylongname"}, progress("VeryLongName.Kvx", "1.10") + completed,
     0, {"VeryLongName.Kvx"}},
    {"LongNameOtherExtension", {"VERYLONG.KVX"}, {"verylongname.txt"}, invalid_ext("verylongname.txt"), 1, {}, {},
     {"verylongname.txt"}},
    // A directory in front of the name is where the file is looked for; one
    // that does not exist refuses the whole list, naming the argument as typed.
    {"Subdirectory", {"CORE.KVX", "sub/CORE.KVX"}, {"sub/core.kvx"}, progress("sub/CORE.KVX", "1.10") + completed, 0,
     {"sub/CORE.KVX"}, {"sub"}},
    {"DotDirectory", {"CORE.KVX"}, {"./core"}, progress("./CORE.KVX", "1.10") + completed, 0, {"CORE.KVX"}},
    {"DirectoryMissing", {"CORE.KVX"}, {"core", "data/core"}, cannot_open("data/core", "no such directory"), 1, {}},
    {"DirectoryIsAFile", {"CORE.KVX"}, {"CORE.KVX/core"}, cannot_open("CORE.KVX/core", "no such directory"), 1, {}},
    {"DriveAndDirectoryMissing", {"CORE.KVX"}, {"c:/data/core"}, cannot_open("c:/data/core", "no such directory"), 1, {}},
#ifdef _WIN32
    {"BackslashDirectory", {"CORE.KVX", "sub/CORE.KVX"}, {"sub\\core.kvx"},
     progress("sub\\CORE.KVX", "1.10") + completed, 0, {"sub/CORE.KVX"}, {"sub"}},
#else
    // A backslash separates directories on Windows only; here "sub\\" is no
    // directory.
    {"BackslashDirectory", {"CORE.KVX", "sub/CORE.KVX"}, {"sub\\core.kvx"}, cannot_open("sub\\core.kvx", "no such directory"), 1,
     {}, {"sub"}},
    {"DriveOnlyIsNoDirectoryHere", {"CORE.KVX"}, {"c:core.kvx"}, cannot_open("c:core.kvx", "no such directory"), 1, {}},
#endif
    {"DotsInName", {"A.B.KVX"}, {"a.b.kvx"}, progress("A.B.KVX", "1.10") + completed, 0, {"A.B.KVX"}},
    {"LeadingBlanks", {"CORE.KVX"}, {"  core"}, progress("CORE.KVX", "1.10") + completed, 0, {"CORE.KVX"}},
    // Refusals of a plain name.
    {"OtherExtension", {"CORE.KVX"}, {"core.txt"}, invalid_ext("core.txt"), 1, {}, {}, {"core.txt"}},
    {"LoneDot", {"CORE.KVX"}, {"core."}, invalid_ext("core."), 1, {}},
    {"EmptyArgument", {"CORE.KVX"}, {""}, invalid_name, 1, {}},
    {"OnlyExtension", {"CORE.KVX"}, {".kvx"}, invalid_name, 1, {}},
    {"OnlyDrive", {"CORE.KVX"}, {"c:"}, invalid_name, 1, {}},
    {"DoubleDot", {"CORE.KVX"}, {".."}, invalid_name, 1, {}},
    {"SingleDot", {"CORE.KVX"}, {"."}, invalid_name, 1, {}},
    {"OnlyDirectory", {"CORE.KVX"}, {"sub/"}, invalid_name, 1, {}},
    {"TooLong", {"CORE.KVX"}, {long_arg}, invalid_name, 1, {}},
    {"Missing", {"CORE.KVX"}, {"missing"}, cannot_open("MISSING.KVX", "no such file"), 1, {}},
    {"WildcardCharacterInName", {"CORE.KVX"}, {"c*"}, cannot_open("C*.KVX", "no such file"), 1, {}},
    {"NameIsADirectory", {}, {"core"}, cannot_open("CORE.KVX", "it is a directory"), 1, {}, {"CORE.KVX"}},
    // The wildcard.
    {"WildcardWithoutExtension", {"CORE.KVX"}, {"*"}, invalid_ext("*"), 1, {}},
    {"WildcardExtension", {"CORE.KVX"}, {"*.*"}, invalid_ext("*.*"), 1, {}},
    {"WildcardOtherExtension", {"CORE.KVX"}, {"*.txt"}, invalid_ext("*.txt"), 1, {}},
    {"WildcardOneFile", {"CORE.KVX"}, {"*.kvx"}, progress("CORE.KVX", "1.10") + completed, 0, {"CORE.KVX"}, {},
     {"notes.txt"}},
    {"WildcardUpperCase", {"core.kvx"}, {"*.KVX"}, progress("core.kvx", "1.10") + completed, 0, {"core.kvx"}},
    // A wildcard's extension is taken whole, too: never *.KVX.
    {"WildcardLongerExtension", {"CORE.KVX"}, {"*.kvxold"}, invalid_ext("*.kvxold"), 1, {}, {}, {"CORE.kvxold"}},
    {"WildcardExtensionPlusOne", {"CORE.KVX"}, {"*.kvx1"}, invalid_ext("*.kvx1"), 1, {}},
    {"WildcardExtensionPlusDash", {"CORE.KVX"}, {"*.KVX-old"}, invalid_ext("*.KVX-old"), 1, {}},
    {"WildcardExtensionPlusBlank", {"CORE.KVX"}, {"*.kvx "}, invalid_ext("*.kvx "), 1, {}},
    {"WildcardLongName", {"verylongname.kvx"}, {"*.kvx"}, progress("verylongname.kvx", "1.10") + completed, 0,
     {"verylongname.kvx"}},
    {"WildcardShowsEachSpelling", {"core.kvx", "CORE.KVX"}, {"*.kvx"},
     progress("CORE.KVX", "1.10") + progress("core.kvx", "1.10") + completed, 0, {"core.kvx", "CORE.KVX"}},
    {"WildcardInOtherDirectory", {"CORE.KVX", "sub/OTHER.KVX"}, {"sub/*.kvx"},
     progress("sub/OTHER.KVX", "1.10") + completed, 0, {"sub/OTHER.KVX"}, {"sub"}},
    {"WildcardDirectoryMissing", {"CORE.KVX"}, {"c:\\data\\*.kvx"}, cannot_open("c:\\data\\*.kvx", "no such directory"), 1, {}},
    {"WildcardEmptySubdirectory", {"CORE.KVX"}, {"sub/*.kvx"}, "No .KVX files in sub/\n", 1, {}, {"sub"}},
    {"WildcardEmptyDirectory", {}, {"*.kvx"}, no_files, 1, {}},
    {"WildcardOnlyHidden", {".core.kvx"}, {"*.kvx"}, no_files, 1, {}},
    {"WildcardOnlyDirectories", {"sub/CORE.KVX"}, {"*.kvx"}, no_files, 1, {}, {"DIR.KVX", "sub"}},
    {"WildcardOnlyOtherExtensions", {}, {"*.kvx"}, no_files, 1, {}, {}, {"CORE.KVXZ", "CORE.TXT", "KVX"}},
    // Several arguments make one list, settled before anything is opened.
    {"SeveralNames", {"A.KVX", "B.KVX", "C.KVX"}, {"c", "a.kvx", "B.KVX"},
     progress("C.KVX", "1.10") + progress("A.KVX", "1.10") + progress("B.KVX", "1.10") + completed, 0,
     {"A.KVX", "B.KVX", "C.KVX"}},
    {"NamedTwice", {"CORE.KVX"}, {"core", "CORE.KVX", "./core.kvx"}, progress("CORE.KVX", "1.10") + completed, 0,
     {"CORE.KVX"}},
    {"NamedAndWildcard", {"CORE.KVX"}, {"core", "*.kvx"}, progress("CORE.KVX", "1.10") + completed, 0, {"CORE.KVX"}},
    {"BadSecondExtension", {"CORE.KVX"}, {"core", "other.txt"}, invalid_ext("other.txt"), 1, {}},
    {"BadSecondName", {"CORE.KVX"}, {"core", ".kvx"}, invalid_name, 1, {}},
    {"BadSecondWildcard", {"CORE.KVX"}, {"core", "*.txt"}, invalid_ext("*.txt"), 1, {}},
    // Options are whole arguments before "--"; every other argument is a name.
    {"DashNames", {"-CORE.KVX", "--A.KVX"}, {"-core", "--a.kvx"},
     progress("-CORE.KVX", "1.10") + progress("--A.KVX", "1.10") + completed, 0, {"-CORE.KVX", "--A.KVX"}},
    {"OptionAfterDoubleDashIsAName", {"--HELP.KVX", "-X.KVX"}, {"--", "--help", "-x"},
     progress("--HELP.KVX", "1.10") + progress("-X.KVX", "1.10") + completed, 0, {"--HELP.KVX", "-X.KVX"}},
    // An argument that looks like an option and names no file is a mistyped
    // option: nothing at all is converted.
    {"MisspeltOption", {"A.KVX"}, {"a", "--chek"}, "Unknown option --chek " + dash_hint, 1, {}},
    {"UnknownShortOption", {"A.KVX"}, {"-n", "a"}, "Unknown option -n " + dash_hint, 1, {}},
    {"UnknownOptionLikeAWildcard", {"A.KVX"}, {"a", "-*.kvx"}, "Unknown option -*.kvx " + dash_hint, 1, {}},
    {"DashNameAfterDoubleDash", {"A.KVX", "-N.KVX"}, {"a", "--", "-n"},
     progress("A.KVX", "1.10") + progress("-N.KVX", "1.10") + completed, 0, {"A.KVX", "-N.KVX"}},
    {"DashNameThatExists", {"A.KVX", "-N.KVX"}, {"-n", "a"},
     progress("-N.KVX", "1.10") + progress("A.KVX", "1.10") + completed, 0, {"A.KVX", "-N.KVX"}},
    {"VersionWithName", {"CORE.KVX"}, {"core", "--version"}, "--version takes no file names\n" + usage, 1, {}},
    {"HelpWithName", {"CORE.KVX"}, {"core", "--help"}, "--help takes no file names\n" + usage, 1, {}},
    {"JsonWithoutCheck", {"CORE.KVX"}, {"--json", "core"}, "--json goes only with --check\n" + usage, 1, {}},
    // The list ends at the first file that fails; files before it stay converted.
    {"SecondMissing", {"CORE.KVX", "LAST.KVX"}, {"core", "missing", "last"},
     progress("CORE.KVX", "1.10") + cannot_open("MISSING.KVX", "no such file"), 1, {"CORE.KVX"}},
    {"FirstMissing", {"CORE.KVX"}, {"missing", "core"}, cannot_open("MISSING.KVX", "no such file"), 1, {}},
};
// clang-format on

class CommandLine : public Kvxcnvt, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(CommandLine, SelectsAndReports) {
    const ArgCase& c = GetParam();
    for (const std::string& d : c.dirs) kvx_test::fs::create_directory(at(d));
    for (const std::string& f : c.files) put(f, tagged_file(f));
    for (const std::string& f : c.others) put(f, tagged_file(f));
    const std::vector<std::string> before = names();
    std::set<std::string> top_level;
    for (const auto& list : {c.files, c.dirs, c.others}) {
        for (const std::string& f : list) {
            if (f.find('/') == std::string::npos) top_level.insert(f);
        }
    }
    if (before.size() != top_level.size()) GTEST_SKIP() << "the file system does not keep names apart by case";
    // Everything of each file besides its bytes that a file left alone keeps.
    struct Kept {
        kvx_test::FileId id;
        kvx_test::fs::perms perms;
        kvx_test::fs::file_time_type modified;
        bool operator==(const Kept&) const = default;
    };
    const auto kept = [&](const std::string& f) {
        return Kept{kvx_test::file_id(at(f)), kvx_test::fs::status(at(f)).permissions(),
                    kvx_test::fs::last_write_time(at(f))};
    };
    std::map<std::string, Kept> kept_before;
    for (const auto& list : {c.files, c.others}) {
        for (const std::string& f : list) kept_before.emplace(f, kept(f));
    }

    const kvx_test::RunResult r = run(c.args);

    EXPECT_EQ(r.out, banner + c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, c.status);
    // Nothing added, nothing removed, every name kept as it is spelt.
    EXPECT_EQ(names(), before);
    for (const auto& list : {c.files, c.others}) {
        for (const std::string& f : list) {
            const bool converted = std::find(c.converted.begin(), c.converted.end(), f) != c.converted.end();
            if (converted) {
                EXPECT_TRUE(is_converted_from(get(f), f)) << f;
            } else {
                EXPECT_EQ(get(f), tagged_file(f)) << f << " changed";
                EXPECT_TRUE(kept(f) == kept_before.at(f)) << f << ": its inode, links, bits or time changed";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLine, ::testing::ValuesIn(arg_cases),
                         [](const ::testing::TestParamInfo<ArgCase>& tp) { return std::string(tp.param.label); });

// The wildcard converts every regular, visible .KVX file, long names and any
// case included, in the byte order of their names, whatever order the
// directory lists them in (made in another order here, so that a listing in
// the order of making would show).
TEST_F(Kvxcnvt, WildcardConvertsEveryDiagramFileInByteOrder) {
    const std::vector<std::string> made = {"verylongname.Kvx", "beta.kvx", "_UNDER.KVX",
                                           "ALPHA.KVX",        "Zeta.kvx", "BETA2.KVX"};
    const std::vector<std::string> sorted = {"ALPHA.KVX",  "BETA2.KVX", "Zeta.kvx",
                                             "_UNDER.KVX", "beta.kvx",  "verylongname.Kvx"};
    for (const std::string& f : made) put(f, tagged_file(f));
    const std::vector<std::string> others = {".hidden.kvx", "notes.txt", "ALPHA.KVXZ"};
    for (const std::string& f : others) put(f, tagged_file(f));
    kvx_test::fs::create_directory(at("DIR.KVX"));

    std::string expected = banner;
    for (const std::string& name : sorted) expected += progress(name, "1.10");
    expected += completed;

    const kvx_test::RunResult r = run({"*.kvx"});

    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.exit_status, 0);
    for (const std::string& f : made) EXPECT_TRUE(is_converted_from(get(f), f)) << f;
    for (const std::string& f : others) EXPECT_EQ(get(f), tagged_file(f)) << f;
    EXPECT_TRUE(kvx_test::fs::is_directory(at("DIR.KVX")));
}

// A wildcard run stops at the first file it cannot convert: the files before
// it stay converted, the ones after it are not touched.
TEST_F(Kvxcnvt, WildcardStopsAtFirstFailure) {
    const std::vector<std::string> files = {"A.KVX", "B.KVX", "C.KVX"};
    for (const std::string& f : files) put(f, tagged_file(f));
    const std::vector<std::string>& order = files;
    Bytes not_a_diagram = tagged_file(order[1]);
    kvx_test::put_text(not_a_diagram, 0, "KVX ");
    put(order[1], not_a_diagram);

    const kvx_test::RunResult r = run({"*.kvx"});

    EXPECT_EQ(r.out, banner + progress(order[0], "1.10") + refused(order[1], "Not a valid .kvx file"));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(is_converted_from(get(order[0]), order[0]));
    EXPECT_EQ(get(order[1]), not_a_diagram);
    EXPECT_EQ(get(order[2]), tagged_file(order[2]));
    EXPECT_EQ(names(), files);
}

// Each file of a run is read in the layouts of its own version.
TEST_F(Kvxcnvt, FilesOfSeveralVersionsInOneRun) {
    const std::vector<std::pair<std::string, std::string>> files = {{"OLD.KVX", "1.10"},
                                                                    {"NEW.KVX",
                                                                     std::string(kvx_test::current_version_text)},
                                                                    {"MID.KVX", " 1.2"},
                                                                    {"ODD.KVX", "1.17"}};
    std::string expected = banner;
    std::vector<std::string> args;
    for (const auto& [name, version] : files) {
        Bytes image = kvx_test::frame_file(version);
        kvx_test::put_text(image, image.size() - 95, name);
        put(name, image);
        args.push_back(name);
        expected += version == kvx_test::current_version_text ? progress_current(name)
                                                              : progress(name, version == " 1.2" ? "1.20" : version);
    }

    const kvx_test::RunResult r = run(args);

    EXPECT_EQ(r.out, expected + completed);
    EXPECT_EQ(r.exit_status, 0);
    for (const auto& [name, version] : files) EXPECT_TRUE(is_converted_from(get(name), name)) << name;
}

TEST_F(Kvxcnvt, HelpDescribesTheProgramAndTouchesNothing) {
    put("CORE.KVX", tagged_file("CORE.KVX"));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"--help", "--"}}) {
        SCOPED_TRACE(args.back());
        const kvx_test::RunResult r = run(args);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out.substr(0, banner.size() + help_usage.size()), banner + help_usage);
        EXPECT_GT(std::count(r.out.begin(), r.out.end(), '\n'), 5) << "a few lines on what the program does";
        const std::string current(kvx_test::current_version_text);
        EXPECT_NE(r.out.find("Converts diagram files (.KVX) of format version 1.10 to " + current + " to version " +
                             current + ",\n"),
                  std::string::npos)
            << "the versions it reads and the one it writes";
        EXPECT_EQ(get("CORE.KVX"), tagged_file("CORE.KVX"));
        EXPECT_EQ(names(), std::vector<std::string>{"CORE.KVX"});
    }
}

TEST_F(Kvxcnvt, VersionNamesProgramAndFileVersion) {
    put("CORE.KVX", tagged_file("CORE.KVX"));
    const kvx_test::RunResult r = run({"--version"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "kvxcnvt " KVXCNVT_VERSION "\nwrites diagram files of version " +
                         std::string(kvx_test::current_version_text) + "\n");
    EXPECT_EQ(get("CORE.KVX"), tagged_file("CORE.KVX"));
}

}  // namespace
}  // namespace kvx_e2e
