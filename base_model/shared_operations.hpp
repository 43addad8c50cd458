/*
 * Implements, once for both model classes, the interface the sampler calls: names and shapes, the
 * log density, the output row, and the mapping of constrained values to unconstrained ones. Each
 * public method forwards to an `_impl` template: log_prob to log_prob_impl, which reads the
 * parameters and hands the plain-valued terms and their gradient to a single autodiff node;
 * write_array to write_array_impl; transform_inits and unconstrain_array to their own bodies.
 * Every `_impl` records a statement number before each step and, on failure, rethrows with that
 * statement's location from M's table. All methods are const and only read the derived class's
 * data.
 */
#ifndef TRELVANE_BASE_MODEL_SHARED_OPERATIONS_HPP
#define TRELVANE_BASE_MODEL_SHARED_OPERATIONS_HPP

#include <base_model/locations.hpp>
#include <base_model/log_density.hpp>
#include <base_model/parameters.hpp>
#include <stan/model/model_header.hpp>
#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

namespace trelvane_model_namespace {

// Everything both model classes do alike, written once and bound to each
// class M through the curiously recurring template. M supplies its data
// (N, x, y and log_x__, the logs of x), its star sample through M::star()
// (none in the base model), the statements of its y term and prior, and its
// table of statement locations through M::location(n) and
// M::g_return_statement; nothing here but the log density reads the star
// sample, so no output depends on it.
template <typename M>
class shared_operations : public stan::model::model_base_crtp<M> {
 protected:
  shared_operations() : stan::model::model_base_crtp<M>(0) {}
  // The cast is valid because M derives from shared_operations<M>.
  const M& self() const { return static_cast<const M&>(*this); }
  // Looks up the curve's return statement in M's own table, so a failure inside g names the
  // location that this class's program gives it.
  static const char* g_location() { return M::location(M::g_return_statement); }

 public:
  // ---- names and dimensions ------------------------------------------
  inline void get_param_names(std::vector<std::string>& names__,
                              const bool emit_transformed_parameters__ = true,
                              const bool emit_generated_quantities__
                              = true) const {
    // Whole variables in the same order as get_dims and as the output row of write_array_impl.
    names__ = std::vector<std::string>{"beta", "alpha", "sigma"};
    if (emit_transformed_parameters__) {
      names__.insert(names__.end(), {"theta", "gx", "A"});
    }
    if (emit_generated_quantities__) {
      names__.insert(names__.end(), {"logprior", "loglik", "logpost"});
    }
  }

  inline void get_dims(std::vector<std::vector<size_t>>& dimss__,
                       const bool emit_transformed_parameters__ = true,
                       const bool emit_generated_quantities__ = true) const {
    // beta has four entries; alpha and sigma are scalars, so their dimensions are empty.
    dimss__ = std::vector<std::vector<size_t>>{
        std::vector<size_t>{4}, std::vector<size_t>{}, std::vector<size_t>{}};
    if (emit_transformed_parameters__) {
      // theta holds six values, gx one per observation (N, from the derived data), and A is a
      // scalar.
      dimss__.insert(dimss__.end(),
                     {std::vector<size_t>{6},
                      std::vector<size_t>{static_cast<size_t>(self().N)},
                      std::vector<size_t>{}});
    }
    if (emit_generated_quantities__) {
      dimss__.insert(dimss__.end(), {std::vector<size_t>{},
                                     std::vector<size_t>{},
                                     std::vector<size_t>{}});
    }
  }

  // Each parameter has exactly one unconstrained value per constrained one,
  // in the same order, so both name lists are the same.
  inline void constrained_param_names(
      std::vector<std::string>& param_names__, bool emit_transformed_parameters__ = true,
      bool emit_generated_quantities__ = true) const {
    // Yields flat per-element names such as beta.1 .. beta.4, unlike get_param_names.
    append_names(param_names__, emit_transformed_parameters__,
                 emit_generated_quantities__);
  }

  inline void unconstrained_param_names(
      std::vector<std::string>& param_names__, bool emit_transformed_parameters__ = true,
      bool emit_generated_quantities__ = true) const {
    append_names(param_names__, emit_transformed_parameters__,
                 emit_generated_quantities__);
  }

  // ---- log density ------------------------------------------------------
  // One body for all sixteen instances: plain or autodiff scalars, dense or
  // standard vectors, with or without constant terms (propto) and the
  // log-Jacobian of the constraining transforms. Everything is computed on
  // plain values, the same numbers in every instance; the autodiff instances
  // then attach the gradient with respect to the unconstrained values as a
  // single node, so nothing per observation is ever put on the autodiff
  // stack.
  template <bool propto__, bool jacobian__, typename VecR, typename VecI>
  stan::scalar_type_t<VecR> log_prob_impl(VecR& params_r__, VecI& params_i__,
                                          std::ostream* pstream__
                                          = nullptr) const {
    using T__ = stan::scalar_type_t<VecR>;
    // Derivatives are computed only when the scalar is var; for double the gradient work is
    // compiled out.
    constexpr bool gradient__ = stan::is_var<T__>::value;
    (void)pstream__;
    const M& m = self();
    // Only the first six values are ever read; a shorter vector fails the
    // same read as it would itself.
    Eigen::Matrix<double, -1, 1, 0, 6, 1> u__(
        std::min<Eigen::Index>(static_cast<Eigen::Index>(params_r__.size()), 6));
    // Example: a params vector of size 3 gives u__ of size 3, and the four-value read of beta then
    // fails inside read_parameters, located at statement beta.
    for (Eigen::Index k = 0; k < u__.size(); ++k) {
      u__.coeffRef(k) = stan::math::value_of(params_r__[k]);
    }
    double lp__ = 0.0;
    // Because the deserializer runs on doubles, the constraining transforms run on plain values;
    // lp__ collects their log-Jacobian only when jacobian__ is true.
    stan::io::deserializer<double> in__(u__, params_i__);
    int current_statement__ = statement::before_start;
    parameters<double> p;
    model_terms terms;
    try {
      p = read_parameters<jacobian__, double>(
          in__, lp__, std::numeric_limits<double>::quiet_NaN(),
          current_statement__);
      // The curve_sample refers to the derived class's vectors and only lives for this call;
      // m.star() is empty in the base model.
      terms = log_density_terms<propto__, gradient__>(
          p, {m.x, m.log_x__, m.y}, m.star(), M::y_term_statement,
          M::prior_statement, g_location(), current_statement__);
    } catch (const std::exception& e) {
      // current_statement__ holds the last number set before the throw, either here or inside the
      // helpers, which update it through the reference.
      stan::lang::rethrow_located(e, M::location(current_statement__));
    }
    // terms.value is left at 0 when propto__ holds on plain values, so lp is then just the
    // log-Jacobian.
    const double lp = terms.value + lp__;
    if constexpr (!gradient__) {
      return lp;
    } else {
      // From log b1 .. log b4, alpha, log sigma to u: alpha = 2 l with
      // l = logistic(u5), so dalpha/du5 = alpha (1 - l); the log-Jacobian
      // adds 1 to each log-scale entry and (1 - l) - l to u5's.
      std::array<double, 6> d = terms.d;
      // inv_logit(-u5) equals 1 - logistic(u5). Example: u5 = 0 gives l = 0.5, and alpha = 1, so
      // dalpha/du5 = 1 * 0.5 = 0.5, which matches 2 l (1 - l).
      const double one_minus_l = stan::math::inv_logit(-u__.coeff(4));
      d[4] *= p.alpha * one_minus_l;
      if constexpr (jacobian__) {
        // For beta and sigma the lower bound is 0, so each value is exp(u) and its log is u: the
        // log-scale derivative is already d/du, and the log-Jacobian u adds 1.
        for (int k : {0, 1, 2, 3, 5}) {
          d[k] += 1.0;
        }
        // The alpha log-Jacobian is log 2 + log l + log(1 - l), whose derivative is (1 - l) - l;
        // at u5 = 0 it adds 0.
        d[4] += one_minus_l - stan::math::inv_logit(u__.coeff(4));
      }
      // This point is reached only after six values were read, so params_r__ has at least six
      // entries.
      std::array<stan::math::vari*, 6> u_vari;
      for (int k = 0; k < 6; ++k) {
        u_vari[k] = params_r__[k].vi_;
      }
      // The lambda runs in the reverse pass after this function has returned, so it captures the
      // pointers and derivatives by value; each input's adjoint grows by the result's adjoint
      // times its partial derivative.
      return stan::math::make_callback_var(lp, [u_vari, d](auto& vi) {
        for (int k = 0; k < 6; ++k) {
          u_vari[k]->adj_ += vi.adj_ * d[k];
        }
      });
    }
  }

  // ---- log density forwarders ------------------------------------------
  template <bool propto__, bool jacobian__, typename T_>
  inline T_ log_prob(Eigen::Matrix<T_, -1, 1>& params_r,
                     std::ostream* msgs = nullptr) const {
    // The model has no integer parameters, so this stays empty.
    Eigen::Matrix<int, -1, 1> params_i;
    return self().template log_prob_impl<propto__, jacobian__>(params_r, params_i,
                                                               msgs);
  }

  template <bool propto__, bool jacobian__, typename T_>
  inline T_ log_prob(std::vector<T_>& params_r, std::vector<int>& params_i,
                     std::ostream* msgs = nullptr) const {
    return self().template log_prob_impl<propto__, jacobian__>(params_r, params_i,
                                                               msgs);
  }

  // ---- output row ------------------------------------------------------
  inline size_t output_size(bool emit_transformed_parameters__,
                            bool emit_generated_quantities__) const {
    // 6 counts four beta entries plus alpha and sigma; theta (6), gx (N) and A (1) add N + 7;
    // three generated quantities. Example: N = 10 with both flags gives 6 + 17 + 3 = 26.
    return 6
           + (emit_transformed_parameters__ ? static_cast<size_t>(self().N) + 7
                                            : 0)
           + (emit_generated_quantities__ ? 3 : 0);
  }

  template <typename RNG>
  inline void write_array(RNG& base_rng, std::vector<double>& params_r,
                          std::vector<int>& params_i, std::vector<double>& vars,
                          bool emit_transformed_parameters = true,
                          bool emit_generated_quantities = true,
                          std::ostream* pstream = nullptr) const {
    // NaN fill means any entry that an early return or an exception leaves unwritten reads as NaN
    // rather than 0.
    vars = std::vector<double>(
        output_size(emit_transformed_parameters, emit_generated_quantities),
        std::numeric_limits<double>::quiet_NaN());
    write_array_impl(base_rng, params_r, params_i, vars,
                     emit_transformed_parameters, emit_generated_quantities,
                     pstream);
  }

  template <typename RNG>
  inline void write_array(RNG& base_rng, Eigen::Matrix<double, -1, 1>& params_r,
                          Eigen::Matrix<double, -1, 1>& vars,
                          bool emit_transformed_parameters = true,
                          bool emit_generated_quantities = true,
                          std::ostream* pstream = nullptr) const {
    vars.resize(
        output_size(emit_transformed_parameters, emit_generated_quantities));
    // Same NaN fill as the vector overload, sized by output_size.
    vars.setConstant(std::numeric_limits<double>::quiet_NaN());
    std::vector<int> params_i;
    write_array_impl(base_rng, params_r, params_i, vars,
                     emit_transformed_parameters, emit_generated_quantities,
                     pstream);
  }

  // The row: beta, alpha, sigma; with transformed parameters theta, gx, A;
  // with generated quantities logprior, loglik, logpost. The random engine
  // is never drawn from: the model has no random generated quantities.
  template <typename RNG, typename VecR, typename VecI, typename VecVar>
  inline void write_array_impl(RNG& base_rng__, VecR& params_r__,
                               VecI& params_i__, VecVar& vars__,
                               const bool emit_transformed_parameters__ = true,
                               const bool emit_generated_quantities__ = true,
                               std::ostream* pstream__ = nullptr) const {
    (void)base_rng__;
    const M& m = self();
    const double nan__ = std::numeric_limits<double>::quiet_NaN();
    stan::io::deserializer<double> in__(params_r__, params_i__);
    stan::io::serializer<double> out__(vars__);
    double lp__ = 0.0;
    int current_statement__ = statement::before_start;
    try {
      // No Jacobian here: lp__ is never read after this call.
      const parameters<double> p
          = read_parameters<false, double>(in__, lp__, nan__, current_statement__);
      param_vector<double> theta = param_vector<double>::Constant(6, nan__);
      param_vector<double> gx = param_vector<double>::Constant(m.N, nan__);
      out__.write(p.beta);
      out__.write(p.alpha);
      out__.write(p.sigma);
      // theta and gx are skipped entirely when neither later block is emitted.
      if (!(emit_transformed_parameters__ || emit_generated_quantities__)) {
        return;
      }
      // The generated quantities need theta, gx and A, so these are computed whenever either flag
      // is set, even when they are not written.
      assign_theta(theta, p, current_statement__);
      const double A = curve_and_midpoint(gx, m.x, p, g_location(), pstream__,
                                          current_statement__);
      if (emit_transformed_parameters__) {
        out__.write(theta);
        out__.write(gx);
        out__.write(A);
      }
      if (!emit_generated_quantities__) {
        return;
      }
      current_statement__ = statement::logprior;
      // Unlike log_prob, this keeps every constant: the full normal density of all six theta
      // values with sd 1000.
      const double logprior = stan::math::normal_lpdf<false>(theta, 0.0, 1000.0);
      current_statement__ = statement::loglik;
      // Also a full density with constants, using the noise scale (gx / A)^alpha * sigma.
      const double loglik = y_lpdf<false>(m.y, gx, A, p.alpha, p.sigma);
      current_statement__ = statement::logpost;
      // logpost has no log-Jacobian, so it differs from log_prob's value even with jacobian__
      // false when propto__ drops constants.
      const double logpost = logprior + loglik;
      out__.write(logprior);
      out__.write(loglik);
      out__.write(logpost);
    } catch (const std::exception& e) {
      stan::lang::rethrow_located(e, M::location(current_statement__));
    }
  }

  // ---- initial values and unconstraining ---------------------------------
  inline void transform_inits(const stan::io::var_context& context,
                              std::vector<int>& params_i,
                              std::vector<double>& vars,
                              std::ostream* pstream__ = nullptr) const final {
    (void)params_i;
    // resize keeps any existing first entries and fills new ones with 0; the serializer then
    // overwrites all six from the start.
    vars.resize(6, 0.0);
    transform_inits_impl(context, vars, pstream__);
  }

  // Works on a copy, so a failure leaves the caller's vector as it was.
  inline void transform_inits(const stan::io::var_context& context,
                              Eigen::Matrix<double, -1, 1>& params_r,
                              std::ostream* pstream__ = nullptr) const final {
    // params_r is assigned only after the inner call returns, so its size afterwards is six
    // whatever it was before.
    std::vector<double> params_r_vec(params_r.size(), 0.0);
    std::vector<int> params_i;
    transform_inits(context, params_i, params_r_vec, pstream__);
    params_r = Eigen::Map<Eigen::Matrix<double, -1, 1>>(params_r_vec.data(),
                                                        params_r_vec.size());
  }

  template <typename VecVar>
  inline void transform_inits_impl(const stan::io::var_context& context__,
                                   VecVar& vars__,
                                   std::ostream* pstream__ = nullptr) const {
    (void)pstream__;
    const double nan__ = std::numeric_limits<double>::quiet_NaN();
    stan::io::serializer<double> out__(vars__);
    int current_statement__ = statement::before_start;
    try {
      // All shapes are checked before any value is read.
      current_statement__ = statement::beta;
      // A wrong shape for beta, alpha or sigma throws before any value is read.
      context__.validate_dims("parameter initialization", "beta", "double",
                              std::vector<size_t>{4});
      current_statement__ = statement::alpha;
      context__.validate_dims("parameter initialization", "alpha", "double",
                              std::vector<size_t>{});
      current_statement__ = statement::sigma;
      context__.validate_dims("parameter initialization", "sigma", "double",
                              std::vector<size_t>{});
      current_statement__ = statement::beta;
      param_vector<double> beta = param_vector<double>::Constant(4, nan__);
      {
        // Values come flat from the context, in element order 1 to 4.
        const std::vector<double> beta_flat__ = context__.vals_r("beta");
        for (int k = 1; k <= 4; ++k) {
          stan::model::assign(beta, beta_flat__[k - 1], "assigning variable beta",
                              stan::model::index_uni(k));
        }
      }
      // Maps each beta to the log of its distance from the lower bound 0; a value below the bound
      // throws, located at statement beta.
      out__.write_free_lb(lower_bound, beta);
      current_statement__ = statement::alpha;
      const double alpha = context__.vals_r("alpha")[0];
      // Maps alpha in [0, 2] to the logit of alpha / 2; a value outside the bounds throws at
      // statement alpha.
      out__.write_free_lub(lower_bound, alpha_upper_bound, alpha);
      current_statement__ = statement::sigma;
      const double sigma = context__.vals_r("sigma")[0];
      out__.write_free_lb(lower_bound, sigma);
    } catch (const std::exception& e) {
      stan::lang::rethrow_located(e, M::location(current_statement__));
    }
  }

  inline void unconstrain_array(const std::vector<double>& params_constrained,
                                std::vector<double>& params_unconstrained,
                                std::ostream* pstream = nullptr) const final {
    // No integer parameters are read, so an empty vector serves.
    const std::vector<int> params_i;
    params_unconstrained = std::vector<double>(
        6, std::numeric_limits<double>::quiet_NaN());
    unconstrain_array_impl(params_constrained, params_i, params_unconstrained,
                           pstream);
  }

  inline void unconstrain_array(
      const Eigen::Matrix<double, -1, 1>& params_constrained,
      Eigen::Matrix<double, -1, 1>& params_unconstrained,
      std::ostream* pstream = nullptr) const final {
    const std::vector<int> params_i;
    params_unconstrained.resize(6);
    params_unconstrained.setConstant(std::numeric_limits<double>::quiet_NaN());
    unconstrain_array_impl(params_constrained, params_i, params_unconstrained,
                           pstream);
  }

  template <typename VecR, typename VecI, typename VecVar>
  inline void unconstrain_array_impl(const VecR& params_r__,
                                     const VecI& params_i__, VecVar& vars__,
                                     std::ostream* pstream__ = nullptr) const {
    (void)pstream__;
    const double nan__ = std::numeric_limits<double>::quiet_NaN();
    stan::io::deserializer<double> in__(params_r__, params_i__);
    stan::io::serializer<double> out__(vars__);
    int current_statement__ = statement::before_start;
    try {
      param_vector<double> beta = param_vector<double>::Constant(4, nan__);
      current_statement__ = statement::beta;
      // The four constrained values are taken as they stand; only write_free_lb checks them
      // against the bound.
      stan::model::assign(beta, in__.read<param_vector<double>>(4),
                          "assigning variable beta");
      out__.write_free_lb(lower_bound, beta);
      current_statement__ = statement::alpha;
      const double alpha = in__.read<double>();
      out__.write_free_lub(lower_bound, alpha_upper_bound, alpha);
      current_statement__ = statement::sigma;
      const double sigma = in__.read<double>();
      out__.write_free_lb(lower_bound, sigma);
    } catch (const std::exception& e) {
      stan::lang::rethrow_located(e, M::location(current_statement__));
    }
  }

 private:
  // Appends the flattened output names: vector elements as name.k, k from 1.
  inline void append_names(std::vector<std::string>& names,
                           bool emit_transformed_parameters,
                           bool emit_generated_quantities) const {
    // Example: gx with N = 3 appends gx.1, gx.2, gx.3.
    const auto append_vector = [&names](const char* name, int size) {
      for (int k = 1; k <= size; ++k) {
        std::string element;
        element += name;
        element += '.';
        element += std::to_string(k);
        names.emplace_back(std::move(element));
      }
    };
    append_vector("beta", 4);
    names.emplace_back("alpha");
    names.emplace_back("sigma");
    if (emit_transformed_parameters) {
      append_vector("theta", 6);
      // N from the derived data, so the count matches get_dims and output_size.
      append_vector("gx", self().N);
      names.emplace_back("A");
    }
    if (emit_generated_quantities) {
      names.emplace_back("logprior");
      names.emplace_back("loglik");
      names.emplace_back("logpost");
    }
  }
};

}  // namespace trelvane_model_namespace

#endif
