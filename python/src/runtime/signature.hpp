#pragma once
// The parameter list of a callable: names in declaration order, each required or with the
// Python literal of its default. A default the body supplies itself (an enum member, say) is
// written "..."; a default of None means "not given" whether absent or passed as None.
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>

namespace tolvar::py {

struct Param {
  const char* name = nullptr;
  const char* default_text = nullptr;  // nullptr: required
};

inline constexpr std::size_t kMaxParams = 12;

struct Signature {
  const char* class_name = nullptr;  // nullptr for functions of a submodule
  const char* name = nullptr;        // "__new__" for constructors
  std::array<Param, kMaxParams> params{};
  std::size_t count = 0;

  constexpr Signature(const char* class_name_, const char* name_, std::initializer_list<Param> ps)
      : class_name(class_name_), name(name_) {
    for (const Param& p : ps) params[count++] = p;
  }
  constexpr std::size_t required() const {
    std::size_t n = 0;
    while (n < count && params[n].default_text == nullptr) ++n;
    return n;
  }
};

// "Config.__new__()" or "z_score()": the name argument errors use.
std::string display_name(const Signature& signature);
// "(a, b=1)", or "($self, a, b=1)" for instance methods.
std::string parameter_list(const Signature* signature, bool with_self);
// `name` + parameter list + "\n--\n\n" + text: the documentation the interpreter reads.
std::string documentation(const char* name, const std::string& parameters, const char* text);

}  // namespace tolvar::py
