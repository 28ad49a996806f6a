// kvxplot: draws a diagram file as SVG.
#include <cstdio>

#include "io/os.h"
#include "plot/plot.h"
#include "plot/program.h"

int main(int argc, char** argv) {
    // A closed standard descriptor that cannot be set up ends the program
    // before it opens anything.
    if (!kvx::os::prepare_standard_output()) return kvx::plot::exit_failed;
    return kvx::plot::run(kvx::os::arguments(argc, argv), stdout, stderr, kvx::os::standard_output_was_closed());
}
