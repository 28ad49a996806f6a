// kvxdump's command line: its options, help and version, the file opened and
// dumped through the dump's library (dump.h), its messages and exit status.
// The program is a thin main over it; no binding links it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kvx::dump {

// The whole program: the arguments (without the program's name) in, the
// output on `out`, messages on `err`, the exit status back. `out_closed`:
// standard output was closed when the program started (`out` is then the
// null device), and every run but a refused command line is refused.
int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, bool out_closed = false);

struct Invocation;
// The --lipd part of the program (lipd_program.cpp): the export of the file
// `call` names, with its metadata, or its check; the exit status back.
int run_lipd(const Invocation& call, std::FILE* out, std::FILE* err);

}  // namespace kvx::dump
