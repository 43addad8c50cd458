/*
 * Shared helpers for the model tests: JSON data contexts, the sixteen instances of the log-density
 * interface, and a plain-value reference of the model. A test calls evaluate, which turns u into
 * the vector type the instance needs and sends it through call_dense or call_std to one of the
 * four log_prob overloads. For autodiff instances, autodiff_evaluation also runs the reverse pass
 * and always frees the autodiff stack. central_differences and expect_gradient_matches_differences
 * are built on evaluate; reference, log_jacobian_in_order and expected_value give the numbers that
 * its results are compared against.
 */
#include <tests/model/model_test_support.hpp>

#include <stan/math/rev.hpp>

#include <iomanip>
#include <sstream>

namespace trelvane_test {

std::unique_ptr<stan::json::json_data> json_context(const std::string& text) {
  std::istringstream in(text);
  return std::make_unique<stan::json::json_data>(in);
}

std::string json_vector(const std::vector<double>& v) {
  std::ostringstream out;
  // Seventeen significant digits let any finite double survive the trip through text unchanged, so
  // a model reading this JSON sees exactly the test's values.
  out << std::setprecision(17) << '[';
  for (size_t i = 0; i < v.size(); ++i) {
    if (i > 0) {
      out << ", ";
    }
    if (std::isnan(v[i])) {
      out << "NaN";
    } else if (std::isinf(v[i])) {
      out << (v[i] > 0 ? "Infinity" : "-Infinity");
    } else {
      out << v[i];
    }
  }
  out << ']';
  return out.str();
}

std::string printed(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

std::string location(const char* source, int line, int first_column,
                     int last_column) {
  std::ostringstream out;
  out << " (in '" << source << "', line " << line << ", column "
      << first_column << " to column " << last_column << ")";
  return out.str();
}

// Dense is the outermost loop and autodiff the innermost, giving 2^4 = 16 instances; the brace
// order must match the field order of Instance (propto, jacobian, dense, autodiff).
std::vector<Instance> all_instances() {
  std::vector<Instance> instances;
  for (bool dense : {true, false}) {
    for (bool propto : {false, true}) {
      for (bool jacobian : {false, true}) {
        for (bool autodiff : {false, true}) {
          instances.push_back({propto, jacobian, dense, autodiff});
        }
      }
    }
  }
  return instances;
}

std::vector<Instance> autodiff_instances() {
  std::vector<Instance> instances;
  for (const Instance& i : all_instances()) {
    if (i.autodiff) {
      instances.push_back(i);
    }
  }
  return instances;
}

// Each combination gets its own name, e.g. propto, jacobian, std, autodiff gives
// "log_prob_propto_jacobian_std_var", so the names can serve as distinct gtest parameter names.
std::string instance_name(const Instance& i) {
  std::string name = "log_prob";
  if (i.propto) {
    name += "_propto";
  }
  if (i.jacobian) {
    name += "_jacobian";
  }
  name += i.dense ? "_dense" : "_std";
  name += i.autodiff ? "_var" : "_double";
  return name;
}

namespace {

// The operation of the interface for the instance's switches; only the
// vector type differs between the four overloads each switch pair has.
template <typename V>
auto call_dense(const stan::model::model_base& m, const Instance& i, V& v) {
  if (!i.propto && !i.jacobian) {
    return m.log_prob(v, nullptr);
  }
  if (!i.propto) {
    return m.log_prob_jacobian(v, nullptr);
  }
  if (!i.jacobian) {
    return m.log_prob_propto(v, nullptr);
  }
  return m.log_prob_propto_jacobian(v, nullptr);
}

template <typename V>
auto call_std(const stan::model::model_base& m, const Instance& i, V& v,
              std::vector<int>& ints) {
  if (!i.propto && !i.jacobian) {
    return m.log_prob(v, ints, nullptr);
  }
  if (!i.propto) {
    return m.log_prob_jacobian(v, ints, nullptr);
  }
  if (!i.jacobian) {
    return m.log_prob_propto(v, ints, nullptr);
  }
  return m.log_prob_propto_jacobian(v, ints, nullptr);
}

template <typename V>
Evaluation autodiff_evaluation(const stan::model::model_base& m,
                               const Instance& i, V& v,
                               std::vector<int>& ints) {
  Evaluation result;
  try {
    stan::math::var lp;
    // The std::vector overload of the interface also takes the integer parameters, so only that
    // branch passes ints.
    if constexpr (std::is_same_v<V, std::vector<stan::math::var>>) {
      lp = call_std(m, i, v, ints);
    } else {
      lp = call_dense(m, i, v);
    }
    // grad() has to run before the adjoints are read, or every adj() stays 0.
    lp.grad();
    result.value = lp.val();
    for (int k = 0; k < static_cast<int>(v.size()); ++k) {
      result.gradient.push_back(v[k].adj());
    }
  } catch (...) {
    // The stack is freed before rethrowing so that a failed evaluation does not leave nodes behind
    // for the next one.
    stan::math::recover_memory();
    throw;
  }
  stan::math::recover_memory();
  return result;
}

}  // namespace

// ints is taken by value because call_std needs a mutable reference, and the caller's default {}
// is a temporary.
Evaluation evaluate(const stan::model::model_base& m, const Instance& i,
                    const std::vector<double>& u, std::vector<int> ints) {
  if (!i.autodiff) {
    if (i.dense) {
      Eigen::VectorXd v = Eigen::Map<const Eigen::VectorXd>(u.data(), u.size());
      return {call_dense(m, i, v), {}};
    }
    std::vector<double> v = u;
    return {call_std(m, i, v, ints), {}};
  }
  if (i.dense) {
    // Each var built from a double becomes a fresh leaf, and its adjoint later becomes one
    // gradient entry.
    Eigen::Matrix<stan::math::var, -1, 1> v(u.size());
    for (size_t k = 0; k < u.size(); ++k) {
      v[k] = u[k];
    }
    return autodiff_evaluation(m, i, v, ints);
  }
  std::vector<stan::math::var> v(u.begin(), u.end());
  return autodiff_evaluation(m, i, v, ints);
}

std::vector<double> central_differences(const stan::model::model_base& m,
                                        bool jacobian,
                                        const std::vector<double>& u) {
  const Instance plain{false, jacobian, true, false};
  std::vector<double> gradient;
  for (size_t k = 0; k < u.size(); ++k) {
    // The step grows with |u|: u = 0.3 gives h = 1e-6, u = -6 gives 6e-6. Dividing by up - down
    // rather than 2h uses the step as actually rounded.
    const double h = 1e-6 * std::max(1.0, std::fabs(u[k]));
    std::vector<double> up = u;
    std::vector<double> down = u;
    up[k] += h;
    down[k] -= h;
    gradient.push_back(
        (evaluate(m, plain, up).value - evaluate(m, plain, down).value)
        / (up[k] - down[k]));
  }
  return gradient;
}

double curve(double x, const std::vector<double>& th) {
  // At x = 0 with th[3] > 0 the power is +infinity, so the fraction is 0 and the curve is th[0].
  return th[0] + th[1] / (1.0 + std::pow(x / th[2], -th[3]));
}

double normal_kernel(double y, double mu, double sd) {
  const double z = (y - mu) / sd;
  return -0.5 * z * z - std::log(sd);
}

double normal_full(double y, double mu, double sd) {
  return normal_kernel(y, mu, sd) - 0.5 * std::log(2.0 * M_PI);
}

Reference reference(const std::vector<double>& x, const std::vector<double>& y,
                    const std::vector<double>& u) {
  Reference r;
  for (int k = 0; k < 4; ++k) {
    r.beta.push_back(std::exp(u[k]));
  }
  const double l = 1.0 / (1.0 + std::exp(-u[4]));
  r.alpha = 2.0 * l;
  r.sigma = std::exp(u[5]);
  r.A = r.beta[0] + 0.5 * r.beta[1];
  r.y_full = 0.0;
  r.y_kernel = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    r.gx.push_back(curve(x[i], r.beta));
    // A negative g with a non-whole alpha makes pow return NaN.
    r.sd.push_back(std::pow(r.gx[i] / r.A, r.alpha) * r.sigma);
    r.y_full += normal_full(y[i], r.gx[i], r.sd[i]);
    r.y_kernel += normal_kernel(y[i], r.gx[i], r.sd[i]);
  }
  r.prior_full = 0.0;
  r.prior_kernel = 0.0;
  const std::vector<double> theta{r.beta[0], r.beta[1], r.beta[2],
                                  r.beta[3], r.alpha,   r.sigma};
  for (double t : theta) {
    r.prior_full += normal_full(t, 0.0, 1000.0);
    // The kernel drops -log(1000) and the 2 pi term, since neither depends on t.
    r.prior_kernel += -0.5 * (t / 1000.0) * (t / 1000.0);
  }
  // d alpha / d u5 = 2 l (1 - l); the other transforms are exponentials.
  r.log_jacobian = u[0] + u[1] + u[2] + u[3] + std::log(2.0 * l * (1.0 - l))
                   + u[5];
  return r;
}

double log_jacobian_in_order(const std::vector<double>& u) {
  double acc = 0.0;
  for (int k = 0; k < 4; ++k) {
    acc = acc + u[k];
  }
  // log(2 l (1 - l)) = log 2 - |u4| - 2 log1p(exp(-|u4|)), which holds on both sides of 0. At u4 =
  // 40 the direct form takes the log of 0, while this gives about -39.307.
  const double L = std::log1p(std::exp(-std::fabs(u[4])));
  // The brackets fix the order of the additions so that the sum matches a model that adds the
  // terms in this order, to the last bit.
  acc = acc + (std::log(2.0) + ((-std::fabs(u[4])) - (L + L)));
  return acc + u[5];
}

double expected_value(const Instance& i, const Reference& r, double star_full,
                      double star_kernel) {
  const double jacobian = i.jacobian ? r.log_jacobian : 0.0;
  // Only propto swaps in the kernels; the Jacobian term follows its own switch in both cases.
  if (!i.propto) {
    return r.y_full + r.prior_full + star_full + jacobian;
  }
  return r.y_kernel + r.prior_kernel + star_kernel + jacobian;
}

::testing::AssertionResult close(double a, double b, double rel) {
  // The tolerance is absolute near zero and relative elsewhere: with rel 1e-12, b = 1e-3 allows
  // 1e-12, and b = 2000 allows 2e-9.
  const double tolerance = rel * std::max(1.0, std::fabs(b));
  if (std::fabs(a - b) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << std::setprecision(17) << a << " differs from " << b << " by "
         << (a - b) << " (tolerance " << tolerance << ")";
}

::testing::AssertionResult fails_located(const std::function<void()>& f,
                                         bool domain,
                                         const std::string& message) {
  // Both branches require the exact message; domain only chooses the exception type.
  return domain ? throws_exactly<std::domain_error>(f, message)
                : throws_exactly<std::runtime_error>(f, message);
}

::testing::AssertionResult fails_data_check(const std::function<void()>& f,
                                            bool invalid_argument,
                                            const std::string& message) {
  return invalid_argument ? throws_exactly<std::invalid_argument>(f, message)
                          : throws_exactly<std::runtime_error>(f, message);
}

void expect_gradient_matches_differences(const stan::model::model_base& model,
                                         const Instance& instance,
                                         const std::vector<double>& u) {
  const std::vector<double> gradient = evaluate(model, instance, u).gradient;
  const std::vector<double> numeric
      = central_differences(model, instance.jacobian, u);
  // Checking the size first stops the loop before it indexes an empty gradient, such as one from a
  // non-autodiff instance; six is the count of unconstrained parameters.
  ASSERT_EQ(gradient.size(), 6u);
  for (int k = 0; k < 6; ++k) {
    EXPECT_TRUE(close(gradient[k], numeric[k], 1e-6)) << "entry " << k;
  }
}

}  // namespace trelvane_test
