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

using Bytes = std::vector<std::uint8_t>;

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

// The block as the tool has always cut it: one byte at a time, each read at
// ScreenWidth * row + column, a read past the end repeating the last byte
// that was read (0 before the first).
inline Bytes ModelCut(const Bytes& source, std::uint64_t screen_width, std::uint64_t cut_width,
                      std::uint64_t cut_height) {
  Bytes out;
  out.reserve(cut_width * cut_height);
  std::uint8_t hold = 0;
  for (std::uint64_t row = 0; row < cut_height; ++row) {
    for (std::uint64_t column = 0; column < cut_width; ++column) {
      const std::uint64_t at = screen_width * row + column;
      if (at < source.size()) hold = source[at];
      out.push_back(hold);
    }
  }
  return out;
}

// Wide enough that no offset of the model can wrap around.
__extension__ using Wide = unsigned __int128;

// The same for a block anywhere in the source: row r read from
// skip + (y + r) * ScreenWidth + x. Offsets beyond any file read as the end.
inline Bytes ModelCutAt(const Bytes& source, std::uint64_t skip, std::uint64_t x, std::uint64_t y,
                        std::uint64_t screen_width, std::uint64_t cut_width, std::uint64_t cut_height) {
  Bytes out;
  out.reserve(cut_width * cut_height);
  std::uint8_t hold = 0;
  for (std::uint64_t row = 0; row < cut_height; ++row) {
    const Wide start = static_cast<Wide>(y + row) * screen_width + skip + x;
    for (std::uint64_t column = 0; column < cut_width; ++column) {
      const Wide at = start + column;
      if (at < source.size()) hold = source[static_cast<std::size_t>(at)];
      out.push_back(hold);
    }
  }
  return out;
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
