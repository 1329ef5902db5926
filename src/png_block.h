#pragma once

#include "block_rows.h"
#include "copy_block.h"

enum class PngKind { Gray, Indexed, Rgb };

struct PngFormat {
  PngKind kind = PngKind::Gray;
  unsigned char palette[768] = {};  // RGB, for Indexed
};

// Reads a palette of 256 RGB triples, 768 bytes and no more. A palette whose
// values are all 63 or less holds 6-bit VGA levels and is scaled to 8 bits.
bool LoadPalette(const char* path, unsigned char (&palette)[768]);

// Writes the block that `rows` reads as a PNG, one row at a time: 8-bit
// gray, 8-bit indexed, or 24-bit RGB with CutWidth / 3 pixels a row.
CopyResult WritePngBlock(BlockRows& rows, int destination, const PngFormat& format);
