#ifndef TRELVANE_DRIVER_ARGUMENT_TREE_HPP
#define TRELVANE_DRIVER_ARGUMENT_TREE_HPP

// The command-line argument tree held as data: one table of nodes, each with
// its kind, value type, default, valid range and description. Parsing,
// help, the echo and the CSV header all walk this one table.

#include <functional>
#include <string>
#include <vector>

namespace cmdstan {

enum class ArgKind {
  group,  // bare keyword opening a scope (`data`, `adapt`)
  list,   // `name=choice`; the choice's sub-arguments may follow
  choice, // child of a list with its own (possibly empty) sub-arguments
  flag,   // child of a list that has no sub-arguments and is never echoed
  leaf    // `name=value`
};

enum class ValueType { none, integer, real, boolean, text, unsigned_int, seed };

// A typed value. Integers, unsigned values, seeds and booleans live in
// `integer`; reals in `real`; strings and list choices in `text`.
struct Value {
  ValueType type = ValueType::none;
  long long integer = 0;
  double real = 0;
  std::string text;

  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }
};

// Parses `text` as a value of `type`: integers are whole numbers in plain
// decimal within the type's range, reals finite decimal numbers that a
// double holds at full precision, booleans true/false/1/0. Returns false,
// with the reason in `why` when given, when the text is not wholly such a
// value.
bool parse_value(ValueType type, const std::string& text, Value& out,
                 std::string* why = nullptr);

// What `init=` names: a radius or a file. CmdStan reads any text that
// starts as a number does as the radius, so no file of such a name was
// ever usable; that text must be wholly a finite decimal number >= 0.
// Anything else names a file. Returns false, with the reason in `why`, for
// a number that is not a valid radius.
struct InitSpec {
  bool is_radius = true;
  double radius = 2;
};
bool parse_init(const std::string& text, InitSpec& out,
                std::string* why = nullptr);

// The value as the echo prints it (reals with a default 6-digit stream).
std::string format_value(const Value& value);

// Name of the type in help texts: `int`, `double`, `boolean`, ...
const char* type_name(ValueType type);

struct ValidRange {
  std::function<bool(const Value&)> accepts;  // empty: every value is valid
  std::string text;                            // "0 <= num_samples"
  // Why a refused value is refused, where `text` alone does not say it.
  std::function<std::string(const Value&)> explain = nullptr;
};

struct ArgDef {
  std::string name;
  ArgKind kind = ArgKind::leaf;
  ValueType type = ValueType::none;
  Value default_value;  // leaf: typed default; list: text = default choice
  ValidRange valid;
  std::string description;
  std::vector<ArgDef> children;  // group/choice: sub-arguments; list: choices

  const ArgDef* child(const std::string& child_name) const;
};

// The root of the tree: a pseudo-group whose children are the top-level
// arguments in echo order (method, id, data, init, random, output,
// num_threads).
const ArgDef& argument_tree();

// Names of the methods, in the order of the `method` list.
std::vector<std::string> method_names();

}  // namespace cmdstan

#endif
