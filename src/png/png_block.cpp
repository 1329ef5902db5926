#include "png/png_block.h"

#include <algorithm>
#include <memory>
#include <new>

#include "png/png_image.h"
#include "system/file_io.h"
#include "system/interrupt.h"
#include "system/unique_fd.h"

namespace {

constexpr std::size_t kPaletteSize = 768;
constexpr int kSixBitTop = 63;
// Rows between two looks for a held-back interrupt.
constexpr std::uint64_t kRowsPerCheck = 256;

// What the encoder's row source reads and converts, a block row a PNG row.
struct BlockPixels {
  BlockRows* rows = nullptr;
  const PngFormat* format = nullptr;
  CopyWatch watch;
  std::unique_ptr<unsigned char[]> row;  // one block row, CutWidth bytes
  std::uint64_t next = 0;
};

Failure NextPngRow(void* state, unsigned char* out) {
  auto& pixels = *static_cast<BlockPixels*>(state);
  BlockRows& rows = *pixels.rows;
  if (pixels.next++ % kRowsPerCheck == 0 && InterruptPending(pixels.watch.interrupts)) return Interrupted();
  if (Failure failure = ReadBlockRow(rows, pixels.row.get())) return failure;
  const std::size_t width = rows.layout.CutWidth;
  ConvertPixels(pixels.format->pixel, pixels.row.get(), width / PixelSize(pixels.format->pixel), out);
  // A row is this writer's batch: compressing it costs far more than a
  // look at the clock.
  AdvanceProgress(pixels.watch.progress, width);
  return {};
}

}  // namespace

bool LoadPalette(const char* path, unsigned char (&palette)[768]) {
  std::int64_t size = -1;
  UniqueFd file;
  if (OpenSource(path, file, size) || size != static_cast<std::int64_t>(kPaletteSize) ||
      ReadAt(file.fd, palette, kPaletteSize, 0) != static_cast<std::int64_t>(kPaletteSize) ||
      !file.Close()) {
    return false;
  }
  if (std::all_of(palette, palette + kPaletteSize, [](unsigned char v) { return v <= kSixBitTop; })) {
    std::transform(palette, palette + kPaletteSize, palette, [](unsigned char v) {
      return static_cast<unsigned char>((v * 255 + kSixBitTop / 2) / kSixBitTop);
    });
  }
  return true;
}

Failure WritePngBlock(BlockRows& rows, int destination, const PngFormat& format, const CopyWatch& watch,
                      const PngEncoding& encoding) {
  rows.interrupts = watch.interrupts;
  PngImage image;
  image.width = static_cast<std::uint32_t>(rows.layout.CutWidth / PixelSize(format.pixel));
  image.height = static_cast<std::uint32_t>(rows.layout.CutHeight);
  image.bit_depth = PixelBitDepth(format.pixel);
  const int channels = PixelChannels(format.pixel);
  image.color = format.indexed  ? PngColor::Palette
                : channels == 4 ? PngColor::Rgba
                : channels == 3 ? PngColor::Rgb
                                : PngColor::Gray;
  if (format.indexed) {
    std::copy(format.palette, format.palette + kPaletteSize, image.palette);
    image.palette_entries = 256;
  }
  BlockPixels pixels;
  pixels.rows = &rows;
  pixels.format = &format;
  pixels.watch = watch;
  pixels.row.reset(new (std::nothrow) unsigned char[rows.layout.CutWidth]);
  if (!pixels.row) return NoMemory();
  return WritePng(image, PngRowSource{NextPngRow, &pixels}, destination, encoding);
}
