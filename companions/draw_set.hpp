#ifndef TRELVANE_COMPANIONS_DRAW_SET_HPP
#define TRELVANE_COMPANIONS_DRAW_SET_HPP

// The draws of one fit, read from its Stan CSV files (one chain per file)
// by the Stan library's CSV reader and summarised by its chainset. Shared
// by stansummary and diagnose. The Stan headers stay in draw_set.cpp, the
// one translation unit that pays for them; this header needs only Eigen.

#include <Eigen/Dense>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace companions {

// The settings of a run as the comment header of its CSV file records
// them; absent keys keep these defaults.
struct RunSettings {
  std::string model, method, algorithm, engine;
  std::size_t num_samples = 0, num_warmup = 0, thin = 1;
  int max_depth = 10;
};

// Seconds spent per phase, as the file's timing comments report them.
struct ChainTiming {
  double warmup = 0, sampling = 0;
};

// Statistics of one column over the draws of every chain. ESS and R-hat
// are the rank-normalised split-chain ones; R-hat is the larger of its
// bulk and tail values. Anything that cannot be computed is NaN.
struct ColumnSummary {
  double mean, mcse, sd, mad;
  std::vector<double> quantiles;  // one per requested probability
  double ess_bulk, ess_tail, rhat;
};

// The method's own columns (lp__, treedepth__, ...) end in `__`; Stan
// reserves such names, so no model output has one.
inline bool is_method_column(const std::string& name) {
  return name.size() > 2 && name.compare(name.size() - 2, 2, "__") == 0;
}

// A column name as the files write it (`beta.1`, `m.2.3`) as it is
// printed (`beta[1]`, `m[2,3]`).
std::string printed_name(std::string csv_name);

class DrawSet {
 public:
  // Reads every file as one chain; the post-warm-up rows are the draws.
  // Throws std::invalid_argument naming the file when one cannot be read,
  // is not a Stan CSV file, holds no draws, or does not match the first
  // file (model, columns, number of draws).
  explicit DrawSet(const std::vector<std::string>& files);
  DrawSet(DrawSet&&) noexcept;
  ~DrawSet();

  // Settings of the first file, which the others are taken to share.
  const RunSettings& settings() const;
  const std::vector<ChainTiming>& timing() const;  // one per file
  int num_chains() const;
  int num_draws() const;  // per chain
  // Column names as printed: `beta.1` reads as `beta[1]`.
  const std::vector<std::string>& names() const;

  // Draws × chains.
  Eigen::MatrixXd draws(int column) const;
  // `probabilities` lie in [0, 1].
  ColumnSummary summary(int column,
                        const std::vector<double>& probabilities) const;
  // Bulk ESS, tail ESS and R-hat only, as summary() computes them.
  ColumnSummary convergence(int column) const;
  // Autocorrelation of one chain's draws at lags 0, 1, ...
  Eigen::VectorXd autocorrelation(int chain, int column) const;

 private:
  struct Chains;
  std::unique_ptr<Chains> chains_;
  RunSettings settings_;
  std::vector<ChainTiming> timing_;
};

}  // namespace companions

#endif
