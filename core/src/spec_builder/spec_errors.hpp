#pragma once
// The one error of template lookup, replay, substitution and noise building: a configuration
// error whose subject is "specification", shown as "invalid specification configuration: {}".
#include <string>
#include <utility>
#include <vector>

#include "util/engine_error.hpp"

namespace tolvar {

inline EngineError spec_error(std::string message) {
  return EngineError::invalid_config(std::move(message), "specification");
}

// Names as the template messages list them: sorted by bytes, joined by ", ", in brackets, with
// no quotes ("[]" when there are none).
std::string bracketed_name_list(std::vector<std::string> names);

}  // namespace tolvar
