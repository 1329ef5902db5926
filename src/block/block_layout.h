#pragma once

#include <cstdint>

#include "system/past_any_end.h"

// Where a block lies in its source: row r of the block is read from offset
// skip + (y + r) * ScreenWidth + x.
struct BlockLayout {
  std::uint64_t skip = 0;  // bytes of header before row 0
  std::uint64_t x = 0;     // bytes from the start of a row
  std::uint64_t y = 0;     // rows from the top
  std::uint16_t ScreenWidth = 0;
  std::uint16_t CutWidth = 0;
  std::uint16_t CutHeight = 0;
};

// The offset of the block's first byte, or of row `row`'s; kPastAnyEnd when
// it lies beyond.
std::uint64_t BlockStart(const BlockLayout& layout);
std::uint64_t RowStart(const BlockLayout& layout, std::uint64_t row);
