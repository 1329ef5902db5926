#include "block/tiles.h"

#include "system/file_io.h"

namespace {

// Tiles of `size` with `gap` between them that fit in `room`.
std::uint64_t TilesIn(std::uint64_t room, std::uint64_t size, std::uint64_t gap) {
  if (room < size) return 0;
  std::uint64_t step = 0;
  if (__builtin_add_overflow(size, gap, &step)) return 1;
  return (room - size) / step + 1;
}

}  // namespace

TileGrid CountTiles(std::uint64_t source_size, const BlockLayout& layout) {
  return CountTilesApart(source_size, layout, 0, 0);
}

TileGrid CountTilesApart(std::uint64_t source_size, const BlockLayout& layout, std::uint64_t across,
                         std::uint64_t down) {
  TileGrid grid;
  grid.across = across;
  grid.down = down;
  const std::uint64_t width = layout.ScreenWidth;
  if (width == 0 || layout.CutWidth == 0 || layout.CutHeight == 0) return grid;
  // A last row the source holds only part of is no row of the raster.
  const std::uint64_t held = source_size > layout.skip ? (source_size - layout.skip) / width : 0;
  if (layout.x < width) grid.columns = TilesIn(width - layout.x, layout.CutWidth, across);
  if (layout.y < held) grid.rows = TilesIn(held - layout.y, layout.CutHeight, down);
  if (grid.columns == 0) grid.rows = 0;
  if (grid.rows == 0) grid.columns = 0;
  return grid;
}

BlockLayout TileLayout(const BlockLayout& layout, const TileGrid& grid, std::uint64_t number) {
  BlockLayout tile = layout;
  tile.x += number % grid.columns * (layout.CutWidth + grid.across);
  tile.y += number / grid.columns * (layout.CutHeight + grid.down);
  return tile;
}

bool HasTileNumber(const std::string& pattern) { return pattern.find('#') != std::string::npos; }

std::string TileName(const std::string& pattern, std::uint64_t number) {
  const std::size_t last = pattern.rfind('#');
  std::size_t first = last;
  while (first > 0 && pattern[first - 1] == '#') --first;
  std::string digits = std::to_string(number);
  const std::size_t run = last - first + 1;
  if (digits.size() < run) digits.insert(0, run - digits.size(), '0');
  return pattern.substr(0, first) + digits + pattern.substr(last + 1);
}

// Some files report a size they do not hold (those of /sys report a page,
// those of /proc nothing, and a file may be cut short meanwhile); where the
// last byte the size promises is missing, the bytes are counted by reading.
std::int64_t HeldSize(int source, std::int64_t reported) {
  if (!IsDiskFile(source)) return reported;
  unsigned char last = 0;
  if (reported > 0) {
    const std::int64_t n = ReadAt(source, &last, 1, static_cast<std::uint64_t>(reported - 1));
    if (n != 0) return n < 0 ? -1 : reported;
  }
  unsigned char chunk[65536];
  std::int64_t held = 0;
  for (;;) {
    const std::int64_t n = ReadAt(source, chunk, sizeof chunk, static_cast<std::uint64_t>(held));
    if (n < 0) return -1;
    if (n == 0) return held;
    held += n;
  }
}
