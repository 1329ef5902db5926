#include "copy-dos.h"

#include <cstring>

#include "breaks-dos.h"
#include "dos_calls-dos.h"

namespace {

// Large buffers: DOSBox and DOS pay by the call far more than by the byte.
constexpr std::uint16_t kOutSize = 32768;
constexpr std::uint16_t kWindowSize = 16384;
// Rows this close together are cut from a window of the source read in one
// call; rows farther apart are each read on their own. DOSBox reads a few
// bytes in microseconds but moves only some 16 MB a second, so a window
// pays only where it saves many calls for few bytes.
constexpr std::uint16_t kDenseWidth = 128;

// The copy's working state; the buffers are the program's one large piece of
// memory, in the bss.
struct Copy {
  std::uint16_t source = 0;
  std::uint16_t destination = 0;
  std::uint32_t size = 0;
  std::uint32_t position = 0;  // where the source stands
  bool positioned = false;
  unsigned char* out = nullptr;
  std::uint16_t filled = 0;
  unsigned char* window = nullptr;
  std::uint32_t window_start = 0;
  std::uint16_t window_length = 0;
  unsigned char hold = 0;
};

unsigned char g_out[kOutSize];
unsigned char g_window[kWindowSize];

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

// `count` source bytes from `offset`, all inside the file, through the
// window; `copied` is fewer only when the file turned out shorter.
Fault CopyFromWindow(Copy& copy, std::uint32_t offset, std::uint16_t count, std::uint16_t& copied) {
  copied = 0;
  if (offset < copy.window_start || offset - copy.window_start + count > copy.window_length) {
    copy.window_start = offset;
    copy.window_length = 0;
    const std::uint32_t left = copy.size - offset;
    const std::uint16_t want = left < kWindowSize ? static_cast<std::uint16_t>(left) : kWindowSize;
    if (Fault fault = SeekTo(copy, offset); fault != Fault::None) return fault;
    if (Fault fault = ReadHere(copy, copy.window, want, copy.window_length); fault != Fault::None) return fault;
  }
  const std::uint32_t skip = offset - copy.window_start;
  std::uint16_t have = skip < copy.window_length ? static_cast<std::uint16_t>(copy.window_length - skip) : 0;
  if (have > count) have = count;
  const unsigned char* from = copy.window + skip;
  while (copied < have) {
    if (copy.filled == kOutSize) {
      if (Fault fault = Flush(copy); fault != Fault::None) return fault;
    }
    std::uint16_t piece = have - copied;
    if (piece > kOutSize - copy.filled) piece = kOutSize - copy.filled;
    std::memcpy(copy.out + copy.filled, from + copied, piece);
    copy.filled += piece;
    copied += piece;
    copy.hold = from[copied - 1];
  }
  return Fault::None;
}

// `count` source bytes from `offset`, read straight into the output buffer.
Fault CopyDirect(Copy& copy, std::uint32_t offset, std::uint16_t count, std::uint16_t& copied) {
  copied = 0;
  if (Fault fault = SeekTo(copy, offset); fault != Fault::None) return fault;
  while (copied < count) {
    if (copy.filled == kOutSize) {
      if (Fault fault = Flush(copy); fault != Fault::None) return fault;
    }
    std::uint16_t piece = count - copied;
    if (piece > kOutSize - copy.filled) piece = kOutSize - copy.filled;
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
    if (copy.filled == kOutSize) {
      if (Fault fault = Flush(copy); fault != Fault::None) return fault;
    }
    std::uint16_t piece = count;
    if (piece > kOutSize - copy.filled) piece = kOutSize - copy.filled;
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
  const std::uint64_t inside = total < copy.size ? total : copy.size;
  std::uint64_t done = 0;
  std::uint32_t row = 0;
  while (done < inside) {
    if (copy.filled == kOutSize) {
      if (Fault fault = Flush(copy); fault != Fault::None) return fault;
    }
    const std::uint64_t left = inside - done;
    const std::uint16_t room = kOutSize - copy.filled;
    const std::uint16_t piece = left < room ? static_cast<std::uint16_t>(left) : room;
    if (Fault fault = PassRows(row, done + piece, layout); fault != Fault::None) return fault;
    std::uint16_t copied = 0;
    if (Fault fault = CopyDirect(copy, static_cast<std::uint32_t>(done), piece, copied); fault != Fault::None) {
      return fault;
    }
    done += copied;
    if (copied < piece) break;  // the file ends sooner than its size said
  }
  while (done < total) {
    const std::uint64_t left = total - done;
    const std::uint16_t piece = left < kOutSize ? static_cast<std::uint16_t>(left) : kOutSize;
    if (Fault fault = PassRows(row, done + piece, layout); fault != Fault::None) return fault;
    if (Fault fault = WriteHolding(copy, piece); fault != Fault::None) return fault;
    done += piece;
  }
  return Fault::None;
}

}  // namespace

Fault CopyBlock(std::uint16_t source, std::uint32_t size, std::uint16_t destination, const BlockLayout& layout) {
  Copy copy;
  copy.source = source;
  copy.destination = destination;
  copy.size = size;
  copy.out = g_out;
  copy.window = g_window;
  if (layout.CutWidth == layout.ScreenWidth && layout.CutWidth > 0) {
    if (Fault fault = CopyTouchingRows(copy, layout); fault != Fault::None) return fault;
    AtRow(layout.CutHeight);
    if (BreakSeen()) return Fault::Interrupted;
    return Flush(copy);
  }
  const bool dense = layout.ScreenWidth <= kDenseWidth && layout.CutWidth <= kWindowSize;
  for (std::uint32_t row = 0; row < layout.CutHeight; ++row) {
    AtRow(row);
    if (BreakSeen()) return Fault::Interrupted;
    const std::uint64_t start = RowStart(layout, row);
    std::uint16_t copied = 0;
    if (start < size) {
      const std::uint64_t left = size - start;
      const std::uint16_t inside = left < layout.CutWidth ? static_cast<std::uint16_t>(left) : layout.CutWidth;
      const auto offset = static_cast<std::uint32_t>(start);
      const Fault fault =
          dense ? CopyFromWindow(copy, offset, inside, copied) : CopyDirect(copy, offset, inside, copied);
      if (fault != Fault::None) return fault;
    }
    if (Fault fault = WriteHolding(copy, layout.CutWidth - copied); fault != Fault::None) return fault;
  }
  AtRow(layout.CutHeight);
  if (BreakSeen()) return Fault::Interrupted;
  return Flush(copy);
}
