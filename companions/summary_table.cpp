/*
 * Turns a DrawSet into the rows of the summary table and writes them as aligned text or as CSV.
 * summary_table puts the leading method columns, as is_method_column decides, into the lead row
 * and the sampler rows, then the model outputs either in row-major printed order or, with
 * --include_param, as selected; each row's values follow the labels. print_table sizes every
 * column over all three sections so that they line up, and write_csv_table writes the same rows in
 * the same order.
 */
#include "companions/summary_table.hpp"

#include "companions/table_format.hpp"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace companions {

namespace {

// Any name containing `[` counts as an element of an indexed variable.
bool is_element(const std::string& name) {
  return name.find('[') != std::string::npos;
}

// For a name without `[` the whole name is its base, since find gives npos.
std::string base_name(const std::string& name) {
  return name.substr(0, name.find('['));
}

// The indices of `m[2,3]`; empty for any other form of name.
std::vector<long> indices(const std::string& name) {
  const std::size_t open = name.find('[');
  if (open == std::string::npos || name.back() != ']')
    return {};
  std::vector<long> result;
  // For `m[2,3]` open is 1, so the text between the brackets is `2,3`, giving {2, 3}.
  std::istringstream in(name.substr(open + 1, name.size() - open - 2));
  std::string part;
  while (std::getline(in, part, ',')) {
    // Nine digits always fit a long; an empty, non-digit or longer part, as in `x[a]` or `m[,2]`,
    // makes the whole name unindexed.
    if (part.empty() || part.size() > 9
        || part.find_first_not_of("0123456789") != std::string::npos)
      return {};
    result.push_back(std::stol(part));
  }
  return result;
}

// Column numbers of one variable's elements, columns [first, end), in
// printed order. The files hold a matrix or array column by column (first
// index fastest); the table lists it row by row (last index fastest), the
// order in which it is written down.
void append_row_major(long first, long end, const std::vector<long>& dims,
                      std::vector<int>& order) {
  long size = 1;
  for (long d : dims)
    size *= d;
  // Scalars, vectors and variables whose last element's indices do not multiply to the number of
  // columns found keep their file order.
  if (dims.size() < 2 || size != end - first) {
    for (long j = first; j < end; ++j)
      order.push_back(static_cast<int>(j));
    return;
  }
  std::vector<long> index(dims.size(), 0);
  // With dims {2,3} the file holds m[1,1], m[2,1], m[1,2], m[2,2], m[1,3], m[2,3] at offsets 0 to
  // 5; the index runs (0,0), (0,1), (0,2), (1,0), ..., so offsets 0, 2, 4, 1, 3, 5 are pushed and
  // m[1,1], m[1,2], m[1,3], m[2,1] follow in that order.
  for (long r = 0; r < size; ++r) {
    // Column-major offset: the first index has stride 1, each later one the product of the
    // dimensions before it.
    long offset = 0, stride = 1;
    for (std::size_t m = 0; m < dims.size(); ++m) {
      offset += index[m] * stride;
      stride *= dims[m];
    }
    order.push_back(static_cast<int>(first + offset));
    // Advances the index like an odometer, last index fastest, carrying into the earlier ones.
    for (std::size_t m = dims.size(); m-- > 0;) {
      if (++index[m] < dims[m])
        break;
      index[m] = 0;
    }
  }
}

std::vector<int> printed_order(const std::vector<std::string>& names,
                               int first) {
  std::vector<int> order;
  const int n = static_cast<int>(names.size());
  // A run of adjacent columns with one base name forms one variable; a scalar is a run of one, and
  // elements of one name split by another column form separate runs.
  for (int j = first, end; j < n; j = end) {
    end = j + 1;
    if (is_element(names[j]))
      while (end < n && is_element(names[end])
             && base_name(names[end]) == base_name(names[j]))
        ++end;
    // The last element's indices are the variable's dimensions.
    append_row_major(j, end, indices(names[end - 1]), order);
  }
  return order;
}

// The requested model outputs in file order; a whole variable by its name.
std::vector<int> selected_columns(const std::vector<std::string>& names,
                                  int first,
                                  const std::vector<std::string>& wanted) {
  // Flags rather than a list, so a column asked for twice, or by its own name and its variable's,
  // appears once, in file order and not reordered row by row.
  std::vector<bool> chosen(names.size(), false);
  std::string unknown;
  for (const std::string& want : wanted) {
    bool found = false;
    // Matching starts at first, so a method column such as lp__ is never selected and counts as
    // unknown.
    for (std::size_t j = first; j < names.size(); ++j)
      if (names[j] == want
          || (is_element(names[j]) && base_name(names[j]) == want)) {
        chosen[j] = true;
        found = true;
      }
    // Every unknown name is collected before throwing, so one message lists them all: `no model
    // output named 'a', 'b' in the files`.
    if (!found)
      unknown += (unknown.empty() ? "'" : ", '") + want + "'";
  }
  if (!unknown.empty())
    throw std::invalid_argument("no model output named " + unknown
                                + " in the files");
  std::vector<int> columns;
  for (std::size_t j = first; j < names.size(); ++j)
    if (chosen[j])
      columns.push_back(static_cast<int>(j));
  return columns;
}

SummaryRow summary_row(const DrawSet& draws, int column,
                       const std::vector<double>& probabilities) {
  const ColumnSummary s = draws.summary(column, probabilities);
  // Values follow the label order built in summary_table, which relies on the summary returning
  // one quantile per requested probability.
  SummaryRow row{draws.names()[column], {s.mean, s.mcse, s.sd, s.mad}};
  row.values.insert(row.values.end(), s.quantiles.begin(), s.quantiles.end());
  row.values.insert(row.values.end(), {s.ess_bulk, s.ess_tail, s.rhat});
  return row;
}

// An empty section gives an empty vector, for which column_format returns width 0.
std::vector<double> column_values(const std::vector<SummaryRow>& rows,
                                  std::size_t c) {
  std::vector<double> values;
  for (const SummaryRow& row : rows)
    values.push_back(row.values[c]);
  return values;
}

void print_rows(std::ostream& out, const std::vector<SummaryRow>& rows,
                const std::vector<ColumnFormat>& formats,
                const std::vector<int>& widths, std::size_t name_width,
                int sig) {
  for (const SummaryRow& row : rows) {
    put_name_left(out, row.name, name_width);
    for (std::size_t c = 0; c < row.values.size(); ++c)
      out << std::setw(widths[c])
          << format_value(row.values[c], formats[c].scientific, sig);
    out << '\n';
  }
}

}  // namespace

SummaryTable summary_table(const DrawSet& draws,
                           const SummaryOptions& options) {
  SummaryTable table;
  table.labels = {"Mean", "MCSE", "StdDev", "MAD"};
  table.labels.insert(table.labels.end(), options.percentile_labels.begin(),
                      options.percentile_labels.end());
  table.labels.insert(table.labels.end(), {"ESS_bulk", "ESS_tail", "R_hat"});

  const std::vector<std::string>& names = draws.names();
  table.name_width = name_column_width(names);
  // Method columns count only while they lead: the first non-method column ends the scan.
  int first_model = 0;
  while (first_model < static_cast<int>(names.size())
         && is_method_column(names[first_model]))
    ++first_model;

  const std::vector<double>& p = options.probabilities;
  for (int j = 0; j < first_model; ++j)
    (j == 0 ? table.lead : table.sampler).push_back(summary_row(draws, j, p));
  const std::vector<int> model_columns
      = options.include_params.empty()
            ? printed_order(names, first_model)
            : selected_columns(names, first_model, options.include_params);
  for (int j : model_columns)
    table.model.push_back(summary_row(draws, j, p));
  return table;
}

void print_table(std::ostream& out, const SummaryTable& table, int sig) {
  const std::size_t n = table.labels.size();
  std::vector<ColumnFormat> sampler(n), model(n), lead(n);
  std::vector<int> widths(n);
  for (std::size_t c = 0; c < n; ++c) {
    const std::string& label = table.labels[c];
    sampler[c] = column_format(column_values(table.sampler, c), label, sig);
    model[c] = column_format(column_values(table.model, c), label, sig);
    // The lead row uses its own values' format only when it is the only section; otherwise it
    // borrows the model's, else the sampler's.
    lead[c] = !table.model.empty()     ? model[c]
              : !table.sampler.empty() ? sampler[c]
                                       : column_format(column_values(table.lead, c), label, sig);
    // One width per column is shared by every section so that they line up; an empty section
    // contributes 0.
    widths[c] = std::max({sampler[c].width, model[c].width, lead[c].width});
    // The lead row (often a large lp__) widens its column instead of
    // running into its neighbour.
    for (const SummaryRow& row : table.lead)
      widths[c] = std::max(
          widths[c],
          static_cast<int>(
              format_value(row.values[c], lead[c].scientific, sig).size())
              + 1);
  }

  out << std::string(table.name_width, ' ');
  for (std::size_t c = 0; c < n; ++c)
    out << std::setw(widths[c]) << table.labels[c];
  out << "\n\n";
  // The blank line between method rows and model rows appears only when both exist.
  if (!table.lead.empty() || !table.sampler.empty()) {
    print_rows(out, table.lead, lead, widths, table.name_width, sig);
    print_rows(out, table.sampler, sampler, widths, table.name_width, sig);
    if (!table.model.empty())
      out << '\n';
  }
  print_rows(out, table.model, model, widths, table.name_width, sig);
}

void write_csv_table(std::ostream& out, const SummaryTable& table,
                     int precision) {
  out << "name";
  for (const std::string& label : table.labels)
    out << ',' << label;
  out << '\n';
  // One stream is reused for every value: the precision stays set, str("") clears the previous
  // text, and the default notation makes precision a count of significant digits.
  std::ostringstream value;
  value.precision(precision);
  for (const auto* rows : {&table.lead, &table.sampler, &table.model})
    for (const SummaryRow& row : *rows) {
      // Names are quoted because element names such as `m[2,3]` contain commas.
      out << '"' << row.name << '"';
      for (double v : row.values) {
        value.str("");
        value << v;
        out << ',' << value.str();
      }
      out << '\n';
    }
}

}  // namespace companions
