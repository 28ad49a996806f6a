// kvxplot: draws a diagram file as SVG.
#include <cstdio>

#include "os.h"
#include "plot.h"
#include "program.h"

int main(int argc, char** argv) {
    // A closed standard descriptor that cannot be set up ends the program
    // before it opens anything.
    if (!kvx::os::prepare_standard_output()) return kvx::plot::exit_failed;
    return kvx::plot::run(kvx::os::arguments(argc, argv), stdout, stderr, kvx::os::standard_output_was_closed());
}
