#ifndef TRELVANE_BASE_MODEL_LOG_DENSITY_HPP
#define TRELVANE_BASE_MODEL_LOG_DENSITY_HPP

#include <base_model/curve.hpp>
#include <base_model/data.hpp>
#include <base_model/parameters.hpp>
#include <stan/model/model_header.hpp>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

// The model's terms of the log density (the y term, the prior of theta and,
// in trelvane_star, the star term) in one pass over the data on plain values,
// with their derivatives written out by hand. Autodiff sees none of it: the
// log density hands the value and gradient on as one node. The curve is
// evaluated in log space, g = b1 + b2 logistic(b4 (log x - log b3)), the same
// value as b1 + b2 / (1 + (x / b3)^(-b4)) to rounding, but with derivatives
// that stay finite where the power overflows (large b4, x far below b3,
// x = 0), where the literal form multiplies infinity by 0.
namespace trelvane_model_namespace {

// A sample whose mean is the curve: input levels, their logs (taken once at
// construction) and responses.
struct curve_sample {
  const data_view& x;
  const data_vector& log_x;
  const data_view& y;
};

// The star sample: a curve sample with known standard deviations, their
// reciprocals and the sum of their logs, and the statement of its term.
struct star_sample {
  curve_sample levels;
  const data_view& sd;
  const data_vector& inv_sd;
  double sum_log_sd;
  int statement;
};

// The model's terms and their derivatives with respect to log b1 .. log b4,
// alpha and log sigma (log b3 rather than b3, so that nothing is divided by
// a coefficient that may underflow to 0).
struct model_terms {
  double value = 0.0;
  std::array<double, 6> d{};
};

// The curve at one level, with what its derivatives need: f = logistic(w),
// w = b4 t, t = log x - log b3, s = f (1 - f) = df/dw, and s t.
struct curve_point {
  double g, f, s, s_t;
};

struct curve_coefficients {
  double b1, b2, b3, b4, log_b3;
};

inline curve_point curve_at(const curve_coefficients& c, double x,
                            double log_x) {
  const double t = log_x - c.log_b3;
  const double w = c.b4 * t;
  if (likely(!std::isnan(w))) {
    const double e = std::exp(-std::fabs(w));
    const double inv = 1.0 / (1.0 + e);
    const double f = w >= 0 ? inv : e * inv;
    const double s = e * inv * inv;
    // Where w is infinite s is 0 and t may be infinite too (x = 0).
    return {c.b1 + c.b2 * f, f, s, s > 0 ? s * t : 0.0};
  }
  // w is NaN for x < 0 (the power is real only at whole b4, so the curve has
  // no derivative along b4 there), for 0 times infinity (b4 = 0 with x or b3
  // at 0 or infinity) and for NaN inputs: the literal formula gives the
  // value, and df/dlog b3 keeps its form -b4 f (1 - f).
  const double f = 1.0 / (1.0 + std::pow(x / c.b3, -c.b4));
  return {c.b1 + c.b2 * f, f, f * (1.0 - f), 0.0};
}

// Sums over the observations of dlp/dg_i times dg_i/dlog b_k, less the
// factors common to all i: dg/dlog b1 = b1, dg/dlog b2 = b2 f,
// dg/dlog b3 = -b2 b4 s, dg/dlog b4 = b2 b4 s t.
struct curve_sums {
  double d_g = 0.0, d_g_f = 0.0, d_g_s = 0.0, d_g_s_t = 0.0;
  void add(double d_lp_d_g, const curve_point& c) {
    d_g += d_lp_d_g;
    d_g_f += d_lp_d_g * c.f;
    d_g_s += d_lp_d_g * c.s;
    d_g_s_t += d_lp_d_g * c.s_t;
  }
};

// The checks that the normal density makes (its name and argument names, in
// its order), run on the curve and scales of the literal formula only when
// the pass has seen a value that may fail them, so that a failure reads
// exactly as the library's. On plain values the density with propto does
// nothing but check.
inline void check_y_term(const curve_sample& s, const parameters<double>& p,
                         double A, const char* g_location) {
  const param_vector<double> gx = g(s.x, p.beta, nullptr, g_location);
  y_lpdf<true>(s.y, gx, A, p.alpha, p.sigma);
}

inline void check_star_term(const star_sample& s, const parameters<double>& p,
                            const char* g_location) {
  const param_vector<double> gx = g(s.levels.x, p.beta, nullptr, g_location);
  stan::math::normal_lpdf<true>(s.levels.y, gx, s.sd);
}

// The y term: sum over i of -z_i^2 / 2 - log sd_i, with
// log sd_i = log sigma + alpha (log g_i - log A). Each pass adds its
// derivative parts to `curve` and returns the value.
template <bool Gradient>
double add_y_term(const curve_sample& s, const curve_coefficients& c,
                  const parameters<double>& p, double A, curve_sums& curve,
                  model_terms& terms, bool& may_fail) {
  const double log_A = std::log(A);
  const double log_sigma = std::log(p.sigma);
  double sum_z2 = 0.0, sum_log_sd = 0.0, h_sum = 0.0, h_log_q = 0.0;
  bool near_edge = false;
  for (Eigen::Index i = 0; i < s.y.size(); ++i) {
    const curve_point cp = curve_at(c, s.x.coeff(i), s.log_x.coeff(i));
    double log_q = std::log(cp.g) - log_A;
    double alpha_over_g = p.alpha / cp.g;
    double log_v = p.alpha * log_q;
    if (unlikely(std::isnan(log_v))) {
      // 0 or infinity to the power 0, or a curve below 0 (a negative level)
      // at alpha = 0 or 2: the literal power, which may well be finite. Its
      // log still moves with g as alpha log |g| does (at alpha = 0, not at
      // all); along alpha a negative base has no derivative.
      log_v = std::log(std::pow(cp.g / A, p.alpha));
      log_q = 0.0;
      alpha_over_g = p.alpha == 0.0 ? 0.0 : alpha_over_g;
    }
    const double log_sd = log_sigma + log_v;
    const double inv_sd = 1.0 / std::exp(log_sd);
    const double z = (s.y.coeff(i) - cp.g) * inv_sd;
    // Anything near a check's edge, or where the literal power or product
    // could underflow or overflow, is left to the checks of the literal form.
    near_edge |= std::isnan(s.y.coeff(i)) | !(std::fabs(cp.g) < 1e300)
           | !(log_v > -700.0 && log_v < 700.0)
           | !(log_sd > -700.0 && log_sd < 700.0);
    sum_z2 += z * z;
    sum_log_sd += log_sd;
    if constexpr (Gradient) {
      const double h = z * z - 1.0;  // dlp_i / dlog sd_i
      h_sum += h;
      h_log_q += h * log_q;
      curve.add(z * inv_sd + h * alpha_over_g, cp);
    }
  }
  may_fail |= near_edge;
  if constexpr (Gradient) {
    // Through A = b1 + b2 / 2 in every log sd_i.
    const double d_lp_d_A = -p.alpha / A * h_sum;
    terms.d[0] += p.beta.coeff(0) * d_lp_d_A;
    terms.d[1] += 0.5 * p.beta.coeff(1) * d_lp_d_A;
    terms.d[4] += h_log_q;
    terms.d[5] += h_sum;
  }
  return -0.5 * sum_z2 - sum_log_sd;
}

// The star term: sum over i of -z_i^2 / 2, z_i = (y_i - g_i) / sd_i.
template <bool Gradient>
double add_star_term(const star_sample& s, const curve_coefficients& c,
                     curve_sums& curve, bool& may_fail) {
  const curve_sample& l = s.levels;
  const double infinity = std::numeric_limits<double>::infinity();
  double sum_z2 = 0.0;
  bool near_edge = false;
  for (Eigen::Index i = 0; i < l.y.size(); ++i) {
    const curve_point cp = curve_at(c, l.x.coeff(i), l.log_x.coeff(i));
    const double inv_sd = s.inv_sd.coeff(i);
    const double z = (l.y.coeff(i) - cp.g) * inv_sd;
    // inv_sd outside (0, inf) covers every scale that is not positive.
    near_edge |= std::isnan(l.y.coeff(i)) | !(std::fabs(cp.g) < 1e300)
           | !(inv_sd > 0.0 && inv_sd < infinity);
    sum_z2 += z * z;
    if constexpr (Gradient) {
      curve.add(z * inv_sd, cp);
    }
  }
  may_fail |= near_edge;
  return -0.5 * sum_z2;
}

// The model's terms at the constrained parameters p: the y term under
// statement y_statement, the prior of theta under prior_statement, then the
// star term if there is a star sample. Failures are those of the normal
// densities of the literal model, raised in the same order. With propto, on
// plain values every term is 0 once its checks have passed, and on autodiff
// values the constants are left out; with Gradient the derivatives are
// filled in.
template <bool propto, bool Gradient>
model_terms log_density_terms(const parameters<double>& p,
                              const curve_sample& main,
                              const std::optional<star_sample>& star,
                              int y_statement, int prior_statement,
                              const char* g_location,
                              int& current_statement__) {
  constexpr bool with_value = !propto || Gradient;
  constexpr bool with_constants = !propto;
  const double log_sqrt_two_pi = -stan::math::NEG_LOG_SQRT_TWO_PI;
  const auto& beta = p.beta;
  const curve_coefficients c{beta.coeff(0), beta.coeff(1), beta.coeff(2),
                             beta.coeff(3), std::log(beta.coeff(2))};
  const double A = beta.coeff(0) + beta.coeff(1) * 0.5;
  model_terms terms;
  curve_sums curve;
  bool may_fail = false;

  current_statement__ = y_statement;
  double y_term = add_y_term<Gradient>(main, c, p, A, curve, terms, may_fail);
  if (may_fail) {
    check_y_term(main, p, A, g_location);
  }
  if constexpr (with_constants) {
    y_term -= static_cast<double>(main.y.size()) * log_sqrt_two_pi;
  }

  current_statement__ = prior_statement;
  const std::array<double, 6> theta{beta.coeff(0), beta.coeff(1),
                                    beta.coeff(2), beta.coeff(3),
                                    p.alpha,       p.sigma};
  double sum_scaled2 = 0.0;
  for (int k = 0; k < 6; ++k) {
    const double scaled = theta[k] / 1000.0;
    sum_scaled2 += scaled * scaled;
    // d/dlog theta_k, and d/dalpha for alpha, of -scaled^2 / 2.
    terms.d[k] -= k == 4 ? scaled / 1000.0 : scaled * scaled;
  }
  if (std::isnan(sum_scaled2)) {
    stan::math::normal_lpdf<true>(
        Eigen::Map<const Eigen::Matrix<double, 6, 1>>(theta.data()), 0.0,
        1000.0);
  }
  double prior = -0.5 * sum_scaled2;
  if constexpr (with_constants) {
    prior -= 6.0 * (log_sqrt_two_pi + std::log(1000.0));
  }

  double star_term = 0.0;
  if (star) {
    current_statement__ = star->statement;
    may_fail = false;
    star_term = add_star_term<Gradient>(*star, c, curve, may_fail);
    if (may_fail) {
      check_star_term(*star, p, g_location);
    }
    if constexpr (with_constants) {
      star_term -= static_cast<double>(star->levels.y.size()) * log_sqrt_two_pi
                   + star->sum_log_sd;
    }
  }

  if constexpr (Gradient) {
    const double b1 = c.b1, b2 = c.b2, b4 = c.b4;
    terms.d[0] += b1 * curve.d_g;
    terms.d[1] += b2 * curve.d_g_f;
    // b2 b4 alone may overflow where the sums are 0 (no level near b3):
    // then nothing is added, rather than infinity times 0.
    if (curve.d_g_s != 0.0) {
      terms.d[2] -= b2 * b4 * curve.d_g_s;
    }
    if (curve.d_g_s_t != 0.0) {
      terms.d[3] += b2 * b4 * curve.d_g_s_t;
    }
  }
  if constexpr (with_value) {
    terms.value = y_term + prior + star_term;
  }
  return terms;
}

}  // namespace trelvane_model_namespace

#endif
