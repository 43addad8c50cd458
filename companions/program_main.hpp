#ifndef TRELVANE_COMPANIONS_PROGRAM_MAIN_HPP
#define TRELVANE_COMPANIONS_PROGRAM_MAIN_HPP

#include "companions/checked_output.hpp"

namespace companions {

// A program's body writes everything it prints to `out`, standard output
// with every write checked.
using ProgramBody = int (*)(int argc, const char* argv[], CheckedOutput& out);

// Runs a program's body and then writes out the rest of its output; any
// exception, a failed write to standard output among them, becomes
// `<program>: <reason>` on standard error and exit status 1.
int program_main(const char* program, ProgramBody body, int argc,
                 const char* argv[]);

}  // namespace companions

#endif
