/*
 * Refuses, before any output is created, a run whose open descriptors would exceed RLIMIT_NOFILE.
 * The need is the sum of the descriptors already open, counted in /proc/self/fd, the output files
 * derived from the parsed arguments, and a small margin. A soft limit that falls short is first
 * raised to the hard one. Only then is std::invalid_argument thrown, naming the chain or path
 * count.
 */
#include "driver/open_file_limit.hpp"

#include <dirent.h>
#include <sys/resource.h>

#include <stdexcept>
#include <string>

namespace cmdstan {

namespace {

// A spare few, for descriptors the libraries open while the outputs are.
constexpr long long margin = 4;

// The descriptors open now: the standard ones, and any the caller left
// open for this process to inherit.
long long open_descriptors() {
  // Without /proc, only the three standard descriptors are assumed open.
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr)
    return 3;
  long long n = 0;
  // Dot entries (. and ..) are not descriptors.
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.')
      ++n;
  ::closedir(dir);
  return n - 1;  // the listing's own
}

}  // namespace

long long output_files_held(const Arguments& args) {
  const std::string m = "method." + args.method() + ".";
  const bool diagnostic = !args.get_string("output.diagnostic_file").empty();
  long long runs = 1;  // chains or paths
  long long per_run = 1 + (diagnostic ? 1 : 0);
  long long shared = 0;
  // An HMC sampler that saves its metric holds one more file per chain.
  if (args.method() == "sample") {
    runs = args.get_int(m + "num_chains");
    if (args.has(m + "algorithm.hmc") && args.get_bool(m + "adapt.save_metric"))
      ++per_run;
  } else if (args.method() == "generate_quantities") {
    runs = args.get_int(m + "num_chains");
  } else if (args.method() == "pathfinder") {
    // The diagnostic file names the paths' files rather than being one.
    const bool keep_paths
        = args.get_bool(m + "save_single_paths") || diagnostic;
    const long long paths = args.get_int(m + "num_paths");
    per_run = 1 + (keep_paths ? 1 : 0);
    // With num_paths=4 and single paths kept, 4 paths of 2 files plus 1 pooled file give 9 files
    // before the config and profile. Without them kept, per-path files drop to 0 and only the
    // pooled one counts.
    if (paths > 1) {
      shared = 1;  // the pooled draws
      runs = paths;
      per_run = keep_paths ? 2 : 0;
    }
  }
  const long long config = args.get_bool("output.save_cmdstan_config") ? 1 : 0;
  // Counted whether or not the model writes one.
  const long long profile = 1;
  return shared + runs * per_run + config + profile;
}

void check_open_file_limit(const Arguments& args) {
  const long long needed
      = open_descriptors() + output_files_held(args) + margin;
  rlimit limit{};
  // When the limit cannot be read, no check is made.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return;
  const auto fits = [needed](rlim_t l) {
    return l == RLIM_INFINITY || static_cast<unsigned long long>(needed) <= l;
  };
  if (fits(limit.rlim_cur))
    return;
  // Only the soft limit can be raised, and only up to the hard one.
  if (limit.rlim_cur != limit.rlim_max) {
    const rlimit raised{limit.rlim_max, limit.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
      limit = raised;
  }
  if (fits(limit.rlim_cur))
    return;
  // Without a count name, the message speaks of the run as a whole.
  const char* count = run_count_name(args);
  const std::string run
      = count ? std::string(count) + "="
                    + std::to_string(args.get_int("method." + args.method()
                                                  + "." + count))
              : "This run";
  const std::string fewer
      = count ? std::string("Run fewer ")
                    + (count == std::string("num_paths") ? "paths" : "chains")
                    + " at a time, or raise the limit."
              : "Raise the limit.";
  throw std::invalid_argument(
      run + " needs " + std::to_string(needed)
      + " files open at once, more than this process's limit of "
      + std::to_string(limit.rlim_cur)
      + " open files (ulimit -n): every output file stays open until the "
        "run ends. " + fewer);
}

}  // namespace cmdstan
