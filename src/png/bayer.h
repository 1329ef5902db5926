#pragma once

#include <cstdint>
#include <memory>

#include "png/pixel_format.h"

// Bilinear demosaic of a Bayer mosaic, in a window of three raster rows:
// each pixel keeps its own colour, and the two it lacks are the mean of its
// nearest neighbours that have them (the four beside it for green, the two
// beside or the four diagonal for red and blue). At the block's edges the
// neighbours are mirrored (the row above the first is the second), so that
// the mosaic's pattern goes on; a block one pixel wide or high has no
// neighbours across, and a colour none of them has is 0.
struct Demosaic {
  PixelFormat format = PixelFormat::Rggb8;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned column = 0;   // the mosaic's column of the block's first pixel, mod 2
  unsigned row = 0;      // and its row, mod 2, of the first row handed in
  bool flip = false;     // rows are handed in last to first
  std::unique_ptr<std::uint16_t[]> lines;  // the window: 3 rows of samples
  std::uint32_t taken = 0;                 // rows handed in so far
};

// False when the window cannot be had. `column` and `row` are where the
// block's top-left pixel lies in the mosaic (the raster's), in pixels.
bool StartDemosaic(Demosaic& mosaic, PixelFormat format, std::uint32_t width, std::uint32_t height,
                   std::uint64_t column, std::uint64_t row, bool flip);

// Takes the next row of the block, as the raster holds it.
void TakeMosaicRow(Demosaic& mosaic, const unsigned char* raw);

// Rows handed in before row `row` can be demosaiced: it and the one after.
std::uint32_t RowsNeeded(const Demosaic& mosaic, std::uint32_t row);

// Writes row `row` (in the order handed in) as RGB samples, 8-bit or
// 16-bit big-endian as the layout's PNG.
void DemosaicRow(const Demosaic& mosaic, std::uint32_t row, unsigned char* out);
