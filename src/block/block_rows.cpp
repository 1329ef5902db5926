#include "block/block_rows.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "block/flip_block.h"
#include "system/interrupt.h"

namespace {

// Large reads keep system calls few on a pipe whatever the row size.
constexpr std::size_t kReadChunk = std::size_t{1} << 20;
constexpr std::size_t kOutputLimit = std::size_t{1} << 20;

// Reads more of the stream behind the window, moving the window's bytes to
// the front first when the buffer's tail is full.
Failure ReadMore(BlockRows& rows) {
  if (rows.begin + rows.length == rows.capacity) {
    std::memmove(rows.buffer.get(), rows.buffer.get() + rows.begin, rows.length);
    rows.begin = 0;
  }
  unsigned char* tail = rows.buffer.get() + rows.begin + rows.length;
  const std::size_t room = rows.capacity - rows.begin - rows.length;
  std::size_t got = 0;
  switch (ReadStream(rows.source, tail, room, got, rows.interrupts)) {
    case StreamRead::Got:
      rows.length += got;
      return {};
    case StreamRead::Ended:
      rows.ended = true;
      return {};
    case StreamRead::Interrupted:
      return Interrupted();
    case StreamRead::Failed:
      break;
  }
  return ReadFailure(rows.window_offset + rows.length);
}

// Moves the window to start at `offset` and fills it with up to `width`
// bytes from there; fewer only where the stream ends. Bytes before `offset`
// are read and dropped.
Failure FillWindow(BlockRows& rows, std::uint64_t offset, std::size_t width) {
  for (;;) {
    const std::uint64_t drop = std::min<std::uint64_t>(offset - rows.window_offset, rows.length);
    rows.begin += static_cast<std::size_t>(drop);
    rows.length -= static_cast<std::size_t>(drop);
    rows.window_offset += drop;
    if (rows.length == 0) rows.begin = 0;
    if (rows.ended || (rows.window_offset == offset && rows.length >= width)) {
      return {};
    }
    if (InterruptPending(rows.interrupts)) return Interrupted();
    if (Failure failure = ReadMore(rows)) return failure;
  }
}

}  // namespace

Failure StartBlockRows(BlockRows& rows, int source, bool forward_only, const BlockLayout& layout,
                       bool flip) {
  rows = BlockRows{};
  rows.source = source;
  rows.forward_only = forward_only;
  rows.flip = flip && !forward_only;
  rows.layout = layout;
  if (rows.flip) {
    // The last rows come first; those past the source's end need the
    // holding byte that the rows above them leave.
    BlockEnd end;
    if (Failure failure = FindBlockEnd(source, layout, end)) return failure;
    rows.hold = end.hold;
  }
  if (!forward_only) return {};
  // A larger pipe lets the writer run further ahead and each read take
  // more.
  WidenPipe(source);
  // Room for a whole row and a large read behind it.
  rows.capacity = std::size_t{layout.CutWidth} + kReadChunk;
  rows.buffer = NewPageBuffer(rows.capacity);
  return rows.buffer != nullptr ? Failure{} : NoMemory();
}

Failure ReadBlockRow(BlockRows& rows, unsigned char* row) {
  const std::size_t width = rows.layout.CutWidth;
  const std::uint64_t row_number = rows.next_row++;
  const std::uint64_t offset =
      RowStart(rows.layout, rows.flip ? rows.layout.CutHeight - 1 - row_number : row_number);
  if (width == 0) return {};
  std::size_t got = 0;
  if (rows.forward_only) {
    if (Failure failure = FillWindow(rows, offset, width)) return failure;
    if (rows.window_offset == offset) got = std::min(width, rows.length);
    std::memcpy(row, rows.buffer.get() + rows.begin, got);
  } else {
    std::uint64_t failed = offset;
    const std::int64_t n = ReadAt(rows.source, row, width, offset, &failed);
    if (n < 0) return ReadFailure(failed);
    got = static_cast<std::size_t>(n);
  }
  // Past the end of the source a row repeats the last byte read before it.
  if (got > 0) rows.hold = row[got - 1];
  std::memset(row + got, rows.hold, width - got);
  return {};
}

Failure StreamBlock(int source, int destination, const BlockLayout& layout, const CopyWatch& watch) {
  const std::size_t width = layout.CutWidth;
  if (width == 0 || layout.CutHeight == 0) return {};
  BlockRows rows;
  if (Failure failure = StartBlockRows(rows, source, true, layout)) return failure;
  rows.interrupts = watch.interrupts;
  // Whole rows are gathered and written together, at least one at a time.
  const std::size_t capacity =
      std::min<std::size_t>(std::max(kOutputLimit / width, std::size_t{1}), layout.CutHeight) * width;
  const PageBuffer output = NewPageBuffer(capacity);
  if (!output) return NoMemory();
  if (!ReserveSpace(destination, std::uint64_t{width} * layout.CutHeight)) return NoRoom();
  std::size_t filled = 0;
  // Progress hears of the rows at each read of the stream, which on a slow
  // pipe comes long before a batch is full, and at each batch written.
  std::uint64_t taken = 0;  // bytes of the stream read so far
  std::uint64_t untold = 0;
  for (std::uint64_t row = 0; row < layout.CutHeight; ++row) {
    if (Failure failure = ReadBlockRow(rows, output.get() + filled)) return failure;
    filled += width;
    untold += width;
    const bool flush = filled + width > capacity || row + 1 == layout.CutHeight;
    if (watch.progress != nullptr && (flush || rows.window_offset + rows.length != taken)) {
      taken = rows.window_offset + rows.length;
      AdvanceProgress(watch.progress, untold);
      untold = 0;
    }
    if (flush) {
      if (InterruptPending(watch.interrupts)) return Interrupted();
      if (!WriteAll(destination, output.get(), filled)) return WriteFailure();
      filled = 0;
    }
  }
  return {};
}
