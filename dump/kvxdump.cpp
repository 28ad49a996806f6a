// kvxdump: writes a diagram file's content as JSON, or its data as CSV.
#include <cstdio>

#include "dump/dump.h"
#include "dump/program.h"
#include "io/os.h"

int main(int argc, char** argv) {
    // A closed standard descriptor that cannot be set up ends the program
    // before it opens anything.
    if (!kvx::os::prepare_standard_output()) return kvx::dump::exit_failed;
    return kvx::dump::run(kvx::os::arguments(argc, argv), stdout, stderr, kvx::os::standard_output_was_closed());
}
