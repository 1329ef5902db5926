#pragma once

#include <cstddef>
#include <memory>
#include <new>

// A buffer that starts on a page boundary. The kernel copies file pages into
// and out of it much faster there: a 1 MiB read into a buffer 16 bytes into
// a page, where the allocator puts large blocks, took two to four times as
// long on x86-64 as into one on the boundary.
inline constexpr std::size_t kPageAlignment = 4096;

struct PageFree {
  void operator()(unsigned char* bytes) const {
    ::operator delete[](bytes, std::align_val_t{kPageAlignment});
  }
};
using PageBuffer = std::unique_ptr<unsigned char[], PageFree>;

// Null when the memory cannot be had.
inline PageBuffer NewPageBuffer(std::size_t size) {
  return PageBuffer(new (std::align_val_t{kPageAlignment}, std::nothrow) unsigned char[size]);
}
