// kvxcnvt: upgrades diagram files of any version from 1.10 to version 1.26, in place.
#include <iostream>
#include <string>
#include <vector>

#include "run.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = kvx::run(args, std::cout);
    std::cout.flush();
    return std::cout ? status : kvx::exit_failed;
}
