#include "block/flip_block.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "block/page_buffer.h"


// The rows are read from the end in batches, as CopyBlockAt reads them from
// the start and in the same way (PlanRowBatches), and written with one
// gathered write per batch with the rows' pieces in reverse order.

Failure FindBlockEnd(int source, const BlockLayout& layout, BlockEnd& end) {
  end = BlockEnd{};
  const std::int64_t size = SourceSize(source);
  if (size < 0) return SystemFailure(Fault::Read, "cannot find its end");
  const auto bytes = static_cast<std::uint64_t>(size);
  const std::uint64_t base = BlockStart(layout);
  if (base >= bytes || layout.CutHeight == 0) return {};
  const std::uint64_t step = layout.ScreenWidth;
  end.rows_within =
      step == 0 ? layout.CutHeight : std::min<std::uint64_t>(layout.CutHeight, (bytes - 1 - base) / step + 1);
  if (layout.CutWidth == 0) return {};
  // The last row within the source ends at its last byte, or at the
  // source's when it runs off the end.
  const std::uint64_t last = std::min(RowStart(layout, end.rows_within - 1) + layout.CutWidth, bytes) - 1;
  unsigned char byte = 0;
  const std::int64_t n = ReadAt(source, &byte, 1, last);
  if (n < 0) return ReadFailure(last);
  end.hold = n == 1 ? byte : 0;
  return {};
}

Failure CopyBlockFlipped(int source, int destination, const BlockLayout& layout, const CopyWatch& watch) {
  const std::uint64_t step = layout.ScreenWidth;
  const std::uint64_t width = layout.CutWidth;
  const std::uint64_t rows = layout.CutHeight;
  if (width == 0 || rows == 0) return {};
  // One row, or rows that all start at the same place, read the same
  // either way round.
  if (rows == 1 || step == 0) return CopyBlockAt(source, destination, layout, watch);

  BlockEnd end;
  if (Failure failure = FindBlockEnd(source, layout, end)) return failure;
  if (!ReserveSpace(destination, width * rows)) return NoRoom();
  if (end.rows_within < rows) {
    // The rows past the source's end come first.
    if (Failure failure = WriteHoldingBytes(destination, (rows - end.rows_within) * width, end.hold, watch)) {
      return failure;
    }
  }

  const RowBatches plan = PlanRowBatches(layout, true);
  const std::uint64_t batch = plan.rows;
  const PageBuffer buffer = NewPageBuffer(plan.capacity);
  if (!buffer) return NoMemory();
  Piece pieces[kMaxPieces];

  // A source cut short during the copy pads with its last byte read, or
  // with the holding byte, so the block keeps its size.
  unsigned char pad = end.hold;
  std::uint64_t above = end.rows_within;  // rows still to write: [0, above)
  while (above > 0) {
    if (InterruptPending(watch.interrupts)) return Interrupted();
    const std::uint64_t count = std::min(batch, above);
    const std::uint64_t first = above - count;
    if (plan.read == RowRead::OneByOne) {
      for (std::uint64_t k = 0; k < count; ++k) {
        unsigned char* slot = buffer.get() + width * k;
        const std::uint64_t start = RowStart(layout, above - 1 - k);
        std::uint64_t failed = start;
        const std::int64_t n = ReadAt(source, slot, width, start, &failed);
        if (n < 0) return ReadFailure(failed);
        const auto got = static_cast<std::size_t>(n);
        if (got > 0) pad = slot[got - 1];
        std::memset(slot + got, pad, width - got);
        pieces[k] = Piece{slot, width};
      }
    } else if (plan.read == RowRead::Gathered) {
      const std::uint64_t wanted = step * (count - 1) + width;
      const std::uint64_t start = RowStart(layout, first);
      std::uint64_t failed = start;
      const std::int64_t n =
          ReadRowsAt(source, buffer.get(), buffer.get() + batch * width, width, step, count, start, &failed);
      if (n < 0) return ReadFailure(failed);
      const auto got = static_cast<std::uint64_t>(n);
      for (std::uint64_t k = 0; k < count; ++k) {
        unsigned char* slot = buffer.get() + width * k;
        // Rows the source no longer holds, since it was cut short during
        // the copy, repeat the last byte read.
        const std::uint64_t have =
            got >= wanted ? width : step * k < got ? std::min(width, got - step * k) : 0;
        if (have > 0) pad = slot[have - 1];
        std::memset(slot + have, pad, width - have);
        pieces[count - 1 - k] = Piece{slot, width};
      }
    } else {
      const std::size_t wanted = static_cast<std::size_t>(step * (count - 1) + width);
      const std::uint64_t start = RowStart(layout, first);
      std::uint64_t failed = start;
      const std::int64_t n = ReadAt(source, buffer.get(), wanted, start, &failed);
      if (n < 0) return ReadFailure(failed);
      const auto got = static_cast<std::size_t>(n);
      if (got > 0) pad = buffer[got - 1];
      std::memset(buffer.get() + got, pad, wanted - got);
      for (std::uint64_t k = 0; k < count; ++k) {
        pieces[k] = Piece{buffer.get() + step * (count - 1 - k), width};
      }
    }
    if (!WritePieces(destination, pieces, static_cast<int>(count))) return WriteFailure();
    above = first;
    AdvanceProgress(watch.progress, count * width);
  }
  return {};
}
