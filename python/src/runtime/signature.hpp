#pragma once
// The parameters of a callable, each declared with its type and default:
//
//   constexpr Signature kBounds{arg<double>("lower", 0.0), arg<double>("upper", none)};
//
// arg<T>("name") is required; arg<T>("name", value) has a default of type T (a text default is
// held as std::string_view); arg<T>("name", none) treats an absent argument and an explicit None
// alike, as not given, and is read as std::optional<T>. A body reads its arguments through
// Args<kBounds> (args.hpp), so every argument's type is known where it is read.
//
// A signature is checked when it is declared: names are unique, and no required parameter
// follows one with a default (the unpacker counts the first parameters as the required ones).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace tolvar::py {

enum class Presence : std::uint8_t { Required, Default, NoneDefault };

struct NoneMarker {};
inline constexpr NoneMarker none{};

// How a default of type T is held in a constant signature.
template <class T>
struct default_holder {
  using type = T;
};
template <>
struct default_holder<std::string> {
  using type = std::string_view;
};
template <class T>
using DefaultOf = typename default_holder<T>::type;

template <class T, Presence P>
struct Param {
  using Type = T;
  static constexpr Presence presence = P;
  const char* name;
};
template <class T>
struct Param<T, Presence::Default> {
  using Type = T;
  static constexpr Presence presence = Presence::Default;
  const char* name;
  DefaultOf<T> value;
};

template <class T>
constexpr Param<T, Presence::Required> arg(const char* name) {
  return {name};
}
template <class T>
constexpr Param<T, Presence::NoneDefault> arg(const char* name, NoneMarker) {
  return {name};
}
template <class T>
constexpr Param<T, Presence::Default> arg(const char* name, DefaultOf<T> value) {
  return {name, value};
}

template <class... P>
struct Signature {
  static constexpr std::size_t size = sizeof...(P);
  static constexpr std::size_t required = [] {
    constexpr Presence presences[] = {P::presence..., Presence::Default};
    std::size_t n = 0;
    while (presences[n] == Presence::Required) ++n;
    return n;
  }();
  static_assert(((P::presence == Presence::Required) + ... + 0) == required,
                "a required parameter follows one with a default");

  std::tuple<P...> params;

  consteval Signature(P... ps) : params(ps...) {
    const std::array<const char*, size> names = this->names();
    for (std::size_t i = 0; i < size; ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (std::string_view(names[i]) == names[j]) throw "two parameters share a name";
  }

  constexpr std::array<const char*, size> names() const {
    return std::apply([](const P&... p) { return std::array<const char*, size>{p.name...}; },
                      params);
  }
};

// The Python literal a documentation shows for a default: 0.0, 42, True, ">=".
std::string default_text(double value);
std::string default_text(std::uint64_t value);
std::string default_text(std::int64_t value);
std::string default_text(bool value);
std::string default_text(std::string_view value);

// The default as the documentation shows it: empty for a required parameter, "..." for an enum
// member (whose class prints its members itself).
template <class P>
std::string default_of(const P& param) {
  if constexpr (P::presence == Presence::Required)
    return {};
  else if constexpr (P::presence == Presence::NoneDefault)
    return "None";
  else if constexpr (std::is_enum_v<typename P::Type>)
    return "...";
  else
    return default_text(param.value);
}
// Appends ", name" or ", name=default" (no comma at the start).
void append_parameter(std::string& out, const char* name, const std::string& default_value);

// "a, b=1.0, c=None": the parameters as a documentation lists them.
template <const auto& S>
std::string parameter_text() {
  std::string out;
  std::apply(
      [&](const auto&... param) { (append_parameter(out, param.name, default_of(param)), ...); },
      S.params);
  return out;
}

// The name a callable has in messages: "Config.__new__()", or "z_score()" without a class.
struct CallableName {
  const char* class_name;  // nullptr for the functions of a submodule
  const char* name;
};
std::string display_name(const CallableName& callable);

// `name` + "(" + parameters + ")" + "\n--\n\n" + text: the documentation the interpreter reads
// (and takes the text signature from). `self` adds "$self" before the parameters.
std::string documentation(const char* name, bool self, const std::string& parameters,
                          const char* text);

}  // namespace tolvar::py
