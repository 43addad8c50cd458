#ifndef TRELVANE_DRIVER_CONSOLE_LOGGER_HPP
#define TRELVANE_DRIVER_CONSOLE_LOGGER_HPP

// The services' log: debug, info and warn go to standard output, error and
// fatal to standard error. Every message ends a line and is flushed so that
// the two streams interleave in the order the messages were made.
//
// It also follows the services' search for initial values. When every
// attempt is rejected, the services end with lines ("Initialization
// between (-2, 2) failed after 100 attempts.", "Initialization failed.")
// that say nothing of why, and the why went to standard output as a
// warning per attempt; callers such as CmdStanPy show only the lines that
// begin "Error" or "Exception". The driver then adds one such line from the
// last rejection (initialization_failure()).

#include <stan/callbacks/logger.hpp>

#include <iostream>
#include <sstream>
#include <string>

namespace cmdstan {

class ConsoleLogger final : public stan::callbacks::logger {
 public:
  ConsoleLogger(std::ostream& out = std::cout, std::ostream& err = std::cerr)
      : out_(out), err_(err) {}

  void debug(const std::string& m) override { other(out_, m); }
  void debug(const std::stringstream& m) override { debug(m.str()); }
  void info(const std::string& m) override { other(out_, m); }
  void info(const std::stringstream& m) override { info(m.str()); }
  void warn(const std::string& m) override;
  void warn(const std::stringstream& m) override { warn(m.str()); }
  void error(const std::string& m) override;
  void error(const std::stringstream& m) override { error(m.str()); }
  void fatal(const std::string& m) override { other(err_, m); }
  void fatal(const std::stringstream& m) override { fatal(m.str()); }

  // After the services gave up looking for initial values: a line that
  // begins "Error" and gives the last attempt's reason. Empty when no
  // search has failed.
  std::string initialization_failure() const;

 private:
  void other(std::ostream& s, const std::string& m) {
    in_rejection_ = false;
    line(s, m);
  }
  static void line(std::ostream& s, const std::string& m) {
    s << m << std::endl;
  }
  std::ostream& out_;
  std::ostream& err_;
  bool in_rejection_ = false;  // the warnings that follow "Rejecting ..."
  std::string last_rejection_;
  bool search_failed_ = false;
};

}  // namespace cmdstan

#endif
