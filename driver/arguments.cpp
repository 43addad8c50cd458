/*
 * Builds a mutable tree of ArgNode values that mirrors the static argument table, fills it from
 * command-line tokens, and reads it back as typed values, echo lines and help text. Arguments
 * holds the root node and a clock seed. parse_arguments walks the tokens against a stack of open
 * scopes: it matches each name in the innermost scope first, climbs outward, and switches a list's
 * choice by rebuilding that list's single child. After a parse, callers read values by dotted path
 * through find/at and the typed getters, and echo_lines walks the same nodes. Help texts and error
 * suggestions walk the static table from argument_tree(), not the parsed nodes.
 */
#include "driver/arguments.hpp"

#include <stan/version.hpp>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>

namespace cmdstan {

// Each node starts at its definition's default value. A group or choice gets one node per child
// definition, while a list gets only the node of its default choice (the choice named by
// default_value.text). The child() result is dereferenced, so the default choice must exist in the
// table. Leaves and flags get no children.
ArgNode::ArgNode(const ArgDef& s) : def(&s), value(s.default_value) {
  switch (s.kind) {
    case ArgKind::group:
    case ArgKind::choice:
      for (const auto& c : s.children)
        children.emplace_back(c);
      break;
    case ArgKind::list:
      children.emplace_back(*s.child(s.default_value.text));
      break;
    default:
      break;
  }
}

// Building root_ from argument_tree() creates the whole default configuration before any token is
// read; clock_seed_ is only used by seed() when the stored seed is negative.
Arguments::Arguments(unsigned int clock_seed)
    : root_(argument_tree()), clock_seed_(clock_seed) {}

// Resolves a dotted path such as "method.sample.num_samples" one segment at a time. A list holds
// only its chosen choice as a child, so a path through an unchosen method finds nothing. Returns
// nullptr at the first segment with no matching child, and the last matching child wins if names
// repeat.
const ArgNode* Arguments::find(const std::string& path) const {
  const ArgNode* node = &root_;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t dot = path.find('.', start);
    if (dot == std::string::npos)
      dot = path.size();
    const std::string name = path.substr(start, dot - start);
    const ArgNode* next = nullptr;
    for (const auto& c : node->children)
      if (c.def->name == name)
        next = &c;
    if (next == nullptr)
      return nullptr;
    node = next;
    // After the final segment, start becomes path.size() + 1, which ends the loop.
    start = dot + 1;
  }
  return node;
}

// A path absent from the current configuration, such as a sub-argument of a method that was not
// chosen, throws std::logic_error instead of returning a default.
const ArgNode& Arguments::at(const std::string& path) const {
  const ArgNode* n = find(path);
  if (n == nullptr)
    throw std::logic_error("no argument " + path + " in this configuration");
  return *n;
}

// The getters read the Value field that holds each type; the int and unsigned versions narrow the
// stored long long with static_cast, so they depend on parse_value having kept it in range.
int Arguments::get_int(const std::string& path) const {
  return static_cast<int>(at(path).value.integer);
}
unsigned int Arguments::get_uint(const std::string& path) const {
  return static_cast<unsigned int>(at(path).value.integer);
}
double Arguments::get_real(const std::string& path) const {
  return at(path).value.real;
}
// Booleans are stored in integer, and any nonzero value reads as true.
bool Arguments::get_bool(const std::string& path) const {
  return at(path).value.integer != 0;
}
const std::string& Arguments::get_string(const std::string& path) const {
  return at(path).value.text;
}

// A negative stored seed selects the clock seed given at construction, so -1 yields clock_seed_
// while 42 yields 42.
unsigned int Arguments::seed() const {
  long long s = at("random.seed").value.integer;
  return s < 0 ? clock_seed_ : static_cast<unsigned int>(s);
}

// A negative sig_figs yields 6; any value from 0 up is returned as stored.
int Arguments::precision() const {
  int s = get_int("output.sig_figs");
  return s < 0 ? 6 : s;
}

namespace {

// Control characters written C-style ("\n", "\x1b"): each echoed line,
// and so each comment line of the CSV headers, stays one line that starts
// with its "#", whatever a file name holds. Everything else, the backslash
// included, is echoed as given, so that every other name reads as before.
std::string escape_control(const std::string& text) {
  // Lowercase hex digits for the "\x" form.
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes 0x20 to 0x7e and every byte from 0x80 up pass through unchanged, so multibyte UTF-8
    // names stay intact; only 0x00 to 0x1f and 0x7f are escaped.
    if (c >= 0x20 && c != 0x7f) {
      out += ch;
      continue;
    }
    out += '\\';
    switch (c) {
      case '\a': out += 'a'; break;
      case '\b': out += 'b'; break;
      case '\t': out += 't'; break;
      case '\n': out += 'n'; break;
      case '\v': out += 'v'; break;
      case '\f': out += 'f'; break;
      case '\r': out += 'r'; break;
      default:
        // Other control bytes print as two hex digits: 0x1b gives high nibble 1 and low nibble b,
        // so "\x1b".
        out += 'x';
        out += hex[c >> 4];
        out += hex[c & 0xf];
    }
  }
  return out;
}

// Each depth level indents by two spaces. A list prints "name = choice", then the choice name one
// level deeper and its sub-arguments two levels deeper. A flag choice prints only the list line.
// Groups print their name and then every child one level deeper.
void echo(const ArgNode& node, int depth, unsigned int seed,
          std::vector<std::string>& lines) {
  const std::string indent(2 * depth, ' ');
  const ArgDef& s = *node.def;
  const std::string mark = node.is_default() ? " (Default)" : "";
  switch (s.kind) {
    case ArgKind::leaf: {
      // The seed shows the value the run uses, still marked as the default.
      std::string text = (s.type == ValueType::seed && node.value.integer < 0)
                             ? std::to_string(seed)
                             : escape_control(format_value(node.value));
      lines.push_back(indent + s.name + " = " + text + mark);
      break;
    }
    case ArgKind::list: {
      // The list text is printed without escaping; the parser only stores a text that names an
      // existing choice.
      lines.push_back(indent + s.name + " = " + node.value.text + mark);
      const ArgNode& chosen = node.children.front();
      if (chosen.def->kind != ArgKind::flag) {
        lines.push_back(indent + "  " + chosen.def->name);
        for (const auto& c : chosen.children)
          echo(c, depth + 2, seed, lines);
      }
      break;
    }
    default:
      lines.push_back(indent + s.name);
      for (const auto& c : node.children)
        echo(c, depth + 1, seed, lines);
      break;
  }
}

}  // namespace

// The same seed() value is passed to every top-level subtree, and clock_seed_ is fixed per
// Arguments, so a seed echoed anywhere matches the one the run uses.
std::vector<std::string> Arguments::echo_lines() const {
  std::vector<std::string> lines;
  for (const auto& c : root_.children)
    echo(c, 0, seed(), lines);
  return lines;
}

// Picks the count argument that the chosen method has, checking "method.<method>.num_chains"
// before "num_paths"; returns nullptr for a method with neither.
const char* run_count_name(const Arguments& args) {
  const std::string m = "method." + args.method() + ".";
  return args.has(m + "num_chains")  ? "num_chains"
         : args.has(m + "num_paths") ? "num_paths"
                                     : nullptr;
}

// Converting the millisecond count to unsigned int keeps it modulo 2 to the width of unsigned int,
// so runs started in different milliseconds usually get different seeds.
unsigned int clock_seed() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return static_cast<unsigned int>(ms);
}

// ---- help --------------------------------------------------------------------

namespace {

// Explicit range text wins, booleans without one list their four spellings, and an empty result
// makes callers omit the "Valid values" line.
std::string valid_values_text(const ArgDef& s) {
  if (!s.valid.text.empty())
    return s.valid.text;
  if (s.type == ValueType::boolean)
    return "true, false, 1, 0";
  return "";
}

// Walks definitions, not parsed nodes, so help-all shows every choice of a list, not only the
// chosen one. A list's header shows type_name(ValueType::none) because its value is a choice name,
// and its "Defaults to" line prints the default choice text.
void print_node_help(const ArgDef& s, int depth, bool recursive,
                     std::ostream& out) {
  const std::string in(2 * depth, ' ');
  if (s.kind == ArgKind::leaf || s.kind == ArgKind::list) {
    out << in << s.name << "=<" << type_name(s.kind == ArgKind::list
                                                   ? ValueType::none
                                                   : s.type)
        << ">\n";
    out << in << "  " << s.description << "\n";
    std::string valid = valid_values_text(s);
    if (!valid.empty())
      out << in << "  Valid values: " << valid << "\n";
    out << in << "  Defaults to " << format_value(s.default_value) << "\n\n";
  } else {
    out << in << s.name << "\n" << in << "  " << s.description << "\n";
    if (!s.children.empty()) {
      std::string names;
      for (const auto& c : s.children)
        names += (names.empty() ? "" : ", ") + c.name;
      out << in << "  Valid subarguments: " << names << "\n";
    }
    out << "\n";
  }
  if (recursive)
    for (const auto& c : s.children)
      print_node_help(c, depth + 1, true, out);
}

// Every place in the tree where an argument of this name may be given, as a
// command line that reaches it ("method=sample sample adapt delta=<double>").
void find_paths(const ArgDef& s, const std::string& name,
                const std::string& prefix, std::vector<std::string>& found) {
  // Only groups and the choices of lists are searched deeper, so a name is found at any depth
  // reachable by a command line, each hit prefixed by the tokens that open its scopes.
  for (const auto& c : s.children) {
    std::string here;
    if (c.kind == ArgKind::leaf)
      here = c.name + "=<" + type_name(c.type) + ">";
    else if (c.kind == ArgKind::list)
      here = c.name + "=<list element>";
    else
      here = c.name;
    if (c.name == name)
      found.push_back(prefix + here);
    if (c.kind == ArgKind::list) {
      for (const auto& choice : c.children)
        find_paths(choice, name, prefix + c.name + "=" + choice.name + " ",
                   found);
    } else if (c.kind == ArgKind::group) {
      find_paths(c, name, prefix + c.name + " ", found);
    }
  }
}

// Last line of every parse failure message.
const char* const parse_failed = "Failed to parse arguments, terminating Stan";

// A name that is valid somewhere else in the tree gets every full path to it as a suggestion, so
// an argument given in the wrong scope shows where it belongs.
void report_unknown(const std::string& token, const std::string& name,
                    std::ostream& err) {
  err << token << " is either mistyped or misplaced.\n";
  if (name == "opencl") {
    err << "This program was built without OpenCL support; opencl "
           "arguments need an OpenCL build.\n";
  } else {
    std::vector<std::string> paths;
    find_paths(argument_tree(), name, "", paths);
    if (!paths.empty()) {
      err << "Perhaps you meant one of the following valid configurations?\n";
      for (const auto& p : paths)
        err << "  " << p << "\n";
    }
  }
  err << parse_failed << std::endl;
}

// `why` says what is wrong when the range alone does not show it.
void report_bad_value(const std::string& value, const ArgDef& s,
                      std::ostream& err, const std::string& why = "") {
  // Leaves without range text fall back to naming their type, e.g. "a value of type int".
  err << value << " is not a valid value for \"" << s.name << "\""
      << (why.empty() ? "" : ": " + why) << "\n";
  std::string valid = valid_values_text(s);
  if (s.kind == ArgKind::leaf && valid.empty())
    valid = std::string("a value of type ") + type_name(s.type);
  err << "  Valid values: " << valid << "\n" << parse_failed << std::endl;
}

// CmdStan refuses a top-level argument (and the method) given twice.
void report_repeat(const std::string& token, const std::string& name,
                   std::ostream& err) {
  err << token << " repeats \"" << name
      << "\", which is already given: name each argument once.\n"
      << parse_failed << std::endl;
}

// Below the top level a later value replaces an earlier one, as in CmdStan
// (callers rely on it: CmdStanPy's diagnose() sends epsilon= twice); the
// warning keeps the replacement from passing unseen.
void warn_replaced(const std::string& earlier, const std::string& later,
                   const std::string& name, std::ostream& err) {
  err << "Warning: \"" << name << "\" is given twice (" << earlier
      << ", then " << later << "): the later value is used." << std::endl;
}

// A list switched to another choice would drop the values given under the
// first: which one was meant is not clear, so that is refused.
void report_dropped_choice(const std::string& token, const std::string& earlier,
                           const std::string& dropped, std::ostream& err) {
  err << token << " replaces " << earlier << ", which would drop " << dropped
      << " given under it: choose \"" << earlier.substr(0, earlier.find('='))
      << "\" once.\n"
      << parse_failed << std::endl;
}

// The token that set a node in the subtree below `node`, if any.
const std::string* given_below(
    const ArgNode& node, const std::map<const ArgNode*, std::string>& given) {
  // Searches depth-first over the current nodes and returns the first recorded token in child
  // order. Because a list holds only its chosen choice, only values under that choice are found.
  for (const auto& c : node.children) {
    const auto it = given.find(&c);
    if (it != given.end())
      return &it->second;
    if (const std::string* t = given_below(c, given))
      return t;
  }
  return nullptr;
}

// The chains (or paths) of a run take the ids id, id + 1, ...: the last
// must still be an int, as it names a file and seeds a random stream.
bool chain_ids_fit(const Arguments& args, std::ostream& err) {
  // Example: id=2147483647 with num_chains=2 gives a last id of 2147483648, one above the int
  // maximum, so the run is refused. The sum is formed in long long so it cannot overflow.
  const char* count = run_count_name(args);
  if (count == nullptr)
    return true;
  const long long id = args.get_int("id");
  const long long n = args.get_int("method." + args.method() + "." + count);
  if (id + n - 1 <= std::numeric_limits<int>::max())
    return true;
  err << "id=" << id << " with " << count << "=" << n
      << " gives chain ids beyond the int range (the last would be "
      << id + n - 1 << ", the largest is "
      << std::numeric_limits<int>::max() << ")\n"
      << parse_failed << std::endl;
  return false;
}

}  // namespace

void print_usage(const std::string& program, std::ostream& out) {
  const ArgDef& root = argument_tree();
  out << "Usage: " << program
      << " <arg1> <subarg1_1> ... <subarg1_m> ... <arg_n> <subarg_n_1> ... "
         "<subarg_n_m>\n\n";
  out << "Begin by selecting amongst the following inference methods and "
         "diagnostics,\n";
  auto row = [&out](const std::string& name, const std::string& text) {
    // Names are padded to column 22, and a longer name gets a single space.
    out << "  " << name << std::string(name.size() < 22 ? 22 - name.size() : 1, ' ')
        << text << "\n";
  };
  for (const auto& m : root.child("method")->children)
    row(m.name, m.description);
  out << "\nOr see help information with\n";
  row("help", "Prints help");
  row("help-all", "Prints entire argument tree");
  out << "\nAdditional configuration available by specifying\n";
  for (const auto& c : root.children)
    if (c.name != "method")
      row(c.name, c.description);
  out << "\nSee " << program
      << " <arg1> [ help | help-all ] for details on individual arguments.\n"
      << std::endl;
}

void print_info(std::ostream& out) {
  // STAN_MAJOR, STAN_MINOR and STAN_PATCH come from stan/version.hpp; the build flags are fixed
  // text.
  out << "stan_version_major = " << STAN_MAJOR << "\n"
      << "stan_version_minor = " << STAN_MINOR << "\n"
      << "stan_version_patch = " << STAN_PATCH << "\n"
      << "STAN_THREADS=false\n"
      << "STAN_MPI=false\n"
      << "STAN_OPENCL=false\n"
      << "STAN_NO_RANGE_CHECKS=false\n"
      << "STAN_CPP_OPTIMS=false" << std::endl;
}

// ---- parser --------------------------------------------------------------------

ParseStatus parse_arguments(const std::vector<std::string>& tokens,
                            const std::string& program, Arguments& args,
                            std::ostream& out, std::ostream& err) {
  // With no tokens at all, only the usage text is printed and parsing counts as failed.
  if (tokens.empty()) {
    print_usage(program, out);
    return ParseStatus::failed;
  }
  const std::vector<std::string> methods = method_names();
  // The root stays at the bottom, while opening a group or a list's choice pushes a scope. A match
  // at level L truncates the stack to L + 1, so scopes left by climbing cannot be reached again
  // without naming them.
  std::vector<ArgNode*> scopes{&args.root()};  // innermost last
  std::set<std::string> top_level_seen;
  // Leaves and lists set by a token, with the token.
  std::map<const ArgNode*, std::string> given;
  // After "help" with nothing before it, only the usage is printed; "help-all" with nothing before
  // prints the whole tree first. Either way the parse ends with done.
  const ArgDef* last = nullptr;  // the node a following `help` refers to

  for (const std::string& token : tokens) {
    if (token == "help" || token == "help-all") {
      const bool all = token == "help-all";
      if (last != nullptr)
        print_node_help(*last, 0, all, out);
      else if (all)
        for (const auto& c : argument_tree().children)
          print_node_help(c, 0, true, out);
      print_usage(program, out);
      return ParseStatus::done;
    }
    if (token == "info") {
      print_info(out);
      return ParseStatus::done;
    }
    // Only the first '=' splits the token, so "output=a=b.csv" gives the name "output" and the
    // value "a=b.csv".
    const std::size_t eq = token.find('=');
    const bool has_value = eq != std::string::npos;
    const std::string name = token.substr(0, eq);
    std::string value = has_value ? token.substr(eq + 1) : "";

    bool matched = false;
    // Greedy scoping: try the innermost open scope first, then climb.
    for (std::size_t level = scopes.size(); level-- > 0 && !matched;) {
      ArgNode* scope = scopes[level];
      ArgNode* child = nullptr;
      for (auto& c : scope->children)
        if (c.def->name == name)
          child = &c;
      // A bare method name at the top level, before any method is chosen, is read as
      // "method=<name>". This relies on the method list being the root's first child.
      if (level == 0 && child == nullptr && !has_value && !args.method_given
          && std::find(methods.begin(), methods.end(), name) != methods.end()) {
        child = &scope->children.front();  // `sample` = `method=sample`
        value = name;
      }
      if (child == nullptr)
        continue;
      // Top-level arguments come once each; below them a group may be
      // opened again and a later value replaces an earlier one.
      if (level == 0 && !top_level_seen.insert(child->def->name).second) {
        report_repeat(token, child->def->name, err);
        return ParseStatus::failed;
      }
      // A list always sets a value (a bare list name gives an empty value, which names no choice),
      // while a bare leaf name sets nothing and is not recorded.
      const bool sets_value = child->def->kind == ArgKind::list
                              || (child->def->kind == ArgKind::leaf && has_value);
      if (sets_value) {
        const auto [it, first] = given.emplace(child, token);
        if (!first) {
          // A repeat that switches a list to another choice is refused only if something was set
          // under the old choice. A repeat of the same choice, or one where nothing was set below,
          // is accepted with a warning.
          if (child->def->kind == ArgKind::list && child->value.text != value)
            if (const std::string* dropped = given_below(*child, given)) {
              report_dropped_choice(token, it->second, *dropped, err);
              return ParseStatus::failed;
            }
          warn_replaced(it->second, token, child->def->name, err);
          it->second = token;
        }
      }
      scopes.resize(level + 1);
      const ArgDef& s = *child->def;
      switch (s.kind) {
        case ArgKind::group:
          // A group takes no value, so "data=x" is reported as unknown.
          if (has_value) {
            report_unknown(token, name, err);
            return ParseStatus::failed;
          }
          scopes.push_back(child);
          last = &s;
          break;
        case ArgKind::list: {
          const ArgDef* pick = s.child(value);
          if (pick == nullptr) {
            report_bad_value(value, s, err);
            return ParseStatus::failed;
          }
          // Naming the current choice again keeps its node and any values set under it, while a
          // different choice rebuilds the child from the table with default sub-arguments.
          if (child->value.text != value) {
            child->value.text = value;
            child->children.clear();
            child->children.emplace_back(*pick);
          }
          if (child == &args.root().children.front())
            args.method_given = true;
          scopes.push_back(&child->children.front());
          // "method=sample help" gives help on the method list, while the shorthand "sample help"
          // gives help on the sample choice itself.
          last = (has_value ? &s : pick);
          break;
        }
        default: {
          last = &s;
          if (!has_value)
            break;  // a bare leaf name is accepted and changes nothing
          Value v;
          std::string why;
          // The value is parsed first and then range-checked; on either failure the node keeps its
          // previous value.
          if (!parse_value(s.type, value, v, &why)) {
            report_bad_value(value, s, err, why);
            return ParseStatus::failed;
          }
          if (s.valid.accepts && !s.valid.accepts(v)) {
            report_bad_value(value, s, err,
                             s.valid.explain ? s.valid.explain(v) : "");
            return ParseStatus::failed;
          }
          child->value = v;
          break;
        }
      }
      matched = true;
    }
    if (!matched) {
      // A method named again once one is chosen ("optimize optimize").
      if (!has_value && args.method_given
          && std::find(methods.begin(), methods.end(), name) != methods.end())
        report_repeat(token, "method", err);
      else
        report_unknown(token, name, err);
      return ParseStatus::failed;
    }
  }
  if (!args.method_given) {
    err << "A method must be specified!\n" << parse_failed << std::endl;
    return ParseStatus::failed;
  }
  // Checked only after all tokens, because id and the chain count may come in either order.
  if (!chain_ids_fit(args, err))
    return ParseStatus::failed;
  return ParseStatus::run;
}

}  // namespace cmdstan
