// trelvane_model apart from its log density: identity and factory, data
// block, relocation of errors, transforms and initial values, the response
// curve, output names and the output row.

#include <base_model/trelvane_model.hpp>
#include <tests/model/model_test_support.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

// The factory and the profile accessor that the driver calls by name.
stan::model::model_base& new_model(stan::io::var_context& data_context,
                                   unsigned int seed, std::ostream* msg_stream);
stan::math::profile_map& get_stan_profile_data();

namespace {

using namespace trelvane_test;
using trelvane_model_namespace::trelvane_model;

// The same data appears here as text and below as vectors for the reference computations; the two
// must stay in step.
const char* const main_data = R"({"N": 3, "x": [0.5, 1.0, 3.0],
                                  "y": [1.2, 2.1, 2.7]})";
const std::vector<double> main_x{0.5, 1.0, 3.0};
const std::vector<double> main_y{1.2, 2.1, 2.7};

// Models are used through the abstract interface, as the driver uses them.
std::unique_ptr<stan::model::model_base> make_model(const std::string& json) {
  // Construction reads the data at once, so bad data makes this call throw.
  auto context = json_context(json);
  return std::make_unique<trelvane_model>(*context, 0, nullptr);
}

// Entries equal, NaN matching NaN; `rel` 0 asks for identical values.
::testing::AssertionResult same_entries(const std::vector<double>& actual,
                                        const std::vector<double>& expected,
                                        double rel = 0.0) {
  // A size mismatch is reported first, so the loop never indexes past the shorter vector.
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure()
           << "size " << actual.size() << ", expected " << expected.size();
  }
  for (size_t i = 0; i < actual.size(); ++i) {
    // NaN needs its own check because NaN == NaN is false. Infinities of the same sign pass the ==
    // test even with rel 0.
    const bool both_nan = std::isnan(actual[i]) && std::isnan(expected[i]);
    const bool equal = actual[i] == expected[i]
                       || (rel > 0 && close(actual[i], expected[i], rel));
    if (!both_nan && !equal) {
      return ::testing::AssertionFailure()
             << "entry " << i << " is " << actual[i] << ", expected "
             << expected[i];
    }
  }
  return ::testing::AssertionSuccess();
}

// Copies a dense vector so it can be compared with same_entries or EXPECT_EQ against std::vector
// expectations.
std::vector<double> as_std(const Eigen::VectorXd& v) {
  return std::vector<double>(v.data(), v.data() + v.size());
}

// ---- identity and factory -----------------------------------------------

TEST(BaseModelIdentity, NameCompileInfoAndParameterCount) {
  const auto model = make_model(main_data);
  const stan::model::model_base& base = *model;
  EXPECT_EQ(base.model_name(), "trelvane_model");
  EXPECT_EQ(base.model_compile_info(),
            (std::vector<std::string>{"stanc_version = stanc3 v2.40.0",
                                      "stancflags = --name=trelvane_model"}));
  // Six unconstrained values: four for beta and one each for alpha and sigma.
  EXPECT_EQ(base.num_params_r(), 6u);
}

TEST(BaseModelFactory, BuildsTheModelOrPassesOnTheRelocatedError) {
  auto good = json_context(main_data);
  stan::model::model_base& model = new_model(*good, 17, nullptr);
  EXPECT_EQ(model.model_name(), "trelvane_model");
  EXPECT_EQ(model.num_params_r(), 6u);
  // The factory's model belongs to the caller, so it is released here through its address.
  delete &model;

  // An empty object lacks N, so construction fails at the statement reading it. The factory must
  // let that exception out unchanged, with the same located message.
  auto empty = json_context("{}");
  EXPECT_TRUE(throws_exactly<std::runtime_error>(
      [&] { new_model(*empty, 17, nullptr); },
      "Exception: variable does not exist; processing stage=data "
      "initialization; variable name=N; base type=int"
          + base_at(7, 2, 8)));

  // The accessor returns the model namespace's own profile map rather than a copy, and
  // construction leaves it empty.
  EXPECT_EQ(&get_stan_profile_data(), &trelvane_model_namespace::profiles__);
  EXPECT_TRUE(get_stan_profile_data().empty());
}

// ---- data block -----------------------------------------------------------

TEST(BaseDataBlock, AcceptsEmptyAbsentAndNonFiniteData) {
  // N = 0 is accepted whether x and y are empty arrays or absent. NaN, infinities and an unused
  // key pass too. dims[4] belongs to gx, whose size follows N.
  const struct {
    const char* json;
    size_t N;
  } cases[] = {
      {R"({"N": 0, "x": [], "y": []})", 0},
      {R"({"N": 0})", 0},
      {R"({"N": 2, "x": [NaN, Infinity], "y": [-Infinity, 1.5],
           "unused": [1, 2, 3]})", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto model = make_model(c.json);
    EXPECT_EQ(model->num_params_r(), 6u);
    std::vector<std::vector<size_t>> dims;
    model->get_dims(dims, true, false);
    ASSERT_EQ(dims.size(), 6u);
    EXPECT_EQ(dims[4], std::vector<size_t>{c.N});
  }
}

TEST(BaseDataBlock, RejectsMalformedDataAtTheReadingStatement) {
  const std::string stage = "; processing stage=data initialization";
  // Cases follow the reading order N, x, y. A negative N fails as std::invalid_argument at the
  // size check of x's declaration. Every other case is a std::runtime_error that names the
  // variable and the declared and found dimensions. A y of the wrong length carries the same
  // location as x.
  const struct {
    const char* json;
    bool invalid_argument;  // else std::runtime_error
    std::string message;
  } cases[] = {
      {"{}", false,
       "variable does not exist" + stage
           + "; variable name=N; base type=int" + base_at(7, 2, 8)},
      {R"({"N": 2.5})", false,
       "int variable contained non-int values" + stage
           + "; variable name=N; base type=int" + base_at(7, 2, 8)},
      {R"({"N": [1, 2]})", false,
       "mismatch in number dimensions declared and found in context" + stage
           + "; variable name=N; dims declared=(); dims found=(2)"
           + base_at(7, 2, 8)},
      {R"({"N": -1})", true,
       "Found negative dimension size in variable declaration; variable=x; "
       "dimension size expression=N; expression value=-1"
           + base_at(8, 9, 10)},
      {R"({"N": 3, "x": [1, 2], "y": [1, 2, 3]})", false,
       "mismatch in dimension declared and found in context" + stage
           + "; variable name=x; position=0; dims declared=(3); dims "
             "found=(2)"
           + base_at(8, 2, 17)},
      {R"({"N": 2, "y": [1, 2]})", false,
       "mismatch in number dimensions declared and found in context" + stage
           + "; variable name=x; dims declared=(2); dims found=()"
           + base_at(8, 2, 17)},
      {R"({"N": 2, "x": [[1], [2]], "y": [1, 2]})", false,
       "mismatch in number dimensions declared and found in context" + stage
           + "; variable name=x; dims declared=(2); dims found=(2,1)"
           + base_at(8, 2, 17)},
      {R"({"N": 2, "x": [1, 2], "y": [1, 2, 3]})", false,
       "mismatch in dimension declared and found in context" + stage
           + "; variable name=y; position=0; dims declared=(2); dims "
             "found=(3)"
           + base_at(8, 2, 17)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto build = [&] { make_model(c.json); };
    EXPECT_TRUE(fails_data_check(build, c.invalid_argument,
                                 "Exception: " + c.message));
  }
}

// ---- relocation of errors by kind ----------------------------------------

// A data context whose read of one variable raises a chosen exception.
class FailingContext : public stan::json::json_data {
 public:
  // Wraps the JSON context and intercepts vals_r. Reading the chosen variable calls raise_ before
  // any value is returned; every other name is read normally.
  FailingContext(std::istream& in, std::string variable,
                 std::function<void()> raise)
      : stan::json::json_data(in),
        variable_(std::move(variable)),
        raise_(std::move(raise)) {}
  std::vector<double> vals_r(const std::string& name) const override {
    if (name == variable_) {
      raise_();
    }
    return stan::json::json_data::vals_r(name);
  }

 private:
  std::string variable_;
  std::function<void()> raise_;
};

// A std::exception outside the standard subclasses, used to reach the generic wrapping branch.
struct OddError : std::exception {
  const char* what() const noexcept override { return "odd failure"; }
};

using Check = std::function<::testing::AssertionResult(
    const std::function<void()>&, const std::string&)>;

// overflow_error and domain_error keep their type and get the location appended. bad_alloc,
// bad_cast and other std::exception types come back as located_exception of that type, with an
// origin tag after the location. The expected text for the first two uses what() of a fresh
// object, since the library chooses it. The constructor, failing on x, and transform_inits,
// failing on alpha, must relocate the same way.
TEST(BaseRelocation, KeepsStandardTypesAndWrapsTheOthers) {
  const struct {
    const char* name;
    std::function<void()> raise;
    Check check;
    std::string message;  // between "Exception: " and the location
    std::string origin;   // after the location
  } cases[] = {
      {"overflow_error", [] { throw std::overflow_error("too big"); },
       &throws_exactly<std::overflow_error>, "too big", ""},
      {"domain_error", [] { throw std::domain_error("off domain"); },
       &throws_exactly<std::domain_error>, "off domain", ""},
      {"bad_alloc", [] { throw std::bad_alloc(); },
       &throws_exactly<stan::lang::located_exception<std::bad_alloc>>,
       std::bad_alloc().what(), " [origin: bad_alloc]"},
      {"bad_cast", [] { throw std::bad_cast(); },
       &throws_exactly<stan::lang::located_exception<std::bad_cast>>,
       std::bad_cast().what(), " [origin: bad_cast]"},
      {"other std::exception", [] { throw OddError(); },
       &throws_exactly<stan::lang::located_exception<std::exception>>,
       "odd failure", " [origin: unknown original type]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its contexts from fresh streams, because json_data reads its stream when it
    // is constructed.
    std::istringstream data(main_data);
    FailingContext failing_x(data, "x", c.raise);
    EXPECT_TRUE(c.check([&] { trelvane_model m(failing_x, 0, nullptr); },
                        "Exception: " + c.message + base_at(8, 2, 17)
                            + c.origin));

    const auto model = make_model(main_data);
    std::istringstream inits(R"({"beta": [1, 2, 3, 4], "alpha": 1,
                                 "sigma": 1})");
    // The other initial values are valid, so the failure is located at alpha's statement.
    FailingContext failing_alpha(inits, "alpha", c.raise);
    std::vector<int> ints;
    std::vector<double> u;
    EXPECT_TRUE(c.check(
        [&] { model->transform_inits(failing_alpha, ints, u, nullptr); },
        "Exception: " + c.message + base_at(12, 2, 31) + c.origin));
  }
}

// An int is not a std::exception, so neither the constructor nor transform_inits wraps it; the
// same value reaches the catch.
TEST(BaseRelocation, NonStandardExceptionsPassThroughUnchanged) {
  std::istringstream data(main_data);
  FailingContext failing_y(data, "y", [] { throw 42; });
  try {
    trelvane_model m(failing_y, 0, nullptr);
    FAIL() << "no exception";
  } catch (int value) {
    EXPECT_EQ(value, 42);
  }

  const auto model = make_model(main_data);
  std::istringstream inits(R"({"beta": [1, 2, 3, 4], "alpha": 1,
                               "sigma": 1})");
  FailingContext failing_beta(inits, "beta", [] { throw 43; });
  std::vector<int> ints;
  std::vector<double> u;
  try {
    model->transform_inits(failing_beta, ints, u, nullptr);
    FAIL() << "no exception";
  } catch (int value) {
    EXPECT_EQ(value, 43);
  }
}

// ---- transforms and initial values ---------------------------------------

struct UnconstrainCase {
  const char* name;
  std::vector<double> constrained;
  std::vector<double> expected;  // NaN where nothing is written
  int failure;                   // 0 none, 1 domain_error, 2 runtime_error
  std::string message;
};

TEST(BaseUnconstrain, FreeTransformsAndTheirChecks) {
  const double log2 = std::log(2.0);
  const double log3 = std::log(3.0);
  const double log4 = std::log(4.0);
  const std::string lb_tail = ", but must be greater than or equal to 0.000000";
  // At the bounds, beta 0 maps to log 0 = −Inf, and alpha 0 and 2 map to −Inf and +Inf. An
  // interior alpha of 0.5 maps to logit(0.5 / 2) = log(0.25 / 0.75).
  const std::vector<UnconstrainCase> cases = {
      {"reference point", {1, 2, 3, 4, 1, 1}, {0, log2, log3, log4, 0, 0}, 0,
       ""},
      {"values at the bounds", {0, 1, 1, Inf, 0, 0},
       {-Inf, 0, 0, Inf, -Inf, -Inf}, 0, ""},
      {"upper bound of alpha; extra entries ignored",
       {1, 1, 1, 1, 2, 1, 5, -6}, {0, 0, 0, 0, Inf, 0}, 0, ""},
      {"interior alpha", {1, 1, 1, 1, 0.5, 0.25},
       {0, 0, 0, 0, std::log(0.25 / 0.75), std::log(0.25)}, 0, ""},
      {"negative beta", {1, -1, 2, 3, 1, 1}, {NaN, NaN, NaN, NaN, NaN, NaN}, 1,
       "lb_free: Lower bounded variable[2] is -1" + lb_tail
           + base_at(11, 2, 26)},
      {"NaN beta", {NaN, 1, 2, 3, 1, 1}, {NaN, NaN, NaN, NaN, NaN, NaN}, 1,
       "lb_free: Lower bounded variable[1] is nan" + lb_tail
           + base_at(11, 2, 26)},
      {"alpha above 2", {1, 2, 3, 4, 2.5, 1}, {0, log2, log3, log4, NaN, NaN},
       1,
       "lub_free: Bounded variable is 2.5, but must be in the interval [0, 2]"
           + base_at(12, 2, 31)},
      {"NaN sigma", {1, 2, 3, 4, 1, NaN}, {0, log2, log3, log4, 0, NaN}, 1,
       "lb_free: Lower bounded variable is nan" + lb_tail
           + base_at(13, 2, 22)},
      {"negative sigma", {1, 2, 3, 4, 1, -0.5}, {0, log2, log3, log4, 0, NaN},
       1,
       "lb_free: Lower bounded variable is -0.5" + lb_tail
           + base_at(13, 2, 22)},
      {"five entries", {1, 2, 3, 4, 1}, {0, log2, log3, log4, 0, NaN}, 2,
       "no more scalars to read" + base_at(13, 2, 22)},
      {"three entries", {1, 2, 3}, {NaN, NaN, NaN, NaN, NaN, NaN}, 2,
       "no more scalars to read" + base_at(11, 2, 26)},
  };
  const auto model = make_model(main_data);
  const stan::model::model_base& base = *model;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both outputs start filled with 9.0, the standard one at size 1, so the checks also show that
    // each overload resizes and overwrites rather than appends.
    std::vector<double> out_std{9.0};
    Eigen::VectorXd out_dense = Eigen::VectorXd::Constant(6, 9.0);
    const Eigen::VectorXd in_dense = Eigen::Map<const Eigen::VectorXd>(
        c.constrained.data(), c.constrained.size());
    const std::function<void()> calls[] = {
        [&] { base.unconstrain_array(c.constrained, out_std, nullptr); },
        [&] { base.unconstrain_array(in_dense, out_dense, nullptr); }};
    for (const auto& call : calls) {
      // Both overloads run the same case, so their failures must agree as well as their outputs.
      const std::string message = "Exception: " + c.message;
      if (c.failure == 0) {
        call();
      } else if (c.failure == 1) {
        EXPECT_TRUE(throws_exactly<std::domain_error>(call, message));
      } else {
        EXPECT_TRUE(throws_exactly<std::runtime_error>(call, message));
      }
    }
    // The 1e-15 tolerance covers rounding in the logs; both overloads must match the same
    // expectation.
    EXPECT_TRUE(same_entries(out_std, c.expected, 1e-15));
    EXPECT_TRUE(same_entries(as_std(out_dense), c.expected, 1e-15));
  }
}

// At 1, 2, 3 and 4 for beta and 1 for alpha and sigma, no tolerance is needed: log 1 = 0 and
// logit(1/2) = 0.
TEST(BaseUnconstrain, ReferencePointIsExact) {
  const auto model = make_model(main_data);
  std::vector<double> u;
  model->unconstrain_array(std::vector<double>{1, 2, 3, 4, 1, 1}, u, nullptr);
  EXPECT_EQ(u, (std::vector<double>{0.0, std::log(2.0), std::log(3.0),
                                    std::log(4.0), 0.0, 0.0}));
}

TEST(BaseTransformInits, MapsInitialValuesToSixEntries) {
  const auto model = make_model(main_data);
  const stan::model::model_base& base = *model;
  auto inits = json_context(R"({"beta": [1, 2, 3, 4], "alpha": 1,
                                "sigma": 1, "other": 3})");
  const std::vector<double> expected{0.0, std::log(2.0), std::log(3.0),
                                     std::log(4.0), 0.0, 0.0};
  std::vector<int> ints;
  // Starting sizes 0, 6 and 10 all end at exactly six entries, and the unused key other is
  // ignored.
  for (size_t start_size : {0, 6, 10}) {
    std::vector<double> u(start_size, 9.0);
    base.transform_inits(*inits, ints, u, nullptr);
    EXPECT_EQ(u, expected) << "from size " << start_size;
  }
  // The dense overload resizes its argument from 3 to six as well.
  Eigen::VectorXd dense = Eigen::VectorXd::Constant(3, 9.0);
  base.transform_inits(*inits, dense, nullptr);
  EXPECT_EQ(as_std(dense), expected);
}

TEST(BaseTransformInits, ChecksShapesBeforeValuesAndLocatesFailures) {
  const std::string stage = "; processing stage=parameter initialization";
  const std::string lb_tail = ", but must be greater than or equal to 0.000000";
  const double log2 = std::log(2.0);
  const double log3 = std::log(3.0);
  const double log4 = std::log(4.0);
  const struct {
    const char* json;
    bool domain;  // else std::runtime_error
    std::string message;
    std::vector<double> state;  // the standard vector afterwards
  } cases[] = {
      {R"({"beta": [1, -1, 2, 3], "sigma": 1})", false,
       "variable does not exist" + stage
           + "; variable name=alpha; base type=double" + base_at(12, 2, 31),
       {9, 9, 9, 9, 9, 9}},
      {R"({"beta": [1, -1, 2, 3], "alpha": 1, "sigma": [1, 2]})", false,
       "mismatch in number dimensions declared and found in context" + stage
           + "; variable name=sigma; dims declared=(); dims found=(2)"
           + base_at(13, 2, 22),
       {9, 9, 9, 9, 9, 9}},
      {R"({"beta": [1, 2, 3], "alpha": 1, "sigma": 1})", false,
       "mismatch in dimension declared and found in context" + stage
           + "; variable name=beta; position=0; dims declared=(4); dims "
             "found=(3)"
           + base_at(11, 2, 26),
       {9, 9, 9, 9, 9, 9}},
      {R"({"beta": [1, -1, 2, 3], "alpha": 1, "sigma": 1})", true,
       "lb_free: Lower bounded variable[2] is -1" + lb_tail
           + base_at(11, 2, 26),
       {9, 9, 9, 9, 9, 9}},
      {R"({"beta": [1, 2, 3, 4], "alpha": 2.5, "sigma": 1})", true,
       "lub_free: Bounded variable is 2.5, but must be in the interval [0, 2]"
           + base_at(12, 2, 31),
       {0, log2, log3, log4, 9, 9}},
      {R"({"beta": [1, 2, 3, 4], "alpha": 1, "sigma": -2})", true,
       "lb_free: Lower bounded variable is -2" + lb_tail + base_at(13, 2, 22),
       {0, log2, log3, log4, 0, 9}},
  };
  const auto model = make_model(main_data);
  const stan::model::model_base& base = *model;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto inits = json_context(c.json);
    std::vector<int> ints;
    // u starts at size 8 to show that it is cut to six even when nothing is written.
    std::vector<double> u(8, 9.0);
    Eigen::VectorXd dense = Eigen::VectorXd::Constant(2, 7.0);
    const std::function<void()> calls[] = {
        [&] { base.transform_inits(*inits, ints, u, nullptr); },
        [&] { base.transform_inits(*inits, dense, nullptr); }};
    for (const auto& call : calls) {
      const std::string message = "Exception: " + c.message;
      if (c.domain) {
        EXPECT_TRUE(throws_exactly<std::domain_error>(call, message));
      } else {
        EXPECT_TRUE(throws_exactly<std::runtime_error>(call, message));
      }
    }
    EXPECT_TRUE(same_entries(u, c.state, 1e-15));
    EXPECT_EQ(as_std(dense), (std::vector<double>{7.0, 7.0}));
  }
}

// The constraining reads, seen in the first six entries of the row.
TEST(BaseConstrain, ReadsParametersFromUnconstrainedValues) {
  // With both flags off, the row holds only the six constrained parameters: exp(u) for beta and
  // sigma, and 2·logistic(u) for alpha. At u = −40, 2/(1 + e^40) equals 2e^−40 within the relative
  // tolerance.
  const double e40 = std::exp(-40.0);
  const struct {
    const char* name;
    std::vector<double> u;
    std::vector<double> expected;
  } cases[] = {
      {"origin", {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}},
      {"far below the logistic cut-off", {0, 0, 0, 0, -40, 0},
       {1, 1, 1, 1, 2 * e40, 1}},
      {"infinite u5 and u6", {0, 0, 0, 0, Inf, -Inf}, {1, 1, 1, 1, 2, 0}},
      {"minus infinity for alpha", {0, 0, 0, 0, -Inf, Inf},
       {1, 1, 1, 1, 0, Inf}},
      {"NaN passes through", {NaN, 0, 0, 0, NaN, 0}, {NaN, 1, 1, 1, NaN, 1}},
      {"general point", {0.7, -1.2, 2.0, 0.1, -0.8, 1.5},
       {std::exp(0.7), std::exp(-1.2), std::exp(2.0), std::exp(0.1),
        2.0 / (1.0 + std::exp(0.8)), std::exp(1.5)}},
  };
  const auto model = make_model(main_data);
  // The engine is only passed along; a later test shows that write_array leaves it unchanged.
  stan::rng_t rng(0, 0, 0, 1);
  std::vector<int> ints;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> u = c.u;
    std::vector<double> row;
    model->write_array(rng, u, ints, row, false, false, nullptr);
    EXPECT_TRUE(same_entries(row, c.expected, 1e-15));
  }
}

// ---- response curve ---------------------------------------------------------

TEST(BaseCurve, PlainAndAutodiffFormsFollowTheCurve) {
  using trelvane_model_namespace::g;
  using stan::math::var;
  // Each level is compared with curve() within 1e-15 for plain and var coefficients. Where curve
  // gives NaN, both forms must give NaN. Listed exact values must match bit for bit, and at x = 0
  // the var form must return th1 exactly.
  const struct {
    const char* name;
    std::vector<double> x;
    std::vector<double> th;
    std::vector<double> exact;  // NaN where only the formula applies
  } cases[] = {
      // g(0) = th1, g(th3) = th1 + th2 / 2; a negative level with an even
      // power is still defined.
      {"whole-number power", {0.0, 2.0, 1.0, -1.0}, {0.5, 2.0, 1.0, 2.0},
       {0.5, NaN, 1.5, 1.5}},
      {"fractional power at a negative level", {-1.0, 0.3}, {0.5, 2.0, 1.0, 1.5},
       {NaN, NaN}},
      {"general coefficients", {0.0, 0.2, 1.7, 40.0}, {1.3, 0.7, 1.7, 0.45},
       {1.3, NaN, 1.3 + 0.7 / 2, NaN}},
      {"no levels", {}, {0.5, 2.0, 1.0, 2.0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Eigen::VectorXd x_storage
        = Eigen::Map<const Eigen::VectorXd>(c.x.data(), c.x.size());
    // g takes x as an Eigen::Map, so the values are copied into owned storage and mapped.
    const Eigen::Map<Eigen::VectorXd> x(x_storage.data(), x_storage.size());
    const Eigen::VectorXd th
        = Eigen::Map<const Eigen::VectorXd>(c.th.data(), c.th.size());
    // Every case has four coefficients, copied into vars one by one.
    Eigen::Matrix<var, -1, 1> th_var(4);
    for (int k = 0; k < 4; ++k) {
      th_var[k] = c.th[k];
    }
    const Eigen::VectorXd plain = g(x, th, nullptr);
    const Eigen::Matrix<var, -1, 1> ad = g(x, th_var, nullptr);
    ASSERT_EQ(plain.size(), x.size());
    ASSERT_EQ(ad.size(), x.size());
    for (int i = 0; i < x.size(); ++i) {
      SCOPED_TRACE("level " + std::to_string(i));
      const double formula = curve(c.x[i], c.th);
      if (std::isnan(formula)) {
        EXPECT_TRUE(std::isnan(plain[i]));
        EXPECT_TRUE(std::isnan(ad[i].val()));
        continue;
      }
      EXPECT_TRUE(close(plain[i], formula, 1e-15));
      EXPECT_TRUE(close(ad[i].val(), formula, 1e-15));
      if (!std::isnan(c.exact[i])) {
        EXPECT_EQ(plain[i], c.exact[i]);
      }
      if (c.x[i] == 0.0) {
        EXPECT_EQ(ad[i].val(), c.th[0]);
      }
    }
    // Frees the autodiff stack after each case so that vars from one case don't pile up.
    stan::math::recover_memory();
  }
}

// g reads the fourth coefficient. A three-entry vector therefore fails at index 4 and an empty one
// already at index 1, both as std::out_of_range at the return statement.
TEST(BaseCurve, TooFewCoefficientsFailAtTheReturnStatement) {
  using trelvane_model_namespace::g;
  const Eigen::VectorXd x = Eigen::VectorXd::Constant(2, 1.0);
  const std::string prefix
      = "Exception: vector[uni] indexing: accessing element out of range. ";
  EXPECT_TRUE(throws_exactly<std::out_of_range>(
      [&] { g(x, Eigen::VectorXd::Constant(3, 1.0).eval(), nullptr); },
      prefix
          + "index 4 out of range; expecting index to be between 1 and 3"
          + base_at(3, 4, 61)));
  EXPECT_TRUE(throws_exactly<std::out_of_range>(
      [&] { g(x, Eigen::VectorXd().eval(), nullptr); },
      prefix
          + "index 1 out of range; container is empty and cannot be indexed"
          + base_at(3, 4, 61)));
}

// ---- output names and dimensions ---------------------------------------

std::unique_ptr<stan::model::model_base> model_with_n(int n) {
  // x and y are both n ones, so N = n is consistent with both arrays.
  std::vector<double> v(n, 1.0);
  return make_model("{\"N\": " + std::to_string(n) + ", \"x\": "
                    + json_vector(v) + ", \"y\": " + json_vector(v) + "}");
}

// Parameters come first. tp adds theta's six entries, one gx entry per observation and A; gq adds
// logprior, loglik and logpost. Constrained and unconstrained names form the same list, and with N
// = 0 gx adds nothing.
TEST(BaseNames, FlattenedNamesFollowTheFlags) {
  using names = std::vector<std::string>;
  const names params{"beta.1", "beta.2", "beta.3", "beta.4", "alpha", "sigma"};
  const names theta{"theta.1", "theta.2", "theta.3",
                    "theta.4", "theta.5", "theta.6"};
  const names gq{"logprior", "loglik", "logpost"};
  const auto join = [](std::initializer_list<names> parts) {
    names all;
    for (const auto& p : parts) {
      all.insert(all.end(), p.begin(), p.end());
    }
    return all;
  };
  const struct {
    int N;
    bool tp;
    bool gq;
    names expected;
  } cases[] = {
      {2, false, false, params},
      {2, false, true, join({params, gq})},
      {2, true, false, join({params, theta, {"gx.1", "gx.2", "A"}})},
      {2, true, true, join({params, theta, {"gx.1", "gx.2", "A"}, gq})},
      {0, true, true, join({params, theta, {"A"}, gq})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("N=" + std::to_string(c.N) + " tp=" + std::to_string(c.tp)
                 + " gq=" + std::to_string(c.gq));
    const auto model = model_with_n(c.N);
    names constrained;
    names unconstrained;
    model->constrained_param_names(constrained, c.tp, c.gq);
    model->unconstrained_param_names(unconstrained, c.tp, c.gq);
    EXPECT_EQ(constrained, c.expected);
    EXPECT_EQ(unconstrained, c.expected);
  }
}

// Names are appended: kept stays first and 1 + 6 + 6 + 12 + 1 = 26 entries result. Index 21 is
// gx.9, since gx.1 sits at 13. A second call appends the same 25 names after the first 26.
TEST(BaseNames, TwoDigitIndicesAndAppendingToExistingNames) {
  const auto model = model_with_n(12);
  std::vector<std::string> names{"kept"};
  model->constrained_param_names(names, true, false);
  ASSERT_EQ(names.size(), 1u + 6 + 6 + 12 + 1);
  EXPECT_EQ(names[0], "kept");
  EXPECT_EQ(std::vector<std::string>(names.begin() + 21, names.end()),
            (std::vector<std::string>{"gx.9", "gx.10", "gx.11", "gx.12",
                                      "A"}));
  const std::vector<std::string> first(names.begin() + 1, names.end());
  model->constrained_param_names(names, true, false);
  EXPECT_EQ(std::vector<std::string>(names.begin() + 26, names.end()), first);
}

// Unlike the flattened names, get_param_names and get_dims replace what the vectors held, so old
// and {7, 7} are gone. Dimensions are {4} for beta, {6} for theta, {N} for gx and {} for scalars.
TEST(BaseNames, VariablesAndDimensionsReplaceTheOldContent) {
  using dims = std::vector<std::vector<size_t>>;
  const auto model = model_with_n(5);
  const struct {
    bool tp;
    bool gq;
    std::vector<std::string> names;
    dims dimensions;
  } cases[] = {
      {false, false, {"beta", "alpha", "sigma"}, {{4}, {}, {}}},
      {true, false,
       {"beta", "alpha", "sigma", "theta", "gx", "A"},
       {{4}, {}, {}, {6}, {5}, {}}},
      {false, true,
       {"beta", "alpha", "sigma", "logprior", "loglik", "logpost"},
       {{4}, {}, {}, {}, {}, {}}},
      {true, true,
       {"beta", "alpha", "sigma", "theta", "gx", "A", "logprior", "loglik",
        "logpost"},
       {{4}, {}, {}, {6}, {5}, {}, {}, {}, {}}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names{"old"};
    dims dimensions{{7, 7}};
    model->get_param_names(names, c.tp, c.gq);
    model->get_dims(dimensions, c.tp, c.gq);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(dimensions, c.dimensions);
  }
}

// ---- output row ---------------------------------------------------------------

TEST(BaseOutputRow, HoldsParametersTransformedParametersAndGeneratedQuantities) {
  const auto model = make_model(main_data);
  const stan::model::model_base& base = *model;
  // u3 = 0 puts beta[3] = 1 at the second level, where the curve meets A.
  const std::vector<double> u{0.1, 0.5, 0.0, -0.2, 0.4, -0.3};
  const Reference r = reference(main_x, main_y, u);
  // The engine's starting state is kept so that, after both calls, it shows no draw was made.
  const stan::rng_t start(3, 1, 4, 1);
  stan::rng_t rng = start;
  std::vector<double> u_std = u;
  Eigen::VectorXd u_dense = Eigen::Map<const Eigen::VectorXd>(u.data(), 6);
  std::vector<int> ints;
  std::vector<double> row_std;
  Eigen::VectorXd row_dense;
  base.write_array(rng, u_std, ints, row_std, true, true, nullptr);
  // The dense overload, given the same point and engine, must produce the identical row.
  base.write_array(rng, u_dense, row_dense, true, true, nullptr);
  EXPECT_TRUE(rng == start) << "the engine was drawn from";
  EXPECT_EQ(as_std(row_dense), row_std);

  // With N = 3 the row is 6 parameters, 6 theta, 3 gx, A, logprior, loglik and logpost, 19 entries
  // in all. Theta repeats the parameters, and logpost is exactly logprior + loglik.
  ASSERT_EQ(row_std.size(), 3u + 16);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(row_std[k], std::exp(u[k]));
  }
  EXPECT_TRUE(close(row_std[4], r.alpha, 1e-15));
  EXPECT_EQ(row_std[5], std::exp(u[5]));
  EXPECT_EQ(std::vector<double>(row_std.begin() + 6, row_std.begin() + 12),
            std::vector<double>(row_std.begin(), row_std.begin() + 6));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(close(row_std[12 + i], r.gx[i], 1e-14)) << "gx " << i;
  }
  const double A = row_std[15];
  // A is compared exactly with beta1 + 0.5·beta2 taken from the row itself.
  EXPECT_EQ(A, row_std[0] + 0.5 * row_std[1]);
  EXPECT_EQ(row_std[13], A);
  EXPECT_TRUE(close(row_std[16], r.prior_full));
  EXPECT_TRUE(close(row_std[17], r.y_full));
  EXPECT_EQ(row_std[18], row_std[16] + row_std[17]);
}

// Full rows hold n + 16 entries. tp alone gives the first n + 13; gq alone gives the six
// parameters followed by the last three. A sits at 12 + n, after gx, and with no observations
// loglik is exactly 0.
TEST(BaseOutputRow, LengthAndContentFollowTheFlags) {
  const std::vector<double> u{0.3, -0.2, 0.5, 0.1, -0.4, 0.2};
  for (int n : {0, 3}) {
    const auto model = model_with_n(n);
    stan::rng_t rng(0, 0, 0, 1);
    std::vector<int> ints;
    // Each row call copies u and reuses one engine, so the rows differ only by their flags.
    const auto row = [&](bool tp, bool gq) {
      std::vector<double> params = u;
      std::vector<double> out;
      model->write_array(rng, params, ints, out, tp, gq, nullptr);
      return out;
    };
    const std::vector<double> full = row(true, true);
    ASSERT_EQ(full.size(), static_cast<size_t>(n + 16));
    const std::vector<double> params_only = row(false, false);
    const std::vector<double> tp_only = row(true, false);
    const std::vector<double> gq_only = row(false, true);
    EXPECT_EQ(params_only, std::vector<double>(full.begin(), full.begin() + 6));
    EXPECT_EQ(tp_only,
              std::vector<double>(full.begin(), full.begin() + n + 13));
    std::vector<double> expected_gq(full.begin(), full.begin() + 6);
    expected_gq.insert(expected_gq.end(), full.end() - 3, full.end());
    EXPECT_EQ(gq_only, expected_gq);
    EXPECT_EQ(full[12 + n], full[0] + 0.5 * full[1]) << "A after gx";
    if (n == 0) {
      EXPECT_EQ(full[12 + n + 2], 0.0) << "loglik without observations";
    }
  }
}

// At u = 0 all six parameters are 1, and so is theta. With N = 2 the row has 6 + 6 + 2 + 1 = 15
// entries, and A = 1 + 0.5·1 = 1.5 comes last.
TEST(BaseOutputRow, ZerosGiveUnitParameters) {
  const auto model = model_with_n(2);
  stan::rng_t rng(0, 0, 0, 1);
  std::vector<double> u(6, 0.0);
  std::vector<int> ints;
  std::vector<double> row;
  model->write_array(rng, u, ints, row, true, false, nullptr);
  ASSERT_EQ(row.size(), 15u);
  EXPECT_EQ(std::vector<double>(row.begin(), row.begin() + 12),
            std::vector<double>(12, 1.0));
  EXPECT_EQ(row[14], 1.5);
}

// Both rows start as 19 entries of 7.0. A failure after the 16 transformed entries (parameters,
// theta, three gx and A) keeps them and turns the last three NaN. A failed read writes nothing and
// leaves all 19 NaN. The row keeps its size either way.
TEST(BaseOutputRow, FailuresLeaveUnwrittenEntriesNaN) {
  const struct {
    const char* name;
    const char* data;
    std::vector<double> u;
    bool domain;  // else std::runtime_error
    std::string message;
    size_t written;  // entries written before the failure: 0 or 16
  } cases[] = {
      {"NaN beta[2] fails the prior", main_data, {0, NaN, 0, 0, 0, 0}, true,
       "normal_lpdf: Random variable[2] is nan, but must be not nan!"
           + base_at(28, 2, 46),
       16},
      {"zero curve value fails the likelihood",
       R"({"N": 3, "x": [1, 0, 2], "y": [1, 1, 1]})", {-Inf, 0, 0, 0, 0, 0},
       true,
       "normal_lpdf: Scale parameter[2] is 0, but must be positive!"
           + base_at(29, 2, 65),
       16},
      {"five entries", main_data, {0, 0, 0, 0, 0}, false,
       "no more scalars to read" + base_at(13, 2, 22), 0},
      {"three entries", main_data, {0, 0, 0}, false,
       "no more scalars to read" + base_at(11, 2, 26), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto model = make_model(c.data);
    const stan::model::model_base& base = *model;
    stan::rng_t rng(0, 0, 0, 1);
    std::vector<double> u_std = c.u;
    Eigen::VectorXd u_dense
        = Eigen::Map<const Eigen::VectorXd>(c.u.data(), c.u.size());
    std::vector<int> ints;
    std::vector<double> row_std(19, 7.0);
    Eigen::VectorXd row_dense = Eigen::VectorXd::Constant(19, 7.0);
    const std::function<void()> calls[] = {
        [&] {
          base.write_array(rng, u_std, ints, row_std, true, true, nullptr);
        },
        [&] { base.write_array(rng, u_dense, row_dense, true, true, nullptr); }};
    for (const auto& call : calls) {
      const std::string message = "Exception: " + c.message;
      if (c.domain) {
        EXPECT_TRUE(throws_exactly<std::domain_error>(call, message));
      } else {
        EXPECT_TRUE(throws_exactly<std::runtime_error>(call, message));
      }
    }
    ASSERT_EQ(row_std.size(), 19u);
    // Dense and standard rows must agree entry for entry, NaN included.
    EXPECT_TRUE(same_entries(as_std(row_dense), row_std));
    // What was written matches the row without generated quantities.
    std::vector<double> tp_row(c.written, NaN);
    if (c.written > 0) {
      base.write_array(rng, u_std, ints, tp_row, true, false, nullptr);
    }
    std::vector<double> expected = tp_row;
    expected.resize(19, NaN);
    EXPECT_TRUE(same_entries(row_std, expected));
  }
}

}  // namespace
