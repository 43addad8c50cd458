/*
 * Reads named values from a JSON or R dump file, or from text already in memory, into a Stan
 * var_context. read_chain_contexts resolves the per-chain file names and calls read_var_context
 * for each distinct one. read_var_context opens the file with open_input_file, picks the format
 * from the ".json" suffix, and passes the whole text to parse_var_context. parse_var_context runs
 * the input_limits checks and rewrites, then hands a string stream to the Stan reader. Reader
 * failures come back as std::invalid_argument naming the file, with the message folded onto one
 * line.
 */
#include "driver/data_input.hpp"

#include "driver/file_names.hpp"
#include "driver/input_limits.hpp"

#include <sys/stat.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <stan/io/dump.hpp>
#include <stan/io/empty_var_context.hpp>
#include <stan/io/json/json_data.hpp>

#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace cmdstan {

namespace {
// The readers' messages span lines; the report is one line.
std::string one_line(const std::string& text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // A run of blanks becomes one space only when text comes before and after it, so leading and
      // trailing blanks vanish: "  a\n  b \n" gives "a b".
      space = !out.empty();
      continue;
    }
    if (space)
      out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Drops every top-level member but `only`. Text that does not parse is left
// as it is, for the reader's own message.
void keep_only_member(std::string& text, const std::string& only) {
  // These flags accept the NaN and Infinity literals that canonical_json_numbers lets through and
  // keep numbers at full precision; the writer's kWriteNanAndInfFlag lets those literals be
  // written back.
  constexpr unsigned flags
      = rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag;
  rapidjson::Document doc;
  doc.Parse<flags>(text.c_str(), text.size());
  // When the text does not parse, or its top level is not an object, it goes on unchanged, so the
  // JSON reader reports the problem itself.
  if (doc.HasParseError() || !doc.IsObject())
    return;
  // EraseMember returns the iterator to the next member, so the loop advances by hand only past a
  // kept member; every member named `only`, duplicates included, is kept.
  for (auto m = doc.MemberBegin(); m != doc.MemberEnd();) {
    if (std::string(m->name.GetString(), m->name.GetStringLength()) == only)
      ++m;
    else
      m = doc.EraseMember(m);
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>,
                    rapidjson::UTF8<>, rapidjson::CrtAllocator,
                    rapidjson::kWriteNanAndInfFlag>
      writer(buffer);
  doc.Accept(writer);
  text.assign(buffer.GetString(), buffer.GetSize());
}

}  // namespace

std::ifstream open_input_file(const std::string& path,
                              const std::string& what) {
  struct stat status;
  // A failed stat is not reported here; a missing path falls through to the open below and gets
  // the "Cannot open" message.
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
    throw std::invalid_argument("Cannot read " + what + " file '" + path
                                + "': not a regular file");
  std::ifstream in(path);
  if (!in)
    throw std::invalid_argument("Cannot open " + what + " file '" + path
                                + "'");
  return in;
}

bool is_json_file(const std::string& path) {
  return split_suffix(path).second == ".json";
}

std::unique_ptr<stan::io::var_context> parse_var_context(
    std::string text, bool json, const std::string& only) {
  // Text the readers cannot survive or would misread (see input_limits.hpp)
  // is dealt with before they see it.
  if (json) {
    // Both checks see the whole text before members are dropped, so a member removed by `only`
    // must still pass them.
    check_json_shape(text);
    canonical_json_numbers(text);
    if (!only.empty())
      keep_only_member(text, only);
    std::istringstream stream(text);
    return std::make_unique<stan::json::json_data>(stream);
  }
  // The R dump path gets only the size check, and `only` has no effect on it.
  check_dump_sizes(text);
  std::istringstream stream(text);
  return std::make_unique<stan::io::dump>(stream);
}

std::unique_ptr<stan::io::var_context> read_var_context(
    const std::string& path, const std::string& what, std::ostream& warnings,
    const std::string& only) {
  // No file is opened and no warning is written for an empty path.
  if (path.empty())
    return std::make_unique<stan::io::empty_var_context>();
  std::ifstream in = open_input_file(path, what);
  // The format follows the name alone; a JSON file with any other suffix is read as an R dump.
  const bool json = is_json_file(path);
  if (!json)
    warnings << "Warning: reading " << what << " file '" << path
             << "' as R dump; this format is deprecated, please use JSON "
                "(a file name ending in .json)."
             << std::endl;
  // Only parsing is wrapped; errors from open_input_file already name the file and pass through as
  // they are.
  try {
    return parse_var_context({std::istreambuf_iterator<char>(in),
                              std::istreambuf_iterator<char>()},
                             json, only);
  } catch (const std::exception& e) {
    throw std::invalid_argument("Error reading " + what + " file '" + path
                                + "': " + one_line(e.what()));
  }
}

std::vector<ContextPtr> read_chain_contexts(const std::string& name, int id,
                                            int n, const std::string& what,
                                            const std::string& only,
                                            std::vector<std::string>* files) {
  std::vector<ContextPtr> contexts;
  // Each chain gets its own empty context, and `files` is left untouched in this case.
  if (name.empty()) {
    for (int k = 0; k < n; ++k)
      contexts.push_back(std::make_shared<stan::io::empty_var_context>());
    return contexts;
  }
  // The names either all differ or all equal `name`, so comparing each with the one before it is
  // enough to share a context.
  const std::vector<std::string> names = chain_input_names(name, id, n, what);
  // A file shared by every chain is read once.
  for (std::size_t k = 0; k < names.size(); ++k)
    contexts.push_back(k > 0 && names[k] == names[k - 1]
                           ? contexts.back()
                           : ContextPtr(read_var_context(names[k], what,
                                                         std::cerr, only)));
  if (files)
    *files = names;
  return contexts;
}

}  // namespace cmdstan
