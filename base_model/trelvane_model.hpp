#ifndef TRELVANE_BASE_MODEL_TRELVANE_MODEL_HPP
#define TRELVANE_BASE_MODEL_TRELVANE_MODEL_HPP

#include <base_model/curve.hpp>
#include <base_model/data.hpp>
#include <base_model/locations.hpp>
#include <base_model/parameters.hpp>
#include <base_model/shared_operations.hpp>
#include <stan/model/model_header.hpp>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace trelvane_model_namespace {

// Profiled sections would register here; the model defines none, so it stays
// empty and the driver writes no profile file.
extern stan::math::profile_map profiles__;

// y[i] ~ normal(g(x[i]; beta), sigma * (g(x[i]; beta) / A)^alpha), with a
// normal(0, 1000) prior on every element of theta = (beta, alpha, sigma).
class trelvane_model final : public shared_operations<trelvane_model> {
 public:
  // Statement numbers of this model's own statements.
  enum : int {
    y_term_statement = 13,
    prior_statement = 14,
    N_statement = 15,
    gx_size_statement = 18,
  };
  static constexpr int g_return_statement = 19;
  static const char* location(int statement) {
    return locations_array__[statement];
  }

  trelvane_model(stan::io::var_context& context__,
                 unsigned int random_seed__ = 0,
                 std::ostream* pstream__ = nullptr);
  ~trelvane_model() final;

  std::string model_name() const final;
  std::vector<std::string> model_compile_info() const final;

  // The log density, one body for all sixteen instances: plain or autodiff
  // scalars, dense or standard vectors, with or without constant terms
  // (propto) and the log-Jacobian of the constraining transforms.
  template <bool propto__, bool jacobian__, typename VecR, typename VecI>
  stan::scalar_type_t<VecR> log_prob_impl(VecR& params_r__, VecI& params_i__,
                                          std::ostream* pstream__
                                          = nullptr) const {
    using T__ = stan::scalar_type_t<VecR>;
    T__ lp__(0.0);
    stan::math::accumulator<T__> lp_accum__;
    const T__ nan__(std::numeric_limits<double>::quiet_NaN());
    stan::io::deserializer<T__> in__(params_r__, params_i__);
    int current_statement__ = statement::before_start;
    try {
      const parameters<T__> p = read_parameters<jacobian__, T__>(
          in__, lp__, nan__, current_statement__);
      param_vector<T__> theta = param_vector<T__>::Constant(6, nan__);
      assign_theta(theta, p, current_statement__);
      param_vector<T__> gx = param_vector<T__>::Constant(N, nan__);
      const T__ A = curve_and_midpoint(gx, x, p, g_location(), pstream__,
                                       current_statement__);
      current_statement__ = y_term_statement;
      lp_accum__.add(y_lpdf<propto__>(y, gx, A, p.alpha, p.sigma));
      current_statement__ = prior_statement;
      lp_accum__.add(stan::math::normal_lpdf<propto__>(theta, 0.0, 1000.0));
    } catch (const std::exception& e) {
      stan::lang::rethrow_located(e, location(current_statement__));
    }
    lp_accum__.add(lp__);
    return lp_accum__.sum();
  }

 private:
  friend class shared_operations<trelvane_model>;
  template <typename M>
  friend void read_main_sample(M&, const stan::io::var_context&, int, int&);

  int N;
  data_vector x_storage__;
  data_vector y_storage__;
  data_view x{nullptr, 0};
  data_view y{nullptr, 0};
};

using model_type = trelvane_model;

}  // namespace trelvane_model_namespace

#endif
