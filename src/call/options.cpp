/*
 * Turns the leading "--" arguments of a call into an Options struct, driven by one table of known
 * names. ReadOptions walks argv, looks each name up in that table and lets the entry decide: set a
 * flag, parse an offset, or go to a branch chosen by name. A bad option does not stop the walk;
 * the first complaint is kept and later ones are dropped. NearestOption searches the same table
 * for a name close to a mistyped one.
 */
#include "call/options.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "call/counts.h"

// The text is written by hand and not built from kKnownOptions, so a new or renamed option has to
// be changed in both places.
const char* const kOptionsHelp =
    "Options, before <filedest>:\n"
    "  --x=BYTES       start the block BYTES bytes into each row\n"
    "  --y=ROWS        start the block ROWS rows down\n"
    "  --skip=BYTES    skip a header of BYTES bytes before the first row\n"
    "  --tiles         cut the whole raster into CutWidth x CutHeight tiles;\n"
    "                  in <filedest> the last run of # is the tile's number\n"
    "  --gap=ACROSS,DOWN  with --tiles: ACROSS bytes (as --x counts) and DOWN\n"
    "                  rows between tiles\n"
    "  --png           write a PNG, 8-bit gray, instead of raw bytes\n"
    "  --palette=FILE  with --png: an indexed PNG with the 768-byte RGB\n"
    "                  palette in FILE (all values up to 63: 6-bit levels)\n"
    "  --palette-offset=BYTES  the palette lies BYTES into FILE (FILE may be\n"
    "                  the source itself)\n"
    "  --palette-layout=vga|rgb|bgrx  6-bit or 8-bit RGB triples, or BMP's\n"
    "                  blue, green, red and an unused byte\n"
    "  --palette-entries=N  the palette's entries, 1 to 256 (default 256)\n"
    "  --key=N|#RRGGBB with --png: palette index or gray value N, or the RGB\n"
    "                  colour, is transparent\n"
    "  --pixel=NAME    with --png: the pixels' layout (default gray8), bytes in\n"
    "                  memory order, or a word's fields from its top bit:\n"
    "                    gray8 gray16le gray16be gray10le gray10be gray12le\n"
    "                    gray12be gray1msb gray1lsb ink1msb ink1lsb gray2msb\n"
    "                    gray2lsb gray4msb gray4lsb\n"
    "                    rgb24 bgr24 rgba32 bgra32 rgbx32 bgrx32 xrgb32 xbgr32\n"
    "                    argb32 abgr32 rgb565le rgb565be bgr565le bgr565be\n"
    "                    rgb332 bgr233 xrgb1555le xrgb1555be argb1555le\n"
    "                    argb1555be xbgr1555le xbgr1555be abgr1555le abgr1555be\n"
    "                    xrgb4444le xrgb4444be argb4444le argb4444be xbgr4444le\n"
    "                    xbgr4444be abgr4444le abgr4444be rgbx4444le rgbx4444be\n"
    "                    rgba4444le rgba4444be bgrx4444le bgrx4444be bgra4444le\n"
    "                    bgra4444be\n"
    "                    yuyv uyvy yvyu\n"
    "                    rggb8 grbg8 gbrg8 bggr8 rggb16le grbg16le gbrg16le\n"
    "                    bggr16le rggb10le grbg10le gbrg10le bggr10le rggb12le\n"
    "                    grbg12le gbrg12le bggr12le\n"
    "                  and ffmpeg's names for them:\n"
    "                    gray rgba bgra rgb0 bgr0 0rgb 0bgr argb abgr rgb555le\n"
    "                    rgb555be bgr555le bgr555be rgb444le rgb444be bgr444le\n"
    "                    bgr444be rgb8 bgr8 monob monow yuyv422 uyvy422 yvyu422\n"
    "                    bayer_rggb8 bayer_grbg8 bayer_gbrg8 bayer_bggr8\n"
    "                    bayer_rggb16le bayer_grbg16le bayer_gbrg16le\n"
    "                    bayer_bggr16le\n"
    "                  CutWidth and --x hold whole pixels (pairs for YUV)\n"
    "  --in-pixels     --x and CutWidth count pixels of --pixel, not bytes\n"
    "  --rgb           with --png: the same as --pixel=rgb24\n"
    "  --compression=LEVEL\n"
    "                  with --png: how hard to compress, 0 (fastest, stored)\n"
    "                  to 9 (smallest); 6 by default\n"
    "  --flip          write the block's rows last to first (bottom-up rasters)\n"
    "  --progress      show how far a long cut is, about once a second, on\n"
    "                  standard error\n"
    "  --quiet         print no banner\n"
    "  --sync          have the block and its name on the disk before the run\n"
    "                  ends, as dd conv=fsync does (power loss, a kernel crash)\n"
    "  --verbose       when the run fails, say why on standard error: the file,\n"
    "                  the step and the system's reason\n"
    "  --guess         velkris --guess <file source1>: list the source's likely\n"
    "                  layouts (ScreenWidth, header, pixel size), best first,\n"
    "                  and the call that cuts the best one as a PNG\n"
    "  --show=FILE     with --guess: also write FILE, a PNG of each listed\n"
    "                  layout's picture under its line's number\n"
    "  --help          print this help\n"
    "  --version       print the version\n"
    "  --              end the options\n"
    "A <filedest> of - is standard output, a <file source1> of - standard input.\n";

namespace {

// Each option sets a flag or an offset; --palette, --pixel, --compression
// and --show, with neither, a value of their own.
struct KnownOption {
  // Without the leading "--"; ReadOptions strips that before it looks a name up.
  const char* name;
  // When set, the option takes no value and turns this member of Options true.
  bool Options::*flag;
  // When set, the option needs a value, which ParseOffset stores in this member.
  std::uint64_t Options::*offset;
};

// An entry with neither pointer needs code that handles it by name in ReadOptions or
// ReadPlacement; without it, its value would be read as that of --gap. Order matters only to
// NearestOption, where the earlier of two equally near names wins.
constexpr KnownOption kKnownOptions[] = {
    {"x", nullptr, &Options::x},
    {"y", nullptr, &Options::y},
    {"skip", nullptr, &Options::skip},
    {"palette", nullptr, nullptr},
    {"pixel", nullptr, nullptr},
    {"in-pixels", &Options::in_pixels, nullptr},
    {"palette-offset", nullptr, nullptr},
    {"palette-layout", nullptr, nullptr},
    {"palette-entries", nullptr, nullptr},
    {"key", nullptr, nullptr},
    {"gap", nullptr, nullptr},
    {"compression", nullptr, nullptr},
    {"show", nullptr, nullptr},
    {"tiles", &Options::tiles, nullptr},
    {"png", &Options::png, nullptr},
    {"rgb", &Options::rgb, nullptr},
    {"flip", &Options::flip, nullptr},
    {"progress", &Options::progress, nullptr},
    {"quiet", &Options::quiet, nullptr},
    {"sync", &Options::sync, nullptr},
    {"verbose", &Options::verbose, nullptr},
    {"help", &Options::help, nullptr},
    {"version", &Options::version, nullptr},
    {"guess", &Options::guess, nullptr},
};

// Names must match exactly, case included. The result points into the static table, so it stays
// valid; nullptr means the name is unknown.
const KnownOption* FindOption(const std::string& name) {
  const auto* known = std::find_if(std::begin(kKnownOptions), std::end(kKnownOptions),
                                   [&name](const KnownOption& s) { return name == s.name; });
  return known == std::end(kKnownOptions) ? nullptr : known;
}

// Keeps the first problem only: once `problem` holds text, later calls change nothing.
void Note(std::string& problem, const std::string& text) {
  if (problem.empty()) problem = text;
}

// The hex digits of #RRGGBB.
bool ParseRgb(const char* text, unsigned char (&rgb)[3]) {
  // With the length fixed at 7, the indexes used below, 1 to 6, all stay inside the string.
  if (text[0] != '#' || std::strlen(text) != 7) return false;
  for (int c = 0; c < 3; ++c) {
    unsigned value = 0;
    for (int k = 1; k <= 2; ++k) {
      const char digit = text[2 * c + k];
      const char* digits = "0123456789abcdef0123456789ABCDEF";
      const char* at = std::strchr(digits, digit);
      // strchr() also finds the terminating null, so a null digit has to be refused on its own.
      if (digit == '\0' || at == nullptr) return false;
      // The list holds the 16 digits twice, once per letter case, and the remainder folds both
      // halves together: 'A' is found at 26 and gives 10. For "80" the value goes from 8 to 8 * 16
      // + 0 = 128.
      value = value * 16 + static_cast<unsigned>((at - digits) % 16);
    }
    rgb[c] = static_cast<unsigned char>(value);
  }
  return true;
}

// The options that place the palette, the key and the gaps between tiles;
// false for a value they cannot take.
bool ReadPlacement(const std::string& name, const char* value, Options& options) {
  std::uint64_t number = 0;
  if (name == "palette-offset") {
    // Set before the value is parsed, so it records that the option was there even if its value is
    // refused.
    options.palette_offset_given = true;
    return ParseOffset(value, options.palette_offset);
  }
  if (name == "palette-layout") return ParsePaletteLayout(value, options.palette_layout);
  if (name == "palette-entries") {
    // Zero is refused because palette_entries uses it for "not given"; the upper bound also makes
    // the cast to int lossless.
    if (!ParseOffset(value, number) || number < 1 || number > 256) return false;
    options.palette_entries = static_cast<int>(number);
    return true;
  }
  if (name == "key") {
    // The first character alone picks the kind of key, and a later --key replaces the kind set by
    // an earlier one.
    if (value[0] == '#') {
      options.key = KeyKind::Rgb;
      return ParseRgb(value, options.key_rgb);
    }
    options.key = KeyKind::Value;
    // The bound is the same for every pixel format, since a --pixel that comes after --key has not
    // been read yet.
    return ParseOffset(value, options.key_value) && options.key_value <= 0xFFFF;
  }
  // --gap=ACROSS,DOWN
  const char* comma = std::strchr(value, ',');
  options.gap_given = true;
  // ParseOffset reads to the end of its string, so the part before the comma is copied out to end
  // there. "16,2" gives 16 across and 2 down; "1,2,3" is refused because "2,3" is not a number.
  return comma != nullptr && ParseOffset(std::string(value, comma).c_str(), options.gap_across) &&
         ParseOffset(comma + 1, options.gap_down);
}

}  // namespace

// A repeated option overwrites what the earlier one stored. The palette, show and pixel_name
// members point into argv, so argv must outlive `options`.
int ReadOptions(int argc, char** argv, Options& options, std::string& problem) {
  int position = 1;
  while (position < argc && std::strncmp(argv[position], "--", 2) == 0) {
    const char* argument = argv[position++];
    if (argument[2] == '\0') break;  // "--": the classic arguments follow
    // Only the first '=' splits the argument, so a file name given as a value may contain more of
    // them.
    const char* equals = std::strchr(argument, '=');
    const std::string name = equals != nullptr ? std::string(argument + 2, equals)
                                               : std::string(argument + 2);
    const KnownOption* known = FindOption(name);
    if (known == nullptr) {
      Note(problem, "unknown option --" + name + "!");
      // Whether an unknown option takes a value cannot be told, so the next argument is not
      // consumed; if it does not begin with "--", it ends the scan.
      continue;
    }
    if (known->flag != nullptr) {
      // Even "--png=" with nothing after the sign is refused, and the flag stays as it was.
      if (equals != nullptr) {
        Note(problem, "--" + name + " takes no value!");
      } else {
        options.*(known->flag) = true;
      }
      continue;
    }
    // "--name value": the value is the next argument, whatever it holds.
    const char* value = equals != nullptr ? equals + 1 : nullptr;
    if (value == nullptr) {
      if (position == argc) {
        Note(problem, "missing value for --" + name + "!");
        continue;
      }
      value = argv[position++];
    }
    std::uint16_t level = 0;
    if (name == "compression") {
      if (!ParseCount(value, level) || level > 9) {
        Note(problem, "invalid --compression!");
      } else {
        options.compression = level;
      }
    } else if (name == "pixel") {
      options.pixel_given = true;
      options.pixel_name = value;
      if (!ParsePixelFormat(value, options.pixel)) Note(problem, "invalid --pixel!");
    } else if (name != "palette" && name != "show" && known->offset == nullptr) {
      // Gets the palette-offset, palette-layout, palette-entries, key and gap options: those with
      // neither pointer that no other branch here claims by name.
      if (!ReadPlacement(name, value, options)) Note(problem, "invalid --" + name + "!");
    } else if (known->offset == nullptr) {
      if (*value == '\0') {
        Note(problem, "invalid --" + name + "!");
      } else {
        (name == "show" ? options.show : options.palette) = value;
      }
    } else if (!ParseOffset(value, options.*(known->offset))) {
      Note(problem, "invalid --" + name + "!");
    }
  }
  return position;
}

// Computes the edit distance from `name` to each known option, keeping one row of the usual table.
// Swapped neighbours count as two changes: "skpi" is 2 away from "skip", which is still close
// enough for a name of four letters.
const char* NearestOption(const std::string& name) {
  const char* nearest = nullptr;
  // One more than the largest distance accepted, because a candidate has to be strictly below it.
  std::size_t best = 3;
  for (const KnownOption& known : kKnownOptions) {
    // Letters to change, add or drop.
    const std::string other = known.name;
    std::vector<std::size_t> row(other.size() + 1);
    // Row zero: reaching the first j letters of `other` from nothing takes j additions.
    for (std::size_t j = 0; j <= other.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= name.size(); ++i) {
      std::size_t diagonal = row[0];
      row[0] = i;
      for (std::size_t j = 1; j <= other.size(); ++j) {
        const std::size_t above = row[j];
        // The three choices are dropping a letter of `name`, adding one of `other`, and keeping or
        // changing the current one. row[j] still holds the previous row's value here, which is why
        // it was saved in `above` to serve as the next diagonal.
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (name[i - 1] == other[j - 1] ? 0U : 1U)});
        diagonal = above;
      }
    }
    // At most half the letters typed may be wrong, or short names would match almost anything: "z"
    // is 1 away from "x", but 2 * 1 exceeds its length of 1, so nothing is suggested.
    if (row[other.size()] < best && 2 * row[other.size()] <= name.size()) {
      best = row[other.size()];
      nearest = known.name;
    }
  }
  return nearest;
}
