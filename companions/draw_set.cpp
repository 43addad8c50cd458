#include "companions/draw_set.hpp"

#include <stan/io/stan_csv_reader.hpp>
#include <stan/mcmc/chainset.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace companions {

struct DrawSet::Chains {
  stan::mcmc::chainset set;
};

namespace {

using reader = stan::io::stan_csv_reader;

std::invalid_argument bad_file(const std::string& file,
                               const std::string& what) {
  return std::invalid_argument("'" + file + "' " + what);
}

// The reader's own messages start with "Error: ", which ours do not.
std::string reason(const std::exception& e) {
  const std::string text = e.what();
  return text.rfind("Error: ", 0) == 0 ? text.substr(7) : text;
}

// A header of Stan names: `lp__`, `beta.1`, `t.1:2`. Prose or a data table
// that happens to start with a letter fails here rather than being read as
// columns of NaN.
bool is_column_name(const std::string& name) {
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0])))
    return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))
        && std::string("_.:[],").find(c) == std::string::npos)
      return false;
  return true;
}

// The reader takes each value by its longest numeric prefix and makes the
// rest NaN, so "12abc" would be read as 12 and "abc" as NaN without a word.
// Every value of the draw rows in `rows` must be a number as a whole (nan and
// inf spelt as the writers spell them); the rows are numbered as the
// reader's messages number them.
void check_values(const std::string& rows, const std::string& file) {
  std::istringstream in(rows);
  std::string line;
  long row = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    ++row;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) {
      const auto first = cell.find_first_not_of(" \t\r");
      const auto last = cell.find_last_not_of(" \t\r");
      const std::string text = first == std::string::npos
                                   ? std::string()
                                   : cell.substr(first, last - first + 1);
      std::size_t used = 0;
      try {
        static_cast<void>(std::stold(text, &used));
      } catch (const std::out_of_range&) {
        used = text.size();  // a number still; the reader makes it NaN
      } catch (const std::invalid_argument&) {
        used = 0;
      }
      if (text.empty() || used != text.size())
        throw bad_file(file, "cannot be read: '" + text.substr(0, 40)
                                 + "' in row " + std::to_string(row)
                                 + " is not a number");
    }
  }
}

// stan_csv_reader::parse step by step, so that a file ending inside its
// saved warm-up rows is refused: parse would wait forever for the comment
// line that closes them.
stan::io::stan_csv read_chain(const std::string& file) {
  if (std::filesystem::is_directory(file))
    throw bad_file(file, "is a folder, not a file");
  std::ifstream in(file);
  if (!in)
    throw bad_file(file, "cannot be opened");
  if (in.peek() == std::ifstream::traits_type::eof())
    throw bad_file(file, "is empty");
  stan::io::stan_csv csv;
  reader::read_metadata(in, csv.metadata);
  if (!reader::read_header(in, csv.header))
    throw bad_file(file, "is not a Stan CSV file: no row of column names "
                         "follows its comment lines");
  for (const std::string& name : csv.header)
    if (!is_column_name(name))
      throw bad_file(file, "is not a Stan CSV file: '" + name
                               + "' is not a column name");

  const stan::io::stan_csv_metadata& meta = csv.metadata;
  std::string line;
  if (meta.algorithm != "fixed_param" && meta.num_warmup > 0
      && meta.save_warmup) {
    while (in.good() && in.peek() != '#')
      std::getline(in, line);
    if (!in.good())
      throw bad_file(file, "ends inside its saved warm-up draws");
  }
  if (meta.algorithm != "fixed_param")
    reader::read_adaptation(in, csv.adaptation);
  if (meta.method == "variational")
    std::getline(in, line);  // the approximation's mean, not a draw

  const std::string rows{std::istreambuf_iterator<char>(in),
                         std::istreambuf_iterator<char>()};
  check_values(rows, file);
  std::istringstream draws(rows);
  bool found;
  try {
    found = reader::read_samples(draws, csv.samples, csv.timing);
  } catch (const std::exception& e) {
    throw bad_file(file, "cannot be read: " + reason(e));
  }
  if (!found || csv.samples.rows() == 0)
    throw bad_file(file, "holds no draws");
  if (static_cast<std::size_t>(csv.samples.cols()) != csv.header.size())
    throw bad_file(file, "has rows of " + std::to_string(csv.samples.cols())
                             + " values under a header of "
                             + std::to_string(csv.header.size())
                             + " column names");
  return csv;
}

// The chainset takes files that differ only in their draws; say which file
// differs and how, in terms of the files rather than chain numbers.
void check_same_fit(const stan::io::stan_csv& first,
                    const std::string& first_file,
                    const stan::io::stan_csv& other, const std::string& file) {
  const std::string versus = ", unlike '" + first_file + "'";
  if (other.metadata.model != first.metadata.model)
    throw bad_file(file, "is a fit of model '" + other.metadata.model
                             + "', '" + first_file + "' of model '"
                             + first.metadata.model + "'");
  if (other.header != first.header) {
    if (other.header.size() != first.header.size())
      throw bad_file(file, "has " + std::to_string(other.header.size())
                               + " columns" + versus + " with "
                               + std::to_string(first.header.size()));
    std::size_t j = 0;
    while (other.header[j] == first.header[j])
      ++j;
    throw bad_file(file, "has column " + std::to_string(j + 1) + " '"
                             + other.header[j] + "'" + versus + " where it is '"
                             + first.header[j] + "'");
  }
  if (other.samples.rows() != first.samples.rows())
    throw bad_file(file, "holds " + std::to_string(other.samples.rows())
                             + " draws" + versus + " with "
                             + std::to_string(first.samples.rows()));
}

std::vector<stan::io::stan_csv> read_chains(
    const std::vector<std::string>& files) {
  if (files.empty())
    throw std::invalid_argument("no files to read");
  std::vector<stan::io::stan_csv> chains;
  for (const std::string& file : files) {
    chains.push_back(read_chain(file));
    if (chains.size() > 1)
      check_same_fit(chains.front(), files.front(), chains.back(), file);
  }
  return chains;
}

RunSettings settings_of(const stan::io::stan_csv_metadata& meta) {
  RunSettings s;
  s.model = meta.model;
  s.method = meta.method;
  s.algorithm = meta.algorithm;
  s.engine = meta.engine;
  s.num_samples = meta.num_samples;
  s.num_warmup = meta.num_warmup;
  s.thin = meta.thin;
  s.max_depth = meta.max_depth;
  return s;
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// 0/0 (the standard deviation of one draw, the autocorrelation of a
// constant) comes out as a negative NaN; printed as `-nan` it would look
// like a signed result.
double unsigned_nan(double x) { return std::isnan(x) ? nan : x; }

}  // namespace

std::string printed_name(std::string csv_name) {
  stan::io::prettify_stan_csv_name(csv_name);
  return csv_name;
}

DrawSet::DrawSet(const std::vector<std::string>& files) {
  const std::vector<stan::io::stan_csv> chains = read_chains(files);
  chains_ = std::make_unique<Chains>(Chains{stan::mcmc::chainset(chains)});
  settings_ = settings_of(chains.front().metadata);
  names_ = chains.front().header;
  for (const stan::io::stan_csv& chain : chains)
    timing_.push_back({chain.timing.warmup, chain.timing.sampling});
}

DrawSet::DrawSet(DrawSet&&) noexcept = default;
DrawSet::~DrawSet() = default;

const RunSettings& DrawSet::settings() const { return settings_; }
const std::vector<ChainTiming>& DrawSet::timing() const { return timing_; }
int DrawSet::num_chains() const { return chains_->set.num_chains(); }
int DrawSet::num_draws() const { return chains_->set.num_samples(); }
const std::vector<std::string>& DrawSet::names() const { return names_; }

Eigen::MatrixXd DrawSet::draws(int column) const {
  return chains_->set.samples(column);
}

ColumnSummary DrawSet::summary(
    int column, const std::vector<double>& probabilities) const {
  const stan::mcmc::chainset& set = chains_->set;
  ColumnSummary s = convergence(column);
  s.mean = unsigned_nan(set.mean(column));
  s.mcse = unsigned_nan(set.mcse_mean(column));
  s.sd = unsigned_nan(set.sd(column));
  s.mad = unsigned_nan(set.med_abs_deviation(column));
  const Eigen::VectorXd quantiles = set.quantiles(
      column, Eigen::Map<const Eigen::VectorXd>(probabilities.data(),
                                                probabilities.size()));
  for (double q : quantiles)
    s.quantiles.push_back(unsigned_nan(q));
  return s;
}

ColumnSummary DrawSet::convergence(int column) const {
  ColumnSummary s{nan, nan, nan, nan, {}, nan, nan, nan};
  // Split chains of one draw each are empty, and the library reads their
  // first row regardless; with fewer than two draws there is nothing to
  // compare anyway (one optimum, one fixed value).
  if (num_draws() < 2)
    return s;
  const stan::mcmc::chainset& set = chains_->set;
  std::tie(s.ess_bulk, s.ess_tail) = set.split_rank_normalized_ess(column);
  const auto [bulk, tail] = set.split_rank_normalized_rhat(column);
  s.rhat = std::isnan(bulk) || std::isnan(tail) ? nan : std::max(bulk, tail);
  return s;
}

Eigen::VectorXd DrawSet::autocorrelation(int chain, int column) const {
  const Eigen::MatrixXd column_draws = draws(column);
  Eigen::VectorXd result(column_draws.rows());
  stan::math::autocorrelation<double>(column_draws.col(chain), result);
  return result.unaryExpr(&unsigned_nan);
}

}  // namespace companions
