#pragma once

#include <cstdint>

#include "block/copy_block.h"
#include "block/progress.h"

// --flip: the block's rows in reverse order, its last row first, for
// rasters stored bottom-up. The block is located as always; only the order
// of its rows changes, so the output is exactly the rows of CopyBlockAt's,
// last to first, holding bytes included.

// Where the source ends under the block. Rows never start before the one
// above them, so the rows that start within the source come first and all
// later ones start past its end; these hold nothing but the byte that the
// cut in file order repeats there: the last byte of the last row read, or
// 0 when no row starts within the source.
struct BlockEnd {
  std::uint64_t rows_within = 0;
  unsigned char hold = 0;
};

// Fails when the source's size or that byte cannot be read.
Failure FindBlockEnd(int source, const BlockLayout& layout, BlockEnd& end);

// CopyBlockAt with the rows last to first. `source` must be a file that
// can be read at any offset.
Failure CopyBlockFlipped(int source, int destination, const BlockLayout& layout,
                            const CopyWatch& watch = {});
