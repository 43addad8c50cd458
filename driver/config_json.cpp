#include "driver/config_json.hpp"

#include "driver/file_names.hpp"

#include <stan/version.hpp>

#include <ostream>
#include <string>
#include <type_traits>

namespace cmdstan {

namespace {

// The layout of the services' JSON writer ("key" : value, two spaces per
// level), with strings escaped as JSON requires. That writer passes most
// control characters through raw and writes "\v" and "\a", which JSON does
// not have, so a file name holding one would make the file unreadable.
class ConfigWriter {
 public:
  explicit ConfigWriter(std::ostream& out) : out_(out) {}

  void begin_record() {
    separate();
    open();
  }
  void begin_record(const std::string& key) {
    member(key);
    open();
  }
  void end_record() {
    --depth_;
    out_ << "\n" << std::string(2 * depth_, ' ') << "}";
    if (depth_ == 0)
      out_ << "\n";
    comma_ = true;
  }
  void write(const std::string& key, const std::string& value) {
    member(key);
    out_ << '"' << escaped(value) << '"';
  }
  void write(const std::string& key, bool value) {
    member(key);
    out_ << (value ? "true" : "false");
  }
  template <typename Number,
            typename = std::enable_if_t<std::is_arithmetic_v<Number>>>
  void write(const std::string& key, Number value) {
    member(key);
    out_ << value;
  }

 private:
  void separate() {
    if (comma_)
      out_ << ",";
    comma_ = true;
    out_ << "\n";
  }
  void member(const std::string& key) {
    separate();
    out_ << std::string(2 * depth_, ' ') << '"' << escaped(key) << "\" : ";
  }
  void open() {
    out_ << "{";
    ++depth_;
    comma_ = false;
  }
  // "/" is escaped too, as the services' writer escapes it.
  static std::string escaped(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
          } else {
            out += ch;
          }
      }
    }
    return out;
  }

  std::ostream& out_;
  int depth_ = 0;
  bool comma_ = false;
};

void write_leaf(ConfigWriter& json, const ArgNode& node) {
  const std::string& name = node.def->name;
  const Value& v = node.value;
  switch (node.def->type) {
    case ValueType::integer:
      json.write(name, static_cast<int>(v.integer));
      break;
    case ValueType::unsigned_int:
      json.write(name, static_cast<unsigned int>(v.integer));
      break;
    case ValueType::seed:
      // The stored value: -1 stays -1, so that a rerun draws a new seed the
      // way this one did.
      json.write(name, v.integer);
      break;
    case ValueType::real:
      json.write(name, v.real);
      break;
    case ValueType::boolean:
      json.write(name, v.integer != 0);
      break;
    case ValueType::text:
    case ValueType::none:
      json.write(name, v.text);
      break;
  }
}

void write_node(ConfigWriter& json, const ArgNode& node) {
  switch (node.def->kind) {
    case ArgKind::leaf:
      write_leaf(json, node);
      break;
    case ArgKind::list: {
      json.begin_record(node.def->name);
      json.write("value", node.value.text);
      const ArgNode& chosen = node.children.front();
      // A flag has nothing below it; a choice, even an empty one, gets its
      // own object, as it gets its own line in the CSV header.
      if (chosen.def->kind != ArgKind::flag)
        write_node(json, chosen);
      json.end_record();
      break;
    }
    case ArgKind::flag:
      break;
    case ArgKind::group:
    case ArgKind::choice:
      json.begin_record(node.def->name);
      for (const auto& c : node.children)
        write_node(json, c);
      json.end_record();
      break;
  }
}

}  // namespace

void write_config_json(std::ostream& out, const Arguments& args,
                       const std::string& model_name,
                       const std::vector<std::string>& compile_info,
                       const std::string& start_datetime) {
  const std::streamsize old_precision = out.precision(args.precision());
  {
    ConfigWriter json(out);
    json.begin_record();
    json.write("stan_major_version", std::to_string(STAN_MAJOR));
    json.write("stan_minor_version", std::to_string(STAN_MINOR));
    json.write("stan_patch_version", std::to_string(STAN_PATCH));
    json.write("model_name", model_name);
    json.write("start_datetime", start_datetime);
    for (const auto& c : args.root().children)
      write_node(json, c);
    json.write("mpi_enabled", false);
    const std::string equals = " = ";
    for (const auto& line : compile_info) {
      const std::size_t at = line.find(equals);
      if (at == std::string::npos)
        continue;
      json.write(line.substr(0, at), line.substr(at + equals.size()));
    }
    json.end_record();
  }
  out.precision(old_precision);
}

std::string config_json_name(const Arguments& args) {
  return chain_json_name(args.get_string("output.file"), "_config", 0, 0, 1);
}

}  // namespace cmdstan
