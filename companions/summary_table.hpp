#ifndef TRELVANE_COMPANIONS_SUMMARY_TABLE_HPP
#define TRELVANE_COMPANIONS_SUMMARY_TABLE_HPP

// The rows of stansummary's table and their text layout. The leading `__`
// columns of a Stan CSV file are the method's own: the first (lp__,
// lp_approx__, log_p__) leads the table, the others form the sampler
// section; every later column is a model output.

#include "companions/draw_set.hpp"
#include "companions/summary_options.hpp"

#include <ostream>
#include <string>
#include <vector>

namespace companions {

struct SummaryRow {
  std::string name;
  std::vector<double> values;  // in the order of SummaryTable::labels
};

struct SummaryTable {
  // Mean, MCSE, StdDev, MAD, the percentiles, ESS_bulk, ESS_tail, R_hat.
  std::vector<std::string> labels;
  std::vector<SummaryRow> lead, sampler, model;  // lead: at most one row
  // Room for the longest column name of the files and a blank, except
  // for names too long to align (see name_column_width).
  std::size_t name_width = 0;
};

// Throws std::invalid_argument listing the --include_param names that are
// no model output of the files.
SummaryTable summary_table(const DrawSet& draws,
                           const SummaryOptions& options);

// The column header, then the lead and sampler rows, then the model rows.
// Each section chooses its own format per column; the lead row prints in
// the model section's.
void print_table(std::ostream& out, const SummaryTable& table, int sig);

// One line per row: quoted name, then the values in the stream's default
// float notation at `precision` digits.
void write_csv_table(std::ostream& out, const SummaryTable& table,
                     int precision);

}  // namespace companions

#endif
