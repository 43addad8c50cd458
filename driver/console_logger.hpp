#ifndef TRELVANE_DRIVER_CONSOLE_LOGGER_HPP
#define TRELVANE_DRIVER_CONSOLE_LOGGER_HPP

// The services' log: debug, info and warn go to standard output, error and
// fatal to standard error. Every message ends a line and is flushed so that
// the two streams interleave in the order the messages were made.

#include <stan/callbacks/logger.hpp>

#include <iostream>
#include <sstream>
#include <string>

namespace cmdstan {

class ConsoleLogger final : public stan::callbacks::logger {
 public:
  ConsoleLogger(std::ostream& out = std::cout, std::ostream& err = std::cerr)
      : out_(out), err_(err) {}

  void debug(const std::string& m) override { line(out_, m); }
  void debug(const std::stringstream& m) override { line(out_, m.str()); }
  void info(const std::string& m) override { line(out_, m); }
  void info(const std::stringstream& m) override { line(out_, m.str()); }
  void warn(const std::string& m) override { line(out_, m); }
  void warn(const std::stringstream& m) override { line(out_, m.str()); }
  void error(const std::string& m) override { line(err_, m); }
  void error(const std::stringstream& m) override { line(err_, m.str()); }
  void fatal(const std::string& m) override { line(err_, m); }
  void fatal(const std::stringstream& m) override { line(err_, m.str()); }

 private:
  static void line(std::ostream& s, const std::string& m) {
    s << m << std::endl;
  }
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace cmdstan

#endif
