// trelvane_star_model: its data block, its log density against the base
// model's, and the operations it shares with the base model.

#include <base_model/trelvane_model.hpp>
#include <star_model/trelvane_star_model.hpp>
#include <tests/model/model_test_support.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace trelvane_test;
using trelvane_model_namespace::trelvane_model;
using trelvane_star_model_namespace::trelvane_star_model;

// One data file for the star model. star_term walks x_star by index and reads y_star and
// sigma_star at the same index, so each case must give those two vectors at least as many entries
// as x_star.
struct StarData {
  const char* name;
  std::vector<double> x;
  std::vector<double> y;
  std::vector<double> x_star;
  std::vector<double> y_star;
  std::vector<double> sigma_star;
  bool omit_empty_star = false;  // leave the star vectors out of the file
};

// N and N_star are written from the sizes of x and x_star alone, never from y or y_star. A case
// whose y or star vectors differ in length from these therefore yields a file whose declared sizes
// disagree with the data, which is what the model then rejects or accepts.
std::string data_json(const StarData& d) {
  std::string json = "{\"N\": " + std::to_string(d.x.size())
                     + ", \"x\": " + json_vector(d.x)
                     + ", \"y\": " + json_vector(d.y)
                     + ", \"N_star\": " + std::to_string(d.x_star.size());
  // With omit_empty_star set, N_star is still written (from x_star's size) but the three star
  // vectors are dropped. The data-block test shows the model still builds this way when N_star is
  // 0.
  if (!d.omit_empty_star) {
    json += ", \"x_star\": " + json_vector(d.x_star)
            + ", \"y_star\": " + json_vector(d.y_star)
            + ", \"sigma_star\": " + json_vector(d.sigma_star);
  }
  return json + "}";
}

// The context must outlive only the constructor call, because the model reads every data entry
// while it is being constructed. The 0 and nullptr are the random seed and the message stream of
// the generated Stan constructor.
std::unique_ptr<stan::model::model_base> make_star(const std::string& json) {
  auto context = json_context(json);
  return std::make_unique<trelvane_star_model>(*context, 0, nullptr);
}
std::unique_ptr<stan::model::model_base> make_star(const StarData& d) {
  return make_star(data_json(d));
}
// The base model on the same file: it ignores the star entries.
std::unique_ptr<stan::model::model_base> make_base(const StarData& d) {
  // Both builders read the same JSON from data_json. Any difference between the two models'
  // outputs or densities therefore comes from the model class and not from the data.
  auto context = json_context(data_json(d));
  return std::make_unique<trelvane_model>(*context, 0, nullptr);
}

// The main sample of three (x, y) pairs, shared by most cases.
const std::vector<double> main_x{0.5, 1.5, 3.0};
const std::vector<double> main_y{1.2, 2.1, 2.7};

// Every case here has N_star = 0. The second writes no star vectors at all, and the third also has
// N = 0.
const std::vector<StarData> without_star = {
    {"empty star vectors", main_x, main_y, {}, {}, {}},
    {"star vectors left out", main_x, main_y, {}, {}, {}, true},
    {"nothing at all", {}, {}, {}, {}, {}},
};

// Every case here has N_star of at least 1. The second has an empty main sample, so only the star
// data differs from a bare prior.
const std::vector<StarData> with_star = {
    {"both samples", main_x, main_y, {0.8, 2.5}, {1.5, 2.2}, {0.3, 0.5}},
    {"star sample only", {}, {}, {0.8, 2.5, 4.0}, {1.5, 2.2, 2.0},
     {0.3, 0.5, 2.0}},
    // At u1 = 0 the curve at level 0 is exactly 1, the observed value.
    {"star value on the curve", main_x, main_y, {0.0}, {1.0}, {0.4}},
};

// Unconstrained points of length 6, matching num_params_r. The all-zero point makes every beta in
// star_term exactly 1.
const std::vector<std::vector<double>> points = {
    {0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    {0.1, 0.5, 0.3, -0.2, 0.4, -0.3},
    {-0.5, 1.0, 1.2, 0.7, -1.5, 0.2},
};

// The star term with constants, and its quadratic part alone.
struct StarTerm {
  // The sum of normal_full over the star sample, including the normalising constants.
  double full = 0.0;
  // The sum of -0.5·z² alone. This is what remains of the star term under propto, because
  // sigma_star is data and its log term is constant.
  double quadratic = 0.0;
};
// The first four unconstrained values are logs of beta, so exp maps them back. u[4] and u[5] never
// enter the star term. Example: at the all-zero point for "star value on the curve", beta is {1,
// 1, 1, 1} and mu = curve(0, beta) = 1 = y_star, so z = 0 and quadratic stays 0.
StarTerm star_term(const StarData& d, const std::vector<double>& u) {
  const std::vector<double> beta{std::exp(u[0]), std::exp(u[1]),
                                 std::exp(u[2]), std::exp(u[3])};
  StarTerm t;
  // With N_star = 0 the loop never runs, and both sums stay 0.
  for (size_t i = 0; i < d.x_star.size(); ++i) {
    const double mu = curve(d.x_star[i], beta);
    const double z = (d.y_star[i] - mu) / d.sigma_star[i];
    t.full += normal_full(d.y_star[i], mu, d.sigma_star[i]);
    t.quadratic += -0.5 * z * z;
  }
  return t;
}

// ---- identity and data block -----------------------------------------------

TEST(StarModelIdentity, NameCompileInfoAndParameterCount) {
  const auto model = make_star(with_star[0]);
  EXPECT_EQ(model->model_name(), "trelvane_star_model");
  // The compile info is compared as exact strings, element by element.
  EXPECT_EQ(model->model_compile_info(),
            (std::vector<std::string>{
                "stanc_version = stanc3 v2.40.0",
                "stancflags = --name=trelvane_star_model"}));
  // The parameter count is fixed at 6 whatever the sizes of the main and star samples.
  EXPECT_EQ(model->num_params_r(), 6u);
}

// The constructor places no constraint on the star values themselves. NaN responses and zero,
// negative or NaN scales are only rejected later by the log density.
TEST(StarDataBlock, AcceptsAnyStarValues) {
  const std::vector<StarData> cases = {
      without_star[0],
      without_star[1],
      {"zero, negative and NaN scales, NaN response", main_x, main_y,
       {1.0, 2.0, 3.0}, {NaN, 1.0, 1.0}, {0.0, -1.0, NaN}},
  };
  for (const StarData& d : cases) {
    SCOPED_TRACE(d.name);
    const auto model = make_star(d);
    EXPECT_EQ(model->num_params_r(), 6u);
  }
}

// Data are read in declaration order (N, x, y, N_star, then the star vectors), and the first
// failure wins. For example, the second case has both N = -1 and N_star = -2 but reports only x. A
// missing integer is reported as "does not exist", while a missing star vector shows up as a
// dimension mismatch with dims found=().
TEST(StarDataBlock, RejectsMalformedDataAtTheReadingStatement) {
  // Only the runtime_error messages carry this stage suffix. The negative-size invalid_argument
  // messages do not.
  const std::string stage = "; processing stage=data initialization";
  const struct {
    const char* json;
    bool invalid_argument;  // else std::runtime_error
    std::string message;
  } cases[] = {
      {R"({"N_star": 0})", false,
       "variable does not exist" + stage
           + "; variable name=N; base type=int" + star_at(7, 2, 8)},
      {R"({"N": -1, "N_star": -2})", true,
       "Found negative dimension size in variable declaration; variable=x; "
       "dimension size expression=N; expression value=-1"
           + star_at(8, 9, 10)},
      {R"({"N": 2, "x": [1, 2], "y": [1], "N_star": 1})", false,
       "mismatch in dimension declared and found in context" + stage
           + "; variable name=y; position=0; dims declared=(2); dims "
             "found=(1)"
           + star_at(8, 2, 17)},
      {R"({"N": 1, "x": [1], "y": [1]})", false,
       "variable does not exist" + stage
           + "; variable name=N_star; base type=int" + star_at(9, 2, 13)},
      {R"({"N": 1, "x": [1], "y": [1], "N_star": 0.5})", false,
       "int variable contained non-int values" + stage
           + "; variable name=N_star; base type=int" + star_at(9, 2, 13)},
      {R"({"N": 1, "x": [1], "y": [1], "N_star": -2})", true,
       "Found negative dimension size in variable declaration; "
       "variable=x_star; dimension size expression=N_star; expression "
       "value=-2"
           + star_at(10, 9, 15)},
      {R"({"N": 1, "x": [1], "y": [1], "N_star": 2, "y_star": [1, 2],
           "sigma_star": [1, 1]})", false,
       "mismatch in number dimensions declared and found in context" + stage
           + "; variable name=x_star; dims declared=(2); dims found=()"
           + star_at(10, 2, 44)},
      {R"({"N": 1, "x": [1], "y": [1], "N_star": 2, "x_star": [1, 2],
           "y_star": [1, 2], "sigma_star": [1, 1, 1]})", false,
       "mismatch in dimension declared and found in context" + stage
           + "; variable name=sigma_star; position=0; dims declared=(2); "
             "dims found=(3)"
           + star_at(10, 2, 44)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // The model built here is discarded at once, because only the exception thrown during
    // construction is checked.
    const auto build = [&] { make_star(c.json); };
    EXPECT_TRUE(fails_data_check(build, c.invalid_argument,
                                 "Exception: " + c.message));
  }
}

// ---- outputs ----------------------------------------------------------------

// The star sample enters no output: names, dimensions and rows are the base
// model's, whatever the star data, even data the log density rejects.
TEST(StarOutputs, AreThoseOfTheBaseModel) {
  // The added zero-scale case is one the log density rejects. It still has to leave names,
  // dimensions and rows identical to the base model's.
  std::vector<StarData> variants = with_star;
  variants.push_back({"zero star scale", main_x, main_y, {0.8, 2.5},
                      {1.5, 2.2}, {0.3, 0.0}});
  for (const StarData& d : variants) {
    SCOPED_TRACE(d.name);
    const auto star = make_star(d);
    const auto base = make_base(d);
    // All four combinations of transformed parameters and generated quantities are checked.
    for (bool tp : {false, true}) {
      for (bool gq : {false, true}) {
        std::vector<std::string> star_names;
        std::vector<std::string> base_names;
        star->constrained_param_names(star_names, tp, gq);
        base->constrained_param_names(base_names, tp, gq);
        EXPECT_EQ(star_names, base_names);
        star_names.clear();
        base_names.clear();
        star->unconstrained_param_names(star_names, tp, gq);
        base->unconstrained_param_names(base_names, tp, gq);
        EXPECT_EQ(star_names, base_names);
        star->get_param_names(star_names, tp, gq);
        base->get_param_names(base_names, tp, gq);
        EXPECT_EQ(star_names, base_names);
        std::vector<std::vector<size_t>> star_dims;
        std::vector<std::vector<size_t>> base_dims;
        star->get_dims(star_dims, tp, gq);
        base->get_dims(base_dims, tp, gq);
        EXPECT_EQ(star_dims, base_dims);
        for (const auto& u : points) {
          // Each model gets a generator with identical seeding for every point, so any draws made
          // while writing a row line up between the two models.
          stan::rng_t rng(0, 0, 0, 1);
          // write_array takes the parameter vector by non-const reference, so each model gets its
          // own copy of the const point.
          std::vector<double> u_star = u;
          std::vector<double> u_base = u;
          std::vector<int> ints;
          std::vector<double> star_row;
          std::vector<double> base_row;
          star->write_array(rng, u_star, ints, star_row, tp, gq, nullptr);
          base->write_array(rng, u_base, ints, base_row, tp, gq, nullptr);
          EXPECT_EQ(star_row, base_row);
        }
      }
    }
  }
}

// Each of these operations must fail with a location inside the star model (star_at), not the base
// model's. The cases are an out-of-bounds fifth value in unconstrain_array, inits lacking sigma,
// and a NaN sixth value in write_array with generated quantities on.
TEST(StarSharedOperations, ReportTheVariantsOwnLocations) {
  const auto model = make_star(with_star[0]);
  const stan::model::model_base& m = *model;
  std::vector<double> u;
  EXPECT_TRUE(throws_exactly<std::domain_error>(
      [&] {
        // Six constrained values, of which only the fifth (2.5) lies outside its bounds [0, 2].
        m.unconstrain_array(std::vector<double>{1, 2, 3, 4, 2.5, 1}, u,
                            nullptr);
      },
      "Exception: lub_free: Bounded variable is 2.5, but must be in the "
      "interval [0, 2]"
          + star_at(14, 2, 31)));
  auto inits = json_context(R"({"beta": [1, 2, 3, 4], "alpha": 1})");
  std::vector<int> ints;
  EXPECT_TRUE(throws_exactly<std::runtime_error>(
      [&] { m.transform_inits(*inits, ints, u, nullptr); },
      "Exception: variable does not exist; processing stage=parameter "
      "initialization; variable name=sigma; base type=double"
          + star_at(15, 2, 22)));
  stan::rng_t rng(0, 0, 0, 1);
  // Only the sixth entry is NaN. The expected error comes from a normal_lpdf at statement 32,
  // which is reached only because generated quantities are requested.
  std::vector<double> nan_sigma{0, 0, 0, 0, 0, NaN};
  std::vector<double> row;
  EXPECT_TRUE(throws_exactly<std::domain_error>(
      [&] { m.write_array(rng, nan_sigma, ints, row, false, true, nullptr); },
      "Exception: normal_lpdf: Random variable[6] is nan, but must be not "
      "nan!"
          + star_at(32, 2, 46)));
}

// ---- log density ------------------------------------------------------------

class StarLogDensity : public testing::TestWithParam<Instance> {};

// With N_star = 0, value and gradient must match the base model bit for bit (EXPECT_EQ, not a
// tolerance). The star term must therefore contribute exactly nothing, whether its vectors are
// empty or absent.
TEST_P(StarLogDensity, WithoutStarSampleEqualsTheBaseModel) {
  const Instance instance = GetParam();
  for (const StarData& d : without_star) {
    const auto star = make_star(d);
    const auto base = make_base(d);
    for (const auto& u : points) {
      SCOPED_TRACE(std::string(d.name) + ", u = " + json_vector(u));
      const Evaluation s = evaluate(*star, instance, u);
      const Evaluation b = evaluate(*base, instance, u);
      EXPECT_EQ(s.value, b.value);
      EXPECT_EQ(s.gradient, b.gradient);
    }
  }
}

TEST_P(StarLogDensity, AddsTheStarTermToTheBaseDensity) {
  const Instance instance = GetParam();
  // This is the same instance with only the dense flag flipped. Both forms must give bit-identical
  // value and gradient.
  Instance other_form = instance;
  other_form.dense = !instance.dense;
  for (const StarData& d : with_star) {
    const auto star = make_star(d);
    const auto base = make_base(d);
    for (const auto& u : points) {
      SCOPED_TRACE(std::string(d.name) + ", u = " + json_vector(u));
      const Evaluation s = evaluate(*star, instance, u);
      const double b = evaluate(*base, instance, u).value;
      const StarTerm t = star_term(d, u);
      // With propto on plain doubles no term depends on an autodiff variable, so every density
      // term is dropped. Only the Jacobian adjustment remains, or 0 when the Jacobian is off.
      if (instance.propto && !instance.autodiff) {
        EXPECT_EQ(s.value, instance.jacobian ? log_jacobian_in_order(u) : 0.0);
      } else {
        // Under propto the constants of the star term vanish, so the difference from the base
        // model must be the quadratic part alone. Otherwise it must be the full term.
        const double term = instance.propto ? t.quadratic : t.full;
        EXPECT_TRUE(close(s.value - b, term, 1e-11));
        // The total is also checked against an independent reference for the base part, so an
        // error shared by both models cannot hide.
        EXPECT_TRUE(close(s.value,
                          expected_value(instance, reference(d.x, d.y, u),
                                         t.full, t.quadratic)));
      }
      const Evaluation form = evaluate(*star, other_form, u);
      EXPECT_EQ(s.value, form.value);
      EXPECT_EQ(s.gradient, form.gradient);
    }
  }
}

// The checks fire in statement order: the y term (27), then the prior (28), then the star term
// (29). A case that breaks two of them reports only the earlier one. Within the star term, a NaN
// response is reported before the zero scale of the same call.
TEST_P(StarLogDensity, FailsInTheOrderYTermPriorStarTerm) {
  const Instance instance = GetParam();
  // The default point for cases that do not need a special one.
  const std::vector<double> u{0.1, 0.5, 0.3, -0.2, 0.4, -0.3};
  const std::string rv = "Exception: normal_lpdf: Random variable";
  const std::string short_vector = "Exception: no more scalars to read";
  const struct {
    const char* name;
    StarData data;
    std::vector<double> u;
    bool domain;  // else std::runtime_error
    std::string message;
  } cases[] = {
      {"zero star scale",
       {"", main_x, main_y, {0.8, 2.5}, {1.5, 2.2}, {0.3, 0.0}}, u, true,
       "Exception: normal_lpdf: Scale parameter[2] is 0, but must be "
       "positive!" + star_at(29, 2, 39)},
      {"NaN star response checked before the scale",
       {"", main_x, main_y, {0.8, 2.5}, {NaN, 2.2}, {0.3, 0.0}}, u, true,
       rv + "[1] is nan, but must be not nan!" + star_at(29, 2, 39)},
      {"star curve not finite",
       {"", main_x, main_y, {0.8, -2.5}, {1.5, 2.2}, {0.3, 0.5}},
       {0, 0, 0, std::log(1.5), 0, 0}, true,
       "Exception: normal_lpdf: Location parameter[2] is "
           + printed(curve(-2.5, {1, 1, 1, std::exp(std::log(1.5))}))
           + ", but must be finite!" + star_at(29, 2, 39)},
      {"y term before star term",
       {"", main_x, {1.2, NaN, 2.7}, {0.8, -2.5}, {1.5, 2.2}, {0.3, 0.0}},
       {0, 0, 0, std::log(1.5), 0, 0}, true,
       rv + "[2] is nan, but must be not nan!" + star_at(27, 2, 46)},
      {"prior before star term",
       {"", {}, {}, {0.8, 2.5}, {1.5, 2.2}, {0.3, 0.0}},
       {0, 0, 0, 0, 0, NaN}, true,
       rv + "[6] is nan, but must be not nan!" + star_at(28, 2, 25)},
      {"three values",
       {"", main_x, main_y, {0.8}, {1.5}, {0.3}}, {0, 0, 0}, false,
       short_vector + star_at(13, 2, 26)},
      {"five values",
       {"", main_x, main_y, {0.8}, {1.5}, {0.3}}, {0, 0, 0, 0, 0}, false,
       short_vector + star_at(15, 2, 22)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto model = make_star(c.data);
    // The evaluation result is discarded, because only the exception and its location are checked.
    const auto call = [&] { evaluate(*model, instance, c.u); };
    EXPECT_TRUE(fails_located(call, c.domain, c.message));
  }
}

// Every log-density test runs once for each instance from all_instances, named by InstanceName.
INSTANTIATE_TEST_SUITE_P(AllInstances, StarLogDensity,
                         testing::ValuesIn(all_instances()), InstanceName());

class StarGradient : public testing::TestWithParam<Instance> {};

// The model is built once per data set and reused across all points, so the gradient at each point
// is compared with central differences of the plain density.
TEST_P(StarGradient, MatchesCentralDifferencesOfThePlainDensity) {
  const Instance instance = GetParam();
  for (const StarData& d : with_star) {
    const auto model = make_star(d);
    for (const auto& u : points) {
      SCOPED_TRACE(std::string(d.name) + ", u = " + json_vector(u));
      expect_gradient_matches_differences(*model, instance, u);
    }
  }
}

// Only the instances from autodiff_instances are used for the gradient comparison.
INSTANTIATE_TEST_SUITE_P(AutodiffInstances, StarGradient,
                         testing::ValuesIn(autodiff_instances()),
                         InstanceName());

}  // namespace
