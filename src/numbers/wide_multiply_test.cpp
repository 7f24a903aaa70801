#include "wide_multiply.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

// Found by argument-dependent lookup, so failures show the two words.
void PrintTo(const WideUnsigned& value, std::ostream* out) {
  *out << std::hex << "{high 0x" << value.high << ", low 0x" << value.low << "}" << std::dec;
}

namespace {

constexpr std::uint64_t ALL_ONES = ~std::uint64_t{0};

// Operands where a carry between the 32-bit halves is most likely to be
// lost: zero, one, each half full or empty, single high bits.
const std::vector<std::uint64_t> EDGE_OPERANDS = {
    0u,
    1u,
    2u,
    0xFFFFFFFFu,
    0x100000000u,
    0x100000001u,
    0xFFFFFFFF00000000u,
    0x80000000u,
    0x8000000000000000u,
    0x8000000000000001u,
    0x7FFFFFFFFFFFFFFFu,
    0xFFFFFFFEFFFFFFFFu,
    ALL_ONES - 1,
    ALL_ONES,
    0x1FFFFFFFFFFFFFu,  // the largest significand of a double
    0x10000000000000u,  // the smallest normal one
};

TEST(WideMultiply, PortableProductOfKnownValues) {
  const struct {
    std::uint64_t a;
    std::uint64_t b;
    WideUnsigned product;
  } cases[] = {
      {0, ALL_ONES, {0, 0}},
      {1, ALL_ONES, {0, ALL_ONES}},
      {ALL_ONES, 2, {1, ALL_ONES - 1}},
      // (2^64 - 1)^2 = 2^128 - 2^65 + 1.
      {ALL_ONES, ALL_ONES, {ALL_ONES - 1, 1}},
      {0x100000000u, 0x100000000u, {1, 0}},
      // (2^32 + 1)(2^32 - 1) = 2^64 - 1: no carry into the high word.
      {0x100000001u, 0xFFFFFFFFu, {0, ALL_ONES}},
      // The three middle terms sum past 2^64 only through their carries.
      {0xFFFFFFFF00000001u, 0xFFFFFFFF00000001u, {0xFFFFFFFE00000002u, 0xFFFFFFFE00000001u}},
      {0x8000000000000000u, 0x8000000000000000u, {0x4000000000000000u, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "0x" << c.a << " * 0x" << c.b);
    EXPECT_EQ(multiply_wide_portable(c.a, c.b), c.product);
    EXPECT_EQ(multiply_wide_portable(c.b, c.a), c.product);
  }
}

#if defined(TARNVALE_HAS_NATIVE_WIDE)
void expect_same_product(std::uint64_t a, std::uint64_t b) {
  ASSERT_EQ(multiply_wide_portable(a, b), multiply_wide_native(a, b))
      << std::hex << "0x" << a << " * 0x" << b;
}

TEST(WideMultiply, PortableEqualsNativeOnEdgeOperands) {
  for (std::uint64_t a : EDGE_OPERANDS) {
    for (std::uint64_t b : EDGE_OPERANDS) {
      ASSERT_NO_FATAL_FAILURE(expect_same_product(a, b));
    }
  }
}

TEST(WideMultiply, PortableEqualsNativeOnRandomOperands) {
  std::mt19937_64 random(128);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t a = random();
    const std::uint64_t b = random();
    ASSERT_NO_FATAL_FAILURE(expect_same_product(a, b));
    // Short operands too, as the 53-bit significands of doubles are.
    ASSERT_NO_FATAL_FAILURE(expect_same_product(a >> (random() % 64), b >> (random() % 64)));
  }
}
#endif

}  // namespace
