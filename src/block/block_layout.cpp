/*
 * Turns a block's layout into source offsets; a sum that overflows or passes kPastAnyEnd becomes
 * kPastAnyEnd.
 */
#include "block/block_layout.h"

std::uint64_t BlockStart(const BlockLayout& layout) {
  std::uint64_t offset = 0;
  if (__builtin_mul_overflow(layout.y, std::uint64_t{layout.ScreenWidth}, &offset) ||
      __builtin_add_overflow(offset, layout.skip, &offset) ||
      __builtin_add_overflow(offset, layout.x, &offset) || offset > kPastAnyEnd) {
    return kPastAnyEnd;
  }
  return offset;
}

std::uint64_t RowStart(const BlockLayout& layout, std::uint64_t row) {
  std::uint64_t offset = 0;
  // With ScreenWidth 320, skip 10, x 5 and y 2, row 3 starts at 960 + 655 = 1615.
  if (__builtin_mul_overflow(std::uint64_t{layout.ScreenWidth}, row, &offset) ||
      __builtin_add_overflow(offset, BlockStart(layout), &offset) || offset > kPastAnyEnd) {
    return kPastAnyEnd;
  }
  return offset;
}
