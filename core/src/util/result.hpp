#pragma once
// Every fallible engine function returns Result<T>: the value or the EngineError that stopped it.
#include <expected>
#include <utility>

#include "util/engine_error.hpp"
#include "util/outcome.hpp"

namespace tolvar {

template <class T>
using Result = Outcome<T, EngineError>;

// Success without a value.
using Status = Result<void>;

// Sampling loops pass results by the million: an error is one pointer, so a result of a double
// is two words.
static_assert(sizeof(EngineError) == sizeof(void*));
static_assert(sizeof(Result<double>) <= 2 * sizeof(double));

inline std::unexpected<EngineError> fail(EngineError e) { return std::unexpected(std::move(e)); }

}  // namespace tolvar

// TRY(expr): the value of a Result (or of any Outcome), or return its error from the enclosing
// function.
#define TOLVAR_TRY_CAT2(a, b) a##b
#define TOLVAR_TRY_CAT(a, b) TOLVAR_TRY_CAT2(a, b)
#define TRY(...)                                                                   \
  ({                                                                               \
    auto&& TOLVAR_TRY_CAT(try_result_, __LINE__) = (__VA_ARGS__);                  \
    if (!TOLVAR_TRY_CAT(try_result_, __LINE__))                                    \
      return ::std::unexpected(std::move(TOLVAR_TRY_CAT(try_result_, __LINE__)).error()); \
    std::move(TOLVAR_TRY_CAT(try_result_, __LINE__)).value();                      \
  })

// TRY_STATUS(expr): for Result<void> (or any Outcome<void, E>).
#define TRY_STATUS(...)                                                            \
  do {                                                                             \
    auto&& TOLVAR_TRY_CAT(try_status_, __LINE__) = (__VA_ARGS__);                  \
    if (!TOLVAR_TRY_CAT(try_status_, __LINE__))                                    \
      return ::std::unexpected(std::move(TOLVAR_TRY_CAT(try_status_, __LINE__)).error()); \
  } while (0)
