/*
 * Tests the command-line parser. parse runs parse_arguments on a token list and captures the
 * status and everything written to both streams, and shown reads a value back in the form the echo
 * prints it. Table-driven tests cover accepted lines and their resulting values, the warning when
 * a later value replaces an earlier one, the first error line of rejected input, help and info
 * output, the echoed argument tree, precision from sig_figs, and the clock-based seed. Each case
 * runs under SCOPED_TRACE with its tokens, so a failure names its command line.
 */
#include "driver/arguments.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using cmdstan::Arguments;
using cmdstan::ParseStatus;
using Tokens = std::vector<std::string>;

struct Parsed {
  ParseStatus status;
  // The 42 given here is what seed() returns, and what the echo prints, when random.seed stays at
  // -1. The echo tests therefore do not depend on the clock.
  Arguments args{42};
  std::string out, err;
};

Parsed parse(const Tokens& tokens) {
  // Fresh streams on each call, so out and err hold only this parse's text. The tests rely on that
  // when they require err to be empty on success and out to be empty on failure.
  Parsed p;
  std::ostringstream out, err;
  p.status = cmdstan::parse_arguments(tokens, "prog", p.args, out, err);
  p.out = out.str();
  p.err = err.str();
  return p;
}

std::string joined(const Tokens& tokens) {
  // Each token is followed by a space, the last one included; the result only labels traces and
  // failure messages.
  std::string line;
  for (const auto& t : tokens)
    line += t + " ";
  return line;
}

std::string first_line(const std::string& text) {
  // When there is no newline, find returns npos and substr stops at the end, so the whole text is
  // returned.
  return text.substr(0, text.find('\n'));
}

// The value of an argument as the echo prints it.
std::string shown(const Arguments& args, const std::string& path) {
  // A path missing from the tree reads as <absent>. For example, hmc's engine.nuts.max_depth after
  // engine=static is absent, which lets the tests check that a branch not chosen is not created.
  const cmdstan::ArgNode* node = args.find(path);
  return node ? cmdstan::format_value(node->value) : "<absent>";
}

struct GoodCase {
  Tokens tokens;
  std::vector<std::pair<std::string, std::string>> expected;  // path, value
};

TEST(ArgumentParser, AcceptsValidCommandLines) {
  const std::string s = "method.sample.";
  const std::string hmc = s + "algorithm.hmc.";
  // Each case lists only the paths it checks; other values are not compared.
  const std::vector<GoodCase> cases{
      // defaults
      {{"sample"},
       {{"method", "sample"},
        {s + "num_samples", "1000"},
        {s + "adapt.delta", "0.8"},
        {hmc + "engine.nuts.max_depth", "10"},
        {hmc + "metric", "diag_e"},
        {"init", "2"},
        {"output.file", "output.csv"},
        {"output.sig_figs", "8"},
        {"random.seed", "-1"}}},
      {{"method=sample", "num_samples=10", "thin=3"},
       {{s + "num_samples", "10"}, {s + "thin", "3"}}},
      // a token that does not fit the inner scope climbs back up
      {{"sample", "adapt", "delta=0.9", "num_samples=5", "num_warmup=7"},
       {{s + "adapt.delta", "0.9"},
        {s + "num_samples", "5"},
        {s + "num_warmup", "7"}}},
      {{"sample", "adapt", "save_metric=1", "algorithm=hmc", "metric=dense_e",
        "num_chains=4", "output", "file=o.csv"},
       {{s + "adapt.save_metric", "true"},
        {hmc + "metric", "dense_e"},
        {s + "num_chains", "4"},
        {"output.file", "o.csv"}}},
      {{"sample", "algorithm=hmc", "engine=static", "int_time=2",
        "metric=unit_e", "stepsize=0.5"},
       {{hmc + "engine.static.int_time", "2"},
        {hmc + "engine.nuts.max_depth", "<absent>"},
        {hmc + "metric", "unit_e"},
        {hmc + "stepsize", "0.5"}}},
      {{"sample", "algorithm=hmc", "engine=nuts", "max_depth=3"},
       {{hmc + "engine.nuts.max_depth", "3"}}},
      {{"sample", "algorithm=fixed_param"},
       {{s + "algorithm", "fixed_param"}, {hmc + "metric", "<absent>"}}},
      // top-level arguments in any order; numbers as callers write them
      {{"data", "file=d.json", "id=3", "sample", "num_warmup=+10", "thin=007"},
       {{"data.file", "d.json"},
        {"id", "3"},
        {s + "num_warmup", "10"},
        {s + "thin", "7"}}},
      {{"sample", "num_chains=2", "id=2147483646"}, {{"id", "2147483646"}}},
      {{"sample", "algorithm=hmc", "stepsize=2.2250738585072014e-308",
        "stepsize_jitter=1.", "adapt", "delta=.95", "gamma=5E-2"},
       {{hmc + "stepsize", "2.22507e-308"},
        {hmc + "stepsize_jitter", "1"},
        {s + "adapt.delta", "0.95"},
        {s + "adapt.gamma", "0.05"}}},
      // a bare leaf name changes nothing; a group may be opened again
      {{"sample", "num_samples", "adapt", "engaged=false", "num_warmup=9",
        "adapt", "delta=0.9"},
       {{s + "num_samples", "1000"},
        {s + "adapt.engaged", "false"},
        {s + "adapt.delta", "0.9"}}},
      {{"sample", "save_warmup=true"}, {{s + "save_warmup", "true"}}},
      {{"sample", "save_warmup=0"}, {{s + "save_warmup", "false"}}},
      {{"sample", "adapt", "init_buffer=0", "window=4294967295"},
       {{s + "adapt.init_buffer", "0"}, {s + "adapt.window", "4294967295"}}},
      {{"sample", "init=0"}, {{"init", "0"}}},
      {{"sample", "init=1.5e1"}, {{"init", "1.5e1"}}},
      {{"sample", "init=inits.json"}, {{"init", "inits.json"}}},
      // a file whose name starts as a number does, named so that it does not
      {{"sample", "init=./2024.json"}, {{"init", "./2024.json"}}},
      {{"random", "seed=4294967295", "log_prob", "jacobian=false",
        "constrained_params=c.json"},
       {{"random.seed", "4294967295"},
        {"method.log_prob.jacobian", "false"},
        {"method.log_prob.constrained_params", "c.json"}}},
      {{"optimize", "algorithm=newton", "iter=5", "jacobian=1"},
       {{"method.optimize.algorithm", "newton"},
        {"method.optimize.iter", "5"},
        {"method.optimize.jacobian", "true"}}},
      {{"optimize"},
       {{"method.optimize.algorithm.lbfgs.tol_rel_grad", "1e+07"},
        {"method.optimize.algorithm.lbfgs.history_size", "5"}}},
      {{"variational", "adapt", "iter=7", "output_samples=9"},
       {{"method.variational.adapt.iter", "7"},
        {"method.variational.output_samples", "9"}}},
      {{"pathfinder", "num_paths=1", "init=0.5", "output", "sig_figs=18",
        "file="},
       {{"method.pathfinder.num_paths", "1"},
        {"init", "0.5"},
        {"output.sig_figs", "18"},
        {"output.file", ""}}},
      {{"laplace", "mode=m.json", "draws=1"},
       {{"method.laplace.mode", "m.json"}, {"method.laplace.draws", "1"}}},
  };
  // ASSERT_EQ returns from the whole test, so the first line that fails to parse skips all later
  // cases and reports the parser's error text.
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.tokens));
    Parsed p = parse(c.tokens);
    ASSERT_EQ(p.status, ParseStatus::run) << p.err;
    // An accepted line must write nothing to err, not even a warning.
    EXPECT_EQ(p.err, "");
    // Values are compared in their formatted form. stepsize=2.2250738585072014e-308 comes back as
    // 2.22507e-308, thin=007 as 7 and num_warmup=+10 as 10, while init keeps its text (1.5e1 stays
    // 1.5e1) because it may also name a file.
    for (const auto& [path, value] : c.expected)
      EXPECT_EQ(shown(p.args, path), value) << path;
  }
}

// Below the top level a later value replaces an earlier one, as CmdStan
// has it and callers rely on, with a warning naming both.
TEST(ArgumentParser, LaterValueWinsWithAWarning) {
  const std::string s = "method.sample.";
  // Each case gives the path whose final value is checked and the warning text without its fixed
  // "Warning: " prefix and closing clause.
  const struct {
    Tokens tokens;
    std::string path, value, warning;
  } cases[]{
      // CmdStanPy's diagnose(epsilon=..., error=...)
      {{"diagnose", "test=gradient", "epsilon=1e-06", "epsilon=1e-05"},
       "method.diagnose.test.gradient.epsilon", "1e-05",
       "\"epsilon\" is given twice (epsilon=1e-06, then epsilon=1e-05)"},
      {{"sample", "num_samples=5", "num_samples=6"}, s + "num_samples", "6",
       "\"num_samples\" is given twice (num_samples=5, then num_samples=6)"},
      {{"sample", "adapt", "engaged=0", "num_warmup=3", "adapt", "engaged=1"},
       s + "adapt.engaged", "true",
       "\"engaged\" is given twice (engaged=0, then engaged=1)"},
      {{"sample", "output", "file=a.csv", "file=b.csv"}, "output.file",
       "b.csv", "\"file\" is given twice (file=a.csv, then file=b.csv)"},
      // a choice named again keeps what was given under it
      {{"sample", "algorithm=hmc", "stepsize=0.5", "algorithm=hmc"},
       s + "algorithm.hmc.stepsize", "0.5",
       "\"algorithm\" is given twice (algorithm=hmc, then algorithm=hmc)"},
      // another choice, when nothing was given under the first
      {{"sample", "algorithm=hmc", "algorithm=fixed_param"}, s + "algorithm",
       "fixed_param",
       "\"algorithm\" is given twice (algorithm=hmc, then "
       "algorithm=fixed_param)"},
  };
  // Repeats below the top level warn and continue; the repeats of top-level arguments and of the
  // method in the rejection test fail instead.
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.tokens));
    Parsed p = parse(c.tokens);
    ASSERT_EQ(p.status, ParseStatus::run) << p.err;
    EXPECT_EQ(shown(p.args, c.path), c.value);
    // The warning must be the whole of err, so a repeat produces exactly one line and nothing
    // else.
    EXPECT_EQ(p.err, "Warning: " + c.warning
                         + ": the later value is used.\n");
  }
}

struct BadCase {
  Tokens tokens;
  // Only the first line of err is compared; later lines, such as valid values, suggestions and the
  // closing failure note, are checked in other tests.
  std::string first_error_line;
};

// Full first line for a text that is not a plain decimal integer. For example, not_int("1e3",
// "num_samples") gives: 1e3 is not a valid value for "num_samples": not an int (...).
std::string not_int(const std::string& text, const std::string& name) {
  return text + " is not a valid value for \"" + name
         + "\": not an int (a whole number in decimal digits, without "
           "exponent, suffix or separators)";
}

// Full first line for a second top-level argument or a second method. For example, repeats("id=2",
// "id") gives: id=2 repeats "id", which is already given: name each argument once.
std::string repeats(const std::string& token, const std::string& name) {
  return token + " repeats \"" + name
         + "\", which is already given: name each argument once.";
}

TEST(ArgumentParser, RejectsBadCommandLinesWithOneClearMessage) {
  // A value outside the argument's valid set gives a first line that ends at the name, as with
  // thin=0, while a value that its type cannot hold adds the reason after a colon on the same
  // line. For the chain ids, id=2147483645 with num_paths=4 gives a last id of 2147483645 + 4 - 1
  // = 2147483648, one past the int maximum.
  const std::vector<BadCase> cases{
      {{"sample", "num_samples=-1"},
       "-1 is not a valid value for \"num_samples\""},
      {{"sample", "num_samples=abc"}, not_int("abc", "num_samples")},
      {{"sample", "num_samples=99999999999"},
       "99999999999 is not a valid value for \"num_samples\": beyond the "
       "range of an int (-2147483648 to 2147483647)"},
      {{"sample", "thin=0"}, "0 is not a valid value for \"thin\""},
      {{"sample", "adapt", "delta=1"}, "1 is not a valid value for \"delta\""},
      {{"sample", "adapt", "delta=0.09"},
       "0.09 is not a valid value for \"delta\""},
      {{"sample", "save_warmup=yes"},
       "yes is not a valid value for \"save_warmup\": not a boolean (true, "
       "false, 1 or 0)"},
      {{"sample", "algorithm=foo"},
       "foo is not a valid value for \"algorithm\""},
      {{"sample", "random", "seed=-2"}, "-2 is not a valid value for \"seed\""},
      {{"sample", "random", "seed=4294967296"},
       "4294967296 is not a valid value for \"seed\""},
      {{"sample", "num_threads=2"},
       "2 is not a valid value for \"num_threads\""},
      {{"sample", "output", "sig_figs=19"},
       "19 is not a valid value for \"sig_figs\""},
      {{"method=bogus"}, "bogus is not a valid value for \"method\""},
      {{"sample", "foo=1"}, "foo=1 is either mistyped or misplaced."},
      // numbers are read whole, in their type's range
      {{"sample", "num_samples=1e3"}, not_int("1e3", "num_samples")},
      {{"sample", "num_samples=1e400"}, not_int("1e400", "num_samples")},
      {{"sample", "num_samples=1_000"}, not_int("1_000", "num_samples")},
      {{"sample", "num_samples=0x10"}, not_int("0x10", "num_samples")},
      {{"sample", "num_samples=10abc"}, not_int("10abc", "num_samples")},
      {{"sample", "num_samples= 10"}, not_int(" 10", "num_samples")},
      {{"sample", "num_samples="}, not_int("", "num_samples")},
      {{"sample", "thin=2147483648"},
       "2147483648 is not a valid value for \"thin\": beyond the range of an "
       "int (-2147483648 to 2147483647)"},
      {{"sample", "adapt", "init_buffer=-1"},
       "-1 is not a valid value for \"init_buffer\": beyond the range of an "
       "unsigned int (0 to 4294967295)"},
      {{"sample", "adapt", "window=4294967297"},
       "4294967297 is not a valid value for \"window\": beyond the range of "
       "an unsigned int (0 to 4294967295)"},
      {{"sample", "random", "seed=1e3"},
       "1e3 is not a valid value for \"seed\": not a long long (a whole "
       "number in decimal digits, without exponent, suffix or separators)"},
      {{"sample", "adapt", "delta=0.9x"},
       "0.9x is not a valid value for \"delta\": not a double (a decimal "
       "number such as 2, 0.5 or 1e-3)"},
      {{"sample", "algorithm=hmc", "stepsize=0x1p-3"},
       "0x1p-3 is not a valid value for \"stepsize\": not a double (a decimal "
       "number such as 2, 0.5 or 1e-3)"},
      {{"sample", "algorithm=hmc", "stepsize=1e-320"},
       "1e-320 is not a valid value for \"stepsize\": too close to 0 for a "
       "double (the smallest of full precision is 2.22507e-308)"},
      {{"sample", "algorithm=hmc", "stepsize=1e400"},
       "1e400 is not a valid value for \"stepsize\": beyond the range of a "
       "double (largest 1.79769e+308)"},
      {{"sample", "algorithm=hmc", "stepsize=-Infinity"},
       "-Infinity is not a valid value for \"stepsize\": not a finite double"},
      {{"optimize", "algorithm=lbfgs", "tol_obj=nan"},
       "nan is not a valid value for \"tol_obj\": not a finite double"},
      {{"sample", "init=0x10"},
       "0x10 is not a valid value for \"init\": not a double (a decimal "
       "number such as 2, 0.5 or 1e-3)"},
      {{"sample", "init=1e400"},
       "1e400 is not a valid value for \"init\": beyond the range of a "
       "double (largest 1.79769e+308)"},
      {{"sample", "init=2abc.json"},
       "2abc.json is not a valid value for \"init\": not a double (a decimal "
       "number such as 2, 0.5 or 1e-3)"},
      {{"sample", "init=-.5"},
       "-.5 is not a valid value for \"init\": a radius cannot be negative"},
      {{"sample", "init=inf"},
       "inf is not a valid value for \"init\": not a finite double"},
      {{"laplace", "draws=0"}, "0 is not a valid value for \"draws\""},
      // the chain ids id .. id + n - 1 must be ints
      {{"sample", "num_chains=2", "id=2147483647"},
       "id=2147483647 with num_chains=2 gives chain ids beyond the int range "
       "(the last would be 2147483648, the largest is 2147483647)"},
      {{"pathfinder", "num_paths=4", "id=2147483645"},
       "id=2147483645 with num_paths=4 gives chain ids beyond the int range "
       "(the last would be 2147483648, the largest is 2147483647)"},
      {{"generate_quantities", "num_chains=2147483647", "id=2"},
       "id=2 with num_chains=2147483647 gives chain ids beyond the int range "
       "(the last would be 2147483648, the largest is 2147483647)"},
      // top-level arguments and the method once each
      {{"sample", "id=1", "id=2"}, repeats("id=2", "id")},
      {{"method=sample", "method=sample"}, repeats("method=sample", "method")},
      {{"method=sample", "sample"}, repeats("sample", "method")},
      {{"optimize", "optimize"}, repeats("optimize", "method")},
      {{"optimize", "sample"}, repeats("sample", "method")},
      {{"sample", "algorithm=hmc", "hmc"}, "hmc is either mistyped or misplaced."},
      {{"sample", "data", "file=a.json", "data", "file=b.json"},
       repeats("data", "data")},
      // another choice would drop what was given under the first
      {{"sample", "algorithm=hmc", "stepsize=0.1", "algorithm=fixed_param"},
       "algorithm=fixed_param replaces algorithm=hmc, which would drop "
       "stepsize=0.1 given under it: choose \"algorithm\" once."},
      {{"optimize", "algorithm=lbfgs", "history_size=3", "iter=9",
        "algorithm=newton"},
       "algorithm=newton replaces algorithm=lbfgs, which would drop "
       "history_size=3 given under it: choose \"algorithm\" once."},
      {{"sample", "algorithm=hmc", "engine=static", "int_time=2",
        "engine=nuts"},
       "engine=nuts replaces engine=static, which would drop int_time=2 "
       "given under it: choose \"engine\" once."},
      {{"data=x.json", "sample"}, "data=x.json is either mistyped or misplaced."},
      // once out of `adapt`, its children are out of reach
      {{"sample", "adapt", "num_samples=1", "delta=0.9"},
       "delta=0.9 is either mistyped or misplaced."},
      {{"optimize", "algorithm=newton", "history_size=3"},
       "history_size=3 is either mistyped or misplaced."},
      {{"sample", "opencl"}, "opencl is either mistyped or misplaced."},
      {{"data", "file=x.json"}, "A method must be specified!"},
  };
  // EXPECT rather than ASSERT, so one wrong case does not hide the rest.
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.tokens));
    Parsed p = parse(c.tokens);
    EXPECT_EQ(p.status, ParseStatus::failed);
    EXPECT_EQ(first_line(p.err), c.first_error_line);
    // Every failure ends with the same closing note, somewhere after the first line.
    EXPECT_NE(p.err.find("Failed to parse arguments"), std::string::npos);
    // Failures write only to err.
    EXPECT_EQ(p.out, "");
  }
}

TEST(ArgumentParser, ErrorsExplainWhatIsValid) {
  // The range of a rejected value follows on a later line, indented two spaces, such as "Valid
  // values: 0 < thin" for thin=0.
  Parsed bad_value = parse({"sample", "thin=0"});
  EXPECT_NE(bad_value.err.find("  Valid values: 0 < thin\n"), std::string::npos)
      << bad_value.err;
  // max_depth given directly under sample is misplaced. The message suggests its full path with
  // <int> as a placeholder, and putting 3 there parses, as checked next.
  Parsed misplaced = parse({"sample", "max_depth=3", "adapt"});
  const std::string suggestion
      = "method=sample algorithm=hmc engine=nuts max_depth=<int>";
  EXPECT_NE(misplaced.err.find("  " + suggestion + "\n"), std::string::npos)
      << misplaced.err;
  // The suggestion is itself a valid command line.
  Parsed suggested = parse({"method=sample", "algorithm=hmc", "engine=nuts",
                            "max_depth=3"});
  EXPECT_EQ(suggested.status, ParseStatus::run) << suggested.err;
  // opencl is rejected as misplaced, with further text that names OpenCL.
  Parsed opencl = parse({"sample", "opencl"});
  EXPECT_NE(opencl.err.find("OpenCL"), std::string::npos);
}

TEST(ArgumentParser, HelpAndInfoAnswerWithoutRunning) {
  struct Case {
    Tokens tokens;
    ParseStatus status;
    std::string must_contain;
  };
  // An empty token list fails but still prints the usage to out with nothing on err. help,
  // help-all and info end with done, and nothing is run.
  const std::vector<Case> cases{
      {{}, ParseStatus::failed, "Usage: prog "},
      {{"help"}, ParseStatus::done, "Usage: prog "},
      {{"help-all"}, ParseStatus::done, "          max_depth=<int>\n"},
      {{"info"}, ParseStatus::done, "STAN_THREADS=false\n"},
      {{"info"}, ParseStatus::done, "stan_version_major = 2\n"},
      {{"sample", "help"}, ParseStatus::done, "  Valid subarguments: "
                                              "num_samples, num_warmup, "
                                              "save_warmup, thin, adapt, "
                                              "algorithm, num_chains\n"},
      {{"sample", "adapt", "help-all"}, ParseStatus::done,
       "  delta=<double>\n    Target acceptance statistic\n"
       "    Valid values: 0.1 <= delta < 1\n    Defaults to 0.8\n"},
      {{"sample", "num_samples=5", "help"}, ParseStatus::done,
       "num_samples=<int>\n"},
  };
  for (const auto& c : cases) {
    // front() on an empty vector is undefined, so the empty case is traced as "(none)".
    SCOPED_TRACE(c.tokens.empty() ? "(none)" : c.tokens.front());
    Parsed p = parse(c.tokens);
    EXPECT_EQ(p.status, c.status);
    EXPECT_NE(p.out.find(c.must_contain), std::string::npos) << p.out;
    EXPECT_EQ(p.err, "");
  }
  // Node help names the node first; help-all of a node covers its subtree
  // but not its siblings.
  Parsed node = parse({"sample", "adapt", "help-all"});
  EXPECT_EQ(first_line(node.out), "adapt");
  // max_depth lies under algorithm, a sibling of adapt, so its absence shows that siblings are
  // left out.
  EXPECT_EQ(node.out.find("max_depth"), std::string::npos);
}

TEST(ArgumentParser, EchoesTheWholeTreeWithDefaultMarks) {
  Parsed p = parse({"sample", "num_samples=1000", "num_warmup=200", "adapt",
                    "delta=0.95", "data", "file=d.json"});
  ASSERT_EQ(p.status, ParseStatus::run);
  // The whole vector is compared, so any added, removed, reordered or reworded argument breaks
  // this test. Nesting adds two spaces per level, and only the chosen branches (hmc, nuts) appear.
  const std::vector<std::string> expected{
      "method = sample (Default)",
      "  sample",
      "    num_samples = 1000 (Default)",  // given, but equal to the default
      "    num_warmup = 200",
      "    save_warmup = false (Default)",
      "    thin = 1 (Default)",
      "    adapt",
      "      engaged = true (Default)",
      "      gamma = 0.05 (Default)",
      "      delta = 0.95",
      "      kappa = 0.75 (Default)",
      "      t0 = 10 (Default)",
      "      init_buffer = 75 (Default)",
      "      term_buffer = 50 (Default)",
      "      window = 25 (Default)",
      "      save_metric = false (Default)",
      "    algorithm = hmc (Default)",
      "      hmc",
      "        engine = nuts (Default)",
      "          nuts",
      "            max_depth = 10 (Default)",
      "        metric = diag_e (Default)",
      "        metric_file =  (Default)",
      "        stepsize = 1 (Default)",
      "        stepsize_jitter = 0 (Default)",
      "    num_chains = 1 (Default)",
      "id = 1 (Default)",
      "data",
      "  file = d.json",
      "init = 2 (Default)",
      "random",
      "  seed = 42 (Default)",  // the clock-based seed stands in for -1
      "output",
      "  file = output.csv (Default)",
      "  diagnostic_file =  (Default)",
      "  refresh = 100 (Default)",
      "  sig_figs = 8 (Default)",
      "  profile_file = profile.csv (Default)",
      "  save_cmdstan_config = false (Default)",
      "num_threads = 1 (Default)",
  };
  EXPECT_EQ(p.args.echo_lines(), expected);
  // With random.seed left at -1, seed() returns the value that parse gave to Arguments.
  EXPECT_EQ(p.args.seed(), 42u);
}

TEST(ArgumentParser, EchoOfOtherChoices) {
  Parsed p = parse({"sample", "algorithm=hmc", "engine=static", "metric=unit_e",
                    "random", "seed=7"});
  ASSERT_EQ(p.status, ParseStatus::run);
  // An engine chosen by value prints its group line, with its defaults beneath it.
  const auto lines = p.args.echo_lines();
  auto has = [&lines](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  EXPECT_TRUE(has("          static"));
  EXPECT_TRUE(has("            int_time = 6.28319 (Default)"));
  EXPECT_TRUE(has("        metric = unit_e"));
  // A metric choice has no children, so unlike engine=static it adds no group line of its own.
  EXPECT_FALSE(has("          unit_e"));  // flags print nothing
  EXPECT_TRUE(has("  seed = 7"));
  EXPECT_EQ(p.args.seed(), 7u);

  // The newton branch is echoed, and jacobian prints its default under optimize although it was
  // not given.
  Parsed opt = parse({"optimize", "algorithm=newton"});
  const auto opt_lines = opt.args.echo_lines();
  EXPECT_NE(std::find(opt_lines.begin(), opt_lines.end(), "      newton"),
            opt_lines.end());
  EXPECT_NE(std::find(opt_lines.begin(), opt_lines.end(),
                      "    jacobian = false (Default)"),
            opt_lines.end());
}

// Every string argument is echoed on one line, whatever its file name holds:
// the echo is also the CSV header, where each line must start with "#".
TEST(ArgumentParser, EchoWritesControlCharactersCStyle) {
  // Control characters become C escapes. \x1b and 0x7f, which have no letter escape, are written
  // as \x with two hex digits.
  const std::vector<std::pair<Tokens, std::string>> cases{
      {{"sample", "output", "file=a\nb.csv"}, "  file = a\\nb.csv"},
      {{"sample", "output", "diagnostic_file=d\x1b[31m\t.csv"},
       "  diagnostic_file = d\\x1b[31m\\t.csv"},
      {{"sample", "data", "file=\r\v\f\a\b\x01\x7f.json"},
       "  file = \\r\\v\\f\\a\\b\\x01\\x7f.json"},
      {{"sample", "init=i\n.json"}, "init = i\\n.json"},
      {{"generate_quantities", "fitted_params=f\n.csv"},
       "    fitted_params = f\\n.csv"},
      {{"laplace", "mode=m\r.csv"}, "    mode = m\\r.csv"},
      {{"sample", "algorithm=hmc", "metric_file=m\n.json"},
       "        metric_file = m\\n.json"},
      {{"log_prob", "constrained_params=c\n.json"},
       "    constrained_params = c\\n.json"},
      // Printable text, a backslash and UTF-8 included, is echoed as given.
      {{"sample", "output", "profile_file=dir\\n\xc3\xa9.csv"},
       "  profile_file = dir\\n\xc3\xa9.csv"},
  };
  for (const auto& [tokens, expected] : cases) {
    Parsed p = parse(tokens);
    ASSERT_EQ(p.status, ParseStatus::run) << joined(tokens) << p.err;
    const auto lines = p.args.echo_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
        << joined(tokens);
    // Every line of the echo is scanned, not just the expected one. The cast to unsigned char
    // keeps UTF-8 bytes, which are negative when char is signed, from counting as control
    // characters.
    for (const auto& line : lines)
      for (const char c : line)
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            << joined(tokens) << ": " << line;
  }
}

TEST(ArgumentParser, PrecisionFollowsSigFigs) {
  EXPECT_EQ(parse({"sample"}).args.precision(), 8);
  // sig_figs=-1 gives 6, the default precision of a C++ stream, while 0 passes through as 0.
  EXPECT_EQ(parse({"sample", "output", "sig_figs=-1"}).args.precision(), 6);
  EXPECT_EQ(parse({"sample", "output", "sig_figs=0"}).args.precision(), 0);
  EXPECT_EQ(parse({"sample", "output", "sig_figs=12"}).args.precision(), 12);
}

TEST(ArgumentParser, ClockSeedIsMillisecondsTruncatedTo32Bits) {
  // Taken just before the call, so a correct seed lies 0 to 999 ms later.
  const long long before = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  // For example, if before truncates to 4294967295 and the seed has wrapped to 2, then seed minus
  // before is 3u, which passes.
  const unsigned int seed = cmdstan::clock_seed();
  // Unsigned arithmetic wraps like the truncation does.
  EXPECT_LT(seed - static_cast<unsigned int>(before), 1000u);
}

}  // namespace
