#pragma once

#include <cstdint>

#include "block/block_rows.h"
#include "block/copy_block.h"
#include "block/progress.h"
#include "png/pixel_format.h"
#include "png/png_image.h"

// A transparent colour for the PNG (tRNS).
enum class KeyKind : unsigned char { None, Value, Rgb };

struct PngFormat {
  PixelFormat pixel = PixelFormat::Gray8;
  bool indexed = false;             // gray bytes or bits as indices into `palette`
  unsigned char palette[768] = {};  // RGB
  int palette_entries = 256;
  bool palette_six_bit = false;     // scaled up from 6-bit VGA levels
  // Pixels a PNG row; 0 for as many as CutWidth's bytes hold. Sub-byte
  // layouts: bits of the first byte before the row's first pixel.
  std::uint32_t pixels = 0;
  unsigned first_bit = 0;
  KeyKind key = KeyKind::None;
  unsigned key_value = 0;             // a palette index or a gray value, as the raster holds it
  unsigned char key_rgb[3] = {};      // 8-bit RGB
};

// Pixels a row of a block CutWidth bytes wide gives.
std::uint32_t PngRowPixels(const PngFormat& format, std::uint16_t cut_width);

// Writes the block that `rows` reads as a PNG, one row at a time: indexed,
// gray, RGB or RGBA as the pixel format and the palette give (CutWidth must
// hold whole pixels).
Failure WritePngBlock(BlockRows& rows, int destination, const PngFormat& format,
                         const CopyWatch& watch = {}, const PngEncoding& encoding = {});
