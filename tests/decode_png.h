/*
 * DecodePng pulls the file through libpng row by row, while ReadFromMemory serves the bytes from a
 * Reader that tracks the position. A libpng error jumps back into DecodePng, which frees the
 * structures and returns with ok false.
 */
#pragma once

// Decodes a PNG in memory with libpng, as any viewer would, for the tests
// that check what the tool writes.

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "test_files.h"

struct Decoded {
  bool ok = false;
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0;
  // No libpng transforms are set, so samples stay packed: 10 pixels at 1 bit take 2 bytes a row.
  Bytes pixels;   // rows one after another, as stored
  Bytes palette;  // RGB triples
};

struct Reader {
  const Bytes* data;
  std::size_t at;
};

inline void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  // png_error does not return: it jumps to the setjmp in DecodePng, so the copy below is skipped.
  if (reader->at + length > reader->data->size()) png_error(png, "truncated");
  std::memcpy(out, reader->data->data() + reader->at, length);
  reader->at += length;
}

inline Decoded DecodePng(const Bytes& file) {
  Decoded d;
  if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) return d;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Starts at 0 although the signature was just checked, because png_read_info reads those 8 bytes
  // itself.
  Reader reader{&file, 0};
  Bytes row;
  if (setjmp(png_jmpbuf(png)) != 0) {  // NOLINT(cert-err52-cpp): libpng's error model
    png_destroy_read_struct(&png, &info, nullptr);
    d.ok = false;
    return d;
  }
  png_set_read_fn(png, &reader, ReadFromMemory);
  png_read_info(png, info);
  int interlace = 0;
  png_get_IHDR(png, info, &d.width, &d.height, &d.bit_depth, &d.color_type, &interlace, nullptr,
               nullptr);
  png_colorp colors = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colors, &count) != 0) {
    for (int i = 0; i < count; ++i) {
      d.palette.insert(d.palette.end(), {colors[i].red, colors[i].green, colors[i].blue});
    }
  }
  row.resize(png_get_rowbytes(png, info));
  for (png_uint_32 r = 0; r < d.height; ++r) {
    png_read_row(png, row.data(), nullptr);
    d.pixels.insert(d.pixels.end(), row.begin(), row.end());
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  // Set only after png_read_end has reached the end chunk, so a file cut short after its last row
  // still fails.
  d.ok = true;
  return d;
}
