// kvxcnvt: upgrades diagram files of any version from 1.10 to the current version, in place.
#include <iostream>
#include <string>
#include <vector>

#include "converter/replace.h"
#include "converter/run.h"

int main(int argc, char** argv) {
    if (!kvx::os::prepare_standard_output()) return kvx::exit_failed;
    if (!kvx::os::handle_interruptions(kvx::interrupted_message)) {
        std::cout << kvx::no_interruption_handling << std::flush;
        return kvx::exit_failed;
    }
    const std::vector<std::string> args = kvx::os::arguments(argc, argv);
    // A check's report, the help and the version are the run's product,
    // which a closed standard output would lose; a conversion's product is
    // the file, and it goes on.
    if (kvx::os::standard_output_was_closed() && kvx::writes_its_product_to_standard_output(args)) {
        std::cerr << "kvxcnvt: standard output is closed\n" << std::flush;
        return kvx::exit_failed;
    }
    const int status = kvx::run(args, std::cout);
    std::cout.flush();
    if (std::cout) return status;
    std::cerr << kvx::lost_messages(args) << std::flush;
    return kvx::exit_failed;
}
