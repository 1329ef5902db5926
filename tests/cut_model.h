#pragma once

// The cut as the tool has always defined it, one byte at a time: the oracle
// that the tests and the fuzzers hold every reader of the tool to. It is
// slow and plain on purpose, so that it is obviously right; it needs none
// of the tool's headers, as the end-to-end tests have none.

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Byte c of row r is the source's byte at skip + (y + r) * ScreenWidth + x +
// c; a byte past the source's end repeats the last byte read before it (0
// before the first), however far past the end it lies.
inline Bytes ModelCutAt(const std::uint8_t* source, std::size_t size, std::uint64_t skip, std::uint64_t x,
                        std::uint64_t y, std::uint64_t screen_width, std::uint64_t cut_width,
                        std::uint64_t cut_height) {
  // Wide enough that no offset wraps around into the source: an offset
  // past 64 bits lies past the end, as it does for the tool.
  __extension__ using Wide = unsigned __int128;
  Bytes out;
  out.reserve(cut_width * cut_height);
  std::uint8_t hold = 0;
  for (std::uint64_t row = 0; row < cut_height; ++row) {
    for (std::uint64_t column = 0; column < cut_width; ++column) {
      const Wide at = Wide{skip} + (Wide{y} + row) * screen_width + x + column;
      if (at < size) hold = source[static_cast<std::size_t>(at)];
      out.push_back(hold);
    }
  }
  return out;
}

inline Bytes ModelCutAt(const Bytes& source, std::uint64_t skip, std::uint64_t x, std::uint64_t y,
                        std::uint64_t screen_width, std::uint64_t cut_width, std::uint64_t cut_height) {
  return ModelCutAt(source.data(), source.size(), skip, x, y, screen_width, cut_width, cut_height);
}

// The classic call's block: from the source's first byte.
inline Bytes ModelCut(const Bytes& source, std::uint64_t screen_width, std::uint64_t cut_width,
                      std::uint64_t cut_height) {
  return ModelCutAt(source, 0, 0, 0, screen_width, cut_width, cut_height);
}
