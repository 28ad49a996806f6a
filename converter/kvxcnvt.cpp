// kvxcnvt: upgrades diagram files of any version from 1.10 to version 1.26, in place.
#include <iostream>
#include <string>
#include <vector>

#include "os.h"
#include "run.h"

int main(int argc, char** argv) {
    kvx::os::prepare_standard_output();
    const int status = kvx::run(kvx::os::arguments(argc, argv), std::cout);
    std::cout.flush();
    return std::cout ? status : kvx::exit_failed;
}
