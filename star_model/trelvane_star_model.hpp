#ifndef TRELVANE_STAR_MODEL_TRELVANE_STAR_MODEL_HPP
#define TRELVANE_STAR_MODEL_TRELVANE_STAR_MODEL_HPP

#include <base_model/curve.hpp>
#include <base_model/data.hpp>
#include <base_model/parameters.hpp>
#include <base_model/shared_operations.hpp>
#include <stan/model/model_header.hpp>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace trelvane_star_model_namespace {

using namespace trelvane_model_namespace;

static constexpr const char* locations_array__[] = {
    " (found before start of program)",
    " (in 'trelvane_star.stan', line 13, column 2 to column 26)",
    " (in 'trelvane_star.stan', line 14, column 2 to column 31)",
    " (in 'trelvane_star.stan', line 15, column 2 to column 22)",
    " (in 'trelvane_star.stan', line 18, column 2 to column 18)",
    " (in 'trelvane_star.stan', line 22, column 2 to column 28)",
    " (in 'trelvane_star.stan', line 23, column 2 to column 33)",
    " (in 'trelvane_star.stan', line 32, column 2 to column 46)",
    " (in 'trelvane_star.stan', line 33, column 2 to column 65)",
    " (in 'trelvane_star.stan', line 34, column 2 to column 35)",
    " (in 'trelvane_star.stan', line 19, column 2 to column 20)",
    " (in 'trelvane_star.stan', line 20, column 2 to column 19)",
    " (in 'trelvane_star.stan', line 21, column 2 to column 19)",
    " (in 'trelvane_star.stan', line 26, column 9 to column 15)",
    " (in 'trelvane_star.stan', line 26, column 2 to column 43)",
    " (in 'trelvane_star.stan', line 27, column 2 to column 46)",
    " (in 'trelvane_star.stan', line 28, column 2 to column 25)",
    " (in 'trelvane_star.stan', line 29, column 2 to column 39)",
    " (in 'trelvane_star.stan', line 7, column 2 to column 8)",
    " (in 'trelvane_star.stan', line 8, column 9 to column 10)",
    " (in 'trelvane_star.stan', line 8, column 2 to column 17)",
    " (in 'trelvane_star.stan', line 9, column 2 to column 13)",
    " (in 'trelvane_star.stan', line 10, column 9 to column 15)",
    " (in 'trelvane_star.stan', line 10, column 2 to column 44)",
    " (in 'trelvane_star.stan', line 22, column 9 to column 10)",
    " (in 'trelvane_star.stan', line 3, column 4 to column 61)",
    " (in 'trelvane_star.stan', line 2, column 34 to line 4, column 3)"};

extern stan::math::profile_map profiles__;

// The base model plus a second sample whose standard deviations are known:
// y_star[i] ~ normal(g(x_star[i]; beta), sigma_star[i]). Only the data block
// and the log density are this class's own; the star sample enters no output.
class trelvane_star_model final
    : public shared_operations<trelvane_star_model> {
 public:
  enum : int {
    gx_star_size_statement = 13,
    gx_star_statement = 14,
    y_term_statement = 15,
    prior_statement = 16,
    star_term_statement = 17,
    N_statement = 18,
    N_star_statement = 21,
    star_size_statement = 22,
    star_vectors_statement = 23,
    gx_size_statement = 24,
  };
  static constexpr int g_return_statement = 25;
  static const char* location(int statement) {
    return locations_array__[statement];
  }

  trelvane_star_model(stan::io::var_context& context__,
                      unsigned int random_seed__ = 0,
                      std::ostream* pstream__ = nullptr);
  ~trelvane_star_model() final;

  std::string model_name() const final;
  std::vector<std::string> model_compile_info() const final;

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
      current_statement__ = gx_star_size_statement;
      stan::math::validate_non_negative_index("gx_star", "N_star", N_star);
      param_vector<T__> gx_star = param_vector<T__>::Constant(N_star, nan__);
      current_statement__ = gx_star_statement;
      stan::model::internal::assign_impl(
          gx_star, g(x_star, p.beta, pstream__, g_location()),
          "assigning variable gx_star");
      current_statement__ = y_term_statement;
      lp_accum__.add(y_lpdf<propto__>(y, gx, A, p.alpha, p.sigma));
      current_statement__ = prior_statement;
      lp_accum__.add(stan::math::normal_lpdf<propto__>(theta, 0.0, 1000.0));
      current_statement__ = star_term_statement;
      lp_accum__.add(
          stan::math::normal_lpdf<propto__>(y_star, gx_star, sigma_star));
    } catch (const std::exception& e) {
      stan::lang::rethrow_located(e, location(current_statement__));
    }
    lp_accum__.add(lp__);
    return lp_accum__.sum();
  }

 private:
  friend class shared_operations<trelvane_star_model>;
  template <typename M>
  friend void trelvane_model_namespace::read_main_sample(
      M&, const stan::io::var_context&, int, int&);

  int N;
  data_vector x_storage__;
  data_vector y_storage__;
  int N_star;
  data_vector x_star_storage__;
  data_vector y_star_storage__;
  data_vector sigma_star_storage__;
  data_view x{nullptr, 0};
  data_view y{nullptr, 0};
  data_view x_star{nullptr, 0};
  data_view y_star{nullptr, 0};
  data_view sigma_star{nullptr, 0};
};

using model_type = trelvane_star_model;

}  // namespace trelvane_star_model_namespace

#endif
