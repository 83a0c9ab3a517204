#include "runtime/signature.hpp"

namespace tolvar::py {

std::string display_name(const Signature& signature) {
  std::string out;
  if (signature.class_name) (out += signature.class_name) += '.';
  return (out += signature.name) += "()";
}

std::string parameter_list(const Signature* signature, bool with_self) {
  std::string out = "(";
  if (with_self) out += "$self";
  for (std::size_t i = 0; signature && i < signature->count; ++i) {
    if (i > 0 || with_self) out += ", ";
    out += signature->params[i].name;
    if (const char* text = signature->params[i].default_text) (out += '=') += text;
  }
  return out += ')';
}

std::string documentation(const char* name, const std::string& parameters, const char* text) {
  return std::string(name) + parameters + "\n--\n\n" + text;
}

}  // namespace tolvar::py
