// Preloaded into a run to make every read of a file fail with EIO, as a
// damaged disk would. Only calls on real descriptors fail, so the C library
// and the loader keep working.
#define _GNU_SOURCE
#include <errno.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/sendfile.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long Fail(void) {
  errno = EIO;
  return -1;
}

ssize_t read(int fd, void* buffer, size_t count) {
  (void)fd, (void)buffer, (void)count;
  return Fail();
}
ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  (void)fd, (void)buffer, (void)count, (void)offset;
  return Fail();
}
ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  (void)fd, (void)buffer, (void)count, (void)offset;
  return Fail();
}
ssize_t preadv(int fd, const struct iovec* iov, int count, off_t offset) {
  (void)fd, (void)iov, (void)count, (void)offset;
  return Fail();
}
ssize_t copy_file_range(int in, off_t* in_offset, int out, off_t* out_offset, size_t count,
                        unsigned flags) {
  (void)in, (void)in_offset, (void)out, (void)out_offset, (void)count, (void)flags;
  return Fail();
}
ssize_t sendfile(int out, int in, off_t* offset, size_t count) {
  (void)out, (void)in, (void)offset, (void)count;
  return Fail();
}
ssize_t sendfile64(int out, int in, off_t* offset, size_t count) {
  (void)out, (void)in, (void)offset, (void)count;
  return Fail();
}
void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  // Anonymous memory still has to work; it is not a read of a file.
  if (fd < 0) return (void*)syscall(SYS_mmap, address, length, protection, flags, fd, offset);
  errno = EIO;
  return MAP_FAILED;
}
