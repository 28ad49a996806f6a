// kvxplot: draws a diagram file as SVG.
#include <cstdio>

#include "os.h"
#include "plot.h"

int main(int argc, char** argv) {
    kvx::os::prepare_standard_output();
    return kvx::plot::run(kvx::os::arguments(argc, argv), stdout, stderr);
}
