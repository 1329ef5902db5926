#include "call/command_line.h"

#include <cstdint>
#include <cstring>

#include "call/counts.h"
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

// What the options ask that the block or the names cannot give; empty
// when the call can go ahead. The palette is read here, so that a bad one
// refuses the call before any file is touched.
// A call with the destination alone has no counts; it goes on to report the
// missing source, and the checks that need counts do not apply to it.
std::string RefuseOptions(const Options& options, const Counts* counts, const char* destination,
                          const char* source, PngFormat& format) {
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
  if (!options.png) return {};
  if (options.rgb && options.palette != nullptr) return "--rgb and --palette exclude each other!";
  if (options.rgb && options.pixel_given && options.pixel != PixelFormat::Rgb24) {
    return "--rgb and --pixel exclude each other!";
  }
  if (options.palette != nullptr && options.pixel != PixelFormat::Gray8) {
    return "--palette needs --pixel=gray8!";
  }
  if (counts != nullptr && (counts->CutWidth == 0 || counts->CutHeight == 0)) {
    return "--png needs CutWidth and CutHeight above 0!";
  }
  if (options.rgb) {
    if (counts != nullptr && counts->CutWidth % 3 != 0) {
      return "--rgb needs a CutWidth that is a multiple of 3!";
    }
    format.pixel = PixelFormat::Rgb24;
  } else {
    format.pixel = options.pixel;
    const std::size_t size = PixelSize(format.pixel);
    if (counts != nullptr && counts->CutWidth % size != 0) {
      return std::string("--pixel=") + PixelName(format.pixel) +
             " needs a CutWidth that is a multiple of " + std::to_string(size) + "!";
    }
  }
  if (options.palette != nullptr) {
    if (!LoadPalette(options.palette, format.palette)) return "invalid --palette!";
    format.indexed = true;
  }
  return {};
}

}  // namespace

bool IsStandardStream(const char* name) { return std::strcmp(name, "-") == 0; }

CommandLine ReadCommandLine(int argc, char** argv) {
  CommandLine line;
  const int first = ReadOptions(argc, argv, line.options, line.refusal);
  const Options& options = line.options;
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
  line.refusal =
      RefuseOptions(options, argc > 2 ? &counts : nullptr, line.destination, line.source, line.format);
  line.layout = BlockLayout{options.skip, options.x, options.y, counts.ScreenWidth, counts.CutWidth,
                            counts.CutHeight};
  return line;
}
