#include "driver/console_logger.hpp"

#include <array>

namespace cmdstan {

namespace {

// The texts of the Stan services' initialisation (stan::services::util::
// initialize): a rejected attempt opens with the first, its reason follows
// on warning lines, the last of which may be the closing remark; a search
// that gives up says so at error level with a line that begins as one of
// the last four.
const char* const rejecting = "Rejecting initial value:";
const char* const closing_remark
    = "Stan can't start sampling from this initial value.";
const std::array<const char*, 4> gave_up{
    "Initialization between", "Partial user-specified initialization failed",
    "User-specified initialization failed", "Initial values of 0 failed"};

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\n");
  if (first == std::string::npos)
    return "";
  return s.substr(first, s.find_last_not_of(" \t\n") - first + 1);
}

}  // namespace

void ConsoleLogger::warn(const std::string& m) {
  line(out_, m);
  if (m == rejecting) {
    in_rejection_ = true;
    last_rejection_.clear();
    return;
  }
  const std::string reason = trimmed(m);
  if (!in_rejection_ || reason.empty() || reason == closing_remark)
    return;
  last_rejection_ += (last_rejection_.empty() ? "" : " ") + reason;
}

void ConsoleLogger::error(const std::string& m) {
  other(err_, m);
  for (const char* text : gave_up)
    if (m.rfind(text, 0) == 0)
      search_failed_ = true;
}

std::string ConsoleLogger::initialization_failure() const {
  if (!search_failed_)
    return "";
  if (last_rejection_.empty())
    return "Error: no initial value was accepted.";
  return "Error: no initial value was accepted; the last one tried was "
         "rejected: " + last_rejection_;
}

}  // namespace cmdstan
