#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// How a pixel's bits are laid out in the raster, for --png. The letters of
// a byte-wise name give the bytes in memory order (x a byte that is
// ignored); those of a packed word (565, 1555, 4444, 332) give its fields
// from the most significant bit down, le/be the word's byte order.
enum class PixelFormat : unsigned char {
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
  Rgb565be,
  Bgr565le,
  Bgr565be,
  Xrgb1555le,
  Xrgb1555be,
  Argb1555le,
  Argb1555be,
  Xbgr1555le,
  Xbgr1555be,
  Abgr1555le,
  Abgr1555be,
  Xrgb4444le,
  Xrgb4444be,
  Argb4444le,
  Argb4444be,
  Xbgr4444le,
  Xbgr4444be,
  Abgr4444le,
  Abgr4444be,
  Rgbx4444le,
  Rgbx4444be,
  Rgba4444le,
  Rgba4444be,
  Bgrx4444le,
  Bgrx4444be,
  Bgra4444le,
  Bgra4444be,
  Rgb332,
  Bgr233,
  Gray1msb,
  Gray1lsb,
  Ink1msb,
  Ink1lsb,
  Gray2msb,
  Gray2lsb,
  Gray4msb,
  Gray4lsb,
  Gray10le,
  Gray10be,
  Gray12le,
  Gray12be,
  Xrgb32,
  Xbgr32,
  Argb32,
  Abgr32,
  Yuyv,
  Uyvy,
  Yvyu,
  Rggb8,
  Grbg8,
  Gbrg8,
  Bggr8,
  Rggb16le,
  Grbg16le,
  Gbrg16le,
  Bggr16le,
  Rggb10le,
  Grbg10le,
  Gbrg10le,
  Bggr10le,
  Rggb12le,
  Grbg12le,
  Gbrg12le,
  Bggr12le,
};

// How a layout's pixels become PNG samples.
enum class PixelKind : unsigned char {
  Pick,     // bytes taken as they stand, reordered
  Packed,   // fields of an 8- or 16-bit word, each widened to 8 bits
  SubByte,  // 1, 2 or 4 bits a pixel, several to a byte
  Deep,     // 10 or 12 bits in the low bits of a 16-bit word
  Yuv,      // packed 4:2:2 YUV, a pair of pixels in 4 bytes
  Bayer,    // a colour filter mosaic, demosaiced
};

// False for a name that is none of the formats, velkris's or ffmpeg's.
bool ParsePixelFormat(const char* name, PixelFormat& format);

// velkris's own name of a format.
const char* PixelName(PixelFormat format);

// The names --pixel takes, velkris's own then ffmpeg's, each followed by a
// space.
std::string PixelNames();

// The name nearest to `name` within a slip of two letters, or nullptr.
const char* NearestPixelName(const char* name);

PixelKind KindOf(PixelFormat format);

// The smallest run of whole bytes that holds whole pixels: its bytes (what
// CutWidth and --x are multiples of) and its pixels (8 for 1-bit gray, 2 for
// YUV's pairs, 1 for the rest).
std::size_t PixelSize(PixelFormat format);
std::size_t PixelsPerUnit(PixelFormat format);
// Bits a pixel takes in the raster (16 for YUV, 1 for 1-bit gray).
unsigned PixelBits(PixelFormat format);

// What a PNG row holds for it: 1 (gray), 3 (RGB) or 4 (RGBA) channels of
// 1, 2, 4, 8 or 16 bits each, and the bits of each that carry the raster's
// information (sBIT): 0 where all of them do.
int PixelChannels(PixelFormat format);
int PixelBitDepth(PixelFormat format);
int SignificantBits(PixelFormat format, int channel);
bool HasAlpha(PixelFormat format);
// Gray layouts of 8 bits or fewer may be indices into a palette.
bool TakesPalette(PixelFormat format);

// A row's conversion, prepared once for a block.
struct PixelRow {
  PixelFormat format = PixelFormat::Gray8;
  std::uint32_t pixels = 0;  // pixels a row
  unsigned first_bit = 0;    // sub-byte layouts: bits before the row's first pixel
  unsigned char widen[4][256] = {};  // packed fields' values widened to 8 bits
};

void StartPixelRow(PixelRow& row, PixelFormat format, std::uint32_t pixels, unsigned first_bit = 0);

// Turns one raster row at `in` into the PNG's samples at `out`: 16-bit
// samples big-endian, narrow fields widened by repeating their bits, so that
// 0 stays 0 and the largest value becomes full scale. Not for Bayer layouts
// (bayer.h), which need the rows around.
void ConvertRow(const PixelRow& row, const unsigned char* in, unsigned char* out);

// The widening rule: `bits` bits (1 to 16) to `to` bits (8 or 16).
unsigned WidenBits(unsigned value, unsigned bits, unsigned to);

// For the Bayer layouts: where red lies in the 2 x 2 cell (0 top left, 1 top
// right, 2 bottom left, 3 bottom right), the bytes a sample and its bits.
unsigned BayerRed(PixelFormat format);
unsigned BayerSampleBytes(PixelFormat format);
unsigned BayerSampleBits(PixelFormat format);
