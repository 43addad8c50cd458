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
#include <streambuf>
#include <string_view>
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

// The start of a name or value quoted in a message: enough to say which
// one, without repeating a name of a megabyte.
std::string excerpt(const std::string& text) {
  return text.size() <= 40 ? text : text.substr(0, 40) + "...";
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
        && std::string_view("_.:[],").find(c) == std::string_view::npos)
      return false;
  return true;
}

// Reads the stream's characters in place, where std::istringstream would
// copy them: the draws of a large file are held once, not twice.
class TextBuffer : public std::streambuf {
 public:
  explicit TextBuffer(const std::string& text) {
    char* begin = const_cast<char*>(text.data());  // only ever read
    setg(begin, begin, begin + text.size());
  }
};

// The reader takes each value by its longest numeric prefix and makes the
// rest NaN, so "12abc" would be read as 12 and "abc" as NaN without a word.
// Every value of the draw rows in `rows` must be a number as a whole (nan and
// inf spelt as the writers spell them); the rows are numbered as the
// reader's messages number them.
void check_values(const std::string& rows, const std::string& file) {
  TextBuffer text(rows);
  std::istream in(&text);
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
        throw bad_file(file, "cannot be read: '" + excerpt(text)
                                 + "' in row " + std::to_string(row)
                                 + " is not a number");
    }
  }
}

// The row of column names as stan_csv_reader::read_header reads it (split
// at commas, blanks trimmed, `a.1` made `a[1]`), but with the line and each
// name held once: the reader's copies of them would take four times the
// memory of a header that holds one very long name.
bool read_column_names(std::istream& in, std::vector<std::string>& names) {
  if (!std::isalpha(in.peek()))
    return false;
  std::string line;
  std::getline(in, line);
  constexpr std::string_view blanks = " \t\n\v\f\r";
  std::string_view rest = line;
  for (bool more = true; more;) {
    const std::size_t comma = rest.find(',');
    std::string_view name = rest.substr(0, comma);
    more = comma != std::string_view::npos;
    if (more)
      rest.remove_prefix(comma + 1);
    name.remove_prefix(std::min(name.size(), name.find_first_not_of(blanks)));
    name = name.substr(0, name.find_last_not_of(blanks) + 1);
    names.emplace_back(name);
    stan::io::prettify_stan_csv_name(names.back());
  }
  return true;
}

// Only regular files are read (symbolic links followed): opening a FIFO
// blocks until someone writes to it, and a device such as /dev/zero would
// be read until memory runs out. stat() tells without opening the file; a
// path that is not there is left to the opening to report.
void check_regular_file(const std::string& file) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_type type = fs::status(file, error).type();
  const char* kind = nullptr;
  switch (type) {
    case fs::file_type::directory:
      throw bad_file(file, "is a folder, not a file");
    case fs::file_type::fifo:
      kind = "a FIFO";
      break;
    case fs::file_type::character:
    case fs::file_type::block:
      kind = "a device";
      break;
    case fs::file_type::socket:
      kind = "a socket";
      break;
    default:
      break;
  }
  if (kind)
    throw bad_file(file, std::string("is ") + kind + ", not a regular file");
}

// stan_csv_reader::parse step by step, so that a file ending inside its
// saved warm-up rows is refused: parse would wait forever for the comment
// line that closes them.
stan::io::stan_csv read_chain(const std::string& file) {
  check_regular_file(file);
  std::ifstream in(file);
  if (!in)
    throw bad_file(file, "cannot be opened");
  if (in.peek() == std::ifstream::traits_type::eof())
    throw bad_file(file, "is empty");
  stan::io::stan_csv csv;
  reader::read_metadata(in, csv.metadata);
  if (!read_column_names(in, csv.header))
    throw bad_file(file, "is not a Stan CSV file: no row of column names "
                         "follows its comment lines");
  for (const std::string& name : csv.header)
    if (!is_column_name(name))
      throw bad_file(file, "is not a Stan CSV file: '" + excerpt(name)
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
  TextBuffer text(rows);
  std::istream draws(&text);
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
                             + excerpt(other.header[j]) + "'" + versus
                             + " where it is '" + excerpt(first.header[j])
                             + "'");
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
  for (const stan::io::stan_csv& chain : chains)
    timing_.push_back({chain.timing.warmup, chain.timing.sampling});
}

DrawSet::DrawSet(DrawSet&&) noexcept = default;
DrawSet::~DrawSet() = default;

const RunSettings& DrawSet::settings() const { return settings_; }
const std::vector<ChainTiming>& DrawSet::timing() const { return timing_; }
int DrawSet::num_chains() const { return chains_->set.num_chains(); }
int DrawSet::num_draws() const { return chains_->set.num_samples(); }
const std::vector<std::string>& DrawSet::names() const {
  return chains_->set.param_names();
}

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
