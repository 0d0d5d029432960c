// Sizes of blocks computed wide, so that a huge record length cannot wrap a
// buffer size to a small block.
#pragma once

#include <cstdint>

namespace ioe {

// A block size computed in 64 bits; fits() tells whether it can be asked of a pool.
struct WideSize {
  int64_t bytes = 0;
  constexpr bool fits() const { return bytes >= 0 && bytes <= int64_t{UINT32_MAX}; }
  constexpr uint32_t value() const { return static_cast<uint32_t>(bytes); }
};

constexpr WideSize wideSum(uint64_t a, uint64_t b, uint64_t c = 0) {
  // Each term is at most 32 bits wide, so the sum cannot overflow 64 bits.
  return {static_cast<int64_t>(a + b + c)};
}

constexpr WideSize wideProductSum(int64_t factor, uint32_t count, uint32_t addend) {
  return {factor * int64_t{count} + int64_t{addend}};
}

}  // namespace ioe
