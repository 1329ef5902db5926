#include "copy_block.h"

#include "interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

// Two ways to move the block:
//  - a block that is one contiguous span of the source (full-width rows, or
//    a single row) is copied by the kernel, file to file, never entering
//    this process;
//  - any other block is read in batches of rows and written with one
//    writev() per batch. Where rows lie close together one pread() takes the
//    whole stretch of source under a batch, gaps included, since a system
//    call costs more than copying a few KiB; where they lie far apart each
//    row gets its own pread().
// Both write the same bytes, padded with the holding byte past the end of
// the source, and work in a bounded buffer whatever the size of the block.

namespace {

constexpr std::size_t kBufferLimit = std::size_t{1} << 20;
constexpr int kMaxIov = 1024;  // IOV_MAX on Linux
// The kernel copy goes in pieces of this size so that an interrupt is seen
// within a few milliseconds.
constexpr std::size_t kSpanChunk = std::size_t{64} << 20;

// Errors only a destination can raise; anything else in a file-to-file copy
// is blamed on the source.
bool IsWriteError(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EPIPE || error == EROFS;
}

// Writes every byte of iov[0..count); partial writes are carried on from
// where they stopped.
CopyResult WriteVectors(int fd, iovec* iov, int count) {
  while (count > 0) {
    const ssize_t n = writev(fd, iov, count);
    if (n < 0 && errno == EINTR) continue;
    // A pipe the caller made non-blocking (event loops hand such pipes on)
    // is full for now: wait until its reader takes more.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) return CopyResult::WriteFailed;
      continue;
    }
    // A zero-byte write would make this loop spin; treat it as the failure it is.
    if (n <= 0) return CopyResult::WriteFailed;
    auto left = static_cast<std::size_t>(n);
    while (count > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<unsigned char*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return CopyResult::Copied;
}

// The whole block is source bytes [base, base + size): copy_file_range() moves them
// inside the kernel. `done` counts the bytes moved; short of `size`, the
// source ended there. `supported` turns false when the kernel will not copy
// between these two files at all.
CopyResult CopySpan(int source, int destination, std::uint64_t base, std::uint64_t size,
                    std::uint64_t& done, bool& supported, const CopyWatch& watch) {
  done = 0;
  supported = true;
  // Nothing can be copied from beyond every file's end; a span reaching past
  // it is copied up to there.
  const std::uint64_t reachable = base >= kPastAnyEnd ? 0 : std::min(size, kPastAnyEnd - base);
  while (done < reachable) {
    if (InterruptPending(watch.interrupts)) return CopyResult::Interrupted;
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(reachable - done, kSpanChunk));
    off_t in = static_cast<off_t>(base + done);
    const ssize_t n = copy_file_range(source, &in, destination, nullptr, chunk, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Not for these files (another file system, a device, an old kernel):
      // nothing was copied yet, so another way can start from scratch.
      if (done == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                        errno == EOPNOTSUPP || errno == EBADF)) {
        supported = false;
        return CopyResult::Copied;
      }
      return IsWriteError(errno) ? CopyResult::WriteFailed : CopyResult::ReadFailed;
    }
    if (n == 0) break;
    done += static_cast<std::uint64_t>(n);
    AdvanceProgress(watch.progress, static_cast<std::uint64_t>(n));
  }
  return CopyResult::Copied;
}

// Writes `count` copies of the holding byte: what every read past the end of
// the source gives.
CopyResult FillHold(int destination, std::uint64_t count, unsigned char hold, const CopyWatch& watch) {
  const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(count, kBufferLimit));
  const std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[chunk]);
  if (!buffer) return CopyResult::WriteFailed;
  std::memset(buffer.get(), hold, chunk);
  while (count > 0) {
    if (InterruptPending(watch.interrupts)) return CopyResult::Interrupted;
    const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(count, chunk));
    const CopyResult result = WriteAll(destination, buffer.get(), now);
    if (result != CopyResult::Copied) return result;
    count -= now;
    AdvanceProgress(watch.progress, now);
  }
  return CopyResult::Copied;
}

// Rows of the block that are this far apart in the source or further are
// read one by one rather than with the gap between them.
constexpr std::uint64_t kGapLimit = 12 << 10;

// Every row of the block, read in batches of at most kMaxIov rows and
// kBufferLimit bytes and written with one writev() per batch.
CopyResult CopyRows(int source, int destination, const BlockLayout& layout, const CopyWatch& watch) {
  const std::uint64_t step = layout.ScreenWidth;
  const std::uint64_t width = layout.CutWidth;
  const std::uint64_t rows = layout.CutHeight;
  const bool one_by_one = step > width && step - width >= kGapLimit;
  std::uint64_t batch = one_by_one ? kBufferLimit / width
                        : step == 0 ? kMaxIov
                                    : (kBufferLimit - width) / step + 1;
  batch = std::clamp<std::uint64_t>(batch, 1, std::min<std::uint64_t>(kMaxIov, rows));
  // Sized to the job, so that a small cut stays small.
  const std::size_t capacity =
      static_cast<std::size_t>(one_by_one ? batch * width : step * (batch - 1) + width);
  const std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[capacity]);
  // Without a buffer the source cannot be read.
  if (!buffer) return CopyResult::ReadFailed;
  iovec iov[kMaxIov];

  unsigned char hold = 0;
  // Where the source was found to end. Rows start in order, so once one
  // starts there, all later ones do too and hold nothing but the holding
  // byte; they are filled without asking the file again.
  std::uint64_t end = UINT64_MAX;
  std::uint64_t row = 0;
  while (row < rows) {
    if (InterruptPending(watch.interrupts)) return CopyResult::Interrupted;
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
        const ssize_t n = ReadAt(source, slot, width, start);
        if (n < 0) return CopyResult::ReadFailed;
        const auto got = static_cast<std::size_t>(n);
        if (got < width) {
          end = start + got;
          // A row running off the end repeats its own last byte, or the
          // holding byte when it had none.
          std::memset(slot + got, got > 0 ? slot[got - 1] : hold, width - got);
        }
        hold = slot[width - 1];
        iov[k] = iovec{slot, width};
      }
    } else {
      const std::size_t wanted = static_cast<std::size_t>(step * (count - 1) + width);
      const ssize_t n = ReadAt(source, buffer.get(), wanted, first);
      if (n < 0) return CopyResult::ReadFailed;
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
        iov[k] = iovec{piece, width};
      }
    }
    const CopyResult result = WriteVectors(destination, iov, static_cast<int>(count));
    if (result != CopyResult::Copied) return result;
    row += count;
    AdvanceProgress(watch.progress, count * width);
  }
  return CopyResult::Copied;
}

}  // namespace

// Reads until `count` bytes are in or the file ends; -1 on a real error.
ssize_t ReadAt(int fd, unsigned char* buffer, std::size_t count, std::uint64_t offset) {
  // pread() refuses offsets beyond off_t; no file holds bytes there.
  if (offset >= kPastAnyEnd) return 0;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, kPastAnyEnd - offset));
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

CopyResult WriteAll(int fd, const unsigned char* buffer, std::size_t count) {
  iovec one{const_cast<unsigned char*>(buffer), count};
  return WriteVectors(fd, &one, 1);
}

CopyResult WriteGathered(int fd, iovec* iov, int count) { return WriteVectors(fd, iov, count); }

CopyResult WriteHoldingBytes(int destination, std::uint64_t count, unsigned char hold,
                             const CopyWatch& watch) {
  return FillHold(destination, count, hold, watch);
}

// The block's size is known before the first byte: reserving it at once
// makes each later write cheaper for the file system (no allocation per
// page) and finds a full disk before anything is copied. Only an empty file
// written from its start gets it: in a file that standard output appends to
// or writes into the middle of, reserving would extend it with zeros where
// the block does not go. Devices, pipes and file systems without the call
// simply go without.
CopyResult ReserveBlock(int destination, std::uint64_t size) {
  struct stat st {};
  const int flags = fcntl(destination, F_GETFL);
  if (fstat(destination, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 || flags < 0 ||
      (flags & O_APPEND) != 0 || lseek(destination, 0, SEEK_CUR) != 0) {
    return CopyResult::Copied;
  }
  if (fallocate(destination, 0, 0, static_cast<off_t>(size)) == 0) return CopyResult::Copied;
  return IsWriteError(errno) ? CopyResult::WriteFailed : CopyResult::Copied;
}

std::uint64_t BlockStart(const BlockLayout& layout) {
  std::uint64_t offset = 0;
  if (__builtin_mul_overflow(layout.y, std::uint64_t{layout.ScreenWidth}, &offset) ||
      __builtin_add_overflow(offset, layout.skip, &offset) ||
      __builtin_add_overflow(offset, layout.x, &offset) || offset > kPastAnyEnd) {
    return kPastAnyEnd;
  }
  return offset;
}

std::uint64_t RowStart(const BlockLayout& layout, std::uint64_t row) {
  std::uint64_t offset = 0;
  if (__builtin_mul_overflow(std::uint64_t{layout.ScreenWidth}, row, &offset) ||
      __builtin_add_overflow(offset, BlockStart(layout), &offset) || offset > kPastAnyEnd) {
    return kPastAnyEnd;
  }
  return offset;
}

CopyResult CopyBlock(int source, int destination, std::uint16_t ScreenWidth,
                     std::uint16_t CutWidth, std::uint16_t CutHeight) {
  return CopyBlockAt(source, destination, BlockLayout{0, 0, 0, ScreenWidth, CutWidth, CutHeight});
}

CopyResult CopyBlockAt(int source, int destination, const BlockLayout& layout, const CopyWatch& watch) {
  const std::uint64_t width = layout.CutWidth;
  const std::uint64_t rows = layout.CutHeight;
  if (width == 0 || rows == 0) return CopyResult::Copied;

  const std::uint64_t span = width * rows;
  const CopyResult reserved = ReserveBlock(destination, span);
  if (reserved != CopyResult::Copied) return reserved;

  if (layout.ScreenWidth == width || rows == 1) {
    const std::uint64_t base = BlockStart(layout);
    std::uint64_t copied = 0;
    bool supported = false;
    const CopyResult result = CopySpan(source, destination, base, span, copied, supported, watch);
    if (result != CopyResult::Copied || (supported && copied == span)) return result;
    // Short of the span, the source ended: every later byte of a contiguous
    // block lies past that end and repeats the last one.
    if (supported) {
      unsigned char hold = 0;
      if (copied > 0 && ReadAt(source, &hold, 1, base + copied - 1) != 1) {
        return CopyResult::ReadFailed;
      }
      return FillHold(destination, span - copied, hold, watch);
    }
  }
  return CopyRows(source, destination, layout, watch);
}
