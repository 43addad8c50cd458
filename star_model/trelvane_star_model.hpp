/*
 * Declares the star model: the base model's operations, reached through the shared_operations base
 * that is templated on this class, plus a second sample of N_star points, each with x, y and a
 * known sigma. Data lives in owned storage vectors, and the model code reads it through views that
 * start empty and are pointed at that storage while the constructor reads the data. star() bundles
 * the star views with the values derived from them, so the shared log density can add the star
 * term. The statement enum and g_return_statement index locations_array__, which turns a failing
 * statement into its source position for error messages.
 */
#ifndef TRELVANE_STAR_MODEL_TRELVANE_STAR_MODEL_HPP
#define TRELVANE_STAR_MODEL_TRELVANE_STAR_MODEL_HPP

#include <base_model/curve.hpp>
#include <base_model/data.hpp>
#include <base_model/log_density.hpp>
#include <base_model/parameters.hpp>
#include <base_model/shared_operations.hpp>
#include <stan/model/model_header.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace trelvane_star_model_namespace {

using namespace trelvane_model_namespace;

// Indexed by statement number through location(). Entry 0 covers failures before any read, and
// each statement constant below selects the entry holding its source position.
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
  // statement is used as an index without a check, so it must lie within locations_array__.
  static const char* location(int statement) {
    return locations_array__[statement];
  }

  trelvane_star_model(stan::io::var_context& context__,
                      unsigned int random_seed__ = 0,
                      std::ostream* pstream__ = nullptr);
  ~trelvane_star_model() final;

  std::string model_name() const final;
  std::vector<std::string> model_compile_info() const final;

  // The log density is the shared one, with this star sample's term.
  std::optional<star_sample> star() const {
    return star_sample{{x_star, log_x_star__, y_star},
                       sigma_star,
                       inv_sigma_star__,
                       sum_log_sigma_star__,
                       star_term_statement};
  }

 private:
  // Both reach the private data and views directly: shared_operations for the log density, and
  // read_main_sample to fill the main sample.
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
  // Derived once from the data for the log density.
  data_vector log_x__;
  data_vector log_x_star__;
  // Elementwise 1/sigma_star, so the log density multiplies where it would otherwise divide.
  data_vector inv_sigma_star__;
  // Stays 0 until the constructor sets it from sigma_star.
  double sum_log_sigma_star__ = 0.0;
  // Views start null with size zero. During construction each is pointed at its matching storage
  // vector: x and y over the main sample, the rest over the star sample.
  data_view x{nullptr, 0};
  data_view y{nullptr, 0};
  data_view x_star{nullptr, 0};
  data_view y_star{nullptr, 0};
  data_view sigma_star{nullptr, 0};
};

using model_type = trelvane_star_model;

}  // namespace trelvane_star_model_namespace

#endif
