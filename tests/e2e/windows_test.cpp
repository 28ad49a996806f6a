// What the converter does with what only Windows has: the hidden, system and
// read-only attributes, a file that another program holds open when it is to
// be replaced, and names compared as the file system compares them. The
// attributes are set and read with the Windows calls themselves, not through
// the C library the converter uses.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/e2e/e2e.h"

namespace kvx_e2e {
namespace {

namespace fs = kvx_test::fs;

DWORD attributes_of(const path& p) { return GetFileAttributesW(p.c_str()); }

// A name given as UTF-8, for the command line and for paths alike.
std::string utf8(std::u8string_view s) { return std::string(s.begin(), s.end()); }

class WindowsFiles : public Kvxcnvt {
protected:
    void put_with(const std::string& name, DWORD attributes) const {
        put(name, tagged_file(name));
        ASSERT_TRUE(SetFileAttributesW(at(name).c_str(), attributes)) << name;
        ASSERT_EQ(attributes_of(at(name)) & attributes, attributes) << "the attributes did not stick";
    }
};

// --- the wildcard and the hidden and system attributes ------------------------------

struct AttributeCase {
    const char* label;
    DWORD attributes;
    bool found;  // by the wildcard
};

void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.label; }

class FileAttributes : public WindowsFiles, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(FileAttributes, WildcardFindsOnlyOrdinaryFiles) {
    const AttributeCase& c = GetParam();
    put_with("CORE.KVX", c.attributes);

    const kvx_test::RunResult r = run({"*.kvx"});

    if (c.found) {
        EXPECT_EQ(r.out, banner + progress("CORE.KVX", "1.10") + completed);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_TRUE(is_converted_from(get("CORE.KVX"), "CORE.KVX"));
    } else {
        EXPECT_EQ(r.out, banner + "No .KVX files in current directory\n");
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(get("CORE.KVX"), tagged_file("CORE.KVX"));
    }
    EXPECT_EQ(attributes_of(at("CORE.KVX")) & c.attributes, c.attributes);
    EXPECT_EQ(names(), std::vector<std::string>{"CORE.KVX"});
}

INSTANTIATE_TEST_SUITE_P(Attributes, FileAttributes,
                         ::testing::Values(AttributeCase{"Hidden", FILE_ATTRIBUTE_HIDDEN, false},
                                           AttributeCase{"System", FILE_ATTRIBUTE_SYSTEM, false},
                                           AttributeCase{"HiddenSystem", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
                                                         false},
                                           AttributeCase{"Archive", FILE_ATTRIBUTE_ARCHIVE, true}),
                         [](const ::testing::TestParamInfo<AttributeCase>& i) { return std::string(i.param.label); });

// Beside an ordinary file, the hidden and system ones are passed over.
TEST_F(WindowsFiles, WildcardPassesOverHiddenAndSystemFilesBesideOthers) {
    put_with("HIDDEN.KVX", FILE_ATTRIBUTE_HIDDEN);
    put_with("SYSTEM.KVX", FILE_ATTRIBUTE_SYSTEM);
    put("CORE.KVX", tagged_file("CORE.KVX"));

    const kvx_test::RunResult r = run({"*.kvx"});

    EXPECT_EQ(r.out, banner + progress("CORE.KVX", "1.10") + completed);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(is_converted_from(get("CORE.KVX"), "CORE.KVX"));
    EXPECT_EQ(get("HIDDEN.KVX"), tagged_file("HIDDEN.KVX"));
    EXPECT_EQ(get("SYSTEM.KVX"), tagged_file("SYSTEM.KVX"));
}

// Named, a hidden or system file is converted, and stays hidden or system.
TEST_P(FileAttributes, NamedIsConvertedAndKeepsThem) {
    const AttributeCase& c = GetParam();
    put_with("CORE.KVX", c.attributes);

    const kvx_test::RunResult r = run({"core"});

    EXPECT_EQ(r.out, banner + progress("CORE.KVX", "1.10") + completed);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(is_converted_from(get("CORE.KVX"), "CORE.KVX"));
    const DWORD kept = c.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    EXPECT_EQ(attributes_of(at("CORE.KVX")) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), kept);
    EXPECT_EQ(names(), std::vector<std::string>{"CORE.KVX"});
}

// --- the read-only attribute ----------------------------------------------------------

class ReadOnlyAttribute : public WindowsFiles, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReadOnlyAttribute, IsRefusedBeforeAnythingIsWritten) {
    put_with("CORE.KVX", FILE_ATTRIBUTE_READONLY);

    const kvx_test::RunResult r = run({GetParam()});

    EXPECT_EQ(r.out, banner + read_only_refusal("CORE.KVX"));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(get("CORE.KVX"), tagged_file("CORE.KVX"));
    EXPECT_NE(attributes_of(at("CORE.KVX")) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(names(), std::vector<std::string>{"CORE.KVX"});
}

// The wildcard finds read-only files (they are ordinary), then refuses them.
INSTANTIATE_TEST_SUITE_P(Attributes, ReadOnlyAttribute, ::testing::Values("core", "*.kvx"));

// --- replacing the input ------------------------------------------------------------------

// Another program holding the input open without letting it be deleted or
// renamed, as virus scanners and indexers do for a moment.
class Holder {
public:
    explicit Holder(const path& p)
        : h_(CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() { release(); }
    bool holding() const { return h_ != INVALID_HANDLE_VALUE; }
    void release() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE h_;
};

TEST_F(WindowsFiles, ReplacesAnExistingFileKeepingItsSpelling) {
    put("Core.kvx", tagged_file("Core.kvx"));

    const kvx_test::RunResult r = run({"CORE"});

    EXPECT_EQ(r.out, banner + progress("Core.kvx", "1.10") + completed);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(is_converted_from(get("Core.kvx"), "Core.kvx"));
    EXPECT_EQ(names(), std::vector<std::string>{"Core.kvx"});
}

TEST_F(WindowsFiles, InputHeldOpenThroughoutIsKeptAndSaidSo) {
    put("CORE.KVX", tagged_file("CORE.KVX"));
    Holder holder(at("CORE.KVX"));
    ASSERT_TRUE(holder.holding());

    const auto start = std::chrono::steady_clock::now();
    const kvx_test::RunResult r = run({"core"});
    const auto took = std::chrono::steady_clock::now() - start;
    holder.release();

    const std::string before = banner + progress("CORE.KVX", "1.10") + "Cannot replace CORE.KVX with its converted";
    EXPECT_EQ(r.out.substr(0, before.size()), before) << r.out;
    EXPECT_TRUE(r.out.ends_with("; CORE.KVX is unchanged\n")) << r.out;
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(get("CORE.KVX"), tagged_file("CORE.KVX"));
    EXPECT_EQ(names(), std::vector<std::string>{"CORE.KVX"}) << "the temporary file is removed";
    // The wait for the holder to let go is short and bounded.
    EXPECT_LT(took, std::chrono::seconds(10));
}

// Held for a moment after the new file is complete: the converter waits and
// then replaces it.
TEST_F(WindowsFiles, InputHeldForAMomentIsReplacedOnceReleased) {
    put("CORE.KVX", tagged_file("CORE.KVX"));
    Holder holder(at("CORE.KVX"));
    ASSERT_TRUE(holder.holding());
    std::atomic<bool> run_over = false;
    std::thread releaser([&] {
        // Let go a little after the conversion has begun its work.
        while (!run_over && !fs::exists(at(temporary_name))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        holder.release();
    });

    const kvx_test::RunResult r = run({"core"});
    run_over = true;
    releaser.join();

    EXPECT_EQ(r.out, banner + progress("CORE.KVX", "1.10") + completed);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(is_converted_from(get("CORE.KVX"), "CORE.KVX"));
    EXPECT_EQ(names(), std::vector<std::string>{"CORE.KVX"});
}

// --- names beyond ASCII ------------------------------------------------------------------

std::vector<std::u8string> u8_names_in(const path& dir) {
    std::vector<std::u8string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().u8string());
    return names;
}

// The file system, not the converter, knows that "ä" and "Ä" are one letter
// in a name; the file keeps its spelling, and is shown in it.
TEST_F(WindowsFiles, NameMatchedIgnoringCaseBeyondAscii) {
    const path on_disk = scratch().path() / fs::path(u8"\u00e4rger.kvx");
    kvx_test::write_file(on_disk, tagged_file("ARGER"));

    const kvx_test::RunResult r = run({utf8(u8"\u00c4RGER")});

    EXPECT_EQ(r.out, banner + progress(utf8(u8"\u00e4rger.kvx"), "1.10") + completed);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(is_converted_from(kvx_test::read_file(on_disk), "ARGER"));
    EXPECT_EQ(u8_names_in(scratch().path()), std::vector<std::u8string>{u8"\u00e4rger.kvx"});
}

// A name found by the wildcard goes from the listing to the open and back to
// the disk unchanged, whatever its letters.
TEST_F(WindowsFiles, WildcardConvertsNamesBeyondAscii) {
    const std::u8string name = u8"\u00dcbersicht-\u03bb-\u6587.kvx";
    const path on_disk = scratch().path() / fs::path(name);
    kvx_test::write_file(on_disk, tagged_file("LAMBDA"));

    const kvx_test::RunResult r = run({"*.kvx"});

    EXPECT_EQ(r.out, banner + progress(utf8(name), "1.10") + completed);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(is_converted_from(kvx_test::read_file(on_disk), "LAMBDA"));
    EXPECT_EQ(u8_names_in(scratch().path()), std::vector<std::u8string>{name});
}

// A name in a directory is matched there as the file system compares names,
// and keeps its spelling.
TEST_F(WindowsFiles, NameInADirectoryMatchedIgnoringCaseBeyondAscii) {
    fs::create_directory(scratch().path() / "Daten");
    const path on_disk = scratch().path() / "Daten" / fs::path(u8"\u00e4rger.kvx");
    kvx_test::write_file(on_disk, tagged_file("ARGER"));

    const kvx_test::RunResult r = run({utf8(u8"daten\\\u00c4RGER")});

    EXPECT_EQ(r.out, banner + progress(utf8(u8"daten\\\u00e4rger.kvx"), "1.10") + completed);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(is_converted_from(kvx_test::read_file(on_disk), "ARGER"));
    EXPECT_EQ(u8_names_in(scratch().path() / "Daten"), std::vector<std::u8string>{u8"\u00e4rger.kvx"});
}

// "D:core" is CORE.KVX in the current directory of drive D, as Windows
// resolves it; here, the drive the program runs in.
TEST_F(WindowsFiles, DriveRelativeName) {
    put("CORE.KVX", tagged_file("CORE.KVX"));
    const std::string drive = scratch().path().root_name().string();
    ASSERT_EQ(drive.size(), 2u) << "the scratch directory is on no drive letter";

    const kvx_test::RunResult r = run({drive + "core"});

    EXPECT_EQ(r.out, banner + progress(drive + "CORE.KVX", "1.10") + completed);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(is_converted_from(get("CORE.KVX"), "CORE.KVX"));
    EXPECT_EQ(names(), std::vector<std::string>{"CORE.KVX"});
}

}  // namespace
}  // namespace kvx_e2e
