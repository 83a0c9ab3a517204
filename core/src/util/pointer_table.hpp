#pragma once
// Pointers mapped to 32-bit numbers in one open-addressing array. Tree walks note every node
// they meet here, so a lookup must cost little next to visiting the node: a multiply and a probe
// or two, and no allocation per entry.
#include <bit>
#include <cstdint>
#include <vector>

namespace tolvar {

template <class T>
class PointerTable {
 public:
  static constexpr std::uint32_t kAbsent = UINT32_MAX;

  // The number stored for `key`, or kAbsent.
  std::uint32_t find(const T* key) const {
    if (slots_.empty()) return kAbsent;
    for (std::size_t i = home(key);; i = (i + 1) & mask()) {
      if (slots_[i].key == key) return slots_[i].value;
      if (slots_[i].key == nullptr) return kAbsent;
    }
  }

  // Stores `value` for `key` (not null), in place of what was stored for it.
  void set(const T* key, std::uint32_t value) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    std::size_t i = home(key);
    while (slots_[i].key != nullptr && slots_[i].key != key) i = (i + 1) & mask();
    if (slots_[i].key == nullptr) {
      slots_[i].key = key;
      ++size_;
    }
    slots_[i].value = value;
  }

 private:
  struct Slot {
    const T* key = nullptr;
    std::uint32_t value = 0;
  };

  std::size_t mask() const { return slots_.size() - 1; }

  // The multiply spreads the address bits that differ between nodes over the top bits, which
  // pick the slot; the low bits, alike from alignment, do not matter.
  std::size_t home(const T* key) const {
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
    return static_cast<std::size_t>((address * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  // At most half the slots are used, so probes stay short.
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : 2 * old.size(), Slot{});
    shift_ = 64 - std::countr_zero(slots_.size());
    size_ = 0;
    for (const Slot& slot : old)
      if (slot.key != nullptr) set(slot.key, slot.value);
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  int shift_ = 64;
};

}  // namespace tolvar
