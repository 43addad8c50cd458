// The log density of trelvane_model in all sixteen instances, reached through
// the abstract model interface as the inference services reach it.

#include <base_model/trelvane_model.hpp>
#include <tests/model/model_test_support.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace trelvane_test;
using trelvane_model_namespace::trelvane_model;

// One named data set. The empty one builds a model with N = 0, so every expectation below is also
// checked when there are no observation terms.
struct DataSet {
  const char* name;
  std::vector<double> x;
  std::vector<double> y;
};

// Each test below builds one model per entry and runs its checks on both of them.
const std::vector<DataSet> data_sets = {
    {"three observations", {0.5, 1.5, 3.0}, {1.2, 2.1, 2.7}},
    {"no observations", {}, {}},
};

// Unconstrained points, the origin among them.
const std::vector<std::vector<double>> points = {
    {0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    {0.1, 0.5, 0.3, -0.2, 0.4, -0.3},
    {-0.5, 1.0, 1.2, 0.7, -1.5, 0.2},
    {0.3, -0.4, -0.8, 1.1, 2.5, 0.6},
};

// N is taken from x's size, so y must have the same length. For the first set the text starts with
// "N": 3.
std::string data_json(const std::vector<double>& x,
                      const std::vector<double>& y) {
  return "{\"N\": " + std::to_string(x.size()) + ", \"x\": " + json_vector(x)
         + ", \"y\": " + json_vector(y) + "}";
}

// The model is returned as model_base, so every call below goes through the virtual interface.
// Seed 0 and a null message stream are passed.
std::unique_ptr<stan::model::model_base> make_model(
    const std::vector<double>& x, const std::vector<double>& y) {
  auto context = json_context(data_json(x, y));
  return std::make_unique<trelvane_model>(*context, 0, nullptr);
}

class BaseLogDensity : public testing::TestWithParam<Instance> {};

TEST_P(BaseLogDensity, ValueFollowsTheModelDefinition) {
  const Instance instance = GetParam();
  for (const DataSet& data : data_sets) {
    const auto model = make_model(data.x, data.y);
    for (const auto& u : points) {
      SCOPED_TRACE(std::string(data.name) + ", u = " + json_vector(u));
      const double value = evaluate(*model, instance, u).value;
      if (instance.propto && !instance.autodiff) {
        // Plain densities drop every term: only the Jacobian is left.
        EXPECT_EQ(value, instance.jacobian ? log_jacobian_in_order(u) : 0.0);
      } else {
        // Every other instance is compared, within close's default tolerance, with what
        // expected_value derives from the reference terms for this instance. That includes
        // autodiff instances with propto.
        EXPECT_TRUE(close(value, expected_value(
                                     instance, reference(data.x, data.y, u))));
      }
    }
  }
}

// Switching between the two vector forms must leave the value and the gradient bit-identical.
// Switching the scalar kind is checked only without propto, and then within 1e-13. With propto the
// plain form drops the terms that the autodiff form keeps, as the previous test shows.
TEST_P(BaseLogDensity, AgreesWithItsOtherVectorFormAndScalarKind) {
  const Instance instance = GetParam();
  Instance other_form = instance;
  other_form.dense = !instance.dense;
  Instance other_kind = instance;
  other_kind.autodiff = !instance.autodiff;
  for (const DataSet& data : data_sets) {
    const auto model = make_model(data.x, data.y);
    for (const auto& u : points) {
      SCOPED_TRACE(std::string(data.name) + ", u = " + json_vector(u));
      const Evaluation e = evaluate(*model, instance, u);
      const Evaluation form = evaluate(*model, other_form, u);
      EXPECT_EQ(e.value, form.value);
      EXPECT_EQ(e.gradient, form.gradient);
      if (!instance.propto) {
        EXPECT_TRUE(close(e.value, evaluate(*model, other_kind, u).value,
                          1e-13));
      }
    }
  }
}

// Only the first six unconstrained entries are read. Appending 7.0 and NaN must leave the value
// unchanged, and also the first six gradient entries for autodiff instances, since a NaN that was
// read would spread into both. The integer vector is ignored as well.
TEST_P(BaseLogDensity, IgnoresEntriesAfterTheSixthAndTheIntegerVector) {
  const Instance instance = GetParam();
  const auto model = make_model(data_sets[0].x, data_sets[0].y);
  const std::vector<double> u = points[1];
  std::vector<double> longer = u;
  longer.insert(longer.end(), {7.0, NaN});
  const Evaluation e = evaluate(*model, instance, u);
  const Evaluation e_longer = evaluate(*model, instance, longer);
  EXPECT_EQ(e.value, e_longer.value);
  if (instance.autodiff) {
    EXPECT_EQ(e.gradient,
              std::vector<double>(e_longer.gradient.begin(),
                                  e_longer.gradient.begin() + 6));
  }
  EXPECT_EQ(e.value, evaluate(*model, instance, u, {4, -1, 9}).value);
}

// One failing evaluation: its data, the unconstrained point, the expected exception type and the
// whole what() text, location suffix included.
struct Failure {
  const char* name;
  std::vector<double> x;
  std::vector<double> y;
  std::vector<double> u;
  bool domain;  // std::domain_error, else std::runtime_error
  std::string message;
};

TEST_P(BaseLogDensity, FailuresCarryTheStatementLocation) {
  const Instance instance = GetParam();
  const std::vector<double> x{0.5, 1.5, 3.0};
  const std::vector<double> y{1.2, 2.1, 2.7};
  const std::string short_vector = "Exception: no more scalars to read";
  // The short-vector cases show where reading stops: none or three values fail at one statement,
  // four and five at later ones. The last case has NaN in both y and sigma and reports y. So the
  // observation statement runs before the one that rejects NaN sigma when there are no
  // observations.
  const std::vector<Failure> failures = {
      {"empty vector", x, y, {}, false, short_vector + base_at(11, 2, 26)},
      {"three values", x, y, {0, 0, 0}, false,
       short_vector + base_at(11, 2, 26)},
      {"four values", x, y, {0, 0, 0, 0}, false,
       short_vector + base_at(12, 2, 31)},
      {"five values", x, y, {0, 0, 0, 0, 0}, false,
       short_vector + base_at(13, 2, 22)},
      {"NaN in y", x, {1.2, NaN, 2.7}, points[1], true,
       "Exception: normal_lpdf: Random variable[2] is nan, but must be not "
       "nan!" + base_at(24, 2, 46)},
      // beta[1] = 0 and x = 0 give a curve value of 0 and so a zero scale.
      {"zero noise scale", {1.0, 0.0, 2.0}, y, {-Inf, 0, 0, 0, 0, 0}, true,
       "Exception: normal_lpdf: Scale parameter[2] is 0, but must be "
       "positive!" + base_at(24, 2, 46)},
      // A negative level raised to a fractional power.
      {"curve not finite", {1.0, -1.0, 2.0}, y,
       {0, 0, 0, std::log(1.5), 0, 0}, true,
       "Exception: normal_lpdf: Location parameter[2] is "
           + printed(curve(-1.0, {1, 1, 1, std::exp(std::log(1.5))}))
           + ", but must be finite!" + base_at(24, 2, 46)},
      {"NaN sigma reaches the noise scale first", x, y, {0, 0, 0, 0, 0, NaN},
       true,
       "Exception: normal_lpdf: Scale parameter[1] is nan, but must be "
       "positive!" + base_at(24, 2, 46)},
      {"NaN sigma without observations fails the prior", {}, {},
       {0, 0, 0, 0, 0, NaN}, true,
       "Exception: normal_lpdf: Random variable[6] is nan, but must be not "
       "nan!" + base_at(25, 2, 25)},
      {"y term reported before prior", x, {1.2, NaN, 2.7},
       {0, 0, 0, 0, 0, NaN}, true,
       "Exception: normal_lpdf: Random variable[2] is nan, but must be not "
       "nan!" + base_at(24, 2, 46)},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    // Each case carries its own data, so a fresh model is built per case.
    const auto model = make_model(f.x, f.y);
    const auto call = [&] { evaluate(*model, instance, f.u); };
    EXPECT_TRUE(fails_located(call, f.domain, f.message));
  }
}

INSTANTIATE_TEST_SUITE_P(AllInstances, BaseLogDensity,
                         testing::ValuesIn(all_instances()), InstanceName());

class BaseGradient : public testing::TestWithParam<Instance> {};

TEST_P(BaseGradient, MatchesCentralDifferencesOfThePlainDensity) {
  const Instance instance = GetParam();
  for (const DataSet& data : data_sets) {
    const auto model = make_model(data.x, data.y);
    for (const auto& u : points) {
      SCOPED_TRACE(std::string(data.name) + ", u = " + json_vector(u));
      expect_gradient_matches_differences(*model, instance, u);
    }
  }
}

// Only autodiff instances produce a gradient, so only they are compared with central differences.
INSTANTIATE_TEST_SUITE_P(AutodiffInstances, BaseGradient,
                         testing::ValuesIn(autodiff_instances()),
                         InstanceName());

TEST(BaseLogDensityJacobian, IsMinusLogTwoAtTheOrigin) {
  const auto model = make_model({0.5}, {1.0});
  const std::vector<double> origin(6, 0.0);
  for (bool dense : {true, false}) {
    // The expected value is the log-Jacobian at the origin. Each exp-transformed entry contributes
    // its u, here 0, and alpha = 2·logistic(u) contributes log(2 · 0.5 · 0.5) = −log 2, for both
    // vector forms.
    EXPECT_EQ(evaluate(*model, {true, true, dense, false}, origin).value,
              -0.6931471805599453);
  }
}

}  // namespace
