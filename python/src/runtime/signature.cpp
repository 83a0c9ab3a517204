/*
 * Builds the text pieces of documentation: literals for defaults, comma-joined parameter lists,
 * "Class.name()" display names for messages, and the docstring header the interpreter parses into
 * a text signature.
 */
#include "runtime/signature.hpp"

#include <charconv>

namespace tolvar::py {

std::string default_text(double value) {
  char digits[32];
  // to_chars without a precision gives the shortest text that round-trips: 2.0 gives "2" and
  // becomes "2.0" below, while "1e+20" and "inf" contain letters and are kept as they are.
  std::string out(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  // Python writes an integral float with ".0", so the default reads as a float literal.
  if (out.find_first_not_of("-0123456789") == std::string::npos) out += ".0";
  return out;
}
std::string default_text(std::uint64_t value) { return std::to_string(value); }
std::string default_text(std::int64_t value) { return std::to_string(value); }
std::string default_text(bool value) { return value ? "True" : "False"; }
// A text default is shown between double quotes: ">=" becomes "\">=\"".
std::string default_text(std::string_view value) { return '"' + std::string(value) + '"'; }

void append_parameter(std::string& out, const char* name, const std::string& default_value) {
  if (!out.empty()) out += ", ";
  out += name;
  // An empty default marks a required parameter: appending "a" and then "b" with "1.0" gives "a,
  // b=1.0".
  if (!default_value.empty()) (out += '=') += default_value;
}

std::string display_name(const CallableName& callable) {
  std::string out;
  // For example, {"Config", "__new__"} gives "Config.__new__()", and a null class name gives just
  // "z_score()".
  if (callable.class_name) (out += callable.class_name) += '.';
  return (out += callable.name) += "()";
}

std::string documentation(const char* name, bool self, const std::string& parameters,
                          const char* text) {
  std::string out = std::string(name) + "(";
  // "$self" tells the interpreter's signature parser that the first parameter is bound. For
  // example, "shifted" with "offset, scale=1.0" gives "shifted($self, offset, scale=1.0)\n--\n\n"
  // followed by the text.
  if (self) out += parameters.empty() ? "$self" : "$self, ";
  return out + parameters + ")\n--\n\n" + text;
}

}  // namespace tolvar::py
