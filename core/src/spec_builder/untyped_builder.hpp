#pragma once
// Builds an untyped value from pieces delivered in document order, with the open lists and
// maps on a heap stack: the readers walk values of any depth without recursion.
#include <string>
#include <utility>
#include <vector>

#include "spec_builder/spec_template.hpp"

namespace tolvar {

class UntypedBuilder {
 public:
  void scalar(UntypedValue value) { place(std::move(value)); }
  void begin_list() { open_.push_back({UntypedValue{UntypedList{}}, {}}); }
  void begin_map() { open_.push_back({UntypedValue{UntypedMap{}}, {}}); }
  // The key of the next value placed in the innermost map.
  void key(std::string name) { open_.back().key = std::move(name); }
  void end() {
    UntypedValue done = std::move(open_.back().value);
    open_.pop_back();
    place(std::move(done));
  }
  std::size_t depth() const { return open_.size(); }
  bool complete() const { return open_.empty() && root_.has_value(); }
  UntypedValue take() { return std::move(*root_); }

 private:
  struct Open {
    UntypedValue value;
    std::string key;
  };
  // A map keeps the later of two values under one key.
  void place(UntypedValue value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return;
    }
    Open& parent = open_.back();
    if (auto* list = std::get_if<UntypedList>(&parent.value.value))
      list->push_back(std::move(value));
    else
      std::get<UntypedMap>(parent.value.value)
          .insert_or_assign(std::move(parent.key), std::move(value));
  }

  std::vector<Open> open_;
  std::optional<UntypedValue> root_;
};

}  // namespace tolvar
