#pragma once
// The shape of every fallible function's result: its value, or the error that stopped it. The
// engine's own is Result<T> (util/result.hpp); the readers and device code below the engine's
// API keep their own error values (a JSON or template error, a GPU failure, a decoder's code) in
// this same shape, so an ignored result warns wherever it is dropped, and TRY passes any of them
// on unchanged.
#include <expected>
#include <type_traits>
#include <utility>

namespace tolvar {

template <class T, class E>
class [[nodiscard]] Outcome : public std::expected<T, E> {
 public:
  using std::expected<T, E>::expected;
  // An error converts to a failed outcome, except where it is the value's own type too.
  Outcome(E e)
    requires(!std::is_same_v<std::remove_cv_t<T>, E>)
      : std::expected<T, E>(std::unexpect, std::move(e)) {}
};

}  // namespace tolvar
