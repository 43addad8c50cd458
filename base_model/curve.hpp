#ifndef TRELVANE_BASE_MODEL_CURVE_HPP
#define TRELVANE_BASE_MODEL_CURVE_HPP

#include <base_model/locations.hpp>
#include <stan/model/model_header.hpp>
#include <ostream>

namespace trelvane_model_namespace {

// The four-parameter response curve, elementwise over the input levels x:
//   g(x; th) = th[1] + th[2] / (1 + (x / th[3])^(-th[4]))
// Only th[1..4] are read. One body serves plain and autodiff coefficients; on
// plain values the composition is a single lazy expression evaluated in one
// pass over x. Errors carry the location of the curve's return statement,
// which each program's table holds at its own index.
template <typename TX, typename TTh>
Eigen::Matrix<stan::promote_args_t<stan::value_type_t<TX>,
                                   stan::value_type_t<TTh>>,
              -1, 1>
g(const TX& x, const TTh& th, std::ostream* pstream__,
  const char* return_location = locations_array__[19]) {
  using local_scalar_t__ = stan::value_type_t<TTh>;
  (void)pstream__;
  try {
    const local_scalar_t__ th1
        = stan::model::rvalue(th, "th", stan::model::index_uni(1));
    const local_scalar_t__ th2
        = stan::model::rvalue(th, "th", stan::model::index_uni(2));
    const local_scalar_t__ th3
        = stan::model::rvalue(th, "th", stan::model::index_uni(3));
    const local_scalar_t__ th4
        = stan::model::rvalue(th, "th", stan::model::index_uni(4));
    const local_scalar_t__ minus_th4 = -th4;
    return stan::math::add(
        th1, stan::math::divide(
                 th2, stan::math::add(
                          stan::math::pow(stan::math::divide(x, th3), minus_th4),
                          1)));
  } catch (const std::exception& e) {
    stan::lang::rethrow_located(e, return_location);
  }
}

// The normal log density of y with mean gx and standard deviation
// (gx / A)^alpha * sigma, the noise scale. The scale is formed inside this one
// expression and never stored: its lazy parts refer to temporaries that end
// with the expression.
template <bool propto__, typename TY, typename TGx, typename TA,
          typename TAlpha, typename TSigma>
inline auto y_lpdf(const TY& y, const TGx& gx, const TA& A,
                   const TAlpha& alpha, const TSigma& sigma) {
  return stan::math::normal_lpdf<propto__>(
      y, gx,
      stan::math::multiply(stan::math::pow(stan::math::divide(gx, A), alpha),
                           sigma));
}

}  // namespace trelvane_model_namespace

#endif
