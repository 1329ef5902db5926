// The run's files on POSIX systems. Linux's extras (the kernel's own copy,
// fallocate, larger pipes) are used where they exist; the portable build
// (VELKRIS_PORTABLE) leaves them out, as macOS and the BSDs have none.

#if defined(__linux__) && !defined(VELKRIS_PORTABLE)
#define VELKRIS_LINUX_EXTRAS 1
#endif

#include "system/file_io.h"

#include "system/handed_on-posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr int kWaitSliceMs = 100;
#ifdef VELKRIS_LINUX_EXTRAS
constexpr int kPipeSize = 1 << 20;
#endif

#ifdef VELKRIS_LINUX_EXTRAS
// Errors only a destination can raise; anything else in a file-to-file copy
// is blamed on the source.
bool IsWriteError(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EPIPE || error == EROFS;
}
#endif

// Waits until `file` takes more; a pipe the caller made non-blocking is
// full for now.
bool WaitWritable(int file) {
  pollfd ready{file, POLLOUT, 0};
  return poll(&ready, 1, -1) >= 0 || errno == EINTR;
}

}  // namespace

bool CloseFile(int file) { return close(file) == 0; }

std::int64_t ReadAt(int file, unsigned char* buffer, std::size_t count, std::uint64_t offset,
                    std::uint64_t* failed_at) {
  // pread() refuses offsets beyond off_t; no file holds bytes there.
  if (offset >= kPastAnyEnd) return 0;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, kPastAnyEnd - offset));
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = pread(file, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (failed_at != nullptr) *failed_at = offset + done;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

#ifdef VELKRIS_LINUX_EXTRAS
// preadv() takes at most this many pieces: a row and the gap after it each.
constexpr std::size_t kMostReadPieces = 1024;

std::int64_t ReadRowsAt(int file, unsigned char* rows, unsigned char* gap, std::size_t width,
                        std::size_t step, std::size_t count, std::uint64_t offset,
                        std::uint64_t* failed_at) {
  if (offset >= kPastAnyEnd || count == 0) return 0;
  const std::uint64_t stretch = std::uint64_t{step} * (count - 1) + width;
  const std::uint64_t wanted = std::min(stretch, kPastAnyEnd - offset);
  std::uint64_t done = 0;
  iovec iov[kMostReadPieces];
  while (done < wanted) {
    // The pieces from `done` on: the rest of a row or of a gap, then
    // whole rows and gaps, ending where the stretch does.
    int pieces = 0;
    for (std::uint64_t at = done; at < wanted && pieces < static_cast<int>(kMostReadPieces);) {
      const std::uint64_t row = at / step;
      const std::uint64_t column = at % step;
      const std::uint64_t piece_end = std::min(wanted, row * step + (column < width ? width : step));
      void* base = column < width ? static_cast<void*>(rows + row * width + column)
                                  : static_cast<void*>(gap + (column - width));
      iov[pieces++] = iovec{base, static_cast<std::size_t>(piece_end - at)};
      at = piece_end;
    }
    const ssize_t n = preadv(file, iov, pieces, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (failed_at != nullptr) *failed_at = offset + done;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::uint64_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

std::size_t RowsPerCall() { return kMostReadPieces / 2; }
#else
// Without preadv() (older systems of the portable build), each row is read on its own.
std::int64_t ReadRowsAt(int file, unsigned char* rows, unsigned char* /*gap*/, std::size_t width,
                        std::size_t step, std::size_t count, std::uint64_t offset,
                        std::uint64_t* failed_at) {
  return ReadEachRowAt(file, rows, width, step, count, offset, failed_at);
}

std::size_t RowsPerCall() { return 1; }
#endif

void WillReadInOrder(int file) {
#ifdef VELKRIS_LINUX_EXTRAS
  // A wider read-ahead keeps the disk busy while the rows are copied: a
  // cut of half of each row from a cold cache took 1.6 times as long
  // without it (the gathered reads of many rows ask for less ahead).
  (void)posix_fadvise(file, 0, 0, POSIX_FADV_SEQUENTIAL);
#else
  (void)file;
#endif
}

bool WritePieces(int file, Piece* pieces, int count) {
  iovec iov[kMaxPieces];
  count = std::min(count, kMaxPieces);
  for (int k = 0; k < count; ++k) iov[k] = iovec{const_cast<unsigned char*>(pieces[k].bytes), pieces[k].count};
  iovec* next = iov;
  while (count > 0) {
    const ssize_t n = writev(file, next, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitWritable(file)) return false;
      continue;
    }
    if (n < 0) return false;
    // A zero-byte write would make this loop spin; treat it as the failure it is.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    auto left = static_cast<std::size_t>(n);
    while (count > 0 && left >= next->iov_len) {
      left -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<unsigned char*>(next->iov_base) + left;
      next->iov_len -= left;
    }
  }
  return true;
}

bool WriteAll(int file, const unsigned char* buffer, std::size_t count) {
  Piece one{buffer, count};
  return WritePieces(file, &one, 1);
}

// The block's size is known before the first byte: reserving it at once
// makes each later write cheaper for the file system (no allocation per
// page) and finds a full disk before anything is copied. Only an empty file
// written from its start gets it: in a file that standard output appends to
// or writes into the middle of, reserving would extend it with zeros where
// the block does not go. Devices, pipes and file systems without the call
// simply go without.
bool ReserveSpace(int file, std::uint64_t size) {
  struct stat st {};
  const int flags = fcntl(file, F_GETFL);
  if (fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 || flags < 0 ||
      (flags & O_APPEND) != 0 || lseek(file, 0, SEEK_CUR) != 0) {
    return true;
  }
#ifdef VELKRIS_LINUX_EXTRAS
  if (fallocate(file, 0, 0, static_cast<off_t>(size)) == 0) return true;
  return !IsWriteError(errno);
#else
  // posix_fallocate() emulates where the file system cannot, writing every
  // block: slower than no reservation at all.
  (void)size;
  return true;
#endif
}

SpanCopy CopyInKernel(int source, int destination, std::uint64_t offset, std::size_t count,
                      std::size_t& done) {
  done = 0;
#ifdef VELKRIS_LINUX_EXTRAS
  for (;;) {
    off_t in = static_cast<off_t>(offset);
    const ssize_t n = copy_file_range(source, &in, destination, nullptr, count, 0);
    if (n >= 0) {
      done = static_cast<std::size_t>(n);
      return SpanCopy::Copied;
    }
    if (errno == EINTR) continue;
    // Not for these files (another file system, a device, an old kernel).
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) {
      return SpanCopy::Unsupported;
    }
    return IsWriteError(errno) ? SpanCopy::WriteFailed : SpanCopy::ReadFailed;
  }
#else
  (void)source;
  (void)destination;
  (void)offset;
  (void)count;
  return SpanCopy::Unsupported;
#endif
}

StreamRead ReadStream(int file, unsigned char* buffer, std::size_t room, std::size_t& got,
                      const HeldInterrupts* interrupts) {
  got = 0;
  // Interrupts are held back while a temporary exists, so a pipe that stays
  // silent must not keep the run from seeing one: wait in short slices.
  for (;;) {
    pollfd ready{file, POLLIN, 0};
    const int n = poll(&ready, 1, kWaitSliceMs);
    if (n < 0 && errno != EINTR) return StreamRead::Failed;
    if (n > 0) break;
    if (InterruptPending(interrupts)) return StreamRead::Interrupted;
  }
  for (;;) {
    const ssize_t n = read(file, buffer, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return StreamRead::Failed;
    if (n == 0) return StreamRead::Ended;
    got = static_cast<std::size_t>(n);
    return StreamRead::Got;
  }
}

void WidenPipe(int file) {
  // Where the call is refused (no pipe, or above the user's limit) the pipe
  // simply keeps its size.
#ifdef VELKRIS_LINUX_EXTRAS
  (void)fcntl(file, F_SETPIPE_SZ, kPipeSize);
#else
  (void)file;
#endif
}

// lseek() refuses pipes and sockets, and finds a device's size where
// fstat() says 0. The files of /proc report no size or refuse lseek(), and
// those of /sys report a page on no block of the disk: a regular file whose
// size is 0 or unknown, or that has no block, is trusted only for the bytes
// it really holds. Its last byte tells, or else its bytes are counted. A
// file that fails the reads is left its size: the cut reports the read.
std::int64_t SourceSize(int source) {
  struct stat st {};
  if (fstat(source, &st) != 0) return -1;
  const off_t end = lseek(source, 0, SEEK_END);
  if (!S_ISREG(st.st_mode) || (end > 0 && st.st_blocks > 0)) return end;
  unsigned char chunk[1 << 16];
  if (end > 0) {
    const std::int64_t n = ReadAt(source, chunk, 1, static_cast<std::uint64_t>(end - 1));
    if (n != 0) return end;
  }
  std::int64_t held = 0;
  for (;;) {
    const std::int64_t n = ReadAt(source, chunk, sizeof chunk, static_cast<std::uint64_t>(held));
    if (n < 0) return end;
    if (n == 0) return held;
    held += n;
  }
}

bool IsSameFile(int first, int second) {
  struct stat one {};
  struct stat other {};
  if (fstat(first, &one) != 0 || fstat(second, &other) != 0) return false;
  if (S_ISBLK(one.st_mode) && S_ISBLK(other.st_mode)) return one.st_rdev == other.st_rdev;
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Opened for reading only: the tool never writes to its source. Its type is
// known before it is opened, since merely opening a FIFO wakes its writer,
// which the close then kills. O_NONBLOCK keeps a FIFO swapped in meanwhile
// from hanging the run; the second look refuses it.
Failure OpenSource(const char* name, UniqueFd& source, std::int64_t& size) {
  source = UniqueFd();
  if (name == nullptr) return PlainFailure(Fault::NoSource, nullptr);
  // The type is looked at before the open, which would block on a FIFO and
  // take its writer's data.
  struct stat named {};
  if (stat(name, &named) != 0) return SystemFailure(Fault::NoSource, "cannot find it");
  if (!(S_ISREG(named.st_mode) || S_ISBLK(named.st_mode) || S_ISCHR(named.st_mode))) {
    return PlainFailure(Fault::NoSource, "is neither a file nor a device");
  }
  UniqueFd file(open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file.Valid()) return SystemFailure(Fault::NoSource, "cannot open it");
  struct stat opened {};
  if (fstat(file.fd, &opened) != 0) return SystemFailure(Fault::NoSource, "cannot look at it");
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    return PlainFailure(Fault::NoSource, "was replaced while it was opened");
  }
  size = SourceSize(file.fd);
  if (size < 0) return SystemFailure(Fault::NoSource, "cannot find its size");
  source = std::move(file);
  return {};
}

bool IsDiskFile(int file) {
  struct stat st {};
  return fstat(file, &st) == 0 && S_ISREG(st.st_mode);
}

// When standard input is closed, descriptor 0 would otherwise be the next
// file the run opens. One the caller left closed holds a stand-in.
UniqueFd TakeStandardInput() {
  if (!HandedOn(STDIN_FILENO)) {
    errno = EBADF;
    return UniqueFd();
  }
  return UniqueFd(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
}

// The root folder, opened close-on-exec and for no writing: writes to it
// fail with EBADF, as to a closed descriptor.
bool StandInForClosedStreams() {
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (fcntl(stream, F_GETFD) >= 0) continue;
    if (errno != EBADF) return false;
#ifdef VELKRIS_LINUX_EXTRAS
    const int stand_in = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    const int stand_in = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
    // The lowest free number, which is this stream's: the ones below it
    // are open by now.
    if (stand_in != stream) {
      if (stand_in >= 0) close(stand_in);
      return false;
    }
  }
  return true;
}

bool IsTerminal(int file) { return isatty(file) == 1; }

bool PrintText(std::FILE* stream, const char* text) {
  return std::fputs(text, stream) >= 0 && std::fflush(stream) == 0;
}

char** CommandLineInUtf8(int& /*argc*/, char** argv) { return argv; }
