#ifndef TRELVANE_DRIVER_OPEN_FILE_LIMIT_HPP
#define TRELVANE_DRIVER_OPEN_FILE_LIMIT_HPP

// Every output file of a run stays open from the moment the files are
// created together until the run ends, so that none is replaced before the
// run has something to write (see output_files.hpp). The number of chains
// or paths is therefore bounded by how many files the process may hold
// open: a count beyond that is refused before anything is allocated or
// created, instead of failing at the chain whose file no longer opens, or
// exhausting memory on the way there.

#include "driver/arguments.hpp"

namespace cmdstan {

// The output files the run of `args` holds open at once: per chain the
// output CSV, the diagnostic file and the saved metric; per path of a
// multi-path Pathfinder its CSV and JSON, when saved; the configuration
// JSON; and the profile, which a model with profiled sections writes.
long long output_files_held(const Arguments& args);

// Throws std::invalid_argument, naming the limit, when those files, the
// descriptors already open and a small margin exceed the process's limit
// of open files (RLIMIT_NOFILE). A soft limit below what is needed is first
// raised to the hard limit.
void check_open_file_limit(const Arguments& args);

}  // namespace cmdstan

#endif
