/*
 * Declares what each linked model supplies: a builder of the model from its data, a seed and a
 * message stream, and access to its profiling data.
 */
#ifndef TRELVANE_DRIVER_MODEL_FACTORY_HPP
#define TRELVANE_DRIVER_MODEL_FACTORY_HPP

// Provided by the model linked into each program.

#include <stan/io/var_context.hpp>
#include <stan/math/rev/core/profiling.hpp>
#include <stan/model/model_base.hpp>

#include <ostream>

stan::model::model_base& new_model(stan::io::var_context& data,
                                   unsigned int seed,
                                   std::ostream* msg_stream);

stan::math::profile_map& get_stan_profile_data();

#endif
