#ifndef TRELVANE_BASE_MODEL_PARAMETERS_HPP
#define TRELVANE_BASE_MODEL_PARAMETERS_HPP

#include <base_model/curve.hpp>
#include <base_model/locations.hpp>
#include <stan/model/model_header.hpp>
#include <limits>

// The statements every evaluation of either model runs on its parameters:
// the constraining reads of beta, alpha and sigma and the transformed
// parameters theta, gx and A. Each helper sets the caller's current statement
// number as it goes, so a failure is located exactly as if the statements
// stood inline in the caller.
namespace trelvane_model_namespace {

template <typename T>
using param_vector = Eigen::Matrix<T, -1, 1>;

// Bounds of the parameters: beta >= 0, 0 <= alpha <= 2, sigma >= 0.
constexpr int lower_bound = 0;
constexpr int alpha_upper_bound = 2;

template <typename T>
struct parameters {
  param_vector<T> beta;
  T alpha;
  T sigma;
};

// Unconstrained values to beta, alpha, sigma. With Jacobian, each read adds
// the log-Jacobian of its transform to lp.
template <bool Jacobian, typename T, typename In, typename LP>
parameters<T> read_parameters(In& in__, LP& lp__, const T& nan__,
                              int& current_statement__) {
  parameters<T> p{param_vector<T>(), nan__, nan__};
  current_statement__ = statement::beta;
  p.beta = param_vector<T>::Constant(4, nan__);
  p.beta = in__.template read_constrain_lb<param_vector<T>, Jacobian>(
      lower_bound, lp__, 4);
  current_statement__ = statement::alpha;
  p.alpha = in__.template read_constrain_lub<T, Jacobian>(
      lower_bound, alpha_upper_bound, lp__);
  current_statement__ = statement::sigma;
  p.sigma = in__.template read_constrain_lb<T, Jacobian>(lower_bound, lp__);
  return p;
}

// theta = (beta, alpha, sigma); theta must already hold six values.
template <typename T>
void assign_theta(param_vector<T>& theta, const parameters<T>& p,
                  int& current_statement__) {
  current_statement__ = statement::theta_beta;
  stan::model::assign(theta, p.beta, "assigning variable theta",
                      stan::model::index_min_max(1, 4));
  current_statement__ = statement::theta_alpha;
  stan::model::assign(theta, p.alpha, "assigning variable theta",
                      stan::model::index_uni(5));
  current_statement__ = statement::theta_sigma;
  stan::model::assign(theta, p.sigma, "assigning variable theta",
                      stan::model::index_uni(6));
}

// gx = g(x, beta) and A = beta[1] + 0.5 * beta[2], the curve's mid-point.
template <typename T, typename X>
T curve_and_midpoint(param_vector<T>& gx, const X& x, const parameters<T>& p,
                     const char* g_location, std::ostream* pstream__,
                     int& current_statement__) {
  current_statement__ = statement::gx;
  stan::model::internal::assign_impl(gx, g(x, p.beta, pstream__, g_location),
                                     "assigning variable gx");
  current_statement__ = statement::A;
  return stan::model::rvalue(p.beta, "beta", stan::model::index_uni(1))
         + stan::model::rvalue(p.beta, "beta", stan::model::index_uni(2))
               * 0.5;
}

}  // namespace trelvane_model_namespace

#endif
