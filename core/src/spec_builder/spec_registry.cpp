/*
 * Guards the template cache with a shared lock for lookups and an exclusive lock for inserts. A
 * failed insert turns into a lasting error.
 */
#include "spec_builder/spec_registry.hpp"

#include <mutex>

#include "spec_builder/spec_errors.hpp"

namespace tolvar {

namespace {

EngineError poisoned_error() { return spec_error("the specification registry lock is poisoned"); }

}  // namespace

Result<std::optional<SpecTemplate>> SpecRegistry::find(std::string_view name) const {
  std::shared_lock lock(mutex_);
  if (poisoned_) return poisoned_error();
  const auto entry = entries_.find(name);
  if (entry == entries_.end()) return std::optional<SpecTemplate>();
  // The copy is made under the shared lock, so it stays valid after the lock is released, even if
  // a later insert replaces the entry.
  return std::optional<SpecTemplate>(entry->second);
}

Status SpecRegistry::insert(std::string name, SpecTemplate spec) {
  std::unique_lock lock(mutex_);
  if (poisoned_) return poisoned_error();
  try {
    entries_.insert_or_assign(std::move(name), std::move(spec));
  } catch (...) {
    // The exception still propagates; the flag only stops later calls from touching the map.
    poisoned_ = true;
    throw;
  }
  return {};
}

SpecRegistry& spec_registry() {
  // Never destroyed: a module unloaded late in interpreter shutdown may still look templates up.
  static SpecRegistry* registry = new SpecRegistry();
  return *registry;
}

}  // namespace tolvar
