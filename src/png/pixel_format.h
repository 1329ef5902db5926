#pragma once

#include <cstddef>

// How a pixel's bytes are laid out in the raster, for --png. The letters of
// a name give the bytes in memory order; x is a byte that is ignored.
enum class PixelFormat {
  Gray8,
  Gray16le,
  Gray16be,
  Rgb24,
  Bgr24,
  Rgba32,
  Bgra32,
  Rgbx32,
  Bgrx32,
  Rgb565le,
};

// False for a name that is none of the formats.
bool ParsePixelFormat(const char* name, PixelFormat& format);

const char* PixelName(PixelFormat format);

// Bytes a pixel takes in the raster.
std::size_t PixelSize(PixelFormat format);

// What a PNG row holds for it: 1 (gray), 3 (RGB) or 4 (RGBA) channels of
// 8 or 16 bits each.
int PixelChannels(PixelFormat format);
int PixelBitDepth(PixelFormat format);

// Turns `pixels` raster pixels at `in` into the PNG's samples at `out`:
// 16-bit samples big-endian, 5 and 6 bits widened to 8 by repeating their
// top bits, so that 0 stays 0 and the largest value becomes 255.
void ConvertPixels(PixelFormat format, const unsigned char* in, std::size_t pixels,
                   unsigned char* out);
