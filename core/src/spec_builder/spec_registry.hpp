#pragma once
// The process-wide template cache: every template loaded by name, keyed by the name exactly as
// given, never refreshed or emptied. A read-write lock guards it; it is held for one lookup and
// copy or for one insert, never while a file is read or a document parsed.
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "spec_builder/spec_template.hpp"
#include "util/result.hpp"

namespace tolvar {

class SpecRegistry {
 public:
  // A private copy of the template cached under `name`, or nothing.
  Result<std::optional<SpecTemplate>> find(std::string_view name) const;
  // Caches `spec` under `name`, replacing an earlier entry.
  Status insert(std::string name, SpecTemplate spec);

 private:
  mutable std::shared_mutex mutex_;
  // Set when an insert fails half-way (an allocation failure while the write lock is held):
  // the map may then be in any state, so it is never read again.
  bool poisoned_ = false;
  NameMap<SpecTemplate> entries_;
};

// The one registry, created on first use and kept until the process ends.
SpecRegistry& spec_registry();

}  // namespace tolvar
