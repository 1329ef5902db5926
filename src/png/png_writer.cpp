#include <png.h>

#include <csetjmp>
#include <memory>
#include <new>

#include "png/png_image.h"
#include "system/file_io.h"

namespace {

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

int Channels(PngColor color) {
  switch (color) {
    case PngColor::Rgb: return 3;
    case PngColor::GrayAlpha: return 2;
    case PngColor::Rgba: return 4;
    case PngColor::Gray:
    case PngColor::Palette: break;
  }
  return 1;
}

void SetChunks(png_structp png, png_infop info, const PngImage& image) {
  png_set_IHDR(png, info, image.width, image.height, image.bit_depth, static_cast<int>(image.color),
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image.palette_entries > 0) {
    png_color colors[256];
    for (std::size_t i = 0; i < static_cast<std::size_t>(image.palette_entries); ++i) {
      colors[i] = png_color{image.palette[3 * i], image.palette[3 * i + 1], image.palette[3 * i + 2]};
    }
    png_set_PLTE(png, info, colors, image.palette_entries);
  }
  if (image.significant_bits_bytes > 0) {
    png_color_8 bits{};
    const unsigned char* b = image.significant_bits;
    if (image.color == PngColor::Gray || image.color == PngColor::GrayAlpha) {
      bits.gray = b[0];
      if (image.color == PngColor::GrayAlpha) bits.alpha = b[1];
    } else {
      bits.red = b[0];
      bits.green = b[1];
      bits.blue = b[2];
      if (image.color == PngColor::Rgba) bits.alpha = b[3];
    }
    png_set_sBIT(png, info, &bits);
  }
  if (image.transparency_bytes > 0) {
    const unsigned char* t = image.transparency;
    if (image.color == PngColor::Palette) {
      png_set_tRNS(png, info, t, image.transparency_bytes, nullptr);
    } else {
      png_color_16 key{};
      if (image.color == PngColor::Gray) {
        key.gray = static_cast<png_uint_16>(t[0] << 8 | t[1]);
      } else {
        key.red = static_cast<png_uint_16>(t[0] << 8 | t[1]);
        key.green = static_cast<png_uint_16>(t[2] << 8 | t[3]);
        key.blue = static_cast<png_uint_16>(t[4] << 8 | t[5]);
      }
      png_set_tRNS(png, info, nullptr, 0, &key);
    }
  }
}

}  // namespace

std::size_t PngRowBytes(const PngImage& image) {
  const std::size_t bits = std::size_t{image.width} * static_cast<std::size_t>(Channels(image.color)) *
                           static_cast<std::size_t>(image.bit_depth);
  return (bits + 7) / 8;
}

Failure WritePng(const PngImage& image, PngRowSource rows, int destination) {
  const std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[PngRowBytes(image)]);
  const std::unique_ptr<PngSink> sink(new (std::nothrow) PngSink);
  if (!row || !sink) return NoMemory();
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
  SetChunks(png, info, image);
  png_write_info(png, info);
  for (std::uint32_t r = 0; r < image.height; ++r) {
    // The failure's scope ends before libpng is called again, so that no
    // jump back can pass over it.
    if (Failure failure = rows.next(rows.state, row.get())) {
      png_destroy_write_struct(&png, &info);
      return failure;
    }
    png_write_row(png, row.get());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return {};
}
