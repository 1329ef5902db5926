#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

#include "interrupt.h"
#include "progress.h"

// Interrupted: a held-back interrupt arrived; the copy stopped early.
enum class CopyResult { Copied, ReadFailed, WriteFailed, Interrupted };

// What a copy looks at between its batches: the interrupts the run holds
// back, which stop it, and the progress it reports. Either may be absent.
struct CopyWatch {
  const HeldInterrupts* interrupts = nullptr;
  Progress* progress = nullptr;
};

// Beyond the end of any file: offsets past it all read as the end.
inline constexpr std::uint64_t kPastAnyEnd = INT64_MAX;

// Where a block lies in its source: row r of the block is read from offset
// skip + (y + r) * ScreenWidth + x.
struct BlockLayout {
  std::uint64_t skip = 0;  // bytes of header before row 0
  std::uint64_t x = 0;     // bytes from the start of a row
  std::uint64_t y = 0;     // rows from the top
  std::uint16_t ScreenWidth = 0;
  std::uint16_t CutWidth = 0;
  std::uint16_t CutHeight = 0;
};

// The offset of the block's first byte, or of row `row`'s; kPastAnyEnd when
// it lies beyond.
std::uint64_t BlockStart(const BlockLayout& layout);
std::uint64_t RowStart(const BlockLayout& layout, std::uint64_t row);

// Reads until `count` bytes are in or the file ends; -1 on a real error.
ssize_t ReadAt(int fd, unsigned char* buffer, std::size_t count, std::uint64_t offset);

// Reserves `size` bytes for the block in a fresh destination file; only a
// full disk or a file size limit makes this fail.
CopyResult ReserveBlock(int destination, std::uint64_t size);

// Writes all `count` bytes, carrying on after partial writes.
CopyResult WriteAll(int fd, const unsigned char* buffer, std::size_t count);

// Writes every byte of iov[0..count), in one writev() where the kernel takes
// it all; `iov` is used up on the way.
CopyResult WriteGathered(int fd, iovec* iov, int count);

// Writes `count` copies of the holding byte `hold`, in large writes.
CopyResult WriteHoldingBytes(int destination, std::uint64_t count, unsigned char hold,
                             const CopyWatch& watch);

// Writes the top-left block of the raster in `source` to `destination`:
// CutHeight rows of CutWidth bytes, row r read from offset ScreenWidth * r.
// Bytes past the end of the source repeat the last byte read (0 before any),
// so the destination always gets exactly CutWidth * CutHeight bytes.
// Neither descriptor is closed here.
CopyResult CopyBlock(int source, int destination, std::uint16_t ScreenWidth,
                     std::uint16_t CutWidth, std::uint16_t CutHeight);

// The same for a block anywhere in the source. `source` must be a file that
// can be read at any offset; `destination` is written from where it stands.
// `progress`, when given, hears of every batch written.
CopyResult CopyBlockAt(int source, int destination, const BlockLayout& layout,
                       const CopyWatch& watch = {});
