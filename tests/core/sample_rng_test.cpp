#include "random/sample_rng.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <algorithm>
#include <deque>
#include <vector>

#include "random/chacha_block.hpp"
#include "random/random_source.hpp"
#include "random/uniform.hpp"

namespace tolvar {
namespace {

// The block function at 20 rounds against the published ChaCha20 vectors: RFC 7539 2.3.2 with
// its 96-bit nonce laid over counter word 13 and stream words 14 and 15, continued over the
// next three blocks, and A.1 #1 (all zero).
TEST(ChachaBlock, MatchesThePublishedChacha20Vectors) {
  ChachaState input = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
  for (std::uint32_t i = 0; i < 8; ++i)
    input[4 + i] = (4 * i) | (4 * i + 1) << 8 | (4 * i + 2) << 16 | (4 * i + 3) << 24;
  input[12] = 1, input[13] = 0x09000000, input[14] = 0x4a000000, input[15] = 0;
  std::array<std::uint32_t, 64> out;
  chacha_blocks4(input, 10, out.data());
  const std::array<std::uint32_t, 64> keystream = {
      0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3, 0xc7f4d1c7, 0x0368c033,
      0x9aaa2204, 0x4e6cd4c3, 0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
      0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2, 0x7783880a, 0x4ebfd739,
      0xb0acccf8, 0xd6b92bea, 0x94c3569d, 0xfd1d35aa, 0x9f45bfa5, 0xe89f2e0a,
      0x92f821e7, 0x86c4f955, 0x9c6721bf, 0x9c4f3d68, 0x27faf25c, 0x00265586,
      0x37ca065b, 0x3baf864c, 0xcbbdbfdc, 0x8665be83, 0x0ec2d52e, 0x24435aae,
      0xda926a1d, 0x159aca6d, 0x9752e26b, 0x18271cf5, 0x931e868a, 0x12eb3acc,
      0x8b59769a, 0x4527cdac, 0x1b94c63a, 0x511e4e4b, 0xe9fea953, 0x0ea01b5d,
      0x0d9fd069, 0xca786433, 0x5a336890, 0x0909b3e2, 0xe50ffb05, 0x371551d4,
      0x5b6e121d, 0x24995ea8, 0xa79a7232, 0x5edc7dd7, 0xd889c63c, 0xb71a5c44,
      0x9e40a754, 0x2bfcbee8, 0xd26838dd, 0xd81a6e7f,
  };
  EXPECT_EQ(out, keystream);

  ChachaState zero_key = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
  chacha_blocks4(zero_key, 10, out.data());
  EXPECT_EQ(out[0], 0xade0b876u);   // keystream bytes 76 b8 e0 ad ...
  EXPECT_EQ(out[15], 0x8665eeb2u);  // ... b2 ee 65 86
}

// The counter is 64 bits wide: a block counter crossing 2^32 carries into word 13.
TEST(ChachaBlock, CounterCarriesIntoItsHighWord) {
  ChachaState input = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574, 1, 2, 3, 4, 5, 6, 7, 8};
  input[12] = 0xFFFFFFFE;
  std::array<std::uint32_t, 64> crossing, after;
  chacha_blocks4(input, 4, crossing.data());
  input[12] = 0, input[13] = 1;
  chacha_blocks4(input, 4, after.data());
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + 32, crossing.begin() + 32));
}

TEST(SampleRng, SeedExpansionIsEightPcg32Steps) {
  // State after the first step from seed 42 is 0x1ee864530044f555; its XSH-RR output is the
  // first key word. The whole key, computed apart:
  const std::array<std::uint32_t, 8> key = {0x7ba18fa4, 0x0a3d3258, 0xcca1b8ea, 0xb8140169,
                                            0x75c88c2b, 0x54f7b418, 0xa16e448d, 0xf220dfe4};
  SampleRng seeded = rng_from_seed(42), keyed(key);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(seeded.next_u32(), keyed.next_u32()) << i;
}

TEST(SampleRng, StreamOfSeed42) {
  // Eight-round blocks with counters 0, 1, 2, ... read in order (computed apart).
  SampleRng rng = rng_from_seed(42);
  EXPECT_EQ(rng.next_u32(), 0x395d5ba1u);
  EXPECT_EQ(rng.next_u32(), 0xae90bfb5u);
  EXPECT_EQ(rng.next_u64(), 0xf3453fc625799188ull);
  EXPECT_EQ(rng_from_seed(0).next_u32(), 0xa79a3b6cu);
  EXPECT_EQ(rng_from_seed(UINT64_MAX).next_u32(), 0xe3a73caeu);

  SampleRng f = rng_from_seed(42);
  EXPECT_EQ(next_f64(f), 0.6818961923066714);
  EXPECT_EQ(next_f64(f), 0.950275407672484);
}

TEST(SampleRng, A64BitReadWithOneWordLeftSpansTheRefill) {
  SampleRng rng = rng_from_seed(42);
  for (int i = 0; i < 63; ++i) (void)rng.next_u32();
  EXPECT_EQ(rng.next_u64(), 0x4947cb17198f3a0aull);  // word 63 low, word 64 high
  SampleRng words = rng_from_seed(42);
  for (int i = 0; i < 65; ++i) (void)words.next_u32();
  EXPECT_EQ(rng.next_u32(), words.next_u32());  // word 65 is next in both

  SampleRng even = rng_from_seed(42);
  for (int i = 0; i < 32; ++i) (void)even.next_u64();
  SampleRng reference = rng_from_seed(42);
  for (int i = 0; i < 64; ++i) (void)reference.next_u32();
  const std::uint64_t low = reference.next_u32();
  EXPECT_EQ(even.next_u64(), low | static_cast<std::uint64_t>(reference.next_u32()) << 32);
}

TEST(SampleRng, FillBytesTakesWordsLittleEndianAndSpendsAPartialWord) {
  SampleRng rng = rng_from_seed(42);
  std::vector<std::uint8_t> bytes(6);
  rng.fill_bytes(bytes);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xa1, 0x5b, 0x5d, 0x39, 0xb5, 0xbf}));
  EXPECT_EQ(rng.next_u32(), 0x25799188u);  // the rest of word 1 is gone

  SampleRng long_fill = rng_from_seed(42), words = rng_from_seed(42);
  std::vector<std::uint8_t> many(4 * 130);
  long_fill.fill_bytes(many);
  for (std::size_t i = 0; i < 130; ++i) {
    const std::uint32_t w = words.next_u32();
    ASSERT_EQ(many[4 * i], w & 0xff) << i;
    ASSERT_EQ(many[4 * i + 3], w >> 24) << i;
  }
}

TEST(RandomSource, ReadsTheSameStreamAsTheGenerator) {
  SampleRng direct = rng_from_seed(7), wrapped = rng_from_seed(7);
  SampleRngSource source(wrapped);
  RandomSource& any = source;
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(any.next_u32(), direct.next_u32());
    ASSERT_EQ(any.next_u64(), direct.next_u64());
    ASSERT_EQ(uniform_index(any, 1000), uniform_index(direct, 1000));
  }
}

// A generator that hands out scripted words, to follow uniform_index's reads.
struct ScriptedRng {
  std::deque<std::uint64_t> values;
  int reads = 0;
  std::uint64_t take() {
    ++reads;
    const std::uint64_t v = values.front();
    values.pop_front();
    return v;
  }
  std::uint32_t next_u32() { return static_cast<std::uint32_t>(take()); }
  std::uint64_t next_u64() { return take(); }
};

TEST(UniformIndex, WideningMultiplyWithOneCorrectingRead) {
  const struct {
    std::uint64_t n;
    std::vector<std::uint64_t> words;
    std::uint64_t expected;
    int reads;
  } cases[] = {
      {3, {0xFFFFFFFF}, 2, 1},              // low half 2^32 - 3: at the threshold
      {3, {0x55555556}, 1, 1},
      {3, {0xAAAAAAAA, 0xFFFFFFFF}, 2, 2},  // low half above it, the second word carries
      {3, {0xAAAAAAAA, 0}, 1, 2},
      {1, {0xFFFFFFFF}, 0, 1},
      {1ull << 32, {0xFFFFFFFFFFFFFFFF}, 0xFFFFFFFF, 1},  // 64-bit words from here on
      {3ull << 32, {0xAAAAAAAAAAAAAAAA, 0xFFFFFFFFFFFFFFFF}, 0x200000000, 2},
      {0, {12345}, 12345, 1},  // the whole 64-bit range
  };
  for (const auto& c : cases) {
    ScriptedRng rng{{c.words.begin(), c.words.end()}};
    EXPECT_EQ(uniform_index(rng, c.n), c.expected) << c.n;
    EXPECT_EQ(rng.reads, c.reads) << c.n;
  }
}

TEST(UniformIndex, CoversTheRangeEvenly) {
  SampleRng rng = rng_from_seed(3);
  std::array<int, 7> counts{};
  for (int i = 0; i < 70000; ++i) ++counts[uniform_index(rng, 7)];
  for (int c : counts) EXPECT_NEAR(c, 10000, 450);  // about 4.7 standard deviations
}

}  // namespace
}  // namespace tolvar
