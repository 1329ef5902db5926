#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "block/copy_block.h"
#include "block/page_buffer.h"
#include "block/progress.h"

// The block's rows one at a time, for the writers that take a row at a time
// (PNG) and for sources that can only be read forward (a pipe on standard
// input). Every row follows the holding-byte rule of CopyBlock.
struct BlockRows {
  int source = -1;
  bool forward_only = false;  // read(), never pread()
  bool flip = false;          // last row first; files only
  // Interrupts the run holds back, which stop a wait on a silent pipe.
  const HeldInterrupts* interrupts = nullptr;
  BlockLayout layout;
  std::uint64_t next_row = 0;
  unsigned char hold = 0;
  // Forward-only sources: the window of stream bytes [window_offset,
  // window_offset + length) at buffer[begin]. Rows never start before the
  // one before them, so only the current row's bytes need keeping.
  PageBuffer buffer;
  std::size_t capacity = 0;
  std::size_t begin = 0;
  std::size_t length = 0;
  std::uint64_t window_offset = 0;
  bool ended = false;
};

// Fails when the buffer cannot be had, or, with `flip`, when the source's
// end cannot be found. Flipped rows are exactly the rows in file order,
// last to first, holding bytes included.
Failure StartBlockRows(BlockRows& rows, int source, bool forward_only, const BlockLayout& layout,
                    bool flip = false);

// Writes the next row's CutWidth bytes to `row`.
Failure ReadBlockRow(BlockRows& rows, unsigned char* row);

// CopyBlockAt for a source that can only be read forward.
Failure StreamBlock(int source, int destination, const BlockLayout& layout,
                       const CopyWatch& watch = {});
