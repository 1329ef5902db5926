#include "block/copy_block.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "block/page_buffer.h"

// Two ways to move the block:
//  - a block that is one contiguous span of the source (full-width rows, or
//    a single row) is copied by the kernel, file to file, never entering
//    this process;
//  - any other block is read in batches of rows and written with one write
//    per batch. The rows of a batch are gathered by one read that drops the
//    gaps between them, or read one by one where gaps are so long that
//    skipping them costs less than a call a row, or taken from one read of
//    the whole stretch where gaps are tiny or rows overlap
//    (CheapestRowRead).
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
  const PageBuffer buffer = NewPageBuffer(chunk);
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

// Every row of the block, read in batches as PlanRowBatches says and
// written with one write per batch.
Failure CopyRows(int source, int destination, const BlockLayout& layout, const CopyWatch& watch) {
  const std::uint64_t step = layout.ScreenWidth;
  const std::uint64_t width = layout.CutWidth;
  const std::uint64_t rows = layout.CutHeight;
  const RowBatches plan = PlanRowBatches(layout);
  WillReadInOrder(source);
  const std::uint64_t batch = plan.rows;
  const PageBuffer buffer = NewPageBuffer(plan.capacity);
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
    int written_pieces = 0;
    if (plan.read == RowRead::OneByOne) {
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
      }
      // The rows lie packed: one piece.
      pieces[0] = Piece{buffer.get(), count * width};
      written_pieces = count > 0 ? 1 : 0;
    } else if (plan.read == RowRead::Gathered) {
      const std::uint64_t wanted = step * (count - 1) + width;
      std::uint64_t failed = first;
      const std::int64_t n = ReadRowsAt(source, buffer.get(), buffer.get() + batch * width, width, step,
                                        count, first, &failed);
      if (n < 0) return ReadFailure(failed);
      const auto got = static_cast<std::uint64_t>(n);
      if (got < wanted) {
        end = first + got;
        for (std::uint64_t k = 0; k < count; ++k) {
          if (step * k >= got) {
            count = k;
            break;
          }
          // A row running off the end repeats the source's last byte.
          const std::uint64_t have = got - step * k;
          unsigned char* slot = buffer.get() + width * k;
          if (have < width) std::memset(slot + have, slot[have - 1], width - have);
        }
      }
      if (count > 0) hold = buffer[width * count - 1];
      pieces[0] = Piece{buffer.get(), count * width};
      written_pieces = count > 0 ? 1 : 0;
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
      written_pieces = static_cast<int>(count);
    }
    if (!WritePieces(destination, pieces, written_pieces)) return WriteFailure();
    row += count;
    AdvanceProgress(watch.progress, count * width);
  }
  return {};
}

// What a row costs each way, in picoseconds, as measured on Linux (a
// shared 15-core x86-64 virtual machine, warm cache, page-aligned buffers;
// the grid is in bench/README.md):
//  - a read call costs about 0.88 us whatever it reads;
//  - a byte of gap read and dropped costs 0.06 ns where it goes to a small
//    scratch area, 0.03 ns more where it is read into the batch's buffer
//    with the rows, which it pushes out of the cache;
//  - a piece of a gathered read or write costs about 20 ns, and packed rows
//    written last to first cost 57 ns more a row than a stretch's pieces.
// So gaps of up to several hundred bytes (with --flip, a few KiB) are read
// with the rows as one stretch, gaps of up to about 14 KiB are dropped by
// one gathered read of hundreds of rows, and longer ones cost more than a
// read call of its own for each row.
constexpr std::uint64_t kCallPs = 880'000;
constexpr std::uint64_t kGapBytePs = 60;
constexpr std::uint64_t kBufferGapBytePs = 30;
constexpr std::uint64_t kPiecePs = 20'000;
constexpr std::uint64_t kFlippedPackedRowPs = 57'000;

RowRead CheapestRowRead(std::uint64_t step, std::uint64_t width, bool flipped) {
  // Rows that overlap or touch are read as one stretch, each piece
  // written where it lies.
  if (step <= width) return RowRead::Stretch;
  const std::uint64_t gap = step - width;
  const std::uint64_t stretch_rows = (kBufferLimit - width) / step + 1;
  const std::uint64_t stretch = kCallPs / stretch_rows + gap * (kGapBytePs + kBufferGapBytePs) + kPiecePs;
  const std::uint64_t gathered =
      kCallPs / RowsPerCall() + gap * kGapBytePs + 2 * kPiecePs + (flipped ? kFlippedPackedRowPs : 0);
  // Read one by one, the rows land in the order they are written.
  const std::uint64_t one_by_one = kCallPs + (flipped ? kPiecePs : 0);
  if (one_by_one <= stretch && one_by_one <= gathered) return RowRead::OneByOne;
  return gathered < stretch ? RowRead::Gathered : RowRead::Stretch;
}

}  // namespace

RowBatches PlanRowBatches(const BlockLayout& layout, bool flipped) {
  const std::uint64_t step = layout.ScreenWidth;
  const std::uint64_t width = layout.CutWidth;
  RowBatches plan;
  plan.read = CheapestRowRead(step, width, flipped);
  const bool packed = plan.read != RowRead::Stretch;
  const std::uint64_t batch = packed      ? kBufferLimit / width
                              : step == 0 ? kMaxPieces
                                          : (kBufferLimit - width) / step + 1;
  plan.rows = std::clamp<std::uint64_t>(batch, 1, std::min<std::uint64_t>(kMaxPieces, layout.CutHeight));
  // Sized to the job, so that a small cut stays small; a gathered read
  // drops its gaps in the room after the rows.
  plan.capacity = static_cast<std::size_t>(
      plan.read == RowRead::Stretch ? step * (plan.rows - 1) + width
                                    : plan.rows * width + (plan.read == RowRead::Gathered ? step - width : 0));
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
