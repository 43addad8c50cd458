/*
 * Builds the star model from its data. It reads the main sample, then N_star and three vectors
 * declared with that size, checks that N is non-negative, and derives the log, reciprocal and
 * log-sum values that the log density reuses. Any exception from these reads is rethrown with the
 * location of the statement that was in progress.
 */
#include <star_model/trelvane_star_model.hpp>

namespace trelvane_star_model_namespace {

stan::math::profile_map profiles__;

trelvane_star_model::trelvane_star_model(stan::io::var_context& context__,
                                         unsigned int random_seed__,
                                         std::ostream* pstream__) {
  (void)random_seed__;
  (void)pstream__;
  int current_statement__ = statement::before_start;
  try {
    // The main sample is read completely before N_star is looked up, so a
    // file wrong in both parts reports the main sample's error.
    read_main_sample(*this, context__, N_statement, current_statement__);
    // current_statement__ is set before each read, so the catch below names the statement that
    // threw.
    current_statement__ = N_star_statement;
    N_star = read_data_int(context__, "N_star");
    for (auto [name, storage, view] :
         {std::make_tuple("x_star", &x_star_storage__, &x_star),
          std::make_tuple("y_star", &y_star_storage__, &y_star),
          std::make_tuple("sigma_star", &sigma_star_storage__, &sigma_star)}) {
      read_declared_vector(context__, name, "N_star", N_star, *storage, *view,
                           star_size_statement, star_vectors_statement,
                           current_statement__);
    }
    current_statement__ = gx_size_statement;
    stan::math::validate_non_negative_index("gx", "N", N);
  } catch (const std::exception& e) {
    stan::lang::rethrow_located(e, location(current_statement__));
  }
  // These run after the try block and read the views that the reads above filled, so an error here
  // is not located by statement.
  log_x_star__ = x_star.array().log().matrix();
  inv_sigma_star__ = sigma_star.array().inverse().matrix();
  sum_log_sigma_star__ = sigma_star.array().log().sum();
  num_params_r__ = 6;
}

trelvane_star_model::~trelvane_star_model() {}

std::string trelvane_star_model::model_name() const {
  return "trelvane_star_model";
}

std::vector<std::string> trelvane_star_model::model_compile_info() const {
  return {"stanc_version = stanc3 v2.40.0",
          "stancflags = --name=trelvane_star_model"};
}

}  // namespace trelvane_star_model_namespace
