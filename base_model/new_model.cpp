// The factory of whichever model this program is built with. The build
// names the model's header (TRELVANE_MODEL_HEADER) and namespace
// (TRELVANE_MODEL_NAMESPACE), whose class is exported as `model_type`.
#include TRELVANE_MODEL_HEADER

stan::model::model_base& new_model(stan::io::var_context& data_context,
                                   unsigned int seed,
                                   std::ostream* msg_stream) {
  // Lives until the process exits; a constructor that throws frees it.
  return *new TRELVANE_MODEL_NAMESPACE::model_type(data_context, seed,
                                                   msg_stream);
}

stan::math::profile_map& get_stan_profile_data() {
  return TRELVANE_MODEL_NAMESPACE::profiles__;
}
