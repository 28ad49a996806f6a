// kvxdump's command line: options only as whole arguments before "--", one
// file, one thing asked at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump/arguments.h"

namespace {

using kvx::Encoding;
using kvx::dump::Action;
using kvx::dump::Form;

// Each row of the table is parsed on its own, so rows can be added or reordered freely. The error
// texts are compared whole, so rewording a message in the parser means changing its rows here too.
TEST(DumpCommandLine, ArgumentsReadAsOptionsAndOneFile) {
    struct Case {
        // The arguments alone, without the program's name in front: an empty list stands for a
        // command line that names nothing.
        std::vector<std::string> args;
        Action action;
        Form form;
        Encoding encoding;
        // Both are strings, so a row with the two swapped still compiles; the file comes first.
        // One of them is empty in every row, and both are for help and version.
        std::string file, error;
    };
    // Repeating an option is accepted when both mean the same, as with --csv twice or LATIN1 and
    // latin1, and is an error when they differ; the message then quotes each as it was typed, as
    // in --encoding=CP437. After "--" even --csv is a file name, and the form stays json. A lone
    // "-" is a file name too, not an unknown option.
    const Case cases[] = {
        {{"A.KVX"}, Action::dump, Form::json, Encoding::cp437, "A.KVX", ""},
        {{"--csv=long", "--encoding=latin1", "A.KVX"}, Action::dump, Form::csv_long, Encoding::latin1, "A.KVX", ""},
        {{"A.KVX", "--csv"}, Action::dump, Form::csv, Encoding::cp437, "A.KVX", ""},
        {{"--csv", "--csv", "A.KVX"}, Action::dump, Form::csv, Encoding::cp437, "A.KVX", ""},
        {{"--", "--csv"}, Action::dump, Form::json, Encoding::cp437, "--csv", ""},
        {{"-"}, Action::dump, Form::json, Encoding::cp437, "-", ""},
        {{"--help"}, Action::help, Form::json, Encoding::cp437, "", ""},
        {{"--csv", "--version"}, Action::version, Form::csv, Encoding::cp437, "", ""},
        {{"A.KVX", "--version"}, Action::error, Form::json, Encoding::cp437, "", "--version takes no file names"},
        {{"--help", "--", "A.KVX"}, Action::error, Form::json, Encoding::cp437, "", "--help takes no file names"},
        {{"--help", "--version"},
         Action::error,
         Form::json,
         Encoding::cp437,
         "",
         "--help and --version cannot be used together"},
        {{"--csv", "--json", "A.KVX"},
         Action::error,
         Form::json,
         Encoding::cp437,
         "",
         "--csv and --json cannot be used together"},
        {{"--encoding=cp850", "--encoding=cp437", "A.KVX"},
         Action::error,
         Form::json,
         Encoding::cp437,
         "",
         "--encoding=cp850 and --encoding=cp437 cannot be used together"},
        {{"--encoding=utf8", "A.KVX"},
         Action::error,
         Form::json,
         Encoding::cp437,
         "",
         "--encoding takes cp437, cp850, cp1252 or latin1, not \"utf8\""},
        // Encoding names in any case, and only whole.
        {{"--encoding=CP850", "A.KVX"}, Action::dump, Form::json, Encoding::cp850, "A.KVX", ""},
        {{"--encoding=Cp1252", "A.KVX"}, Action::dump, Form::json, Encoding::cp1252, "A.KVX", ""},
        {{"--encoding=LATIN1", "--encoding=latin1", "A.KVX"}, Action::dump, Form::json, Encoding::latin1, "A.KVX", ""},
        {{"--encoding=CP437", "--encoding=cp850", "A.KVX"},
         Action::error,
         Form::json,
         Encoding::cp437,
         "",
         "--encoding=CP437 and --encoding=cp850 cannot be used together"},
        {{"--encoding=cp85", "A.KVX"},
         Action::error,
         Form::json,
         Encoding::cp437,
         "",
         "--encoding takes cp437, cp850, cp1252 or latin1, not \"cp85\""},
        {{"--encoding=cp8500", "A.KVX"},
         Action::error,
         Form::json,
         Encoding::cp437,
         "",
         "--encoding takes cp437, cp850, cp1252 or latin1, not \"cp8500\""},
        {{"--encoding=", "A.KVX"},
         Action::error,
         Form::json,
         Encoding::cp437,
         "",
         "--encoding takes cp437, cp850, cp1252 or latin1, not \"\""},
        {{"--xml", "A.KVX"},
         Action::error,
         Form::json,
         Encoding::cp437,
         "",
         "Unknown option --xml (a file whose name begins with - goes after --)"},
        {{"-csv", "A.KVX"},
         Action::error,
         Form::json,
         Encoding::cp437,
         "",
         "Unknown option -csv (a file whose name begins with - goes after --)"},
        {{}, Action::error, Form::json, Encoding::cp437, "", "no file named"},
        {{"A.KVX", "B.KVX"}, Action::error, Form::json, Encoding::cp437, "", "one file at a time"},
    };
    for (const Case& c : cases) {
        const kvx::dump::Invocation i = kvx::dump::parse_arguments(c.args);
        std::string shown;
        // Names the row in a failure message. For the row without arguments it is empty, so a
        // failure that shows no arguments belongs to that one.
        for (const std::string& a : c.args) shown += a + " ";
        EXPECT_EQ(i.action, c.action) << shown;
        // Compared before the error rows are left, so the rows that succeed also prove that no
        // message was set.
        EXPECT_EQ(i.error, c.error) << shown;
        // The form, encoding and file in an error row only fill the initializer and are never
        // compared: the row with --csv and --json says Form::json without claiming that either
        // option won.
        if (c.action == Action::error) continue;
        // Checked for help and version as well: --csv before --version must still leave Form::csv
        // in the options.
        EXPECT_EQ(i.options.form, c.form) << shown;
        EXPECT_EQ(i.options.encoding, c.encoding) << shown;
        EXPECT_EQ(i.file, c.file) << shown;
    }
}

}  // namespace
