#include "png/png_block.h"

#include <algorithm>
#include <memory>
#include <new>

#include "png/bayer.h"
#include "png/png_image.h"
#include "system/interrupt.h"

namespace {

// Rows between two looks for a held-back interrupt.
constexpr std::uint64_t kRowsPerCheck = 256;

// What the encoder's row source reads and converts: a block row a PNG row,
// or, for a mosaic, the rows around it.
struct BlockPixels {
  BlockRows* rows = nullptr;
  CopyWatch watch;
  PixelRow convert;
  Demosaic mosaic;
  bool bayer = false;
  std::unique_ptr<unsigned char[]> row;  // one block row, CutWidth bytes
  std::uint32_t next = 0;
};

Failure ReadRow(BlockPixels& pixels) {
  BlockRows& rows = *pixels.rows;
  if (Failure failure = ReadBlockRow(rows, pixels.row.get())) return failure;
  // A row is this writer's batch: compressing it costs far more than a
  // look at the clock.
  AdvanceProgress(pixels.watch.progress, rows.layout.CutWidth);
  return {};
}

Failure NextPngRow(void* state, unsigned char* out) {
  auto& pixels = *static_cast<BlockPixels*>(state);
  if (pixels.next % kRowsPerCheck == 0 && InterruptPending(pixels.watch.interrupts)) return Interrupted();
  if (pixels.bayer) {
    Demosaic& mosaic = pixels.mosaic;
    while (mosaic.taken < RowsNeeded(mosaic, pixels.next)) {
      if (Failure failure = ReadRow(pixels)) return failure;
      TakeMosaicRow(mosaic, pixels.row.get());
    }
    DemosaicRow(mosaic, pixels.next++, out);
    return {};
  }
  ++pixels.next;
  if (Failure failure = ReadRow(pixels)) return failure;
  ConvertRow(pixels.convert, pixels.row.get(), out);
  return {};
}

void Put16(unsigned char* at, unsigned value) {
  at[0] = static_cast<unsigned char>(value >> 8);
  at[1] = static_cast<unsigned char>(value & 0xFF);
}

// The header chunks: the colour type and depth, the palette (as many
// entries as the depth can index, those past the palette's own black), the
// bits that carry the raster's information, and the key.
PngImage ImageOf(const PngFormat& format, std::uint32_t width, std::uint32_t height) {
  PngImage image;
  image.width = width;
  image.height = height;
  image.bit_depth = PixelBitDepth(format.pixel);
  const int channels = PixelChannels(format.pixel);
  image.color = format.indexed  ? PngColor::Palette
                : channels == 4 ? PngColor::Rgba
                : channels == 3 ? PngColor::Rgb
                                : PngColor::Gray;
  if (format.indexed) {
    const int entries = 1 << image.bit_depth;
    std::copy(format.palette, format.palette + 3 * static_cast<std::size_t>(std::min(entries, format.palette_entries)),
              image.palette);
    image.palette_entries = entries;
    if (format.palette_six_bit) {
      std::fill(image.significant_bits, image.significant_bits + 3, 6);
      image.significant_bits_bytes = 3;
    }
  } else if (SignificantBits(format.pixel, 0) != 0) {
    for (int c = 0; c < channels; ++c) {
      image.significant_bits[c] = static_cast<unsigned char>(SignificantBits(format.pixel, c));
    }
    image.significant_bits_bytes = channels;
  }
  if (format.key == KeyKind::Value && format.indexed) {
    std::fill(image.transparency, image.transparency + format.key_value, 255);
    image.transparency[format.key_value] = 0;
    image.transparency_bytes = static_cast<int>(format.key_value) + 1;
  } else if (format.key == KeyKind::Value) {
    // The key is the raster's value; the PNG's sample is what it becomes.
    unsigned value = format.key_value;
    if (KindOf(format.pixel) == PixelKind::Deep) {
      value = WidenBits(value, static_cast<unsigned>(SignificantBits(format.pixel, 0)), 16);
    } else if (format.pixel == PixelFormat::Ink1msb || format.pixel == PixelFormat::Ink1lsb) {
      value ^= 1U;
    }
    Put16(image.transparency, value);
    image.transparency_bytes = 2;
  } else if (format.key == KeyKind::Rgb) {
    for (int c = 0; c < 3; ++c) {
      const unsigned v = format.key_rgb[c];
      Put16(image.transparency + 2 * static_cast<std::size_t>(c), image.bit_depth == 16 ? v * 257 : v);
    }
    image.transparency_bytes = 6;
  }
  return image;
}

}  // namespace

std::uint32_t PngRowPixels(const PngFormat& format, std::uint16_t cut_width) {
  if (format.pixels != 0) return format.pixels;
  return static_cast<std::uint32_t>(cut_width / PixelSize(format.pixel) * PixelsPerUnit(format.pixel));
}

Failure WritePngBlock(BlockRows& rows, int destination, const PngFormat& format, const CopyWatch& watch,
                      const PngEncoding& encoding) {
  rows.interrupts = watch.interrupts;
  const std::uint32_t width = PngRowPixels(format, rows.layout.CutWidth);
  const auto height = static_cast<std::uint32_t>(rows.layout.CutHeight);
  const PngImage image = ImageOf(format, width, height);
  BlockPixels pixels;
  pixels.rows = &rows;
  pixels.watch = watch;
  pixels.bayer = KindOf(format.pixel) == PixelKind::Bayer;
  if (pixels.bayer) {
    if (!StartDemosaic(pixels.mosaic, format.pixel, width, height, rows.layout.x / PixelSize(format.pixel),
                       rows.layout.y, rows.flip)) {
      return NoMemory();
    }
  } else {
    StartPixelRow(pixels.convert, format.pixel, width, format.first_bit);
  }
  pixels.row.reset(new (std::nothrow) unsigned char[rows.layout.CutWidth]);
  if (!pixels.row) return NoMemory();
  return WritePng(image, PngRowSource{NextPngRow, &pixels}, destination, encoding);
}
