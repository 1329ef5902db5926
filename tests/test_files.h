#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Bytes, and the model of the cut that blocks are compared with.
#include "cut_model.h"

// A folder of its own for each test, removed afterwards.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
#ifdef _WIN32
    // No mkdtemp: a name of the process and a count, made where none is.
    static int made = 0;
    const std::string base = "velkris-test-" + std::to_string(_getpid()) + "-";
    do {
      path = std::filesystem::temp_directory_path() / (base + std::to_string(++made));
    } while (!std::filesystem::create_directory(path));
#else
    char pattern[] = "/tmp/velkris-test-XXXXXX";
    path = mkdtemp(pattern);
#endif
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline void WriteFile(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes Iota(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// The rows of `block`, `width` bytes each, last to first: what --flip
// writes for a block that the cut in file order gives as `block`.
inline Bytes ReverseRows(const Bytes& block, std::size_t width) {
  Bytes out;
  out.reserve(block.size());
  for (std::size_t end = block.size(); width > 0 && end >= width; end -= width) {
    out.insert(out.end(), block.begin() + static_cast<std::ptrdiff_t>(end - width),
               block.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}
