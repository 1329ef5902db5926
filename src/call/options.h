#pragma once

#include <cstdint>
#include <string>

#include "png/palette.h"
#include "png/pixel_format.h"

// The options that may come before the classic arguments. A call without
// any behaves exactly as the classic five-argument call.
struct Options {
  std::uint64_t x = 0;     // --x: bytes from the start of a row
  std::uint64_t y = 0;     // --y: rows from the top
  std::uint64_t skip = 0;  // --skip: header bytes before row 0
  bool tiles = false;
  bool png = false;
  bool rgb = false;
  bool flip = false;
  bool progress = false;
  bool quiet = false;
  bool sync = false;   // --sync: the block and its name on the disk before the end
  bool verbose = false;  // --verbose: why a run failed, on standard error
  bool help = false;
  bool version = false;
  bool guess = false;  // --guess: list the source's likely layouts
  const char* palette = nullptr;  // --palette: the palette file's name
  const char* show = nullptr;     // --show: with --guess, the PNG of the layouts' pictures
  PixelFormat pixel = PixelFormat::Gray8;
  bool pixel_given = false;  // --pixel was there, whatever its format
  const char* pixel_name = nullptr;  // as written
  // --palette-offset, --palette-layout, --palette-entries: where in its file
  // the palette lies and how it is stored.
  std::uint64_t palette_offset = 0;
  // --key=N (a palette index or gray value) or --key=#RRGGBB.
  std::uint64_t key_value = 0;
  // --gap=ACROSS,DOWN: between tiles, as --x and --y count.
  std::uint64_t gap_across = 0;
  std::uint64_t gap_down = 0;
  int palette_entries = 0;  // 0: not given
  bool palette_offset_given = false;
  PaletteLayout palette_layout = PaletteLayout::Auto;
  KeyKind key = KeyKind::None;
  unsigned char key_rgb[3] = {};
  bool gap_given = false;
  bool in_pixels = false;  // --in-pixels: --x and CutWidth count pixels of --pixel
  int compression = -1;      // --compression: 0 (fastest) to 9 (smallest); -1: not given
};

// The known option nearest to `name` (without its "--") within a slip of
// two letters, or nullptr.
const char* NearestOption(const std::string& name);

// Reads the options from argv[1] on: every leading argument that begins
// with "--", up to and including a bare "--". Returns the position of the
// first classic argument (argc when there is none). The first option that
// is unknown or badly written is named in `problem`; the scan still goes on
// to find where the classic arguments start.
int ReadOptions(int argc, char** argv, Options& options, std::string& problem);

// The options' help, as --help prints it after the usage text.
extern const char* const kOptionsHelp;
