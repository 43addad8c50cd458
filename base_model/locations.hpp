#ifndef TRELVANE_BASE_MODEL_LOCATIONS_HPP
#define TRELVANE_BASE_MODEL_LOCATIONS_HPP

namespace trelvane_model_namespace {

// Where each statement of the model source sits, appended to the message of
// any error raised while that statement runs. The index is the statement
// number an operation records before it starts the statement; the order is
// that of the statement numbers, not of the source.
static constexpr const char* locations_array__[] = {
    " (found before start of program)",
    " (in 'trelvane.stan', line 11, column 2 to column 26)",
    " (in 'trelvane.stan', line 12, column 2 to column 31)",
    " (in 'trelvane.stan', line 13, column 2 to column 22)",
    " (in 'trelvane.stan', line 16, column 2 to column 18)",
    " (in 'trelvane.stan', line 20, column 2 to column 28)",
    " (in 'trelvane.stan', line 21, column 2 to column 33)",
    " (in 'trelvane.stan', line 28, column 2 to column 46)",
    " (in 'trelvane.stan', line 29, column 2 to column 65)",
    " (in 'trelvane.stan', line 30, column 2 to column 35)",
    " (in 'trelvane.stan', line 17, column 2 to column 20)",
    " (in 'trelvane.stan', line 18, column 2 to column 19)",
    " (in 'trelvane.stan', line 19, column 2 to column 19)",
    " (in 'trelvane.stan', line 24, column 2 to column 46)",
    " (in 'trelvane.stan', line 25, column 2 to column 25)",
    " (in 'trelvane.stan', line 7, column 2 to column 8)",
    " (in 'trelvane.stan', line 8, column 9 to column 10)",
    " (in 'trelvane.stan', line 8, column 2 to column 17)",
    " (in 'trelvane.stan', line 20, column 9 to column 10)",
    " (in 'trelvane.stan', line 3, column 4 to column 61)",
    " (in 'trelvane.stan', line 2, column 34 to line 4, column 3)"};

// Statement numbers that the operations shared by both model classes use.
// Both tables agree on 0 to 12.
namespace statement {
enum : int {
  before_start = 0,
  beta = 1,
  alpha = 2,
  sigma = 3,
  gx = 5,
  A = 6,
  logprior = 7,
  loglik = 8,
  logpost = 9,
  theta_beta = 10,
  theta_alpha = 11,
  theta_sigma = 12,
};
}  // namespace statement

}  // namespace trelvane_model_namespace

#endif
