#pragma once

// The powers of ten the number form and the number reader scale by, each
// kind in one place: as 64-bit integers, and as the doubles nearest them.

#include <array>
#include <cstdint>

// 10^0 .. 10^19, every power of ten a uint64 holds.
inline constexpr auto INTEGER_POWERS_OF_TEN = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

#include "powers_of_ten.inc"

// The double nearest 10^exponent, for DOUBLE_POWER_TABLE_FIRST <= exponent
// <= DOUBLE_POWER_TABLE_LAST.
constexpr double double_power_of_ten(int exponent) {
  return DOUBLE_POWER_TABLE[exponent - DOUBLE_POWER_TABLE_FIRST];
}

// 10^0 .. 10^22 are exact doubles (5^22 < 2^53): one IEEE multiplication or
// division by one of them rounds correctly when the other operand is exact.
inline constexpr int MAX_EXACT_POWER_OF_TEN = 22;
static_assert(DOUBLE_POWER_TABLE_FIRST <= 0 && DOUBLE_POWER_TABLE_LAST >= MAX_EXACT_POWER_OF_TEN);
