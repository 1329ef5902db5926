#include "call/command_line.h"

#include <cstdint>
#include <algorithm>
#include <cstring>

#include "call/counts.h"
#include "png/palette.h"
#include "png/pixel_format.h"
#include "block/tiles.h"

namespace {

struct Counts {
  std::uint16_t ScreenWidth = 0;
  std::uint16_t CutWidth = 0;
  std::uint16_t CutHeight = 0;
};

// The count at `position` (counted from the destination's, 1); a missing or
// malformed one is named in the refusal.
bool ReadCount(int argc, char** argv, int position, const char* missing, const char* invalid,
               std::uint16_t& value, std::string& refusal) {
  const char* problem = position >= argc                       ? missing
                        : !ParseCount(argv[position], value) ? invalid
                                                             : nullptr;
  if (problem == nullptr) return true;
  refusal = problem;
  return false;
}

// Where the block's pixels lie, in bytes: --x and CutWidth as they are, or
// with --in-pixels counted in pixels (bits for sub-byte layouts). A block
// that would split a pixel (a pair for YUV) is refused.
struct Placed {
  std::uint64_t x = 0;
  std::uint16_t CutWidth = 0;
  std::uint64_t gap_across = 0;
};

std::string PlacePixels(const Options& options, const Counts& counts, PngFormat& format, Placed& placed) {
  const PixelFormat pixel = format.pixel;
  const std::string name = options.rgb ? std::string("--rgb") : std::string("--pixel=") + PixelName(pixel);
  const auto needs = [&name](const char* what, std::uint64_t unit) {
    return name + " needs " + what + " that is a multiple of " + std::to_string(unit) + "!";
  };
  const unsigned bits = PixelBits(pixel);
  placed.x = options.x;
  placed.CutWidth = counts.CutWidth;
  placed.gap_across = options.gap_across;
  if (!options.in_pixels) {
    const std::size_t size = PixelSize(pixel);
    if (counts.CutWidth % size != 0) return needs("a CutWidth", size);
    // --rgb has always taken any --x; --pixel names the pixel it must not split.
    if (options.pixel_given && options.x % size != 0) return needs("an --x", size);
    if (options.tiles && options.gap_across % size != 0) return needs("a --gap across", size);
    return {};
  }
  // Whole bytes hold pixels of 8 bits or more; YUV's pixels go in pairs.
  const std::size_t pair = bits >= 8 ? PixelsPerUnit(pixel) : 1;
  if (counts.CutWidth % pair != 0) return needs("a CutWidth", pair);
  if (options.x % pair != 0) return needs("an --x", pair);
  if (options.tiles && options.gap_across % pair != 0) return needs("a --gap across", pair);
  std::uint64_t x_bits = 0;
  std::uint64_t gap_bits = 0;
  if (__builtin_mul_overflow(options.x, std::uint64_t{bits}, &x_bits)) return "invalid --x!";
  if (__builtin_mul_overflow(options.gap_across, std::uint64_t{bits}, &gap_bits)) return "invalid --gap!";
  const unsigned first_bit = static_cast<unsigned>(x_bits % 8);
  const std::uint64_t row_bits = std::uint64_t{counts.CutWidth} * bits;
  const std::uint64_t bytes = (first_bit + row_bits + 7) / 8;
  if (bytes > UINT16_MAX) return "--in-pixels needs a CutWidth of 65535 bytes or fewer!";
  if (options.tiles && (first_bit != 0 || row_bits % 8 != 0 || gap_bits % 8 != 0)) {
    return "--tiles needs tiles of whole bytes!";
  }
  placed.x = x_bits / 8;
  placed.CutWidth = static_cast<std::uint16_t>(bytes);
  placed.gap_across = gap_bits / 8;
  format.pixels = counts.CutWidth;
  format.first_bit = first_bit;
  return {};
}

// --key: an index of the palette or a gray value, or an RGB colour, as the
// layout's PNG can hold it.
std::string ReadKey(const Options& options, PngFormat& format) {
  if (options.key == KeyKind::None) return {};
  const PixelFormat pixel = format.pixel;
  if (HasAlpha(pixel)) return "--key needs a --pixel without alpha!";
  const bool gray = PixelChannels(pixel) == 1;
  if (options.key == KeyKind::Rgb) {
    if (gray) return "--key=#RRGGBB needs an RGB --pixel!";
    format.key = KeyKind::Rgb;
    std::copy(options.key_rgb, options.key_rgb + 3, format.key_rgb);
    return {};
  }
  if (!gray) return "--key=N needs a gray --pixel or --palette!";
  const unsigned bits = KindOf(pixel) == PixelKind::Deep ? static_cast<unsigned>(SignificantBits(pixel, 0))
                                                          : static_cast<unsigned>(PixelBitDepth(pixel));
  if (options.key_value >= (std::uint64_t{1} << bits)) {
    return "--key=" + std::to_string(options.key_value) + " is out of range for --pixel=" + PixelName(pixel) + "!";
  }
  format.key = KeyKind::Value;
  format.key_value = static_cast<unsigned>(options.key_value);
  return {};
}

// What to say on standard error beside a refusal of a misspelt option or
// layout: the name meant, and where the names are.
std::string AdviseOn(const std::string& refusal, const Options& options) {
  const std::string unknown = "unknown option --";
  if (refusal.compare(0, unknown.size(), unknown) == 0) {
    const std::string name = refusal.substr(unknown.size(), refusal.size() - unknown.size() - 1);
    const char* nearest = NearestOption(name);
    if (nearest != nullptr) return std::string("velkris: did you mean --") + nearest + "?\n";
    return "velkris: velkris --help lists the options\n";
  }
  if (refusal == "invalid --pixel!" && options.pixel_name != nullptr) {
    std::string advice;
    const char* nearest = NearestPixelName(options.pixel_name);
    if (nearest != nullptr) advice = std::string("velkris: did you mean --pixel=") + nearest + "?\n";
    std::string names = PixelNames();
    names.pop_back();
    return advice + "velkris: --pixel takes " + names + "\n";
  }
  return {};
}

// What the options ask that the block or the names cannot give; empty
// when the call can go ahead. The palette is read here, so that a bad one
// refuses the call before any file is touched.
// A call with the destination alone has no counts; it goes on to report the
// missing source, and the checks that need counts do not apply to it.
std::string RefuseOptions(const Options& options, const Counts* counts, const char* destination,
                          const char* source, PngFormat& format, Placed& placed) {
  if (options.show != nullptr) return "--show needs --guess!";
  if (options.tiles) {
    if (!HasTileNumber(destination)) return "--tiles needs a # in <filedest>!";
    if (source != nullptr && IsStandardStream(source)) return "--tiles needs a source file, not -!";
    if (counts != nullptr &&
        (counts->ScreenWidth == 0 || counts->CutWidth == 0 || counts->CutHeight == 0)) {
      return "--tiles needs ScreenWidth, CutWidth and CutHeight above 0!";
    }
  }
  if (!options.png && options.rgb) return "--rgb needs --png!";
  // A pipe's rows come first to last, and the last may be gigabytes on.
  if (options.flip && source != nullptr && IsStandardStream(source)) return "--flip needs a source file, not -!";
  if (!options.png && options.palette != nullptr) return "--palette needs --png!";
  if (!options.png && options.pixel_given) return "--pixel needs --png!";
  if (options.gap_given && !options.tiles) return "--gap needs --tiles!";
  if (options.palette == nullptr) {
    if (options.palette_offset_given) return "--palette-offset needs --palette!";
    if (options.palette_layout != PaletteLayout::Auto) return "--palette-layout needs --palette!";
    if (options.palette_entries != 0) return "--palette-entries needs --palette!";
  }
  if (!options.png && options.key != KeyKind::None) return "--key needs --png!";
  if (options.in_pixels && !options.pixel_given && !options.rgb) return "--in-pixels needs --pixel!";
  if (!options.png && options.compression >= 0) return "--compression needs --png!";
  if (!options.png) return {};
  if (options.rgb && options.palette != nullptr) return "--rgb and --palette exclude each other!";
  if (options.rgb && options.pixel_given && options.pixel != PixelFormat::Rgb24) {
    return "--rgb and --pixel exclude each other!";
  }
  if (options.palette != nullptr && !TakesPalette(options.pixel)) {
    return "--palette needs --pixel=gray8 or a 1-, 2- or 4-bit gray!";
  }
  if (counts != nullptr && (counts->CutWidth == 0 || counts->CutHeight == 0)) {
    return "--png needs CutWidth and CutHeight above 0!";
  }
  format.pixel = options.rgb ? PixelFormat::Rgb24 : options.pixel;
  if (counts != nullptr) {
    if (std::string refusal = PlacePixels(options, *counts, format, placed); !refusal.empty()) return refusal;
  }
  if (options.palette != nullptr) {
    PaletteSource palette;
    palette.path = options.palette;
    palette.offset = options.palette_offset;
    palette.layout = options.palette_layout;
    palette.entries = options.palette_entries;
    palette.whole_file =
        !options.palette_offset_given && options.palette_layout == PaletteLayout::Auto && options.palette_entries == 0;
    if (std::string refusal = LoadPalette(palette, format); !refusal.empty()) return refusal;
  }
  return ReadKey(options, format);
}

// The options among the arguments after CutHeight (argv[6] on): a line
// that names them, or nothing.
std::string LateOptions(int argc, char** argv) {
  std::string named;
  for (int position = 6; position < argc; ++position) {
    if (std::strncmp(argv[position], "--", 2) == 0 && argv[position][2] != '\0') {
      named.append(" ").append(argv[position]);
    }
  }
  if (named.empty()) return {};
  return "velkris: ignored after CutHeight:" + named + " (options come before <filedest>)\n";
}

}  // namespace

bool IsStandardStream(const char* name) { return std::strcmp(name, "-") == 0; }

CommandLine ReadCommandLine(int argc, char** argv) {
  CommandLine line;
  const int first = ReadOptions(argc, argv, line.options, line.refusal);
  const Options& options = line.options;
  line.advice = AdviseOn(line.refusal, options);
  // Where the text is the whole answer, the options' other problems do not
  // matter, but a badly written one does.
  if (line.refusal.empty() && options.help) {
    line.request = Request::Help;
    return line;
  }
  if (line.refusal.empty() && options.version) {
    line.request = Request::Version;
    return line;
  }
  if (options.guess) {
    line.request = Request::Guess;
    line.source = first < argc ? argv[first] : nullptr;
    return line;
  }
  // From here on the arguments are the classic call's, the destination the
  // first of them.
  argc -= first - 1;
  argv += first - 1;
  if (argc < 2) {
    line.request = Request::Usage;
    return line;
  }
  line.destination = argv[1];
  line.source = argc > 2 ? argv[2] : nullptr;
  line.late_options = LateOptions(argc, argv);
  if (!line.refusal.empty()) return line;
  // A call with the destination alone goes on to report the missing source;
  // from the source name on, all three counts must be there and well formed,
  // and the first one that is not is named.
  Counts counts;
  if (argc > 2 &&
      !(ReadCount(argc, argv, 3, "missing ScreenWidth!", "invalid ScreenWidth!", counts.ScreenWidth,
                  line.refusal) &&
        ReadCount(argc, argv, 4, "missing CutWidth!", "invalid CutWidth!", counts.CutWidth, line.refusal) &&
        ReadCount(argc, argv, 5, "missing CutHeight!", "invalid CutHeight!", counts.CutHeight,
                  line.refusal))) {
    return line;
  }
  Placed placed{options.x, counts.CutWidth, options.gap_across};
  line.refusal = RefuseOptions(options, argc > 2 ? &counts : nullptr, line.destination, line.source, line.format,
                               placed);
  line.layout = BlockLayout{options.skip, placed.x, options.y, counts.ScreenWidth, placed.CutWidth,
                            counts.CutHeight};
  line.gap_across = placed.gap_across;
  return line;
}
