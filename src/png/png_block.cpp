#include "png/png_block.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <memory>
#include <new>

#include "system/file_io.h"
#include "system/interrupt.h"
#include "system/unique_fd.h"

namespace {

constexpr std::size_t kPaletteSize = 768;
constexpr int kSixBitTop = 63;
// Rows between two looks for a held-back interrupt.
constexpr std::uint64_t kRowsPerCheck = 256;

// Where libpng's output goes, and why it stopped. It lives on the heap: it
// changes between setjmp() and the jump back, which a local of that frame
// must not.
struct PngSink {
  int fd = -1;
  Failure failure;
};

// Any failure inside libpng is a failure to write the PNG; a failed write
// keeps the system's reason.
void OnPngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (!WriteAll(sink->fd, data, length)) {
    sink->failure = WriteFailure();
    png_error(png, "write");
  }
}

void OnPngFlush(png_structp /*png*/) {}

// libpng would print to standard error; the run reports by its own texts.
[[noreturn]] void OnPngError(png_structp png, png_const_charp /*message*/) {
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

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

Failure WritePngBlock(BlockRows& rows, int destination, const PngFormat& format, const CopyWatch& watch) {
  const std::size_t width = rows.layout.CutWidth;
  const std::uint64_t height = rows.layout.CutHeight;
  rows.interrupts = watch.interrupts;
  const std::size_t pixels = width / PixelSize(format.pixel);
  const int depth = PixelBitDepth(format.pixel);
  const std::size_t samples = pixels * static_cast<std::size_t>(PixelChannels(format.pixel) * depth / 8);
  const std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[width]);
  const std::unique_ptr<unsigned char[]> converted(new (std::nothrow) unsigned char[samples]);
  const std::unique_ptr<PngSink> sink(new (std::nothrow) PngSink);
  if (!row || !converted || !sink) return NoMemory();
  sink->fd = destination;
  const Failure no_png = PlainFailure(Fault::Write, "cannot make the PNG");

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  if (png == nullptr) return no_png;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return no_png;
  }
  // libpng reports every failure by jumping back here. Only libpng's own
  // frames and the write callback lie in between, and no object of this
  // frame changes after this point, so nothing is skipped or lost.
  if (setjmp(png_jmpbuf(png)) != 0) {  // NOLINT(cert-err52-cpp): libpng's error model
    png_destroy_write_struct(&png, &info);
    return sink->failure ? sink->failure : no_png;
  }
  png_set_write_fn(png, sink.get(), OnPngWrite, OnPngFlush);
  const int channels = PixelChannels(format.pixel);
  const int color = format.indexed  ? PNG_COLOR_TYPE_PALETTE
                    : channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA
                    : channels == 3 ? PNG_COLOR_TYPE_RGB
                                    : PNG_COLOR_TYPE_GRAY;
  png_set_IHDR(png, info, static_cast<png_uint_32>(pixels), static_cast<png_uint_32>(height), depth,
               color, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (format.indexed) {
    png_color colors[256];
    for (std::size_t i = 0; i < 256; ++i) {
      colors[i] = png_color{format.palette[3 * i], format.palette[3 * i + 1], format.palette[3 * i + 2]};
    }
    png_set_PLTE(png, info, colors, 256);
  }
  png_write_info(png, info);
  for (std::uint64_t r = 0; r < height; ++r) {
    // The failure's scope ends before libpng is called again, so that no
    // jump back can pass over it.
    if (Failure failure = r % kRowsPerCheck == 0 && InterruptPending(watch.interrupts)
                              ? Interrupted()
                              : ReadBlockRow(rows, row.get())) {
      png_destroy_write_struct(&png, &info);
      return failure;
    }
    ConvertPixels(format.pixel, row.get(), pixels, converted.get());
    png_write_row(png, converted.get());
    // A row is this writer's batch: compressing it costs far more than a
    // look at the clock.
    AdvanceProgress(watch.progress, width);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return {};
}
