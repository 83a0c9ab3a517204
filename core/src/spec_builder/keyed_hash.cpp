/*
 * Hashes names with SipHash-1-3 under one random 128-bit key per process. The key is drawn from
 * std::random_device on the first call and kept in a function-local static.
 */
#include "spec_builder/keyed_hash.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>

namespace tolvar {

namespace {

struct SipKey {
  std::uint64_t k0, k1;
};

SipKey random_key() {
  std::random_device device;
  // Each word combines two draws, the first one shifted into the high half.
  auto word = [&] { return (std::uint64_t{device()} << 32) ^ device(); };
  return {word(), word()};
}

// SipHash-1-3: one compression round per word and three finishing rounds, the keyed hash that
// hash tables of untrusted keys commonly use.
std::uint64_t siphash13(const SipKey& key, std::string_view text) {
  std::uint64_t v0 = key.k0 ^ 0x736f6d6570736575ull, v1 = key.k1 ^ 0x646f72616e646f6dull;
  std::uint64_t v2 = key.k0 ^ 0x6c7967656e657261ull, v3 = key.k1 ^ 0x7465646279746573ull;
  auto round = [&] {
    v0 += v1;
    v1 = std::rotl(v1, 13) ^ v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16) ^ v2;
    v0 += v3;
    v3 = std::rotl(v3, 21) ^ v0;
    v2 += v1;
    v1 = std::rotl(v1, 17) ^ v2;
    v2 = std::rotl(v2, 32);
  };
  auto absorb = [&](std::uint64_t word) {
    v3 ^= word;
    round();
    v0 ^= word;
  };
  const std::size_t whole = text.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    absorb(word);
  }
  // The final word carries the length modulo 256 in its top byte and the 0 to 7 leftover bytes in
  // order from the lowest. An 11-byte name absorbs one full word, then 11 << 56 with bytes 8 to 10
  // at bits 0, 8 and 16.
  std::uint64_t last = std::uint64_t{text.size() & 0xff} << 56;
  for (std::size_t i = whole; i < text.size(); ++i)
    last |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * (i - whole));
  absorb(last);
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace

std::size_t KeyedStringHash::operator()(std::string_view text) const noexcept {
  static const SipKey key = random_key();
  return static_cast<std::size_t>(siphash13(key, text));
}

}  // namespace tolvar
