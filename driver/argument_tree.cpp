/*
 * Parses argument values from text by strict decimal rules and describes every command-line
 * argument as a tree of ArgDef nodes. parse_value dispatches on ValueType to the integer, real,
 * boolean and text readers, each refusing with a reason in `why` when the caller passes one;
 * parse_init decides whether init text is a radius or a file name. build_tree assembles the tree
 * from the leaf, group, choice, flag and list helpers and the range builders, once, on the first
 * call to argument_tree(). Every leaf default passes through parse_value at that point, so a
 * malformed default throws std::logic_error from that first call.
 */
#include "driver/argument_tree.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace cmdstan {

// Integer, unsigned, seed and boolean values all live in `integer`, so the default case compares
// that field; two none values are always equal.
bool Value::operator==(const Value& other) const {
  if (type != other.type)
    return false;
  switch (type) {
    case ValueType::real:
      return real == other.real;
    case ValueType::text:
      return text == other.text;
    case ValueType::none:
      return true;
    default:
      return integer == other.integer;
  }
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 1 when `text` starts with a sign, else 0.
std::size_t sign_length(const std::string& text) {
  return !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
}

// Whether `text` spells a value that is not finite as the C library reads
// it: inf, infinity or nan in any case, after an optional sign.
bool non_finite_word(const std::string& text) {
  // Lowercased after the sign, so `-INF`, `+NaN` and `Infinity` match, while `infinite` or
  // `nan(1)` do not.
  std::string word;
  for (std::size_t k = sign_length(text); k < text.size(); ++k)
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(text[k])));
  return word == "inf" || word == "infinity" || word == "nan";
}

// Whether `text` is a whole number in plain decimal: an optional sign, then
// digits only. Its value, capped at +-2^62 so that long runs of digits cannot
// overflow, goes to `value`.
bool decimal_integer(const std::string& text, long long& value) {
  std::size_t i = sign_length(text);
  // An empty text or a sign alone is no number.
  if (i == text.size())
    return false;
  constexpr long long cap = 1LL << 62;
  long long magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!is_digit(text[i]))
      return false;
    // Once the running value reaches 2^62 / 10 it becomes 2^62 and stays there, so a twenty-digit
    // number reads as 2^62 instead of overflowing; int and unsigned int ranges then refuse it, and
    // seeds are refused by seed_range.
    magnitude = magnitude >= cap / 10 ? cap : magnitude * 10 + (text[i] - '0');
  }
  // `-0` gives 0, and leading zeros are allowed: `007` is 7.
  value = text[0] == '-' ? -magnitude : magnitude;
  return true;
}

// Whether `text` is a decimal real: an optional sign, digits with an optional
// fraction (at least one digit in all), an optional exponent. No hex, no
// inf or nan, no blanks: what strtod would read beyond that is refused.
bool decimal_real(const std::string& text) {
  std::size_t i = sign_length(text);
  // Digits on both sides of the point count together, so `5.` and `.5` pass but `.` does not.
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i]))
    ++i, ++digits;
  if (i < text.size() && text[i] == '.')
    for (++i; i < text.size() && is_digit(text[i]); ++i)
      ++digits;
  if (digits == 0)
    return false;
  // An exponent needs at least one digit after its optional sign: `1e` and `1e+` are refused.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    if (++i < text.size() && (text[i] == '+' || text[i] == '-'))
      ++i;
    if (i == text.size() || !is_digit(text[i]))
      return false;
    while (i < text.size() && is_digit(text[i]))
      ++i;
  }
  // Anything left over, such as a hex prefix, a suffix or a blank, refuses the text.
  return i == text.size();
}

// Stores the reason only when the caller asked for one and always returns false, so callers can
// write `return refuse(...)`.
bool refuse(std::string* why, const std::string& reason) {
  if (why != nullptr)
    *why = reason;
  return false;
}

bool parse_integer(ValueType type, const std::string& text, long long& out,
                   std::string* why) {
  // Picks the article for the type's name: `an int`, `an unsigned int`, `a long long`.
  const std::string name = std::string(type == ValueType::seed ? "a " : "an ")
                           + type_name(type);
  // Plain integers take int's range, and the bounds appear in the message; `-1` for an unsigned
  // int is refused as beyond 0 to the unsigned maximum.
  long long lo = std::numeric_limits<int>::min();
  long long hi = std::numeric_limits<int>::max();
  if (type == ValueType::unsigned_int) {
    lo = 0;
    hi = std::numeric_limits<unsigned int>::max();
  } else if (type == ValueType::seed) {
    // The seed's own range (-1 to 2^32 - 1) is checked with the others.
    lo = -(1LL << 62);
    hi = 1LL << 62;
  }
  long long value = 0;
  // `1e3`, `1,000` or `10u` fail here with the text that describes the accepted form.
  if (!decimal_integer(text, value))
    return refuse(why, "not " + name
                           + " (a whole number in decimal digits, without "
                             "exponent, suffix or separators)");
  if (value < lo || value > hi)
    return refuse(why, "beyond the range of " + name + " ("
                           + std::to_string(lo) + " to " + std::to_string(hi)
                           + ")");
  out = value;
  return true;
}

bool parse_real(const std::string& text, double& out, std::string* why) {
  // Words such as `inf` get a message of their own; every other refusal gets the generic one.
  if (!decimal_real(text)) {
    if (non_finite_word(text))
      return refuse(why, "not a finite double");
    return refuse(why, "not a double (a decimal number such as 2, 0.5 or "
                       "1e-3)");
  }
  // strtod sets errno only on a range error, so it is cleared first to tell an underflowing
  // `1e-400` from a plain `0`.
  errno = 0;
  const double value = std::strtod(text.c_str(), nullptr);
  // Overflow such as `1e400` comes back as infinity; below, `1e-400` gives 0 with ERANGE and
  // `1e-310` a nonzero subnormal, and both are refused.
  if (std::isinf(value))
    return refuse(why, "beyond the range of a double (largest 1.79769e+308)");
  // strtod rounds these to a subnormal number or to 0: the value would not
  // be the one given.
  if ((value == 0 && errno == ERANGE)
      || (value != 0 && std::fabs(value) < std::numeric_limits<double>::min()))
    return refuse(why, "too close to 0 for a double (the smallest of full "
                       "precision is 2.22507e-308)");
  out = value;
  return true;
}

}  // namespace

bool parse_value(ValueType type, const std::string& text, Value& out,
                 std::string* why) {
  // The result is built locally and moved to `out` only on success, so a refused text leaves `out`
  // as it was.
  Value v;
  v.type = type;
  switch (type) {
    case ValueType::integer:
    case ValueType::unsigned_int:
    case ValueType::seed:
      if (!parse_integer(type, text, v.integer, why))
        return false;
      break;
    case ValueType::real:
      if (!parse_real(text, v.real, why))
        return false;
      break;
    case ValueType::boolean:
      // Only these four exact spellings pass: `True`, `yes` or `2` are refused.
      if (text == "true" || text == "1")
        v.integer = 1;
      else if (text == "false" || text == "0")
        v.integer = 0;
      else
        return refuse(why, "not a boolean (true, false, 1 or 0)");
      break;
    case ValueType::text:
      // Any text, the empty string included, is accepted.
      v.text = text;
      break;
    case ValueType::none:
      // A none type never parses and leaves `why` untouched.
      return false;
  }
  out = std::move(v);
  return true;
}

bool parse_init(const std::string& text, InitSpec& out, std::string* why) {
  // Starts as a number: a digit after an optional sign and point.
  std::size_t i = sign_length(text);
  if (i < text.size() && text[i] == '.')
    ++i;
  // Whether the text reads as a number decides radius or file: `0.5`, `.5`, `-1` and `inf` count
  // as numbers, `inits.json` does not.
  const bool number_like
      = (i < text.size() && is_digit(text[i])) || non_finite_word(text);
  // A file name is accepted as it stands, the empty text included, and radius is not written.
  if (!number_like) {
    out.is_radius = false;
    return true;
  }
  double radius = 0;
  // A number-like text must be a valid radius: `2x` is refused as not a double, so a file of that
  // name needs the `./` prefix that init_range's text mentions.
  if (!parse_real(text, radius, why))
    return false;
  // `-1` parses but is refused here; `-0` is not below 0 and passes.
  if (radius < 0)
    return refuse(why, "a radius cannot be negative");
  out.is_radius = true;
  out.radius = radius;
  return true;
}

std::string format_value(const Value& value) {
  switch (value.type) {
    case ValueType::real: {
      std::ostringstream s;
      // Reals print at the stream's default six significant digits, so a default of
      // 6.28318530717959 shows as 6.28319.
      s << value.real;
      return s.str();
    }
    case ValueType::boolean:
      return value.integer ? "true" : "false";
    case ValueType::text:
      return value.text;
    case ValueType::none:
      return "";
    default:
      // Integer, unsigned and seed values print in full from `integer`.
      return std::to_string(value.integer);
  }
}

const char* type_name(ValueType type) {
  switch (type) {
    case ValueType::integer:
      return "int";
    case ValueType::real:
      return "double";
    case ValueType::boolean:
      return "boolean";
    case ValueType::text:
      return "string";
    case ValueType::unsigned_int:
      return "unsigned int";
    case ValueType::seed:
      return "long long";
    case ValueType::none:
      break;
  }
  // none falls out of the switch to the name used for list elements.
  return "list element";
}

const ArgDef* ArgDef::child(const std::string& child_name) const {
  // Linear search; the first child of that name wins, and nullptr means none.
  for (const auto& c : children)
    if (c.name == child_name)
      return &c;
  return nullptr;
}

namespace {

// ---- building blocks of the table ----------------------------------------

Value typed(ValueType type, const std::string& text) {
  Value v;
  // A default that its own type refuses is an error in this table, raised when the tree is first
  // built; defaults are not checked against their ValidRange.
  if (!parse_value(type, text, v))
    throw std::logic_error("bad default '" + text + "' in argument table");
  return v;
}

ArgDef leaf(std::string name, ValueType type, const std::string& dflt,
             std::string description, ValidRange valid = {}) {
  ArgDef s;
  s.name = std::move(name);
  s.kind = ArgKind::leaf;
  s.type = type;
  s.default_value = typed(type, dflt);
  s.valid = std::move(valid);
  s.description = std::move(description);
  return s;
}

ArgDef group(std::string name, std::string description,
              std::vector<ArgDef> children) {
  ArgDef s;
  s.name = std::move(name);
  s.kind = ArgKind::group;
  s.description = std::move(description);
  s.children = std::move(children);
  return s;
}

ArgDef choice(std::string name, std::string description,
               std::vector<ArgDef> children = {}) {
  // A choice is a group with another kind, keeping its children.
  ArgDef s = group(std::move(name), std::move(description),
                    std::move(children));
  s.kind = ArgKind::choice;
  return s;
}

ArgDef flag(std::string name, std::string description) {
  // A flag is a choice built without children.
  ArgDef s = choice(std::move(name), std::move(description));
  s.kind = ArgKind::flag;
  return s;
}

ArgDef list(std::string name, std::string description,
             const std::string& dflt, std::vector<ArgDef> choices) {
  ArgDef s;
  s.name = std::move(name);
  s.kind = ArgKind::list;
  s.type = ValueType::text;
  // A list is a text leaf whose default names one of its children.
  s.default_value = typed(ValueType::text, dflt);
  s.description = std::move(description);
  s.children = std::move(choices);
  // valid.text spells the choices, e.g. `unit_e, diag_e, dense_e`; only the text is set here, no
  // predicate.
  std::string names;
  for (const auto& c : s.children)
    names += (names.empty() ? "" : ", ") + c.name;
  s.valid.text = names;
  return s;
}

double number(const Value& v) {
  // Reals and integer-backed values read as one double, so the same range builders serve int and
  // real leaves.
  return v.type == ValueType::real ? v.real : static_cast<double>(v.integer);
}

ValidRange at_least(const std::string& name, double lo) {
  std::ostringstream t;
  // The text reads e.g. `0 <= num_samples`, with lo printed at the stream's default precision.
  t << lo << " <= " << name;
  return {[lo](const Value& v) { return number(v) >= lo; }, t.str()};
}

ValidRange positive(const std::string& name) {
  return {[](const Value& v) { return number(v) > 0; }, "0 < " + name};
}

ValidRange between(const std::string& name, double lo, double hi) {
  std::ostringstream t;
  t << lo << " <= " << name << " <= " << hi;
  return {[lo, hi](const Value& v) {
            return number(v) >= lo && number(v) <= hi;
          },
          t.str()};
}

// The quasi-Newton settings shared by bfgs, lbfgs and pathfinder.
std::vector<ArgDef> quasi_newton_settings(bool with_history) {
  // bfgs takes these without history_size; lbfgs and pathfinder add it.
  std::vector<ArgDef> v{
      leaf("init_alpha", ValueType::real, "0.001",
           "Line search step size for the first iteration",
           positive("init_alpha")),
      leaf("tol_obj", ValueType::real, "1e-12",
           "Convergence tolerance on absolute changes in the objective",
           positive("tol_obj")),
      leaf("tol_rel_obj", ValueType::real, "10000",
           "Convergence tolerance on relative changes in the objective",
           positive("tol_rel_obj")),
      leaf("tol_grad", ValueType::real, "1e-8",
           "Convergence tolerance on the gradient norm", positive("tol_grad")),
      leaf("tol_rel_grad", ValueType::real, "1e7",
           "Convergence tolerance on the relative gradient norm",
           positive("tol_rel_grad")),
      leaf("tol_param", ValueType::real, "1e-8",
           "Convergence tolerance on changes in the parameters",
           positive("tol_param"))};
  if (with_history)
    v.push_back(leaf("history_size", ValueType::integer, "5",
                     "Number of update vectors kept for the Hessian estimate",
                     positive("history_size")));
  return v;
}

ArgDef sample_method() {
  // The largest double below 1, so delta = 1 itself is refused while 0.99999 passes, matching the
  // `< 1` of the text.
  const double largest_delta = std::nextafter(1.0, 0.0);
  ValidRange delta_range{
      [largest_delta](const Value& v) {
        // Reads `real` directly, which holds because delta is a real leaf.
        return v.real >= 0.1 && v.real <= largest_delta;
      },
      "0.1 <= delta < 1"};
  return choice(
      "sample", "Bayesian inference with Markov chain Monte Carlo",
      {leaf("num_samples", ValueType::integer, "1000",
            "Number of sampling iterations", at_least("num_samples", 0)),
       leaf("num_warmup", ValueType::integer, "1000",
            "Number of warm-up iterations", at_least("num_warmup", 0)),
       leaf("save_warmup", ValueType::boolean, "false",
            "Write the warm-up iterations to the output file"),
       leaf("thin", ValueType::integer, "1", "Period between saved samples",
            positive("thin")),
       group("adapt", "Warm-up adaptation settings",
             {leaf("engaged", ValueType::boolean, "true",
                   "Adapt during warm-up"),
              leaf("gamma", ValueType::real, "0.05",
                   "Adaptation regularization scale", positive("gamma")),
              leaf("delta", ValueType::real, "0.8",
                   "Target acceptance statistic", delta_range),
              leaf("kappa", ValueType::real, "0.75",
                   "Adaptation relaxation exponent", positive("kappa")),
              leaf("t0", ValueType::real, "10", "Adaptation iteration offset",
                   positive("t0")),
              leaf("init_buffer", ValueType::unsigned_int, "75",
                   "Width of the initial fast adaptation interval"),
              leaf("term_buffer", ValueType::unsigned_int, "50",
                   "Width of the final fast adaptation interval"),
              leaf("window", ValueType::unsigned_int, "25",
                   "Initial width of the slow adaptation interval"),
              leaf("save_metric", ValueType::boolean, "false",
                   "Save the adapted step size and metric as JSON")}),
       list("algorithm", "Sampling algorithm", "hmc",
            {choice("hmc", "Hamiltonian Monte Carlo",
                    {list("engine", "Engine for Hamiltonian Monte Carlo",
                          "nuts",
                          {choice("static", "Static integration time",
                                  {leaf("int_time", ValueType::real,
                                        "6.28318530717959",
                                        "Total integration time",
                                        positive("int_time"))}),
                           choice("nuts", "The No-U-Turn sampler",
                                  {leaf("max_depth", ValueType::integer, "10",
                                        "Maximum tree depth",
                                        positive("max_depth"))})}),
                     list("metric", "Geometry of the base manifold", "diag_e",
                          {flag("unit_e", "Euclidean manifold, unit metric"),
                           flag("diag_e", "Euclidean manifold, diagonal metric"),
                           flag("dense_e", "Euclidean manifold, dense metric")}),
                     leaf("metric_file", ValueType::text, "",
                          "Input file with a precomputed inverse metric"),
                     leaf("stepsize", ValueType::real, "1",
                          "Step size for the discrete evolution",
                          positive("stepsize")),
                     leaf("stepsize_jitter", ValueType::real, "0",
                          "Uniform random jitter of the step size, in percent",
                          between("stepsize_jitter", 0, 1))}),
             flag("fixed_param", "Fixed parameter sampler")}),
       leaf("num_chains", ValueType::integer, "1", "Number of chains",
            positive("num_chains"))});
}

ArgDef optimize_method() {
  // lbfgs carries the history size; bfgs gets a fresh set without it.
  std::vector<ArgDef> lbfgs = quasi_newton_settings(true);
  return choice(
      "optimize", "Point estimation",
      {list("algorithm", "Optimization algorithm", "lbfgs",
            {choice("bfgs", "BFGS with line search",
                    quasi_newton_settings(false)),
             choice("lbfgs", "L-BFGS with line search", lbfgs),
             choice("newton", "Newton's method")}),
       leaf("jacobian", ValueType::boolean, "false",
            "Include the Jacobian of the constraining transforms"),
       leaf("iter", ValueType::integer, "2000", "Total number of iterations",
            positive("iter")),
       leaf("save_iterations", ValueType::boolean, "false",
            "Write every iteration to the output file")});
}

ArgDef variational_method() {
  return choice(
      "variational", "Variational inference",
      {list("algorithm", "Variational family", "meanfield",
            {choice("meanfield", "Fully factorized Gaussian"),
             choice("fullrank", "Gaussian with full covariance")}),
       leaf("iter", ValueType::integer, "10000", "Maximum number of iterations",
            positive("iter")),
       leaf("grad_samples", ValueType::integer, "1",
            "Monte Carlo draws per gradient estimate",
            positive("grad_samples")),
       leaf("elbo_samples", ValueType::integer, "100",
            "Monte Carlo draws per ELBO estimate", positive("elbo_samples")),
       leaf("eta", ValueType::real, "1", "Step size scaling", positive("eta")),
       group("adapt", "Step size scaling adaptation",
             {leaf("engaged", ValueType::boolean, "true",
                   "Adapt the step size scaling"),
              leaf("iter", ValueType::integer, "50",
                   "Iterations per candidate scaling", positive("iter"))}),
       leaf("tol_rel_obj", ValueType::real, "0.01",
            "Relative ELBO change tolerance", positive("tol_rel_obj")),
       leaf("eval_elbo", ValueType::integer, "100",
            "Iterations between ELBO evaluations", positive("eval_elbo")),
       leaf("output_samples", ValueType::integer, "1000",
            "Number of approximate posterior draws to save",
            positive("output_samples"))});
}

ArgDef pathfinder_method() {
  // Pathfinder starts from the L-BFGS settings, history size included, and appends its own leaves
  // after them.
  std::vector<ArgDef> c = quasi_newton_settings(true);
  c.push_back(leaf("num_psis_draws", ValueType::integer, "1000",
                   "Number of draws kept by importance resampling",
                   positive("num_psis_draws")));
  c.push_back(leaf("num_paths", ValueType::integer, "4",
                   "Number of single-path runs", positive("num_paths")));
  c.push_back(leaf("save_single_paths", ValueType::boolean, "false",
                   "Write the draws of every single path"));
  c.push_back(leaf("psis_resample", ValueType::boolean, "true",
                   "Resample the draws by Pareto-smoothed importance weights"));
  c.push_back(leaf("calculate_lp", ValueType::boolean, "true",
                   "Compute the log density of every draw"));
  c.push_back(leaf("max_lbfgs_iters", ValueType::integer, "1000",
                   "Maximum L-BFGS iterations per path",
                   positive("max_lbfgs_iters")));
  c.push_back(leaf("num_draws", ValueType::integer, "1000",
                   "Number of draws per path", positive("num_draws")));
  c.push_back(leaf("num_elbo_draws", ValueType::integer, "25",
                   "Number of draws per ELBO estimate",
                   positive("num_elbo_draws")));
  return choice("pathfinder", "Pathfinder variational inference",
                std::move(c));
}

ArgDef build_tree() {
  // parse_integer lets seeds through up to 2^62; this range narrows them to -1 and the unsigned
  // 32-bit values.
  ValidRange seed_range{
      [](const Value& v) { return v.integer >= -1 && v.integer <= 4294967295LL; },
      "-1 <= seed <= 4294967295"};
  ValidRange sig_figs_range{
      [](const Value& v) { return v.integer >= -1 && v.integer <= 18; },
      "-1 <= sig_figs <= 18"};
  // The predicate reuses parse_init, and the third member reruns it to return its reason, so a
  // failed init says why, e.g. that a radius cannot be negative.
  ValidRange init_range{
      [](const Value& v) {
        InitSpec spec;
        return parse_init(v.text, spec);
      },
      "a radius (a finite decimal number >= 0) or a JSON or R file name "
      "(./ before a name that starts as a number does)",
      [](const Value& v) {
        InitSpec spec;
        std::string why;
        parse_init(v.text, spec, &why);
        return why;
      }};
  // Built without threading support: one thread is all there is.
  ValidRange one_thread{[](const Value& v) { return v.integer == 1; },
                        "num_threads == 1"};

  // The method list's children come in the order sample, optimize, variational, diagnose,
  // generate_quantities, pathfinder, log_prob, laplace, which is the order method_names returns.
  ArgDef method = list(
      "method", "Analysis method (a method name alone also selects it)",
      "sample",
      {sample_method(), optimize_method(), variational_method(),
       choice("diagnose", "Model diagnostics",
              {list("test", "Diagnostic test", "gradient",
                    {choice("gradient",
                            "Compare gradients with finite differences",
                            {leaf("epsilon", ValueType::real, "1e-6",
                                  "Finite difference step size",
                                  positive("epsilon")),
                             leaf("error", ValueType::real, "1e-6",
                                  "Error threshold", positive("error"))})})}),
       choice("generate_quantities",
              "Generate quantities of interest from existing draws",
              {leaf("fitted_params", ValueType::text, "",
                    "Stan CSV file with the fitted parameter draws"),
               leaf("num_chains", ValueType::integer, "1", "Number of chains",
                    positive("num_chains"))}),
       pathfinder_method(),
       choice("log_prob",
              "Log density and its gradient at given parameter values",
              {leaf("unconstrained_params", ValueType::text, "",
                    "JSON or R file of unconstrained parameter vectors "
                    "(params_r)"),
               leaf("constrained_params", ValueType::text, "",
                    "JSON, R or Stan CSV file of constrained parameter values"),
               leaf("jacobian", ValueType::boolean, "true",
                    "Include the Jacobian of the constraining transforms")}),
       choice("laplace", "Draws from a normal approximation at the mode",
              {leaf("mode", ValueType::text, "",
                    "Mode as a JSON file or an optimize output CSV"),
               leaf("jacobian", ValueType::boolean, "true",
                    "Include the Jacobian of the constraining transforms"),
               leaf("draws", ValueType::integer, "1000", "Number of draws",
                    positive("draws")),
               leaf("calculate_lp", ValueType::boolean, "true",
                    "Compute the log density of every draw")})});

  // The root is an unnamed group whose children are the method list and the top-level arguments.
  return group(
      "", "",
      {std::move(method),
       leaf("id", ValueType::integer, "1", "Unique process identifier",
            at_least("id", 0)),
       group("data", "Input data options",
             {leaf("file", ValueType::text, "", "Input data file")}),
       leaf("init", ValueType::text, "2",
            "Initialization: a number x draws uniformly from (-x, x), 0 "
            "starts at zero, anything else names a file of initial values",
            init_range),
       group("random", "Random number configuration",
             {leaf("seed", ValueType::seed, "-1",
                   "Random number generator seed (-1: derived from the clock)",
                   seed_range)}),
       group("output", "File output options",
             {leaf("file", ValueType::text, "output.csv", "Output file"),
              leaf("diagnostic_file", ValueType::text, "",
                   "Auxiliary output file for diagnostic information"),
              leaf("refresh", ValueType::integer, "100",
                   "Number of iterations between progress updates",
                   at_least("refresh", 0)),
              leaf("sig_figs", ValueType::integer, "8",
                   "Significant digits in output values (-1: the stream's default, 6)",
                   sig_figs_range),
              leaf("profile_file", ValueType::text, "profile.csv",
                   "File for profiling results"),
              leaf("save_cmdstan_config", ValueType::boolean, "false",
                   "Save the configuration as JSON")}),
       leaf("num_threads", ValueType::integer, "1",
            "Number of threads available to the program", one_thread)});
}

}  // namespace

const ArgDef& argument_tree() {
  // A function-local static: built on the first call, its initialization serialized by the
  // language; if build_tree throws, the next call tries again.
  static const ArgDef root = build_tree();
  return root;
}

std::vector<std::string> method_names() {
  std::vector<std::string> names;
  // child("method") is never null here, since build_tree always adds the method list to the root.
  for (const auto& m : argument_tree().child("method")->children)
    names.push_back(m.name);
  return names;
}

}  // namespace cmdstan
