#include "driver/input_limits.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <stdexcept>
#include <utility>

namespace cmdstan {

void check_json_shape(const std::string& text, int max_depth) {
  std::string open;  // the brackets enclosing the current position
  char previous = 0;  // the last character outside strings and blanks
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c)))
      continue;
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (static_cast<int>(open.size()) >= max_depth)
        throw std::invalid_argument(
            "arrays or objects nested more than " + std::to_string(max_depth)
            + " levels deep");
      open.push_back(c);
    } else if (c == ']' || c == '}') {
      if (c == '}' && previous == '{' && open.size() >= 2
          && open[open.size() - 2] == '[')
        throw std::invalid_argument("an empty object inside an array");
      if (!open.empty())
        open.pop_back();
    }
    previous = c;
  }
}

namespace {

bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool number_char(char c) {
  return digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// Whether `token` is a JSON number: -?(0|[1-9]d*)(.d+)?([eE][+-]?d+)?
// On success `zero` says whether all its significand digits are 0 and
// `real` whether it has a fraction or an exponent.
bool json_number(const std::string& token, bool& zero, bool& real) {
  std::size_t i = token[0] == '-' ? 1 : 0;
  const auto digits = [&](std::size_t& k) {
    const std::size_t from = k;
    while (k < token.size() && digit(token[k])) {
      zero = zero && token[k] == '0';
      ++k;
    }
    return k > from;
  };
  zero = true;
  real = false;
  const std::size_t first = i;
  if (!digits(i) || (token[first] == '0' && i - first > 1))
    return false;
  if (i < token.size() && token[i] == '.') {
    real = true;
    if (!digits(++i))
      return false;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    real = true;
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
      ++i;
    bool exponent_zero = true;
    std::swap(zero, exponent_zero);
    const bool any = digits(i);
    std::swap(zero, exponent_zero);
    if (!any)
      return false;
  }
  return i == token.size();
}

// The number as the reader should get it: reals and integers beyond what
// 64 bits hold exactly rewritten with at most 17 significant digits, which
// round-trips every double; small integers as they are.
std::string canonical_number(const std::string& token, bool zero, bool real) {
  const std::size_t digits = token.size() - (token[0] == '-');
  if (!real && digits <= 15)
    return token;
  if (zero)  // also keeps the sign of a negative zero
    return token[0] == '-' ? "-0.0" : "0.0";
  const double value = std::strtod(token.c_str(), nullptr);
  // The reader refuses some of these, but with a long mantissa under a
  // large exponent it shifts bits past the end of its 64-bit integers.
  if (!std::isfinite(value))
    throw std::invalid_argument("number beyond the range of a double '"
                                + token.substr(0, 40) + "'");
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  std::string shorter = buffer;
  // Still a real, so an integer variable still rejects it.
  if (shorter.find_first_of(".e") == std::string::npos)
    shorter += ".0";
  return shorter;
}

}  // namespace

void canonical_json_numbers(std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < text.size())
        out += text[++i];
      else if (c == '"')
        in_string = false;
      ++i;
      continue;
    }
    if (c == '"')
      in_string = true;
    // The reader goes on to read a fraction or an exponent after NaN or
    // Infinity, then converts digits it never stored: it reads before its
    // buffer.
    const std::size_t word = text.compare(i, 8, "Infinity") == 0 ? 8
                             : text.compare(i, 3, "Inf") == 0   ? 3
                             : text.compare(i, 3, "NaN") == 0   ? 3
                                                                : 0;
    const char after = i + word < text.size() ? text[i + word] : ' ';
    if (word > 0 && (digit(after) || after == '.' || after == 'e' || after == 'E'))
      throw std::invalid_argument("malformed number '"
                                  + text.substr(i, word + 1) + "'");
    if (!(digit(c) || (c == '-' && i + 1 < text.size() && digit(text[i + 1])))) {
      out += c;
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && number_char(text[end]))
      ++end;
    const std::string token = text.substr(i, end - i);
    bool zero = false, real = false;
    if (!json_number(token, zero, real))
      throw std::invalid_argument("malformed number '" + token.substr(0, 40)
                                  + "'");
    out += canonical_number(token, zero, real);
    i = end;
  }
  text = std::move(out);
}

namespace {

// The digits from `first` on, read as the dump reader reads a count or a
// sequence's second bound: white space between digits is skipped, so
// "3 7" is 37. The value is capped just beyond the int range so that long
// digit runs cannot overflow.
constexpr long long beyond_int = static_cast<long long>(INT_MAX) + 2;
void spaced_digits(const std::string& text, std::size_t first,
                   long long& value, bool& any) {
  value = 0;
  any = false;
  for (std::size_t i = first; i < text.size(); ++i) {
    if (std::isspace(static_cast<unsigned char>(text[i])))
      continue;
    if (!digit(text[i]))
      break;
    any = true;
    value = value >= beyond_int ? beyond_int : value * 10 + (text[i] - '0');
  }
}

std::size_t skip_space(const std::string& text, std::size_t i) {
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
    ++i;
  return i;
}

[[noreturn]] void too_large(const std::string& what) {
  throw std::invalid_argument(what);
}

}  // namespace

void check_dump_sizes(const std::string& raw, long long max_elements) {
  // The reader's lexer skips blanks almost everywhere, even inside keywords
  // ("i nteger") and between the digits of a count, so the text is checked
  // as the lexer sees it: without blanks outside strings.
  std::string text;
  text.reserve(raw.size());
  bool quoted = false;
  for (const char c : raw) {
    if (quoted || !std::isspace(static_cast<unsigned char>(c)))
      text += c;
    if (c == '"')
      quoted = !quoted;
  }
  const std::string too_long = "a sequence or zero vector with more than "
                               + std::to_string(max_elements) + " elements";
  bool in_dim = false;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      in_string = c != '"';
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == ')') {
      in_dim = false;
    } else if (text.compare(i, 4, ".Dim") == 0) {
      in_dim = true;
    } else if (text.compare(i, 7, "integer") == 0
               || text.compare(i, 6, "double") == 0) {
      std::size_t j = skip_space(text, i + (c == 'i' ? 7 : 6));
      if (j < text.size() && text[j] == '(') {
        long long count = 0;
        bool any = false;
        spaced_digits(text, j + 1, count, any);
        if (count > max_elements)
          too_large(too_long);
      }
    } else if (c == ':') {
      // The bound before the colon: digits, an optional L or l (the reader
      // takes either as the integer suffix), an optional sign.
      std::size_t end = i;
      while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
      if (end > 0 && (text[end - 1] == 'L' || text[end - 1] == 'l'))
        --end;
      // A .Dim bound is read like a count, blanks between digits skipped, so
      // take them in here too; elsewhere that only makes the check stricter.
      std::size_t begin = end;
      while (begin > 0
             && (digit(text[begin - 1])
                 || (begin < end
                     && std::isspace(static_cast<unsigned char>(text[begin - 1])))))
        --begin;
      while (begin < end && !digit(text[begin]))
        ++begin;
      std::size_t sign = begin;
      while (sign > 0 && std::isspace(static_cast<unsigned char>(text[sign - 1])))
        --sign;
      // A minus sign, but not the one of the assignment arrow "<-".
      const bool negative_start = sign > 0 && text[sign - 1] == '-'
                                  && !(sign > 1 && text[sign - 2] == '<');
      // The bound after it, with the sign the reader takes: a minus, or a
      // plus that it skips.
      std::size_t first = skip_space(text, i + 1);
      const bool negative_end = first < text.size() && text[first] == '-';
      if (negative_end || (first < text.size() && text[first] == '+'))
        first = skip_space(text, first + 1);
      // Letters the lexer swallows while it tries to match NaN or Inf.
      while (first < text.size() && std::isalpha(static_cast<unsigned char>(text[first])))
        ++first;
      long long b = 0;
      bool any = false;
      spaced_digits(text, first, b, any);
      if (begin == end || !any)
        continue;  // not a sequence; the reader reports what it is
      long long a = 0;
      spaced_digits(text, begin, a, any);
      if (negative_start)
        a = -a;
      if (negative_end)
        b = -b;
      // The reader counts with an int, which must not step past its limits.
      if (a >= INT_MAX || a <= INT_MIN || b >= INT_MAX || b <= INT_MIN)
        too_large("a sequence bound beyond the int range");
      if ((a > b ? a - b : b - a) + 1 > max_elements)
        too_large(too_long);
      // The reader's unsigned count down to an end of 0 never stops.
      if (in_dim && a >= b && b <= 0)
        too_large("a .Dim sequence counting down to 0");
    }
  }
}

}  // namespace cmdstan
