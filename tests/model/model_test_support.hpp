#ifndef TRELVANE_TESTS_MODEL_MODEL_TEST_SUPPORT_HPP
#define TRELVANE_TESTS_MODEL_MODEL_TEST_SUPPORT_HPP

// Helpers shared by the model tests: data contexts from JSON text, the
// sixteen log-density instances reached through the abstract interface, a
// reference evaluation of the model written independently of the model code,
// and exact checks of relocated exceptions.

#include <gtest/gtest.h>
#include <stan/io/json/json_data.hpp>
#include <stan/model/model_base.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace trelvane_test {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// A data or initial-value context read from JSON text.
std::unique_ptr<stan::json::json_data> json_context(const std::string& text);

// JSON text of a real vector; NaN and infinities in the reader's spelling.
std::string json_vector(const std::vector<double>& v);

// A double as a standard output stream prints it by default, as the library
// messages print values (the sign of a NaN included).
std::string printed(double value);

// Location text of a statement spanning columns of one line.
std::string location(const char* source, int line, int first_column,
                     int last_column);
inline std::string base_at(int line, int first_column, int last_column) {
  return location("trelvane.stan", line, first_column, last_column);
}
inline std::string star_at(int line, int first_column, int last_column) {
  return location("trelvane_star.stan", line, first_column, last_column);
}

// One of the sixteen log-density operations of the interface.
struct Instance {
  bool propto;
  bool jacobian;
  bool dense;
  bool autodiff;
};
std::vector<Instance> all_instances();
std::vector<Instance> autodiff_instances();
std::string instance_name(const Instance& instance);
struct InstanceName {
  std::string operator()(const testing::TestParamInfo<Instance>& info) const {
    return instance_name(info.param);
  }
};

// Value, and for autodiff instances the gradient, of one evaluation. The
// autodiff stack is released afterwards, also when the evaluation throws.
struct Evaluation {
  double value;
  std::vector<double> gradient;
};
Evaluation evaluate(const stan::model::model_base& model,
                    const Instance& instance, const std::vector<double>& u,
                    std::vector<int> int_params = {});

// Central differences of the plain dense log density with constants kept.
std::vector<double> central_differences(const stan::model::model_base& model,
                                        bool jacobian,
                                        const std::vector<double>& u);

// The model computed here from its definition, on plain values.
struct Reference {
  std::vector<double> beta;
  double alpha;
  double sigma;
  double A;
  std::vector<double> gx;
  std::vector<double> sd;
  double y_full;       // likelihood of y with constants
  double y_kernel;     // parameter-dependent part of it
  double prior_full;   // prior of theta with constants
  double prior_kernel;
  double log_jacobian;
};
double curve(double x, const std::vector<double>& th);
Reference reference(const std::vector<double>& x, const std::vector<double>& y,
                    const std::vector<double>& u);
// The log-Jacobian summed exactly in the order the requirements state.
double log_jacobian_in_order(const std::vector<double>& u);
// What an instance should return, given the model terms it adds up.
double expected_value(const Instance& instance, const Reference& r,
                      double star_full = 0.0, double star_kernel = 0.0);

// Normal log density of one observation, with and without constants.
double normal_full(double y, double mu, double sd);
double normal_kernel(double y, double mu, double sd);

// True when a and b agree to a relative tolerance (absolute near zero).
::testing::AssertionResult close(double a, double b, double rel = 1e-12);

// Runs f and checks that it throws exactly type E with exactly `message`.
template <typename E>
::testing::AssertionResult throws_exactly(const std::function<void()>& f,
                                          const std::string& message) {
  try {
    f();
  } catch (const std::exception& e) {
    if (typeid(e) != typeid(E)) {
      return ::testing::AssertionFailure()
             << "threw " << typeid(e).name() << " instead of "
             << typeid(E).name() << ": " << e.what();
    }
    if (message != e.what()) {
      return ::testing::AssertionFailure()
             << "message\n  " << e.what() << "\nexpected\n  " << message;
    }
    return ::testing::AssertionSuccess();
  } catch (...) {
    return ::testing::AssertionFailure() << "threw a non-std exception";
  }
  return ::testing::AssertionFailure() << "did not throw";
}

// A log-density failure: a std::domain_error from a density check or a
// std::runtime_error from a short vector, with exactly `message`.
::testing::AssertionResult fails_located(const std::function<void()>& f,
                                         bool domain,
                                         const std::string& message);

// A data-block failure: a std::invalid_argument from a size check or a
// std::runtime_error from the data reader, with exactly `message`.
::testing::AssertionResult fails_data_check(const std::function<void()>& f,
                                            bool invalid_argument,
                                            const std::string& message);

// Checks the instance's gradient at u against central differences of the
// plain density with the same Jacobian switch.
void expect_gradient_matches_differences(const stan::model::model_base& model,
                                         const Instance& instance,
                                         const std::vector<double>& u);

}  // namespace trelvane_test

#endif
