#pragma once

#include "block/block_rows.h"
#include "block/copy_block.h"
#include "png/pixel_format.h"
#include "block/progress.h"
#include "png/png_image.h"

struct PngFormat {
  PixelFormat pixel = PixelFormat::Gray8;
  bool indexed = false;             // gray8 bytes as indices into `palette`
  unsigned char palette[768] = {};  // RGB
};

// Reads a palette of 256 RGB triples, 768 bytes and no more. A palette whose
// values are all 63 or less holds 6-bit VGA levels and is scaled to 8 bits.
bool LoadPalette(const char* path, unsigned char (&palette)[768]);

// Writes the block that `rows` reads as a PNG, one row at a time: 8-bit
// indexed, or gray, RGB or RGBA as the pixel format gives, CutWidth / the
// pixel's size pixels a row (CutWidth must be a multiple of it).
Failure WritePngBlock(BlockRows& rows, int destination, const PngFormat& format,
                         const CopyWatch& watch = {}, const PngEncoding& encoding = {});
