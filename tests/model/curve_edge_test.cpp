// The log density of both models where the curve's power (x / b3)^(-b4)
// overflows or x is 0: the density is finite there, and so must be its
// gradient. The reference is the model's literal definition in long double,
// whose range takes the power much further before it overflows, and whose
// value stays right where it does (the fraction is then 0); its central
// differences, or complex steps away from the overflow, give the gradient.

#include <base_model/trelvane_model.hpp>
#include <star_model/trelvane_star_model.hpp>
#include <tests/model/model_test_support.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace trelvane_test;
using trelvane_model_namespace::trelvane_model;
using trelvane_star_model_namespace::trelvane_star_model;

struct Sample {
  std::vector<double> x, y, sd;  // sd only for the star sample
};

struct EdgeCase {
  const char* name;
  Sample main;
  Sample star;
  std::vector<double> u;
  // A negative level at a whole b4: the curve is real only at whole b4, so
  // it has no derivative along b4 and the model takes that one as 0.
  bool no_derivative_along_b4 = false;
};

std::vector<double> log_all(std::vector<double> v) {
  for (double& e : v) {
    e = std::log(e);
  }
  return v;
}

// u for beta, alpha, sigma.
std::vector<double> unconstrained(const std::vector<double>& beta,
                                  double alpha, double sigma) {
  std::vector<double> u = log_all(beta);
  u.push_back(std::log(alpha / (2.0 - alpha)));
  u.push_back(std::log(sigma));
  return u;
}

const Sample assay{
    {1000.0, 1000.0, 500.0, 500.0, 250.0, 250.0, 125.0, 125.0, 62.5, 62.5,
     31.25, 31.25, 15.625, 15.625, 7.8125, 7.8125, 3.9062, 3.9062, 1.9531,
     1.9531, 0.9766, 0.9766, 0.4883, 0.4883},
    {2.51203, 2.49407, 2.46842, 2.39868, 2.46163, 2.34025, 2.19228, 2.29152,
     1.91344, 1.91051, 1.49797, 1.49399, 0.9177, 0.88479, 0.50129, 0.51215,
     0.2823, 0.27945, 0.17751, 0.16679, 0.12535, 0.11392, 0.10677, 0.09941},
    {}};
const Sample small{{0.5, 1.5, 3.0}, {1.2, 2.1, 2.7}, {}};
const Sample star{{0.0, 1e-5, 3.0, 40.0}, {1.1, 1.3, 2.0, 2.9},
                  {0.3, 0.5, 0.4, 0.2}};

const std::vector<EdgeCase> edge_cases = {
    // A steep curve whose mid-point lies far above the lowest levels: the
    // power reaches 10^742 at x = 0.4883.
    {"assay, beta.4 = 400", assay, star,
     unconstrained({0.05, 2.4, 35, 400}, 0.8, 0.04)},
    {"assay, beta.4 = 3000", assay, star,
     unconstrained({0.08, 2.4, 25, 3000}, 0.8, 0.04)},
    {"levels 0 and far below beta.3", {{0.0, 1e-6, 1e-3, 2.0, 5.0},
                                       {1.0, 1.05, 1.1, 1.3, 1.6}, {}},
     star, {0.1, 0.5, 7.0, 3.7, 0.4, -0.3}},
    {"level 0 with a gentle curve", {{0.0, 0.5, 1.5, 3.0},
                                     {1.0, 1.2, 2.1, 2.7}, {}},
     star, {0.1, 0.5, 0.3, -0.2, 0.4, -0.3}},
    {"a negative level at beta.4 = 2", {{-1.0, 0.5, 1.5, 3.0},
                                        {1.5, 1.2, 2.1, 2.7}, {}},
     star, {0.0, 0.0, 0.0, std::log(2.0), 0.0, 0.0}, true},
    // A negative level whose curve is below 0 (b4 = 1, x = -0.5: g = -2.3),
    // at alpha = 2 exactly: the scale (g / A)^2 is real and positive, and
    // depends on g as any square does.
    {"a negative curve at alpha = 2", {{-0.5, 0.5, 3.0}, {-2.0, 1.5, 2.5}, {}},
     star, {std::log(0.1), std::log(2.4), 0.0, 0.0, 40.0, std::log(0.5)},
     true},
};

using long_vector = std::vector<long double>;
using complex = std::complex<long double>;

// The coefficients b = exp(u). On long double they are the double
// exponentials the model forms, so that a whole b4 stays whole.
long double coefficient(long double u) {
  return std::exp(static_cast<double>(u));
}
complex coefficient(complex u) { return std::exp(u); }

// alpha = 2 l as the model forms it: where l rounds to 1 (or 0) in double,
// alpha is exactly 2 (or 0), and a negative base's power stays real.
long double alpha_of(long double l) {
  const double rounded = static_cast<double>(l);
  return 2.0L * (rounded == 1.0 || rounded == 0.0 ? rounded : l);
}
complex alpha_of(complex l) { return 2.0L * l; }

template <typename T>
T literal_curve(double x, const std::vector<T>& u) {
  const T q = static_cast<long double>(x) / coefficient(u[2]);
  return coefficient(u[0]) + coefficient(u[1]) / (1.0L + std::pow(q, -coefficient(u[3])));
}

template <typename T>
T normal_log_density(T y, T mu, T sd) {
  const T z = (y - mu) / sd;
  return -0.5L * z * z - std::log(sd) - 0.5L * std::log(2.0L * M_PIl);
}

// The log density with constants, star term if `with_star`, log-Jacobian
// if `jacobian`, on long double or, for complex steps, on complex values.
template <typename T>
T literal_density(const EdgeCase& c, bool with_star, bool jacobian,
                  const std::vector<T>& u) {
  const T l = 1.0L / (1.0L + std::exp(-u[4]));
  const T alpha = alpha_of(l), sigma = std::exp(u[5]);
  const T A = coefficient(u[0]) + 0.5L * coefficient(u[1]);
  const T zero(0.0L), scale(1000.0L);
  T lp(0.0L);
  for (size_t i = 0; i < c.main.x.size(); ++i) {
    const T g = literal_curve(c.main.x[i], u);
    lp += normal_log_density(T(c.main.y[i]), g, std::pow(g / A, alpha) * sigma);
  }
  for (int k = 0; k < 4; ++k) {
    lp += normal_log_density(coefficient(u[k]), zero, scale);
  }
  lp += normal_log_density(alpha, zero, scale)
        + normal_log_density(sigma, zero, scale);
  if (with_star) {
    for (size_t i = 0; i < c.star.x.size(); ++i) {
      lp += normal_log_density(T(c.star.y[i]), literal_curve(c.star.x[i], u),
                               T(c.star.sd[i]));
    }
  }
  if (jacobian) {
    lp += u[0] + u[1] + u[2] + u[3] + std::log(2.0L * l / (1.0L + std::exp(u[4]))) + u[5];
  }
  return lp;
}

long double literal_density(const EdgeCase& c, bool with_star, bool jacobian) {
  return literal_density(c, with_star, jacobian,
                         long_vector(c.u.begin(), c.u.end()));
}

// Central differences: they need only the value, which stays right where the
// power overflows even long double (b4 in the thousands) or x is 0.
std::vector<double> differences_gradient(const EdgeCase& c, bool with_star,
                                         bool jacobian) {
  const long double h = 1e-7L;
  std::vector<double> gradient;
  for (size_t k = 0; k < 6; ++k) {
    long_vector up(c.u.begin(), c.u.end()), down = up;
    up[k] += h;
    down[k] -= h;
    gradient.push_back(static_cast<double>(
        (literal_density(c, with_star, jacobian, up)
         - literal_density(c, with_star, jacobian, down))
        / (2.0L * h)));
  }
  return gradient;
}

// Complex steps: exact to rounding however large the density, as long as
// the power stays within long double's range.
std::vector<double> complex_step_gradient(const EdgeCase& c, bool with_star,
                                          bool jacobian) {
  const long double h = 1e-30L;
  std::vector<double> gradient;
  for (size_t k = 0; k < 6; ++k) {
    std::vector<complex> u(c.u.begin(), c.u.end());
    u[k] += complex(0.0L, h);
    gradient.push_back(static_cast<double>(
        literal_density(c, with_star, jacobian, u).imag() / h));
  }
  return gradient;
}

std::string sample_json(const char* suffix, const Sample& s) {
  std::string json = std::string("\"N") + suffix
                     + "\": " + std::to_string(s.x.size()) + ", \"x" + suffix
                     + "\": " + json_vector(s.x) + ", \"y" + suffix
                     + "\": " + json_vector(s.y);
  if (!s.sd.empty()) {
    json += ", \"sigma_star\": " + json_vector(s.sd);
  }
  return json;
}

std::unique_ptr<stan::model::model_base> make_model(const EdgeCase& c,
                                                    bool with_star) {
  auto context = json_context("{" + sample_json("", c.main) + ", "
                              + sample_json("_star", c.star) + "}");
  if (with_star) {
    return std::make_unique<trelvane_star_model>(*context, 0, nullptr);
  }
  return std::make_unique<trelvane_model>(*context, 0, nullptr);
}

class CurveEdge : public testing::TestWithParam<Instance> {};

TEST_P(CurveEdge, DensityAndGradientFollowTheLiteralDefinition) {
  const Instance instance = GetParam();
  for (bool with_star : {false, true}) {
    for (const EdgeCase& c : edge_cases) {
      SCOPED_TRACE(std::string(with_star ? "trelvane_star, " : "trelvane, ")
                   + c.name);
      const auto model = make_model(c, with_star);
      const Evaluation e = evaluate(*model, instance, c.u);
      const double literal = static_cast<double>(
          literal_density(c, with_star, instance.jacobian));
      if (!instance.propto) {
        EXPECT_TRUE(close(e.value, literal, 1e-12));
      }
      ASSERT_TRUE(std::isfinite(e.value));
      if (!instance.autodiff) {
        continue;
      }
      const std::vector<double> reference
          = differences_gradient(c, with_star, instance.jacobian);
      ASSERT_EQ(e.gradient.size(), 6u);
      for (int k = 0; k < 6; ++k) {
        EXPECT_TRUE(std::isfinite(e.gradient[k])) << "entry " << k;
        if (k == 3 && c.no_derivative_along_b4) {
          continue;
        }
        EXPECT_TRUE(close(e.gradient[k], reference[k], 1e-6))
            << "entry " << k;
      }
    }
  }
}

// Far from the data as well as near it: points drawn over a wide box of the
// unconstrained scale, on the assay, as a wide initialisation or an early
// variational step would reach them.
TEST(CurveEdgeSweep, GradientFollowsTheLiteralDefinitionOverAWideBox) {
  std::mt19937 rng(20261214);
  std::uniform_real_distribution<double> coordinate(-6.0, 6.0);
  const Instance nuts{true, true, false, true};
  for (bool with_star : {false, true}) {
    EdgeCase c{"box", assay, star, std::vector<double>(6)};
    const auto model = make_model(c, with_star);
    for (int point = 0; point < 200; ++point) {
      for (double& u : c.u) {
        u = coordinate(rng);
      }
      SCOPED_TRACE(std::string(with_star ? "trelvane_star" : "trelvane")
                   + ", u = " + json_vector(c.u));
      if (!std::isfinite(
              static_cast<double>(literal_density(c, with_star, true)))) {
        continue;
      }
      const std::vector<double> gradient = evaluate(*model, nuts, c.u).gradient;
      const std::vector<double> reference
          = complex_step_gradient(c, with_star, true);
      for (int k = 0; k < 6; ++k) {
        EXPECT_TRUE(close(gradient[k], reference[k], 1e-6)) << "entry " << k;
      }
    }
  }
}

// b2 b4 beyond a double's range (each still within the prior's), every
// level far below b3: no part of the likelihood moves along b3 or b4, and
// the gradient there is the prior's alone (alpha near 0 keeps the scale
// near sigma although A is huge). The density, about -1e304, is finite, so
// the gradient must be; differences cannot resolve it at that size.
TEST(CurveEdgeFarOut, GradientIsThePriorsWhereB2TimesB4Overflows) {
  const double b2 = 1e155, b3 = 2.0, b4 = 1e155;
  const EdgeCase c{"far out", {{1.0, 1.5}, {1.0, 1.1}, {}},
                   {{1.0}, {1.0}, {0.5}},
                   {std::log(0.1), std::log(b2), std::log(b3), std::log(b4),
                    -40.0, 0.0}};
  for (bool with_star : {false, true}) {
    const auto model = make_model(c, with_star);
    for (const Instance& instance : autodiff_instances()) {
      SCOPED_TRACE(std::string(with_star ? "trelvane_star, " : "trelvane, ")
                   + instance_name(instance));
      const Evaluation e = evaluate(*model, instance, c.u);
      ASSERT_TRUE(std::isfinite(e.value));
      // d/dlog b of -b^2 / (2 1000^2), and 1 from the log-Jacobian.
      const double jacobian = instance.jacobian ? 1.0 : 0.0;
      EXPECT_TRUE(close(e.gradient[1], -b2 * b2 / 1e6 + jacobian));
      EXPECT_TRUE(close(e.gradient[2], -b3 * b3 / 1e6 + jacobian));
      EXPECT_TRUE(close(e.gradient[3], -b4 * b4 / 1e6 + jacobian));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllInstances, CurveEdge,
                         testing::ValuesIn(all_instances()), InstanceName());

}  // namespace
