#include "block/copy_block.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

// Two ways to move the block:
//  - a block that is one contiguous span of the source (full-width rows, or
//    a single row) is copied by the kernel, file to file, never entering
//    this process;
//  - any other block is read in batches of rows and written with one
//    gathered write per batch. Where rows lie close together one pread() takes the
//    whole stretch of source under a batch, gaps included, since a system
//    call costs more than copying a few KiB; where they lie far apart each
//    row gets its own pread().
// Both write the same bytes, padded with the holding byte past the end of
// the source, and work in a bounded buffer whatever the size of the block.

namespace {

constexpr std::size_t kBufferLimit = std::size_t{1} << 20;
// The kernel copy goes in pieces of this size so that an interrupt is seen
// within a few milliseconds.
constexpr std::size_t kSpanChunk = std::size_t{64} << 20;

// The whole block is source bytes [base, base + size), which the system
// copies file to file where it can. `done` counts the bytes moved; short of
// `size`, the source ended there. `supported` turns false when the system
// will not copy between these two files at all.
Failure CopySpan(int source, int destination, std::uint64_t base, std::uint64_t size,
                    std::uint64_t& done, bool& supported, const CopyWatch& watch) {
  done = 0;
  supported = true;
  // Nothing can be copied from beyond every file's end; a span reaching past
  // it is copied up to there.
  const std::uint64_t reachable = base >= kPastAnyEnd ? 0 : std::min(size, kPastAnyEnd - base);
  while (done < reachable) {
    if (InterruptPending(watch.interrupts)) return Interrupted();
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(reachable - done, kSpanChunk));
    std::size_t n = 0;
    const SpanCopy copied = CopyInKernel(source, destination, base + done, chunk, n);
    if (copied == SpanCopy::ReadFailed) return ReadFailure(base + done);
    if (copied == SpanCopy::WriteFailed) return WriteFailure();
    // Not between these files: nothing was copied yet, so another way can
    // start from scratch.
    if (copied == SpanCopy::Unsupported && done == 0) {
      supported = false;
      return {};
    }
    if (n == 0) break;
    done += static_cast<std::uint64_t>(n);
    AdvanceProgress(watch.progress, static_cast<std::uint64_t>(n));
  }
  return {};
}

// Writes `count` copies of the holding byte: what every read past the end of
// the source gives.
Failure FillHold(int destination, std::uint64_t count, unsigned char hold, const CopyWatch& watch) {
  const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(count, kBufferLimit));
  const std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[chunk]);
  if (!buffer) return NoMemory();
  std::memset(buffer.get(), hold, chunk);
  while (count > 0) {
    if (InterruptPending(watch.interrupts)) return Interrupted();
    const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(count, chunk));
    if (!WriteAll(destination, buffer.get(), now)) return WriteFailure();
    count -= now;
    AdvanceProgress(watch.progress, now);
  }
  return {};
}

// Rows of the block that are this far apart in the source or further are
// read one by one rather than with the gap between them.
constexpr std::uint64_t kGapLimit = 12 << 10;

// Every row of the block, read in batches of at most kMaxPieces rows and
// kBufferLimit bytes and written with one gathered write per batch.
Failure CopyRows(int source, int destination, const BlockLayout& layout, const CopyWatch& watch) {
  const std::uint64_t step = layout.ScreenWidth;
  const std::uint64_t width = layout.CutWidth;
  const std::uint64_t rows = layout.CutHeight;
  const RowBatches plan = PlanRowBatches(layout);
  const bool one_by_one = plan.one_by_one;
  const std::uint64_t batch = plan.rows;
  const std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[plan.capacity]);
  if (!buffer) return NoMemory();
  Piece pieces[kMaxPieces];

  unsigned char hold = 0;
  // Where the source was found to end. Rows start in order, so once one
  // starts there, all later ones do too and hold nothing but the holding
  // byte; they are filled without asking the file again.
  std::uint64_t end = UINT64_MAX;
  std::uint64_t row = 0;
  while (row < rows) {
    if (InterruptPending(watch.interrupts)) return Interrupted();
    const std::uint64_t first = RowStart(layout, row);
    if (first >= end) return FillHold(destination, (rows - row) * width, hold, watch);
    std::uint64_t count = std::min(batch, rows - row);
    if (one_by_one) {
      for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint64_t start = RowStart(layout, row + k);
        if (start >= end) {
          count = k;
          break;
        }
        unsigned char* slot = buffer.get() + width * k;
        std::uint64_t failed = start;
        const std::int64_t n = ReadAt(source, slot, width, start, &failed);
        if (n < 0) return ReadFailure(failed);
        const auto got = static_cast<std::size_t>(n);
        if (got < width) {
          end = start + got;
          // A row running off the end repeats its own last byte, or the
          // holding byte when it had none.
          std::memset(slot + got, got > 0 ? slot[got - 1] : hold, width - got);
        }
        hold = slot[width - 1];
        pieces[k] = Piece{slot, width};
      }
    } else {
      const std::size_t wanted = static_cast<std::size_t>(step * (count - 1) + width);
      std::uint64_t failed = first;
      const std::int64_t n = ReadAt(source, buffer.get(), wanted, first, &failed);
      if (n < 0) return ReadFailure(failed);
      const auto got = static_cast<std::size_t>(n);
      if (got < wanted) {
        end = first + got;
        // Every row that runs off the end reads on up to it, so all of them
        // repeat the source's last byte from there.
        if (got > 0) std::memset(buffer.get() + got, buffer[got - 1], wanted - got);
      }
      for (std::uint64_t k = 0; k < count; ++k) {
        if (step * k >= got && got < wanted) {
          count = k;
          break;
        }
        unsigned char* piece = buffer.get() + step * k;
        hold = piece[width - 1];
        pieces[k] = Piece{piece, width};
      }
    }
    if (!WritePieces(destination, pieces, static_cast<int>(count))) return WriteFailure();
    row += count;
    AdvanceProgress(watch.progress, count * width);
  }
  return {};
}

}  // namespace

RowBatches PlanRowBatches(const BlockLayout& layout) {
  const std::uint64_t step = layout.ScreenWidth;
  const std::uint64_t width = layout.CutWidth;
  RowBatches plan;
  plan.one_by_one = step > width && step - width >= kGapLimit;
  const std::uint64_t batch = plan.one_by_one ? kBufferLimit / width
                              : step == 0     ? kMaxPieces
                                              : (kBufferLimit - width) / step + 1;
  plan.rows = std::clamp<std::uint64_t>(batch, 1, std::min<std::uint64_t>(kMaxPieces, layout.CutHeight));
  // Sized to the job, so that a small cut stays small.
  plan.capacity =
      static_cast<std::size_t>(plan.one_by_one ? plan.rows * width : step * (plan.rows - 1) + width);
  return plan;
}

Failure WriteHoldingBytes(int destination, std::uint64_t count, unsigned char hold,
                             const CopyWatch& watch) {
  return FillHold(destination, count, hold, watch);
}

Failure CopyBlock(int source, int destination, std::uint16_t ScreenWidth,
                     std::uint16_t CutWidth, std::uint16_t CutHeight) {
  return CopyBlockAt(source, destination, BlockLayout{0, 0, 0, ScreenWidth, CutWidth, CutHeight});
}

Failure CopyBlockAt(int source, int destination, const BlockLayout& layout, const CopyWatch& watch) {
  const std::uint64_t width = layout.CutWidth;
  const std::uint64_t rows = layout.CutHeight;
  if (width == 0 || rows == 0) return {};

  const std::uint64_t span = width * rows;
  if (!ReserveSpace(destination, span)) return NoRoom();

  if (layout.ScreenWidth == width || rows == 1) {
    const std::uint64_t base = BlockStart(layout);
    std::uint64_t copied = 0;
    bool supported = false;
    Failure failure = CopySpan(source, destination, base, span, copied, supported, watch);
    if (failure || (supported && copied == span)) return failure;
    // Short of the span, the source ended: every later byte of a contiguous
    // block lies past that end and repeats the last one.
    if (supported) {
      unsigned char hold = 0;
      const std::uint64_t last = base + copied - 1;
      const std::int64_t n = copied > 0 ? ReadAt(source, &hold, 1, last) : 1;
      if (n < 0) return ReadFailure(last);
      if (n == 0) return Failure{Fault::Read, "the source got shorter, at offset", 0, last};
      return FillHold(destination, span - copied, hold, watch);
    }
  }
  return CopyRows(source, destination, layout, watch);
}
