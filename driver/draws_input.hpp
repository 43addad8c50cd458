#ifndef TRELVANE_DRIVER_DRAWS_INPUT_HPP
#define TRELVANE_DRIVER_DRAWS_INPUT_HPP

// Parameter values read back from the Stan CSV files of earlier runs.

#include <stan/model/model_base.hpp>

#include <iosfwd>
#include <string>
#include <vector>

namespace cmdstan {

// The model's constrained parameter names, the columns these files must
// hold.
std::vector<std::string> parameter_names(const stan::model::model_base& model);

// Where the parameters `names` stand in `header`: after the leading `__`
// columns, in the given order ("beta.1" and "beta[1]" agree), maybe
// followed by other columns. Throws std::invalid_argument, starting with
// `where`, naming the first column that differs.
struct ParameterColumns {
  std::size_t first, count;
};
ParameterColumns parameter_columns(const std::vector<std::string>& header,
                                   const std::vector<std::string>& names,
                                   const std::string& where);

// The constrained parameter values of every row of a Stan CSV file,
// warm-up rows included, one row per draw; `what` names the file in
// messages. Throws std::invalid_argument when the file cannot be read, its
// columns are not the model's parameters or a value is not a finite number.
Eigen::MatrixXd read_parameter_draws(const std::string& file,
                                     const std::string& what,
                                     const stan::model::model_base& model);
// The same from a stream; messages start with `where`.
Eigen::MatrixXd read_parameter_draws(std::istream& in, const std::string& where,
                                     const std::vector<std::string>& names);

// The constrained values of the parameters `names` in the last row of an
// optimize output CSV, the mode (the rows before it, if any, are the
// iterations that led there); a comment line must say `method = optimize`.
// Throws std::invalid_argument, starting with `where`, when the text is not
// such a file or a value is not a number.
std::vector<double> read_mode_values(std::istream& in, const std::string& where,
                                     const std::vector<std::string>& names);

}  // namespace cmdstan

#endif
