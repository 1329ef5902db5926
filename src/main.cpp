// velkris: cuts a rectangular block out of a raw raster file.
//
//   velkris [OPTION]... <filedest> <file source1> ScreenWidth CutWidth CutHeight
//
// A call without options is the classic one: the top-left block, every text
// on standard output, the exit status saying how the run ended.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "block_rows.h"
#include "copy_block.h"
#include "counts.h"
#include "destination.h"
#include "file_io.h"
#include "flip_block.h"
#include "guess.h"
#include "interrupt.h"
#include "options.h"
#include "pixel_format.h"
#include "png_block.h"
#include "progress.h"
#include "tiles.h"
#include "unique_fd.h"

namespace {

constexpr int kStatusDone = 0;
constexpr int kStatusSourceNotFound = 1;
constexpr int kStatusBadCommandLine = 2;
constexpr int kStatusNoLayout = 3;
// The length of the destination message, which the status has always been.
constexpr int kStatusDestinationError = 27;
constexpr int kStatusIoFailed = 255;

constexpr const char* kUsage =
    "\n    VELKRIS <filedest> <file source1> ScreenWidth CutWidth CutHeight] \n\n";
constexpr const char* kVersion = "velkris " VELKRIS_VERSION "\n";
constexpr const char* kBanner = "\nNom du fichier destination: ";
constexpr const char* kDestinationError = "file error on destination !";
constexpr const char* kSourceNotFound = "source file not found!";
constexpr const char* kWriteError = "write error on destination !";
constexpr const char* kReadError = "read error on source!";
constexpr const char* kNoWholeTile = "no whole tile in source!";
constexpr const char* kNoLayout = "no row layout found!";
constexpr const char* kStandardStream = "-";

struct Counts {
  std::uint16_t ScreenWidth = 0;
  std::uint16_t CutWidth = 0;
  std::uint16_t CutHeight = 0;
};


// Reads the count at `position` of the command line; a missing or
// malformed one is named in the message and refuses the call.
bool ReadCount(int argc, char** argv, int position, const char* missing, const char* invalid,
               std::uint16_t& value, std::FILE* messages) {
  const char* problem = position >= argc                       ? missing
                        : !ParseCount(argv[position], value) ? invalid
                                                             : nullptr;
  if (problem == nullptr) return true;
  PrintText(messages, problem);
  return false;
}

bool IsStandardStream(const char* name) { return std::strcmp(name, kStandardStream) == 0; }

// What the options ask that the block or the names cannot give; empty
// when the call can go ahead. The palette is read here, so that a bad one
// refuses the call before any file is touched.
// A call with the destination alone has no counts; it goes on to report the
// missing source, and the checks that need counts do not apply to it.
std::string RefuseOptions(const Options& options, const Counts* counts, int argc, char** argv,
                          PngFormat& format) {
  if (options.tiles) {
    if (!HasTileNumber(argv[1])) return "--tiles needs a # in <filedest>!";
    if (argc > 2 && IsStandardStream(argv[2])) return "--tiles needs a source file, not -!";
    if (counts != nullptr &&
        (counts->ScreenWidth == 0 || counts->CutWidth == 0 || counts->CutHeight == 0)) {
      return "--tiles needs ScreenWidth, CutWidth and CutHeight above 0!";
    }
  }
  if (!options.png && options.rgb) return "--rgb needs --png!";
  // A pipe's rows come first to last, and the last may be gigabytes on.
  if (options.flip && argc > 2 && IsStandardStream(argv[2])) return "--flip needs a source file, not -!";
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

// Whether the whole of a block lies inside the source as it is now: a source
// cut short during a run of tiles ends the run at the first tile it no
// longer holds.
bool HoldsBlock(int source, const BlockLayout& layout, bool& failed) {
  unsigned char last = 0;
  const std::uint64_t end = RowStart(layout, layout.CutHeight - 1U) + layout.CutWidth - 1U;
  const std::int64_t n = ReadAt(source, &last, 1, end);
  failed = n < 0;
  return n == 1;
}

// --guess: the likely layouts of the source, best first, then the call that
// cuts the best one as a PNG; no banner, and no file is written. A pipe is
// refused: the guess reads pieces from all over the source.
int GuessSourceLayout(const Options& options, const std::string& problem, const char* name) {
  if (problem.empty() && (options.x != 0 || options.y != 0 || options.skip != 0 || options.tiles ||
                          options.png || options.rgb || options.palette != nullptr ||
                          options.pixel_given || options.flip || options.progress ||
                          options.sync)) {
    PrintText(stdout, "--guess takes no other option!");
    return kStatusBadCommandLine;
  }
  if (!problem.empty()) {
    PrintText(stdout, problem.c_str());
    return kStatusBadCommandLine;
  }
  if (name != nullptr && IsStandardStream(name)) {
    PrintText(stdout, "--guess needs a source file, not -!");
    return kStatusBadCommandLine;
  }
  std::int64_t size = -1;
  UniqueFd source;
  if (name != nullptr) source = OpenSource(name, size);
  if (name == nullptr || !source.Valid()) {
    PrintText(stdout, kSourceNotFound);
    return kStatusSourceNotFound;
  }
  std::vector<SampledSpan> spans;
  const bool sampled = SampleSource(source.fd, static_cast<std::uint64_t>(size), spans);
  if (!source.Close() || !sampled) {
    PrintText(stdout, kReadError);
    return kStatusIoFailed;
  }
  const std::vector<RowLayout> layouts = GuessLayouts(static_cast<std::uint64_t>(size), spans);
  if (layouts.empty()) {
    PrintText(stdout, kNoLayout);
    return kStatusNoLayout;
  }
  std::string text;
  for (const RowLayout& layout : layouts) text += DescribeLayout(layout) + "\n";
  text += WholeImageCommand(layouts.front(), name) + "\n";
  return PrintText(stdout, text.c_str()) ? kStatusDone : kStatusIoFailed;
}

// Writes one block in the form the options ask for.
CopyResult WriteBlock(int source, bool forward_only, const Destination& destination,
                      const BlockLayout& layout, const Options& options, const PngFormat& format,
                      Progress* progress) {
  const CopyWatch watch{&destination.interrupts, progress};
  const int out = destination.file.fd;
  if (options.png) {
    BlockRows rows;
    if (!StartBlockRows(rows, source, forward_only, layout, options.flip)) return CopyResult::ReadFailed;
    return WritePngBlock(rows, out, format, watch);
  }
  if (options.flip) return CopyBlockFlipped(source, out, layout, watch);
  return forward_only ? StreamBlock(source, out, layout, watch) : CopyBlockAt(source, out, layout, watch);
}

// --progress counts the bytes of every block of the run; nullptr without
// it. Its first line must not overwrite a banner standing on the same
// terminal.
Progress* StartRunProgress(Progress& progress, std::uint64_t total, const Options& options,
                           const std::FILE* messages) {
  if (!options.progress) return nullptr;
  StartProgress(progress, total, !options.quiet && messages == stdout && IsTerminal(1));
  return &progress;
}

// Keeps a written block, or drops it when the copy failed. An interrupt
// held back during the copy drops the block too, and then ends the run by
// its signal.
int FinishBlock(Destination& destination, CopyResult copied, bool sync, std::FILE* messages) {
  if (copied == CopyResult::Interrupted || InterruptPending(&destination.interrupts)) {
    DiscardDestination(destination);
    return kStatusIoFailed;
  }
  if (copied != CopyResult::Copied) {
    DiscardDestination(destination);
    PrintText(messages, copied == CopyResult::WriteFailed ? kWriteError : kReadError);
    return kStatusIoFailed;
  }
  destination.sync = sync;
  if (!CommitDestination(destination)) {
    PrintText(messages, kWriteError);
    return kStatusIoFailed;
  }
  return kStatusDone;
}

// Cuts the whole raster into tiles, each a destination of its own, replaced
// as a single one is; `destination` is the first tile's, already open. A
// failure stops the run with the tiles before it in place.
int CutTiles(UniqueFd& source, std::int64_t size, Destination& destination, const char* pattern,
             const BlockLayout& layout, const Options& options, const PngFormat& format,
             std::FILE* messages) {
  const std::int64_t held = HeldSize(source.fd, size);
  if (held < 0) {
    DiscardDestination(destination);
    PrintText(messages, kReadError);
    return kStatusIoFailed;
  }
  const TileGrid grid = CountTiles(static_cast<std::uint64_t>(held), layout);
  const std::uint64_t tiles = grid.columns * grid.rows;
  if (tiles == 0) {
    DiscardDestination(destination);
    PrintText(messages, kNoWholeTile);
    return kStatusSourceNotFound;
  }
  Progress progress;
  Progress* const shown = StartRunProgress(
      progress, tiles * layout.CutWidth * std::uint64_t{layout.CutHeight}, options, messages);
  for (std::uint64_t number = 0; number < tiles; ++number) {
    const BlockLayout tile = TileLayout(layout, grid, number);
    bool failed = false;
    if (!HoldsBlock(source.fd, tile, failed)) {
      EndProgress(shown);
      DiscardDestination(destination);
      if (!failed) break;
      PrintText(messages, kReadError);
      return kStatusIoFailed;
    }
    const CopyResult copied =
        WriteBlock(source.fd, false, destination, tile, options, format, shown);
    // Before the block is kept or dropped: a held-back interrupt ends the
    // run there.
    if (copied != CopyResult::Copied || InterruptPending(&destination.interrupts) || number + 1 == tiles) {
      EndProgress(shown);
    }
    const int status = FinishBlock(destination, copied, options.sync, messages);
    if (status != kStatusDone) {
      EndProgress(shown);
      return status;
    }
    if (number + 1 == tiles) break;
    destination = Destination{};
    if (!OpenDestination(TileName(pattern, number + 1).c_str(), destination)) {
      EndProgress(shown);
      return PrintText(messages, kDestinationError) ? kStatusDestinationError : kStatusIoFailed;
    }
  }
  EndProgress(shown);
  return source.Close() ? kStatusDone : (PrintText(messages, kReadError), kStatusIoFailed);
}

bool OpenOutput(const std::string& name, Destination& destination) {
  return IsStandardStream(name.c_str()) ? OpenStandardOutput(destination)
                                        : OpenDestination(name.c_str(), destination);
}

}  // namespace

int main(int argc, char** argv) {
  argv = CommandLineInUtf8(argc, argv);
  Options options;
  std::string problem;
  const int first = ReadOptions(argc, argv, options, problem);
  // Where the text is the whole answer, a text that cannot be printed is a
  // failed run.
  if (problem.empty() && options.help) {
    return PrintText(stdout, kUsage) && PrintText(stdout, kOptionsHelp) ? kStatusDone : kStatusIoFailed;
  }
  if (problem.empty() && options.version) {
    return PrintText(stdout, kVersion) ? kStatusDone : kStatusIoFailed;
  }
  if (options.guess) return GuessSourceLayout(options, problem, first < argc ? argv[first] : nullptr);
  // From here on argv[1] is the destination, as in the classic call.
  argc -= first - 1;
  argv += first - 1;
  if (argc < 2) {
    if (!problem.empty()) {
      PrintText(stdout, problem.c_str());
      return kStatusBadCommandLine;
    }
    return PrintText(stdout, kUsage) ? kStatusDone : kStatusIoFailed;
  }
  // A closed pipe and the file size limit must show up as write errors with
  // their status, not kill the run before it can clean up.
  if (!TakeWriteFailuresAsErrors()) return kStatusIoFailed;

  // A block sent to standard output must stay clean: no banner, and the
  // messages go to standard error.
  std::FILE* messages = IsStandardStream(argv[1]) ? stderr : stdout;
  if (!options.quiet && messages == stdout) {
    PrintText(stdout, kBanner);
    PrintText(stdout, argv[1]);
  }
  if (!problem.empty()) {
    PrintText(messages, problem.c_str());
    return kStatusBadCommandLine;
  }

  // A call with the destination alone goes on to report the missing source;
  // from the source name on, all three counts must be there and well formed,
  // and the first one that is not is named.
  Counts counts;
  if (argc > 2 &&
      !(ReadCount(argc, argv, 3, "missing ScreenWidth!", "invalid ScreenWidth!",
                  counts.ScreenWidth, messages) &&
        ReadCount(argc, argv, 4, "missing CutWidth!", "invalid CutWidth!", counts.CutWidth,
                  messages) &&
        ReadCount(argc, argv, 5, "missing CutHeight!", "invalid CutHeight!", counts.CutHeight,
                  messages))) {
    return kStatusBadCommandLine;
  }
  PngFormat format;
  if (const std::string refusal =
          RefuseOptions(options, argc > 2 ? &counts : nullptr, argc, argv, format);
      !refusal.empty()) {
    PrintText(messages, refusal.c_str());
    return kStatusBadCommandLine;
  }
  const BlockLayout layout{options.skip, options.x, options.y,
                           counts.ScreenWidth, counts.CutWidth, counts.CutHeight};

  // Standard input is taken before any file is opened: when it is closed,
  // descriptor 0 would otherwise be the next file this run opens.
  const bool forward_only = argc > 2 && IsStandardStream(argv[2]);
  UniqueFd source;
  if (forward_only) source = TakeStandardInput();

  // The destination is checked first, without changing it, so a run that
  // stops at the source leaves it exactly as it was. With --tiles that is
  // the first tile's.
  Destination destination;
  if (!OpenOutput(options.tiles ? TileName(argv[1], 0) : argv[1], destination)) {
    return PrintText(messages, kDestinationError) ? kStatusDestinationError : kStatusIoFailed;
  }

  // Standard input is read as it comes, and only forward.
  std::int64_t size = -1;
  if (!forward_only) source = OpenSource(argc > 2 ? argv[2] : nullptr, size);
  if (!source.Valid()) {
    DiscardDestination(destination);
    PrintText(messages, kSourceNotFound);
    return kStatusSourceNotFound;
  }
  if (!KeepApartFromSource(destination, source.fd)) {
    DiscardDestination(destination);
    return PrintText(messages, kDestinationError) ? kStatusDestinationError : kStatusIoFailed;
  }

  if (options.tiles) {
    return CutTiles(source, size, destination, argv[1], layout, options, format, messages);
  }
  Progress progress;
  Progress* const shown = StartRunProgress(
      progress, layout.CutWidth * std::uint64_t{layout.CutHeight}, options, messages);
  CopyResult copied =
      WriteBlock(source.fd, forward_only, destination, layout, options, format, shown);
  EndProgress(shown);
  if (!source.Close() && copied == CopyResult::Copied) copied = CopyResult::ReadFailed;
  return FinishBlock(destination, copied, options.sync, messages);
}
