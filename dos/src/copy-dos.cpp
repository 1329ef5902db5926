#include "copy-dos.h"

#include <cstring>

#include "breaks-dos.h"
#include "dos_calls-dos.h"

namespace {

// One large buffer: DOSBox pays by the call far more than by the byte (a
// read of 2 KiB costs it half as much as one of 32 KiB), so every read and
// write is made as large as the buffer allows.
constexpr std::uint16_t kBufferSize = 49152;

// Rows a little apart are read together, gaps and all, in one call, and
// moved together in the buffer: where the gap is small beside the row
// (measured in DOSBox, a row read on its own costs more than some eight
// times its width in bytes read along).
bool ReadTogether(const BlockLayout& layout) {
  return layout.CutWidth > 0 && layout.CutWidth < layout.ScreenWidth && layout.CutWidth <= kBufferSize / 2 &&
         layout.ScreenWidth <= std::uint32_t{layout.CutWidth} * 8 + 256;
}

// The copy's working state.
struct Copy {
  std::uint16_t source = 0;
  std::uint16_t destination = 0;
  std::uint32_t size = 0;
  std::uint32_t position = 0;  // where the source stands
  bool positioned = false;
  unsigned char* out = nullptr;
  std::uint16_t filled = 0;
  unsigned char hold = 0;
};

// The program's one large piece of memory, in the bss: the stack of a .COM
// shares its 64 KiB.
unsigned char g_buffer[kBufferSize];

Fault Flush(Copy& copy) {
  if (copy.filled == 0) return Fault::None;
  std::uint16_t put = 0;
  // A full disk writes less than asked without an error.
  if (DosWrite(copy.destination, copy.out, copy.filled, put) != 0 || put != copy.filled) return Fault::Write;
  copy.filled = 0;
  return Fault::None;
}

Fault SeekTo(Copy& copy, std::uint32_t offset) {
  if (copy.positioned && copy.position == offset) return Fault::None;
  std::uint32_t at = 0;
  if (DosSeek(copy.source, 0, offset, at) != 0 || at != offset) return Fault::Read;
  copy.position = offset;
  copy.positioned = true;
  return Fault::None;
}

// Reads up to `count` bytes at the source's position into `buffer`; fewer
// only where the file ends.
Fault ReadHere(Copy& copy, unsigned char* buffer, std::uint16_t count, std::uint16_t& got) {
  if (DosRead(copy.source, buffer, count, got) != 0) return Fault::Read;
  copy.position += got;
  return Fault::None;
}

// `count` source bytes from `offset`, read straight into the output buffer.
Fault CopyDirect(Copy& copy, std::uint32_t offset, std::uint16_t count, std::uint16_t& copied) {
  copied = 0;
  if (Fault fault = SeekTo(copy, offset); fault != Fault::None) return fault;
  while (copied < count) {
    if (copy.filled == kBufferSize) {
      if (Fault fault = Flush(copy); fault != Fault::None) return fault;
    }
    std::uint16_t piece = count - copied;
    if (piece > kBufferSize - copy.filled) piece = kBufferSize - copy.filled;
    std::uint16_t got = 0;
    if (Fault fault = ReadHere(copy, copy.out + copy.filled, piece, got); fault != Fault::None) return fault;
    copy.filled += got;
    copied += got;
    if (got > 0) copy.hold = copy.out[copy.filled - 1];
    if (got < piece) break;  // the file ends sooner than its size said
  }
  return Fault::None;
}

Fault WriteHolding(Copy& copy, std::uint16_t count) {
  while (count > 0) {
    if (copy.filled == kBufferSize) {
      if (Fault fault = Flush(copy); fault != Fault::None) return fault;
    }
    std::uint16_t piece = count;
    if (piece > kBufferSize - copy.filled) piece = kBufferSize - copy.filled;
    std::memset(copy.out + copy.filled, copy.hold, piece);
    copy.filled += piece;
    count -= piece;
  }
  return Fault::None;
}

// Calls AtRow for every row of the block that starts before byte `end` of
// it, from `row` on.
Fault PassRows(std::uint32_t& row, std::uint64_t end, const BlockLayout& layout) {
  while (row < layout.CutHeight && std::uint64_t{row} * layout.CutWidth < end) {
    AtRow(row++);
    if (BreakSeen()) return Fault::Interrupted;
  }
  return Fault::None;
}

// Rows that follow each other without a gap (CutWidth = ScreenWidth > 0) are
// one span of the source, read in calls as large as the output buffer takes.
Fault CopyTouchingRows(Copy& copy, const BlockLayout& layout) {
  const std::uint64_t total = std::uint64_t{layout.CutWidth} * layout.CutHeight;
  const std::uint64_t base = RowStart(layout, 0);
  const std::uint64_t held = base < copy.size ? copy.size - base : 0;
  const std::uint64_t inside = total < held ? total : held;
  std::uint64_t done = 0;
  std::uint32_t row = 0;
  while (done < inside) {
    if (copy.filled == kBufferSize) {
      if (Fault fault = Flush(copy); fault != Fault::None) return fault;
    }
    const std::uint64_t left = inside - done;
    const std::uint16_t room = kBufferSize - copy.filled;
    const std::uint16_t piece = left < room ? static_cast<std::uint16_t>(left) : room;
    if (Fault fault = PassRows(row, done + piece, layout); fault != Fault::None) return fault;
    std::uint16_t copied = 0;
    if (Fault fault = CopyDirect(copy, static_cast<std::uint32_t>(base + done), piece, copied);
        fault != Fault::None) {
      return fault;
    }
    done += copied;
    if (copied < piece) break;  // the file ends sooner than its size said
  }
  while (done < total) {
    const std::uint64_t left = total - done;
    const std::uint16_t piece = left < kBufferSize ? static_cast<std::uint16_t>(left) : kBufferSize;
    if (Fault fault = PassRows(row, done + piece, layout); fault != Fault::None) return fault;
    if (Fault fault = WriteHolding(copy, piece); fault != Fault::None) return fault;
    done += piece;
  }
  return Fault::None;
}

// Rows a little apart (ReadTogether): as many as the buffer's free room
// holds are read as one stretch of the source into that room, then moved
// down over the gaps. Row i moves from i * ScreenWidth to i * CutWidth, never
// upwards, and its padding ends before row i + 1's bytes begin.
Fault CopySpacedRows(Copy& copy, const BlockLayout& layout) {
  const std::uint16_t width = layout.CutWidth;
  const std::uint16_t spacing = layout.ScreenWidth;
  std::uint32_t row = 0;
  while (row < layout.CutHeight) {
    const std::uint64_t start = RowStart(layout, row);
    if (start >= copy.size) {
      // Past the end, as every row after it.
      if (Fault fault = PassRows(row, std::uint64_t{row + 1U} * width, layout); fault != Fault::None) return fault;
      if (Fault fault = WriteHolding(copy, width); fault != Fault::None) return fault;
      continue;
    }
    const std::uint16_t room = kBufferSize - copy.filled;
    if (room < width) {
      if (Fault fault = Flush(copy); fault != Fault::None) return fault;
      continue;
    }
    std::uint32_t rows = 1U + (room - width) / spacing;
    if (rows > layout.CutHeight - row) rows = layout.CutHeight - row;
    const std::uint32_t span = (rows - 1U) * spacing + width;
    const std::uint64_t left = copy.size - start;
    const std::uint16_t want = left < span ? static_cast<std::uint16_t>(left) : static_cast<std::uint16_t>(span);
    const std::uint32_t first = row;
    if (Fault fault = PassRows(row, std::uint64_t{first + rows} * width, layout); fault != Fault::None) {
      return fault;
    }
    unsigned char* const base = copy.out + copy.filled;
    std::uint16_t got = 0;
    if (Fault fault = SeekTo(copy, static_cast<std::uint32_t>(start)); fault != Fault::None) return fault;
    if (Fault fault = ReadHere(copy, base, want, got); fault != Fault::None) return fault;
    for (std::uint32_t i = 0; i < rows; ++i) {
      const std::uint32_t from = i * spacing;
      unsigned char* const to = base + i * width;
      std::uint16_t have = 0;
      if (got > from) have = got - from < width ? static_cast<std::uint16_t>(got - from) : width;
      std::memmove(to, base + from, have);
      if (have > 0) copy.hold = to[have - 1];
      std::memset(to + have, copy.hold, width - have);
    }
    copy.filled = static_cast<std::uint16_t>(copy.filled + rows * width);
  }
  return Fault::None;
}

// Rows far apart: each row read on its own.
Fault CopyRowByRow(Copy& copy, const BlockLayout& layout) {
  for (std::uint32_t row = 0; row < layout.CutHeight; ++row) {
    AtRow(row);
    if (BreakSeen()) return Fault::Interrupted;
    const std::uint64_t start = RowStart(layout, row);
    std::uint16_t copied = 0;
    if (start < copy.size) {
      const std::uint64_t left = copy.size - start;
      const std::uint16_t inside = left < layout.CutWidth ? static_cast<std::uint16_t>(left) : layout.CutWidth;
      const auto offset = static_cast<std::uint32_t>(start);
      if (Fault fault = CopyDirect(copy, offset, inside, copied); fault != Fault::None) return fault;
    }
    if (Fault fault = WriteHolding(copy, layout.CutWidth - copied); fault != Fault::None) return fault;
  }
  return Fault::None;
}

}  // namespace

Fault CopyBlock(std::uint16_t source, std::uint32_t size, std::uint16_t destination, const BlockLayout& layout) {
  Copy copy;
  copy.source = source;
  copy.destination = destination;
  copy.size = size;
  copy.out = g_buffer;
  const Fault fault = layout.CutWidth == layout.ScreenWidth && layout.CutWidth > 0 ? CopyTouchingRows(copy, layout)
                      : ReadTogether(layout)                                       ? CopySpacedRows(copy, layout)
                                                                                   : CopyRowByRow(copy, layout);
  if (fault != Fault::None) return fault;
  AtRow(layout.CutHeight);
  if (BreakSeen()) return Fault::Interrupted;
  return Flush(copy);
}
