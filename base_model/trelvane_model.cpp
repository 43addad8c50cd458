/*
 * Builds the model from its data by reading the main sample and checking that N is a valid size,
 * and reports any failure at the location of the statement that was running; it also gives the
 * model's name and compile info.
 */
#include <base_model/trelvane_model.hpp>

namespace trelvane_model_namespace {

stan::math::profile_map profiles__;

trelvane_model::trelvane_model(stan::io::var_context& context__,
                               unsigned int random_seed__,
                               std::ostream* pstream__) {
  (void)random_seed__;
  (void)pstream__;
  int current_statement__ = statement::before_start;
  try {
    // current_statement__ is passed by reference, so a failure inside the read is reported at the
    // statement it had reached.
    read_main_sample(*this, context__, N_statement, current_statement__);
    current_statement__ = gx_size_statement;
    stan::math::validate_non_negative_index("gx", "N", N);
  } catch (const std::exception& e) {
    stan::lang::rethrow_located(e, location(current_statement__));
  }
  num_params_r__ = 6;
}

trelvane_model::~trelvane_model() {}

std::string trelvane_model::model_name() const { return "trelvane_model"; }

std::vector<std::string> trelvane_model::model_compile_info() const {
  return {"stanc_version = stanc3 v2.40.0",
          "stancflags = --name=trelvane_model"};
}

}  // namespace trelvane_model_namespace
