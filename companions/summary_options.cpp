/*
 * Parses the stansummary command line into SummaryOptions and builds its help text, both from one
 * table of option definitions. parse_summary_options splits each argument into an option and a
 * value, looks the option up by its long or short name, and passes the value to the entry's
 * setter, which checks and stores it. Options may appear anywhere among the file names. A later
 * option of the same kind replaces an earlier one, except include_param, which accumulates.
 */
#include "companions/summary_options.hpp"

#include "companions/draw_set.hpp"

#include <climits>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace companions {

namespace {

using Setter = void (*)(SummaryOptions&, const std::string&);

// One option: its short and long names, a value placeholder that also decides whether a value is
// taken, the help text, and the setter that stores the value.
struct OptionDef {
  char short_name;
  const char* long_name;
  const char* value;  // its placeholder in the help; nullptr: takes none
  const char* help;
  Setter set;
};

std::invalid_argument bad_value(const std::string& option,
                                const std::string& text,
                                const std::string& expected) {
  return std::invalid_argument("--" + option + " must be " + expected
                               + ", not '" + text + "'");
}

// The whole text must be the number: `5x` or `1e1` is refused rather than
// read as its leading digits.
int whole_number(const std::string& option, const std::string& text, int low,
                 int high, const std::string& expected) {
  // Example: "5x" stops at end 1 of 2 and is refused. A number beyond the range of long makes stol
  // throw; that is caught and refused through end 0.
  std::size_t end = 0;
  long value = 0;
  try {
    value = std::stol(text, &end);
  } catch (const std::exception&) {
    end = 0;
  }
  if (end == 0 || end != text.size() || value < low || value > high)
    throw bad_value(option, text, expected);
  return static_cast<int>(value);
}

void set_sig_figs(SummaryOptions& o, const std::string& text) {
  o.sig_figs = whole_number("sig_figs", text, 1, 18, "a whole number from 1 to 18");
  o.sig_figs_given = true;
}

// Percentiles separated by commas or blanks, strictly increasing; each
// column is labelled as its number was typed. An empty list shows none.
void set_percentiles(SummaryOptions& o, const std::string& text) {
  static const char* separators = ", \t";
  o.percentile_labels.clear();
  o.probabilities.clear();
  // Starts below 0 so that 0 itself is accepted as the first percentile.
  double previous = -1;
  std::size_t pos = 0;
  while ((pos = text.find_first_not_of(separators, pos)) != std::string::npos) {
    const std::size_t end = text.find_first_of(separators, pos);
    const std::string token = text.substr(pos, end - pos);
    // After the last token, end is npos, which ends the loop on the next search.
    pos = end;
    std::size_t used = 0;
    double value = NAN;
    try {
      value = std::stod(token, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // NaN fails the range test, so "nan" is refused.
    if (used != token.size() || !(value >= 0 && value <= 100))
      throw bad_value("percentiles", token, "numbers from 0 to 100");
    // Duplicates count as not increasing, so "50,50" is refused; the message shows the previous
    // label without its %.
    if (value <= previous)
      throw std::invalid_argument("--percentiles must increase: '" + token
                                  + "' follows '"
                                  + o.percentile_labels.back().substr(
                                      0, o.percentile_labels.back().size() - 1)
                                  + "'");
    previous = value;
    // Example: "5,50,95" gives labels 5%, 50%, 95% and probabilities 0.05, 0.5, 0.95; "2.5" keeps
    // its typed text in its label.
    o.percentile_labels.push_back(token + "%");
    o.probabilities.push_back(value / 100);
  }
}

void set_autocorr(SummaryOptions& o, const std::string& text) {
  o.autocorr_chain = whole_number("autocorr", text, 1, INT_MAX,
                                  "a chain number from 1");
}

void set_csv_filename(SummaryOptions& o, const std::string& text) {
  if (text.empty())
    throw bad_value("csv_filename", text, "a file name");
  o.csv_filename = text;
}

void set_include_param(SummaryOptions& o, const std::string& text) {
  if (text.empty())
    throw bad_value("include_param", text, "a column name");
  // Stored in the form printed_name gives, the form that names() uses.
  o.include_params.push_back(printed_name(text));
}

void set_help(SummaryOptions& o, const std::string&) { o.help = true; }

const OptionDef option_table[] = {
    {'s', "sig_figs", "N",
     "significant figures in the table, 1 to 18 (default 2); when given,\n"
     "also those of the CSV file (otherwise 6)",
     set_sig_figs},
    {'p', "percentiles", "LIST",
     "percentiles to show, 0 to 100, increasing, separated by commas or\n"
     "blanks (default \"5,50,95\"; an empty list shows none)",
     set_percentiles},
    {'a', "autocorr", "K",
     "also print the autocorrelations of every column in chain K",
     set_autocorr},
    {'c', "csv_filename", "FILE",
     "also write the summary to FILE as CSV; FILE must not exist yet",
     set_csv_filename},
    {'i', "include_param", "NAME",
     "show only this model output: an element (beta[1] or beta.1) or a\n"
     "whole variable (beta); may be repeated",
     set_include_param},
    {'h', "help", nullptr, "print this help and exit", set_help},
};

const OptionDef* find_long(const std::string& name) {
  for (const OptionDef& def : option_table)
    if (name == def.long_name)
      return &def;
  return nullptr;
}

const OptionDef* find_short(char name) {
  for (const OptionDef& def : option_table)
    if (name == def.short_name)
      return &def;
  return nullptr;
}

}  // namespace

SummaryOptions parse_summary_options(int argc, const char* argv[]) {
  SummaryOptions o;
  bool options_ended = false;
  for (int k = 1; k < argc; ++k) {
    const std::string token = argv[k];
    // A lone "-", anything not starting with a dash, and every token after "--" is a file.
    if (options_ended || token.size() < 2 || token[0] != '-') {
      o.files.push_back(token);
      continue;
    }
    if (token == "--") {
      options_ended = true;
      continue;
    }
    const OptionDef* def;
    std::string value;
    bool has_value;
    if (token[1] == '-') {
      const std::size_t equals = token.find('=');
      // Without '=', equals is npos, and substr then takes the rest of the token as the name.
      def = find_long(token.substr(2, equals - 2));
      has_value = equals != std::string::npos;
      if (has_value)
        value = token.substr(equals + 1);
    } else {
      def = find_short(token[1]);
      // A short option's value may be joined to it, as in -s3; -h followed by more letters is
      // refused below as taking no value.
      has_value = token.size() > 2;
      value = token.substr(2);
    }
    if (!def)
      throw std::invalid_argument("unknown option '" + token + "'");
    const std::string name = std::string("--") + def->long_name;
    if (!def->value) {
      if (has_value)
        throw std::invalid_argument(name + " takes no value");
    } else if (!has_value) {
      if (k + 1 == argc)
        throw std::invalid_argument(name + " needs a value (" + def->value
                                    + ")");
      // The next argument is taken even if it starts with a dash, so "-p -5" gives percentiles
      // "-5", which is refused as out of range.
      value = argv[++k];
    }
    def->set(o, value);
  }
  return o;
}

std::string summary_usage() {
  std::ostringstream out;
  out << "Usage: stansummary [options] file.csv...\n"
         "Summarises the draws in Stan CSV files, one chain per file: mean, "
         "Monte Carlo\nstandard error, standard deviation, median absolute "
         "deviation, percentiles,\nbulk and tail effective sample sizes and "
         "split R-hat of every column.\n\nOptions:\n";
  for (const OptionDef& def : option_table) {
    std::string left = std::string("  -") + def.short_name + ", --"
                       + def.long_name;
    if (def.value)
      left += std::string(" ") + def.value;
    // Help texts break their lines with \n; each line is indented.
    std::string help = def.help;
    // Each insertion adds six spaces after the newline, so the search resumes seven places on,
    // past the newline and the spaces just inserted.
    for (std::size_t at = 0; (at = help.find('\n', at)) != std::string::npos;
         at += 7)
      help.insert(at + 1, "      ");
    // The first help line gets its indent here; the loop above gave the other lines theirs.
    out << left << "\n      " << help << "\n";
  }
  return out.str();
}

}  // namespace companions
