#pragma once

#include <cstddef>
#include <cstdint>

#include "block/block_layout.h"
#include "system/failure.h"
#include "system/file_io.h"
#include "system/interrupt.h"
#include "block/progress.h"

// Every copy returns a Failure: none when the whole block was written,
// Fault::Interrupted when a held-back interrupt stopped it early.

// What a copy looks at between its batches: the interrupts the run holds
// back, which stop it, and the progress it reports. Either may be absent.
struct CopyWatch {
  const HeldInterrupts* interrupts = nullptr;
  Progress* progress = nullptr;
};

// How the rows of a block are read, in batches of `rows` rows into a
// buffer of `capacity` bytes:
//  - Stretch: the whole stretch of source under a batch in one read, the
//    rows' pieces taken from it (the only way for rows that overlap);
//  - Gathered: the same stretch, but only the rows are kept, packed, the
//    gaps between them read into `gap` bytes after the rows and dropped;
//  - OneByOne: each row with a read of its own, packed.
enum class RowRead { Stretch, Gathered, OneByOne };
struct RowBatches {
  RowRead read = RowRead::Stretch;
  std::uint64_t rows = 1;
  std::size_t capacity = 0;
};
// `flipped`: the rows are written last to first.
RowBatches PlanRowBatches(const BlockLayout& layout, bool flipped = false);

// Writes `count` copies of the holding byte `hold`, in large writes.
Failure WriteHoldingBytes(int destination, std::uint64_t count, unsigned char hold,
                             const CopyWatch& watch);

// Writes the top-left block of the raster in `source` to `destination`:
// CutHeight rows of CutWidth bytes, row r read from offset ScreenWidth * r.
// Bytes past the end of the source repeat the last byte read (0 before any),
// so the destination always gets exactly CutWidth * CutHeight bytes.
// Neither file is closed here.
Failure CopyBlock(int source, int destination, std::uint16_t ScreenWidth,
                     std::uint16_t CutWidth, std::uint16_t CutHeight);

// The same for a block anywhere in the source. `source` must be a file that
// can be read at any offset; `destination` is written from where it stands.
// `progress`, when given, hears of every batch written.
Failure CopyBlockAt(int source, int destination, const BlockLayout& layout,
                       const CopyWatch& watch = {});
