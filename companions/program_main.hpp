#ifndef TRELVANE_COMPANIONS_PROGRAM_MAIN_HPP
#define TRELVANE_COMPANIONS_PROGRAM_MAIN_HPP

namespace companions {

// Runs a program's body; any exception becomes `<program>: <reason>` on
// standard error and exit status 1.
int program_main(const char* program, int (*body)(int, const char*[]),
                 int argc, const char* argv[]);

}  // namespace companions

#endif
