#pragma once

#include <cstdint>
#include <string>

#include "png/png_block.h"

// How a palette is stored: RGB triples of 6-bit VGA DAC levels or of 8 bits,
// BGR triples (TGA colour maps, OS/2 bitmaps), or BMP's blue, green, red and
// an unused byte. Auto: RGB triples, 6-bit levels when every value is 63 or
// less.
enum class PaletteLayout : unsigned char { Auto, Vga, Rgb, Bgr, Bgrx };

struct PaletteSource {
  const char* path = nullptr;
  std::uint64_t offset = 0;  // bytes into the file
  PaletteLayout layout = PaletteLayout::Auto;
  int entries = 0;  // 1 to 256; 0 for 256
  // None of offset, layout and entries given: the file is the palette, 768
  // bytes and no more.
  bool whole_file = true;
};

bool ParsePaletteLayout(const char* name, PaletteLayout& layout);

// Reads the palette into `format`; the refusal's text when it cannot, empty
// when it is read.
std::string LoadPalette(const PaletteSource& source, PngFormat& format);
