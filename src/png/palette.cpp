/*
 * Loads a palette of up to 256 colours from a file into a PngFormat. LoadPalette reads the entries
 * in one go, puts them in RGB order, widens 6-bit levels to 8 bits and marks the format as
 * indexed. It changes `format` only after the whole read has succeeded, so a refusal leaves it as
 * it was.
 */
#include "png/palette.h"

#include <algorithm>
#include <cstring>

#include "system/file_io.h"
#include "system/unique_fd.h"

namespace {

constexpr int kSixBitTop = 63;

// Scales 0..63 to 0..255, rounding to nearest: 63 gives 255 and 32 gives 8191 / 63 = 130. The two
// high bits are ignored.
unsigned char FromSixBits(unsigned char v) {
  return static_cast<unsigned char>(((v & kSixBitTop) * 255 + kSixBitTop / 2) / kSixBitTop);
}

}  // namespace

// Auto has no name here; on an unknown name `layout` is left alone.
bool ParsePaletteLayout(const char* name, PaletteLayout& layout) {
  if (std::strcmp(name, "vga") == 0) {
    layout = PaletteLayout::Vga;
  } else if (std::strcmp(name, "rgb") == 0) {
    layout = PaletteLayout::Rgb;
  } else if (std::strcmp(name, "bgr") == 0) {
    layout = PaletteLayout::Bgr;
  } else if (std::strcmp(name, "bgrx") == 0) {
    layout = PaletteLayout::Bgrx;
  } else {
    return false;
  }
  return true;
}

std::string LoadPalette(const PaletteSource& source, PngFormat& format) {
  const int entries = source.entries == 0 ? 256 : source.entries;
  const std::size_t size = source.layout == PaletteLayout::Bgrx ? 4 : 3;
  const std::size_t bytes = size * static_cast<std::size_t>(entries);
  std::int64_t file_size = -1;
  UniqueFd file;
  if (OpenSource(source.path, file, file_size)) return "invalid --palette!";
  if (source.whole_file && file_size != static_cast<std::int64_t>(bytes)) return "invalid --palette!";
  // Room for the largest case, 256 entries of 4 bytes; `entries` must not exceed 256.
  unsigned char stored[1024];
  const std::int64_t got = ReadAt(file.fd, stored, bytes, source.offset);
  if (got < 0 || !file.Close()) return "invalid --palette!";
  if (got != static_cast<std::int64_t>(bytes)) {
    return "--palette needs " + std::to_string(bytes) + " bytes from offset " + std::to_string(source.offset) +
           " of its file!";
  }
  // Entries past the last one read stay black.
  std::memset(format.palette, 0, sizeof format.palette);
  for (int i = 0; i < entries; ++i) {
    const unsigned char* entry = stored + size * static_cast<std::size_t>(i);
    unsigned char* rgb = format.palette + 3 * static_cast<std::size_t>(i);
    if (source.layout == PaletteLayout::Bgr || source.layout == PaletteLayout::Bgrx) {
      rgb[0] = entry[2];
      rgb[1] = entry[1];
      rgb[2] = entry[0];
    } else {
      std::copy(entry, entry + 3, rgb);
    }
  }
  const std::size_t used = 3 * static_cast<std::size_t>(entries);
  // Auto looks at the used entries only, since the zeros after them would say nothing. Naming the
  // layout Rgb skips the test and keeps dark 8-bit palettes as they are.
  format.palette_six_bit =
      source.layout == PaletteLayout::Vga ||
      (source.layout == PaletteLayout::Auto &&
       std::all_of(format.palette, format.palette + used, [](unsigned char v) { return v <= kSixBitTop; }));
  if (format.palette_six_bit) std::transform(format.palette, format.palette + used, format.palette, FromSixBits);
  format.palette_entries = entries;
  format.indexed = true;
  return {};
}
