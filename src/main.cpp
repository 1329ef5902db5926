// velkris: cuts a rectangular block out of a raw raster file.
//
//   velkris [OPTION]... <filedest> <file source1> ScreenWidth CutWidth CutHeight
//
// A call without options is the classic one: the top-left block, every text
// on standard output, the exit status saying how the run ended.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "block_rows.h"
#include "copy_block.h"
#include "counts.h"
#include "destination.h"
#include "guess.h"
#include "interrupt.h"
#include "options.h"
#include "png_block.h"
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
constexpr const char* kNoLayout = "no row layout found!";
constexpr const char* kStandardStream = "-";

struct Counts {
  std::uint16_t ScreenWidth = 0;
  std::uint16_t CutWidth = 0;
  std::uint16_t CutHeight = 0;
};

// Texts are written as they stand, never used as a format: a file name may
// hold a '%'. A failed print only changes the status where a message is the
// whole answer (the destination error).
bool PrintText(std::FILE* stream, const char* text) {
  return std::fputs(text, stream) >= 0 && std::fflush(stream) == 0;
}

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

// What the options ask that the block or the names cannot give; nullptr
// when the call can go ahead. The palette is read here, so that a bad one
// refuses the call before any file is touched.
const char* RefuseOptions(const Options& options, const Counts& counts, int argc, char** argv,
                          PngFormat& format) {
  if (options.tiles) {
    if (!HasTileNumber(argv[1])) return "--tiles needs a # in <filedest>!";
    if (argc > 2 && IsStandardStream(argv[2])) return "--tiles needs a source file, not -!";
    if (counts.ScreenWidth == 0 || counts.CutWidth == 0 || counts.CutHeight == 0) {
      return "--tiles needs ScreenWidth, CutWidth and CutHeight above 0!";
    }
  }
  if (!options.png && options.rgb) return "--rgb needs --png!";
  if (!options.png && options.palette != nullptr) return "--palette needs --png!";
  if (!options.png) return nullptr;
  if (options.rgb && options.palette != nullptr) return "--rgb and --palette exclude each other!";
  if (counts.CutWidth == 0 || counts.CutHeight == 0) {
    return "--png needs CutWidth and CutHeight above 0!";
  }
  if (options.rgb) {
    if (counts.CutWidth % 3 != 0) return "--rgb needs a CutWidth that is a multiple of 3!";
    format.kind = PngKind::Rgb;
  }
  if (options.palette != nullptr) {
    if (!LoadPalette(options.palette, format.palette)) return "invalid --palette!";
    format.kind = PngKind::Indexed;
  }
  return nullptr;
}

// The size of the source, or -1 when it cannot be read as a file. Opened for
// reading only: the tool never writes to its source. O_NONBLOCK keeps a FIFO
// from hanging the probe; lseek() then refuses it, as it refuses pipes and
// sockets.
std::int64_t SourceSize(const char* name) {
  if (name == nullptr) return -1;
  UniqueFd file(open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file.Valid()) return -1;
  struct stat st {};
  if (fstat(file.fd, &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  const off_t size = lseek(file.fd, 0, SEEK_END);
  if (!file.Close()) return -1;
  return size;
}

// --guess: the likely layouts of the source, best first, then the call that
// cuts the best one as a PNG; no banner, and no file is written. A pipe is
// refused: the guess reads pieces from all over the source.
int GuessSourceLayout(const Options& options, const std::string& problem, const char* name) {
  if (problem.empty() && (options.x != 0 || options.y != 0 || options.skip != 0 || options.tiles ||
                          options.png || options.rgb || options.palette != nullptr)) {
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
  UniqueFd source;
  if (SourceSize(name) != -1) source = UniqueFd(open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  // The size is taken from the descriptor read, as a block device has one only there.
  const off_t size = source.Valid() ? lseek(source.fd, 0, SEEK_END) : -1;
  if (size < 0) {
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
CopyResult WriteBlock(int source, bool forward_only, int destination, const BlockLayout& layout,
                      const Options& options, const PngFormat& format) {
  if (options.png) {
    BlockRows rows;
    if (!StartBlockRows(rows, source, forward_only, layout)) return CopyResult::ReadFailed;
    return WritePngBlock(rows, destination, format);
  }
  return forward_only ? StreamBlock(source, destination, layout)
                      : CopyBlockAt(source, destination, layout);
}

// Keeps a written block, or drops it when the copy failed. An interrupt
// held back during the copy drops the block too, and then ends the run by
// its signal.
int FinishBlock(Destination& destination, CopyResult copied, std::FILE* messages) {
  if (copied == CopyResult::Interrupted || InterruptPending()) {
    DiscardDestination(destination);
    return kStatusIoFailed;
  }
  if (copied != CopyResult::Copied) {
    DiscardDestination(destination);
    PrintText(messages, copied == CopyResult::WriteFailed ? kWriteError : kReadError);
    return kStatusIoFailed;
  }
  if (!CommitDestination(destination)) {
    PrintText(messages, kWriteError);
    return kStatusIoFailed;
  }
  return kStatusDone;
}

bool OpenOutput(const std::string& name, Destination& destination) {
  return IsStandardStream(name.c_str()) ? OpenStandardOutput(destination)
                                        : OpenDestination(name.c_str(), destination);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string problem;
  const int first = ReadOptions(argc, argv, options, problem);
  if (problem.empty() && options.help) {
    PrintText(stdout, kUsage);
    PrintText(stdout, kOptionsHelp);
    return kStatusDone;
  }
  if (problem.empty() && options.version) {
    PrintText(stdout, kVersion);
    return kStatusDone;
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
    PrintText(stdout, kUsage);
    return kStatusDone;
  }
  // A closed pipe and the file size limit must show up as write errors with
  // their status, not kill the run before it can clean up.
  if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR || std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) {
    return kStatusIoFailed;
  }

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
  if (const char* refusal = RefuseOptions(options, counts, argc, argv, format)) {
    PrintText(messages, refusal);
    return kStatusBadCommandLine;
  }
  const BlockLayout layout{options.skip, options.x, options.y,
                           counts.ScreenWidth, counts.CutWidth, counts.CutHeight};

  // Standard input is taken before any file is opened: when it is closed,
  // descriptor 0 would otherwise be the next file this run opens.
  const bool forward_only = argc > 2 && IsStandardStream(argv[2]);
  UniqueFd source;
  if (forward_only) source = UniqueFd(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));

  // The destination is checked first, without changing it, so a run that
  // stops at the source leaves it exactly as it was. With --tiles that is
  // the first tile's.
  Destination destination;
  if (!OpenOutput(options.tiles ? TileName(argv[1], 0) : argv[1], destination)) {
    return PrintText(messages, kDestinationError) ? kStatusDestinationError : kStatusIoFailed;
  }

  // A source that passed the probe but cannot be opened again (replaced in
  // between) is just as missing. Standard input is read as it comes, and
  // only forward.
  if (!forward_only && SourceSize(argc > 2 ? argv[2] : nullptr) != -1) {
    source = UniqueFd(open(argv[2], O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  }
  if (!source.Valid()) {
    DiscardDestination(destination);
    PrintText(messages, kSourceNotFound);
    return kStatusSourceNotFound;
  }

  if (!options.tiles) {
    CopyResult copied =
        WriteBlock(source.fd, forward_only, destination.file.fd, layout, options, format);
    if (!source.Close() && copied == CopyResult::Copied) copied = CopyResult::ReadFailed;
    return FinishBlock(destination, copied, messages);
  }

  // Every tile is a destination of its own, replaced as a single one is; a
  // failure stops the run with the tiles before it in place.
  struct stat held {};
  if (fstat(source.fd, &held) != 0) {
    DiscardDestination(destination);
    PrintText(messages, kReadError);
    return kStatusIoFailed;
  }
  const TileGrid grid = CountTiles(static_cast<std::uint64_t>(held.st_size), layout);
  const std::uint64_t tiles = grid.columns * grid.rows;
  if (tiles == 0) DiscardDestination(destination);
  for (std::uint64_t number = 0; number < tiles; ++number) {
    if (number > 0) {
      destination = Destination{};
      if (!OpenDestination(TileName(argv[1], number).c_str(), destination)) {
        return PrintText(messages, kDestinationError) ? kStatusDestinationError : kStatusIoFailed;
      }
    }
    const CopyResult copied = WriteBlock(source.fd, false, destination.file.fd,
                                         TileLayout(layout, grid, number), options, format);
    const int status = FinishBlock(destination, copied, messages);
    if (status != kStatusDone) return status;
  }
  return source.Close() ? kStatusDone : (PrintText(messages, kReadError), kStatusIoFailed);
}
