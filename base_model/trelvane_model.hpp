#ifndef TRELVANE_BASE_MODEL_TRELVANE_MODEL_HPP
#define TRELVANE_BASE_MODEL_TRELVANE_MODEL_HPP

#include <base_model/curve.hpp>
#include <base_model/data.hpp>
#include <base_model/locations.hpp>
#include <base_model/log_density.hpp>
#include <base_model/parameters.hpp>
#include <base_model/shared_operations.hpp>
#include <stan/model/model_header.hpp>
#include <optional>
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

  // The log density is the shared one; this model has no star sample.
  std::optional<star_sample> star() const { return std::nullopt; }

 private:
  friend class shared_operations<trelvane_model>;
  template <typename M>
  friend void read_main_sample(M&, const stan::io::var_context&, int, int&);

  int N;
  data_vector x_storage__;
  data_vector y_storage__;
  data_vector log_x__;
  data_view x{nullptr, 0};
  data_view y{nullptr, 0};
};

using model_type = trelvane_model;

}  // namespace trelvane_model_namespace

#endif
