// Preloaded into a run to make reads of a file fail with EIO, as a damaged
// disk would: every read, or with VELKRIS_FAIL_READS_FROM=N those at offset
// N and beyond, so that a run can be seen to name the offset. Only calls on
// real descriptors fail, so the C library and the loader keep working.
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/sendfile.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

// Whether a read at `offset` fails; the bytes before the bad spot read as
// they are.
static int Fails(off_t offset) {
  const char* from = getenv("VELKRIS_FAIL_READS_FROM");
  if (from == NULL || *from == '\0') return 1;
  return offset >= (off_t)strtoll(from, NULL, 10);
}

// A read from before the bad spot stops short at it, as a disk's does; the
// next one, at the spot, fails.
static size_t UpToBadSpot(off_t offset, size_t count) {
  const char* from = getenv("VELKRIS_FAIL_READS_FROM");
  if (from == NULL || *from == '\0') return count;
  const off_t bad = (off_t)strtoll(from, NULL, 10);
  return offset < bad && (off_t)count > bad - offset ? (size_t)(bad - offset) : count;
}

static long Fail(void) {
  errno = EIO;
  return -1;
}

ssize_t read(int fd, void* buffer, size_t count) {
  const off_t at = (off_t)syscall(SYS_lseek, fd, 0, SEEK_CUR);
  if (Fails(at < 0 ? 0 : at)) return Fail();
  return syscall(SYS_read, fd, buffer, UpToBadSpot(at < 0 ? 0 : at, count));
}
ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  if (Fails(offset)) return Fail();
  return syscall(SYS_pread64, fd, buffer, UpToBadSpot(offset, count), offset);
}
ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  return pread(fd, buffer, count, offset);
}
ssize_t preadv(int fd, const struct iovec* iov, int count, off_t offset) {
  if (Fails(offset)) return Fail();
  // The pieces up to the bad spot, so that a gathered read stops short at
  // it as a plain one does.
  struct iovec kept[1024];
  if (count > 1024) count = 1024;
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += iov[i].iov_len;
  size_t left = UpToBadSpot(offset, total);
  int pieces = 0;
  for (; pieces < count && left > 0; ++pieces) {
    kept[pieces] = iov[pieces];
    if (kept[pieces].iov_len > left) kept[pieces].iov_len = left;
    left -= kept[pieces].iov_len;
  }
  return syscall(SYS_preadv, fd, kept, pieces, (long)offset, 0L);
}
ssize_t copy_file_range(int in, off_t* in_offset, int out, off_t* out_offset, size_t count,
                        unsigned flags) {
  const off_t at = in_offset != NULL ? *in_offset : (off_t)syscall(SYS_lseek, in, 0, SEEK_CUR);
  if (Fails(at)) return Fail();
  return syscall(SYS_copy_file_range, in, in_offset, out, out_offset, UpToBadSpot(at, count), flags);
}
ssize_t sendfile(int out, int in, off_t* offset, size_t count) {
  const off_t at = offset != NULL ? *offset : (off_t)syscall(SYS_lseek, in, 0, SEEK_CUR);
  if (Fails(at)) return Fail();
  return syscall(SYS_sendfile, out, in, offset, UpToBadSpot(at, count));
}
ssize_t sendfile64(int out, int in, off_t* offset, size_t count) { return sendfile(out, in, offset, count); }
void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  // Anonymous memory still has to work; it is not a read of a file.
  if (fd < 0 || !Fails(offset)) return (void*)syscall(SYS_mmap, address, length, protection, flags, fd, offset);
  errno = EIO;
  return MAP_FAILED;
}
