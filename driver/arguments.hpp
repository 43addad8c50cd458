#ifndef TRELVANE_DRIVER_ARGUMENTS_HPP
#define TRELVANE_DRIVER_ARGUMENTS_HPP

// The parsed command line: an instance of the argument tree holding every
// argument's value (given or default), plus the parser, the help texts and
// the echo printed before a run.

#include "driver/argument_tree.hpp"

#include <iosfwd>
#include <string>
#include <vector>

namespace cmdstan {

struct ArgNode {
  const ArgDef* def = nullptr;
  Value value;                   // leaf value, or the chosen name of a list
  std::vector<ArgNode> children; // group/choice: one per sub-argument;
                                 // list: exactly one, the chosen choice

  explicit ArgNode(const ArgDef& s);
  bool is_default() const { return value == def->default_value; }
};

class Arguments {
 public:
  // All defaults; `clock_seed` stands in for the seed when it stays -1.
  explicit Arguments(unsigned int clock_seed);

  ArgNode& root() { return root_; }
  const ArgNode& root() const { return root_; }

  // Looks a node up by a dot-separated path of names, descending into a
  // list through its chosen choice: "method.sample.adapt.delta". Returns
  // nullptr when a list along the path has another choice.
  const ArgNode* find(const std::string& path) const;
  bool has(const std::string& path) const { return find(path) != nullptr; }

  // Typed getters; they throw std::logic_error for a path that is absent.
  int get_int(const std::string& path) const;
  unsigned int get_uint(const std::string& path) const;
  double get_real(const std::string& path) const;
  bool get_bool(const std::string& path) const;
  const std::string& get_string(const std::string& path) const;

  // The chosen method (the value of `method`).
  const std::string& method() const { return get_string("method"); }
  // The run's seed: the given one, or the clock-based one for -1.
  unsigned int seed() const;
  // Stream precision of output values: sig_figs, or 6 for -1.
  int precision() const;

  // The tree as the echo prints it: one line per node, two spaces per level,
  // " (Default)" when the value is the default.
  std::vector<std::string> echo_lines() const;

  bool method_given = false;

 private:
  const ArgNode& at(const std::string& path) const;
  ArgNode root_;
  unsigned int clock_seed_;
};

// The argument that counts the method's chains or paths ("num_chains" or
// "num_paths"), or nullptr for a method that runs one.
const char* run_count_name(const Arguments& args);

// Milliseconds since the epoch truncated to 32 bits, the seed used when none
// is given.
unsigned int clock_seed();

enum class ParseStatus { run, done, failed };

// Parses argv[1..] into `args`. Help and info texts go to `out`, errors to
// `err`. `done` means a help or info request was answered (exit 0), `failed`
// an error or an empty command line (exit 1).
ParseStatus parse_arguments(const std::vector<std::string>& tokens,
                            const std::string& program, Arguments& args,
                            std::ostream& out, std::ostream& err);

void print_usage(const std::string& program, std::ostream& out);
void print_info(std::ostream& out);

}  // namespace cmdstan

#endif
