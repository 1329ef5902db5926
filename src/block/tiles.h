#pragma once

#include <cstdint>
#include <string>

#include "block/copy_block.h"

// A whole raster cut into CutWidth x CutHeight tiles, left to right and top
// to bottom from the block's origin. Only whole tiles are cut: the raster is
// ScreenWidth bytes wide and as many whole rows high as the source holds.
struct TileGrid {
  std::uint64_t columns = 0;
  std::uint64_t rows = 0;
  // The gutter between tiles: bytes across, rows down.
  std::uint64_t across = 0;
  std::uint64_t down = 0;
};

TileGrid CountTiles(std::uint64_t source_size, const BlockLayout& layout);
// The same with a gutter of `across` bytes and `down` rows between tiles.
TileGrid CountTilesApart(std::uint64_t source_size, const BlockLayout& layout, std::uint64_t across,
                         std::uint64_t down);

// How many bytes a source really holds, where the size it reports
// (`reported`) cannot be trusted; -1 when it cannot be read.
std::int64_t HeldSize(int source, std::int64_t reported);

// Where tile `number` (counted from 0) lies.
BlockLayout TileLayout(const BlockLayout& layout, const TileGrid& grid, std::uint64_t number);

// Whether `pattern` holds a run of '#' for the tile's number.
bool HasTileNumber(const std::string& pattern);

// `pattern` with its last run of '#' replaced by `number`, padded with
// zeros to the run's length: "tile###.raw" and 7 give "tile007.raw".
std::string TileName(const std::string& pattern, std::uint64_t number);
