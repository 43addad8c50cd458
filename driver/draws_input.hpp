#ifndef TRELVANE_DRIVER_DRAWS_INPUT_HPP
#define TRELVANE_DRIVER_DRAWS_INPUT_HPP

// Parameter values read back from the Stan CSV files of earlier runs.

#include <stan/model/model_base.hpp>

#include <string>
#include <vector>

namespace cmdstan {

// Where the model's parameters stand in `header`: after the leading `__`
// columns, in the model's order ("beta.1" and "beta[1]" agree), maybe
// followed by other columns. Throws std::invalid_argument, starting with
// `where`, naming the first column that differs.
struct ParameterColumns {
  std::size_t first, count;
};
ParameterColumns parameter_columns(const std::vector<std::string>& header,
                                   const stan::model::model_base& model,
                                   const std::string& where);

// The constrained parameter values of every row of a Stan CSV file,
// warm-up rows included, one row per draw; `what` names the file in
// messages. Throws std::invalid_argument when the file cannot be read, its
// columns are not the model's parameters or a value is not a finite number.
Eigen::MatrixXd read_parameter_draws(const std::string& file,
                                     const std::string& what,
                                     const stan::model::model_base& model);

}  // namespace cmdstan

#endif
