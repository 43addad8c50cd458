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

// Parses `text` as a value of `type` the way the command line does
// (numeric prefixes accepted, booleans only true/false/1/0). Returns false
// when the text is not a value of that type.
bool parse_value(ValueType type, const std::string& text, Value& out);

// The value as the echo prints it (reals with a default 6-digit stream).
std::string format_value(const Value& value);

// Name of the type in help texts: `int`, `double`, `boolean`, ...
const char* type_name(ValueType type);

struct ValidRange {
  std::function<bool(const Value&)> accepts;  // empty: every value is valid
  std::string text;                            // "0 <= num_samples"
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
