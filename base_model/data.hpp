#ifndef TRELVANE_BASE_MODEL_DATA_HPP
#define TRELVANE_BASE_MODEL_DATA_HPP

#include <stan/model/model_header.hpp>
#include <limits>
#include <tuple>
#include <string>
#include <vector>

namespace trelvane_model_namespace {

using data_vector = Eigen::Matrix<double, -1, 1>;
using data_view = Eigen::Map<data_vector>;

// Reads an integer scalar of the data, such as a sample size.
inline int read_data_int(const stan::io::var_context& context,
                         const std::string& name) {
  context.validate_dims("data initialization", name, "int",
                        std::vector<size_t>{});
  return context.vals_i(name)[0];
}

// Reads a data vector of `size` reals into its owned storage and seats the
// view on it. The storage is sized once and starts as NaN, so an element
// that is never copied cannot pass for data.
inline void read_data_vector(const stan::io::var_context& context,
                             const std::string& name, int size,
                             data_vector& storage, data_view& view) {
  context.validate_dims("data initialization", name, "double",
                        std::vector<size_t>{static_cast<size_t>(size)});
  storage = data_vector::Constant(size,
                                  std::numeric_limits<double>::quiet_NaN());
  new (&view) data_view(storage.data(), size);
  const std::string assigning = "assigning variable " + name;
  {
    const std::vector<double> values = context.vals_r(name);
    for (int i = 1; i <= size; ++i) {
      stan::model::assign(view, values[i - 1], assigning.c_str(),
                          stan::model::index_uni(i));
    }
  }
}

// A declared data vector: the check of its size expression, then the read,
// each under its own statement number.
inline void read_declared_vector(const stan::io::var_context& context,
                                 const char* name, const char* size_name,
                                 int size, data_vector& storage,
                                 data_view& view, int size_statement,
                                 int vector_statement,
                                 int& current_statement__) {
  current_statement__ = size_statement;
  stan::math::validate_non_negative_index(name, size_name, size);
  current_statement__ = vector_statement;
  read_data_vector(context, name, size, storage, view);
}

// The main sample, N then x and y, shared by both model classes, and the
// logs of x. Their
// tables number the three statements consecutively from `first_statement`:
// the size N, the size expression of x and y, their declaration.
template <typename M>
void read_main_sample(M& model, const stan::io::var_context& context,
                      int first_statement, int& current_statement__) {
  current_statement__ = first_statement;
  model.N = read_data_int(context, "N");
  for (auto [name, storage, view] :
       {std::make_tuple("x", &model.x_storage__, &model.x),
        std::make_tuple("y", &model.y_storage__, &model.y)}) {
    read_declared_vector(context, name, "N", model.N, *storage, *view,
                         first_statement + 1, first_statement + 2,
                         current_statement__);
  }
  // The log density reads the curve's levels as logs; taken once here.
  model.log_x__ = model.x.array().log().matrix();
}

}  // namespace trelvane_model_namespace

#endif
