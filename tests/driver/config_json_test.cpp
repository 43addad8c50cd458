/*
 * Tests the configuration JSON written for a parsed command line. config_text parses the tokens
 * into Arguments, expects a run status, and writes the JSON with a fixed model name, compile lines
 * and start time. parse then loads the text with rapidjson for the checks. The tests cover the
 * member order and defaults of a plain sample run, the JSON kind and rounding of given values,
 * escaping of file names that hold control bytes and quotes so they read back byte for byte, and
 * how the file is named after the output base.
 */
#include "driver/config_json.hpp"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Tokens = std::vector<std::string>;

// These compile lines are in key = value form. The second line holds " = " twice, so the defaults
// test can check that only the first occurrence splits the key from the value.
const std::vector<std::string> compile_info{
    "stanc_version = stanc3 v2.40.0", "stancflags = --O1 = 2"};

// The configuration JSON of a command line, as text.
std::string config_text(const Tokens& tokens) {
  cmdstan::Arguments args(4242);
  std::ostringstream out, err;
  // EXPECT is used rather than ASSERT because this helper returns a value. A failed parse still
  // goes on to write JSON, and the failure message shows err's text.
  EXPECT_EQ(cmdstan::parse_arguments(tokens, "prog", args, out, err),
            cmdstan::ParseStatus::run)
      << err.str();
  std::ostringstream json;
  // A fixed start time lets the tests compare start_datetime exactly instead of reading a clock.
  cmdstan::write_config_json(json, args, "m_model", compile_info,
                             "2026-01-02 03:04:05 UTC");
  return json.str();
}

// A parse error or a non-object root is reported as a test failure, but the document is returned
// either way.
rapidjson::Document parse(const std::string& text) {
  rapidjson::Document doc;
  doc.Parse(text.c_str());
  EXPECT_FALSE(doc.HasParseError()) << text;
  EXPECT_TRUE(doc.IsObject()) << text;
  return doc;
}

// The names are collected in document order, so comparing them with a vector checks both which
// keys exist and their order.
std::vector<std::string> member_names(const rapidjson::Value& object) {
  std::vector<std::string> names;
  for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m)
    names.emplace_back(m->name.GetString());
  return names;
}

TEST(ConfigJson, DefaultsOfASampleRun) {
  const std::string text = config_text({"sample"});
  // The writer's layout opens with a line break before the brace and closes with one after the
  // final brace.
  EXPECT_EQ(text.substr(0, 2), "\n{");
  EXPECT_EQ(text.substr(text.size() - 2), "}\n");
  rapidjson::Document doc = parse(text);
  // The top level holds the version parts, the model and the start time, then the method tree,
  // then id, data, init, random, output, threads and the MPI flag, with the compile_info entries
  // last.
  EXPECT_EQ(member_names(doc),
            (std::vector<std::string>{
                "stan_major_version", "stan_minor_version",
                "stan_patch_version", "model_name", "start_datetime", "method",
                "id", "data", "init", "random", "output", "num_threads",
                "mpi_enabled", "stanc_version", "stancflags"}));
  // Version parts are written as strings, not numbers.
  EXPECT_STREQ(doc["stan_major_version"].GetString(), "2");
  EXPECT_TRUE(doc["stan_minor_version"].IsString());
  EXPECT_STREQ(doc["model_name"].GetString(), "m_model");
  EXPECT_STREQ(doc["start_datetime"].GetString(), "2026-01-02 03:04:05 UTC");
  EXPECT_TRUE(doc["mpi_enabled"].IsFalse());
  // Only the first " = " separates key and value.
  EXPECT_STREQ(doc["stancflags"].GetString(), "--O1 = 2");
  EXPECT_STREQ(doc["stanc_version"].GetString(), "stanc3 v2.40.0");

  const rapidjson::Value& method = doc["method"];
  EXPECT_STREQ(method["value"].GetString(), "sample");
  const rapidjson::Value& sample = method["sample"];
  EXPECT_EQ(member_names(sample),
            (std::vector<std::string>{"num_samples", "num_warmup",
                                      "save_warmup", "thin", "adapt",
                                      "algorithm", "num_chains"}));
  // Integer arguments become JSON integers and real arguments become doubles, so the kind is
  // checked alongside the value.
  EXPECT_TRUE(sample["num_samples"].IsInt());
  EXPECT_EQ(sample["num_samples"].GetInt(), 1000);
  EXPECT_TRUE(sample["save_warmup"].IsFalse());
  EXPECT_TRUE(sample["adapt"]["engaged"].IsTrue());
  EXPECT_TRUE(sample["adapt"]["delta"].IsDouble());
  EXPECT_DOUBLE_EQ(sample["adapt"]["delta"].GetDouble(), 0.8);
  EXPECT_EQ(sample["adapt"]["init_buffer"].GetUint(), 75u);

  // A choice is written as an object: its chosen name goes under "value", and a member of that
  // name holds the choice's own arguments. algorithm/hmc and engine/nuts nest this way.
  const rapidjson::Value& hmc = sample["algorithm"]["hmc"];
  EXPECT_STREQ(sample["algorithm"]["value"].GetString(), "hmc");
  EXPECT_STREQ(hmc["engine"]["value"].GetString(), "nuts");
  EXPECT_EQ(hmc["engine"]["nuts"]["max_depth"].GetInt(), 10);
  // A flag choice adds nothing beside the value.
  EXPECT_EQ(member_names(hmc["metric"]), (std::vector<std::string>{"value"}));
  EXPECT_STREQ(hmc["metric"]["value"].GetString(), "diag_e");
  // An unset file argument is present as an empty string rather than left out.
  EXPECT_STREQ(hmc["metric_file"].GetString(), "");

  EXPECT_EQ(doc["id"].GetInt(), 1);
  // init is written as a string even when it holds a number.
  EXPECT_STREQ(doc["init"].GetString(), "2");
  EXPECT_STREQ(doc["data"]["file"].GetString(), "");
  // Not the clock value the run uses: the stored one.
  EXPECT_EQ(doc["random"]["seed"].GetInt64(), -1);
  EXPECT_STREQ(doc["output"]["file"].GetString(), "output.csv");
  EXPECT_EQ(doc["output"]["sig_figs"].GetInt(), 8);
  EXPECT_TRUE(doc["output"]["save_cmdstan_config"].IsFalse());
  EXPECT_EQ(doc["num_threads"].GetInt(), 1);
}

TEST(ConfigJson, GivenValuesKeepTheirTypes) {
  struct Case {
    Tokens tokens;
    std::vector<std::string> path;  // members from the root
    std::string expected;           // the value, rendered by the check
  };
  // Each case renders the value it reaches as <kind>:<value>; JSON has one
  // kind of number, whatever the argument's type.
  const std::vector<Case> cases{
      {{"optimize", "algorithm=newton", "jacobian=1"},
       {"method", "optimize", "algorithm", "value"},
       "string:newton"},
      {{"optimize", "algorithm=newton"},
       {"method", "optimize", "algorithm", "newton"},
       "object:0"},
      {{"optimize", "jacobian=1"}, {"method", "optimize", "jacobian"},
       "bool:1"},
      {{"optimize", "algorithm=lbfgs", "tol_rel_grad=2.5e7"},
       {"method", "optimize", "algorithm", "lbfgs", "tol_rel_grad"},
       "number:25000000"},
      // Reals follow the precision of the output values.
      {{"sample", "adapt", "delta=0.123456789", "output", "sig_figs=3"},
       {"method", "sample", "adapt", "delta"},
       "number:0.123"},
      {{"sample", "adapt", "delta=0.123456789"},
       {"method", "sample", "adapt", "delta"},
       "number:0.12345679"},
      {{"sample", "algorithm=hmc", "engine=static", "random", "seed=4000000000"},
       {"random", "seed"},
       "number:4000000000"},
      {{"sample", "adapt", "window=7"},
       {"method", "sample", "adapt", "window"},
       "number:7"},
      {{"sample", "init=inits.json", "output", "file=dir/fit.csv",
        "save_cmdstan_config=true"},
       {"init"},
       "string:inits.json"},
      {{"sample", "output", "file=dir/fit.csv", "save_cmdstan_config=true"},
       {"output", "file"},
       "string:dir/fit.csv"},
      {{"sample", "output", "save_cmdstan_config=true"},
       {"output", "save_cmdstan_config"},
       "bool:1"},
      {{"sample", "algorithm=hmc", "engine=static", "int_time=2.5"},
       {"method", "sample", "algorithm", "hmc", "engine", "static",
        "int_time"},
       "number:2.5"},
      {{"pathfinder", "num_paths=3", "id=5"}, {"id"}, "number:5"},
  };
  // Each case walks its path member by member and builds a slash-separated path for failure
  // messages. ASSERT ends the test at the first member that is missing.
  for (const auto& c : cases) {
    rapidjson::Document doc = parse(config_text(c.tokens));
    const rapidjson::Value* v = &doc;
    std::string where;
    for (const auto& name : c.path) {
      where += "/" + name;
      ASSERT_TRUE(v->IsObject() && v->HasMember(name.c_str())) << where;
      v = &(*v)[name.c_str()];
    }
    std::ostringstream shown;
    // The kinds are tested in this order: string, bool, object, then number. A value of no listed
    // kind leaves shown empty, so the comparison fails. An argument-free choice such as newton
    // shows as an empty object, "object:0".
    if (v->IsString())
      shown << "string:" << v->GetString();
    else if (v->IsBool())
      shown << "bool:" << v->GetBool();
    else if (v->IsObject())
      shown << "object:" << v->MemberCount();
    else if (v->IsNumber())
      shown << std::setprecision(12) << "number:" << v->GetDouble();
    EXPECT_EQ(shown.str(), c.expected) << where;
  }
}

// A file name may hold any byte but NUL; the file must stay valid JSON and
// give the name back as it was.
TEST(ConfigJson, StringsAreEscapedAsJsonRequires) {
  // The names hold a line break, a quote, a backslash, a slash, control bytes, byte 0x7f and bytes
  // above it.
  const std::vector<std::string> names{
      "a\nb.csv", "q\"uote.csv", "back\\slash.csv", "dir/fit.csv",
      "\x01\x1b[0m\t\r\v\f\a\b\x7f.csv", "caf\xc3\xa9.csv"};
  for (const auto& name : names) {
    // One name fills the data file, output file and diagnostic file, so three string members are
    // escaped in one document.
    const std::string text = config_text(
        {"sample", "data", "file=" + name, "output", "file=" + name,
         "diagnostic_file=" + name});
    // Every byte below 0x20 other than a layout line break must appear escaped. Bytes from 0x20
    // up, 0x7f included, may stay raw.
    for (const char c : text)  // raw, only the layout's line breaks
      EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << text;
    rapidjson::Document doc = parse(text);
    EXPECT_EQ(std::string(doc["output"]["file"].GetString()), name);
    EXPECT_EQ(std::string(doc["output"]["diagnostic_file"].GetString()), name);
    EXPECT_EQ(std::string(doc["data"]["file"].GetString()), name);
  }
  // Printable text keeps the layout the services' JSON writer gives it.
  EXPECT_NE(config_text({"sample", "output", "file=dir/fit.csv"})
                .find("\n    \"file\" : \"dir\\/fit.csv\",\n"),
            std::string::npos);
}

TEST(ConfigJson, NamedAfterTheOutputBase) {
  const std::vector<std::pair<Tokens, std::string>> cases{
      {{"sample"}, "output_config.json"},
      {{"sample", "output", "file=out/fit.csv"}, "out/fit_config.json"},
      {{"sample", "num_chains=2", "output", "file=run"}, "run_config.json"},
  };
  // The config name drops the output file's extension and adds _config.json, keeping any
  // directory. A base with no extension, such as run, just gets the suffix. A run with two chains
  // still gets a single unnumbered name.
  for (const auto& [tokens, expected] : cases) {
    cmdstan::Arguments args(1);
    std::ostringstream out, err;
    ASSERT_EQ(cmdstan::parse_arguments(tokens, "prog", args, out, err),
              cmdstan::ParseStatus::run);
    EXPECT_EQ(cmdstan::config_json_name(args), expected);
  }
}

}  // namespace
