#pragma once

// The layouts that known containers state in their headers: XWD, BMP/DIB,
// TGA and binary Netpbm.

#include <cstdint>
#include <span>

#include "guess/row_layout.h"

enum class Container {
  Unknown,     // no known header, or one that does not fit: the search decides
  Rows,        // `layout` is what the header states
  Compressed,  // a known header of compressed pixels: no rows to find
};

// What the header at the start of the source states, when it is one of the
// known containers and fits a source of `size` bytes: its rows inside the
// file, a stride no shorter than a row, nothing overflowing. `spans` are as
// GuessLayouts takes them.
Container ReadContainer(std::span<const SampledSpan> spans, std::uint64_t size, RowLayout& layout);
