#pragma once

// The piece of 128-bit arithmetic the number form's layout needs: the full
// product of two 64-bit numbers. GCC and Clang have a 128-bit integer type
// for it; other compilers get the same result from 64-bit halves. Both forms
// are compiled wherever they can be, so the portable one is tested against
// the native one.

#include <cstdint>

// high * 2^64 + low.
struct WideUnsigned {
  std::uint64_t high;
  std::uint64_t low;
  bool operator==(const WideUnsigned&) const = default;
};

// From four 32 x 32-bit products, as schoolbook multiplication does.
constexpr WideUnsigned multiply_wide_portable(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a_low = a & 0xFFFFFFFFu;
  const std::uint64_t a_high = a >> 32;
  const std::uint64_t b_low = b & 0xFFFFFFFFu;
  const std::uint64_t b_high = b >> 32;
  const std::uint64_t low_low = a_low * b_low;
  const std::uint64_t low_high = a_low * b_high;
  const std::uint64_t high_low = a_high * b_low;
  const std::uint64_t high_high = a_high * b_high;
  // The middle column: at most 3 * (2^32 - 1), so it cannot overflow.
  const std::uint64_t middle =
      (low_low >> 32) + (low_high & 0xFFFFFFFFu) + (high_low & 0xFFFFFFFFu);
  return {high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32),
          (middle << 32) | (low_low & 0xFFFFFFFFu)};
}

#if defined(__SIZEOF_INT128__)
#define TARNVALE_HAS_NATIVE_WIDE 1

constexpr WideUnsigned multiply_wide_native(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
}
#endif

// What the number form uses: the native form where the compiler has one,
// unless TARNVALE_PORTABLE_ARITHMETIC asks for the portable one (a build
// that tests it as other compilers would run it).
#if defined(TARNVALE_HAS_NATIVE_WIDE) && !defined(TARNVALE_PORTABLE_ARITHMETIC)
constexpr WideUnsigned multiply_wide(std::uint64_t a, std::uint64_t b) {
  return multiply_wide_native(a, b);
}
#else
constexpr WideUnsigned multiply_wide(std::uint64_t a, std::uint64_t b) {
  return multiply_wide_portable(a, b);
}
#endif
