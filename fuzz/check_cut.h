// Runs one cut from a memory file holding the source into another, and
// aborts unless the block written is exactly the expected bytes.

#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "block/copy_block.h"

template <typename Cut>
void CheckCut(const std::uint8_t* source, std::size_t size, const std::vector<std::uint8_t>& want, Cut cut) {
  const int in = memfd_create("source", 0);
  const int out = memfd_create("block", 0);
  if (in < 0 || out < 0) std::abort();
  if (size > 0 && write(in, source, size) != static_cast<ssize_t>(size)) std::abort();
  // A stream reader starts where the descriptor stands.
  if (lseek(in, 0, SEEK_SET) != 0) std::abort();
  if (cut(in, out)) std::abort();
  std::vector<std::uint8_t> got(want.size() + 1);
  const ssize_t n = pread(out, got.data(), got.size(), 0);
  if (n != static_cast<ssize_t>(want.size()) ||
      (n > 0 && std::memcmp(got.data(), want.data(), want.size()) != 0)) {
    std::abort();
  }
  close(in);
  close(out);
}
