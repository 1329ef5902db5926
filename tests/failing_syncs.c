// Preloaded into a run to make every fsync fail with EIO, as a disk that
// loses its write-back does: the fault --sync exists to report.
#include <errno.h>

int fsync(int fd) {
  (void)fd;
  errno = EIO;
  return -1;
}

int fdatasync(int fd) {
  (void)fd;
  errno = EIO;
  return -1;
}
