// velkris: cuts a rectangular block out of a raw raster file.
//
//   velkris [OPTION]... <filedest> <file source1> ScreenWidth CutWidth CutHeight
//
// A call without options is the classic one: the top-left block, every text
// on standard output, the exit status saying how the run ended.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "block/block_rows.h"
#include "block/copy_block.h"
#include "block/flip_block.h"
#include "block/progress.h"
#include "block/tiles.h"
#include "call/command_line.h"
#include "guess/guess.h"
#include "guess/show.h"
#include "png/png_block.h"
#include "system/destination.h"
#include "system/failure.h"
#include "system/file_io.h"
#include "system/interrupt.h"
#include "system/unique_fd.h"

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
constexpr const char* kNoLayout = "no row layout found!";

// The two ends of a run, once open.
struct Ends {
  UniqueFd source;
  std::int64_t size = -1;     // the source's, as it reports it
  bool forward_only = false;  // standard input: read as it comes, only forward
  Destination destination;    // with --tiles, the tile being cut
  std::string tile;           // with --tiles, its name
};

// Where the run's texts go: a block sent to standard output must stay
// clean, and then they go to standard error.
std::FILE* MessagesFor(const CommandLine& line) {
  return IsStandardStream(line.destination) ? stderr : stdout;
}

// The answers that are texts alone: a text that cannot be printed is then
// a failed run.
int Answer(const CommandLine& line) {
  switch (line.request) {
    case Request::Help:
      return PrintText(stdout, kUsage) && PrintText(stdout, kOptionsHelp) ? kStatusDone : kStatusIoFailed;
    case Request::Version:
      return PrintText(stdout, kVersion) ? kStatusDone : kStatusIoFailed;
    default:
      if (!line.refusal.empty()) {
        PrintText(stdout, line.refusal.c_str());
        return kStatusBadCommandLine;
      }
      return PrintText(stdout, kUsage) ? kStatusDone : kStatusIoFailed;
  }
}

void PrintBanner(const CommandLine& line, const std::FILE* messages) {
  if (line.options.quiet || messages != stdout) return;
  PrintText(stdout, kBanner);
  PrintText(stdout, line.destination);
}

int Refuse(const std::string& refusal, std::FILE* messages) {
  PrintText(messages, refusal.c_str());
  return kStatusBadCommandLine;
}

// The file a failure concerns, as the user named it; with --tiles, the
// tile being cut.
std::string FailedFile(const Failure& failure, const CommandLine& line, const std::string& tile) {
  const bool source_side = failure.fault == Fault::NoSource || failure.fault == Fault::Read ||
                           failure.fault == Fault::NoWholeTile;
  if (!source_side && !tile.empty()) return tile;
  const char* name = source_side ? line.source : line.destination;
  if (name == nullptr) return "<file source1>";
  if (IsStandardStream(name)) return source_side ? "standard input" : "standard output";
  return name;
}

// The one place where a run's failure becomes its text and status. The
// texts are the classic ones, never changed by the reason: with --verbose
// the reason follows on standard error, on a line of its own.
int ReportRun(const Failure& failure, const CommandLine& line, const std::string& tile, std::FILE* messages) {
  const char* text = nullptr;
  int status = kStatusIoFailed;
  switch (failure.fault) {
    case Fault::None:
      return kStatusDone;
    case Fault::Interrupted:
      return kStatusIoFailed;
    case Fault::Destination:
      text = "file error on destination !";
      status = kStatusDestinationError;
      break;
    case Fault::NoSource:
      text = "source file not found!";
      status = kStatusSourceNotFound;
      break;
    case Fault::Read:
      text = "read error on source!";
      break;
    case Fault::Write:
      text = "write error on destination !";
      break;
    case Fault::NoWholeTile:
      text = "no whole tile in source!";
      status = kStatusSourceNotFound;
      break;
  }
  // A status that is the text's length promises the text.
  if (!PrintText(messages, text) && status == kStatusDestinationError) status = kStatusIoFailed;
  if (line.options.verbose) {
    const std::string reason = DescribeFailure(failure, FailedFile(failure, line, tile));
    // The classic text ends no line; where the reason would join it on one
    // screen, it starts a line of its own.
    const bool same_screen = messages == stderr || (IsTerminal(1) && IsTerminal(2));
    if (!reason.empty()) PrintText(stderr, ((same_screen ? "\n" : "") + reason).c_str());
  }
  return status;
}

// Opens the destination, then the source. The destination is checked
// first, without changing it, so a run that stops at the source leaves it
// exactly as it was; with --tiles it is the first tile's.
Failure OpenEnds(const CommandLine& line, Ends& ends) {
  // Standard input is taken before any file is opened: when it is closed,
  // descriptor 0 would otherwise be the next file this run opens.
  ends.forward_only = line.source != nullptr && IsStandardStream(line.source);
  if (ends.forward_only) ends.source = TakeStandardInput();
  if (line.options.tiles) ends.tile = TileName(line.destination, 0);
  const char* name = line.options.tiles ? ends.tile.c_str() : line.destination;
  Failure failure = IsStandardStream(name) ? OpenStandardOutput(ends.destination)
                                           : OpenDestination(name, ends.destination);
  if (failure) return failure;
  if (ends.forward_only && !ends.source.Valid()) {
    return SystemFailure(Fault::NoSource, "cannot take standard input");
  }
  if (!ends.forward_only) failure = OpenSource(line.source, ends.source, ends.size);
  if (!failure) failure = KeepApartFromSource(ends.destination, ends.source.fd);
  return failure;
}

// Writes one block in the form the options ask for.
Failure WriteBlock(const Ends& ends, const BlockLayout& layout, const CommandLine& line, Progress* progress) {
  const CopyWatch watch{&ends.destination.interrupts, progress};
  const int source = ends.source.fd;
  const int out = ends.destination.file.fd;
  if (line.options.png) {
    BlockRows rows;
    if (Failure failure = StartBlockRows(rows, source, ends.forward_only, layout, line.options.flip)) {
      return failure;
    }
    return WritePngBlock(rows, out, line.format, watch);
  }
  if (line.options.flip) return CopyBlockFlipped(source, out, layout, watch);
  return ends.forward_only ? StreamBlock(source, out, layout, watch) : CopyBlockAt(source, out, layout, watch);
}

// --progress counts the bytes of every block of the run; nullptr without
// it. Its first line must not overwrite a banner standing on the same
// terminal.
Progress* StartRunProgress(Progress& progress, std::uint64_t total, const CommandLine& line) {
  if (!line.options.progress) return nullptr;
  StartProgress(progress, total, !line.options.quiet && MessagesFor(line) == stdout && IsTerminal(1));
  return &progress;
}

// Keeps a written block. An interrupt held back during the copy drops it,
// and then ends the run by its signal.
Failure KeepBlock(Destination& destination, bool sync) {
  if (InterruptPending(&destination.interrupts)) return Interrupted();
  destination.sync = sync;
  return CommitDestination(destination);
}

// The block, written and kept.
Failure CutBlock(const CommandLine& line, Ends& ends) {
  const BlockLayout& layout = line.layout;
  Progress progress;
  Progress* const shown = StartRunProgress(progress, layout.CutWidth * std::uint64_t{layout.CutHeight}, line);
  Failure failure = WriteBlock(ends, layout, line, shown);
  EndProgress(shown);
  if (!ends.source.Close() && !failure) failure = SystemFailure(Fault::Read, "cannot close it");
  if (!failure) failure = KeepBlock(ends.destination, line.options.sync);
  return failure;
}

// Whether the whole of a block lies inside the source as it is now: a source
// cut short during a run of tiles ends the run at the first tile it no
// longer holds.
Failure HoldsBlock(int source, const BlockLayout& layout, bool& holds) {
  unsigned char last = 0;
  const std::uint64_t end = RowStart(layout, layout.CutHeight - 1U) + layout.CutWidth - 1U;
  const std::int64_t n = ReadAt(source, &last, 1, end);
  holds = n == 1;
  return n < 0 ? ReadFailure(end) : Failure{};
}

// Cuts the whole raster into tiles, each a destination of its own, replaced
// as a single one is; the first tile's is open already. A failure stops the
// run with the tiles before it in place.
Failure CutTiles(const CommandLine& line, Ends& ends) {
  const std::int64_t held = HeldSize(ends.source.fd, ends.size);
  if (held < 0) return SystemFailure(Fault::Read, "cannot count its bytes");
  const TileGrid grid = CountTiles(static_cast<std::uint64_t>(held), line.layout);
  const std::uint64_t tiles = grid.columns * grid.rows;
  if (tiles == 0) return PlainFailure(Fault::NoWholeTile, nullptr);
  Progress progress;
  Progress* const shown =
      StartRunProgress(progress, tiles * line.layout.CutWidth * std::uint64_t{line.layout.CutHeight}, line);
  Failure failure;
  for (std::uint64_t number = 0; number < tiles && !failure; ++number) {
    if (number > 0) {
      ends.destination = Destination{};
      ends.tile = TileName(line.destination, number);
      failure = OpenDestination(ends.tile.c_str(), ends.destination);
      if (failure) break;
    }
    const BlockLayout tile = TileLayout(line.layout, grid, number);
    bool holds = false;
    failure = HoldsBlock(ends.source.fd, tile, holds);
    if (!failure && !holds) {
      // The source was cut short: the tiles it held are the run's.
      DiscardDestination(ends.destination);
      break;
    }
    if (!failure) failure = WriteBlock(ends, tile, line, shown);
    // The line ends before a held-back interrupt can end the run.
    if (failure || InterruptPending(&ends.destination.interrupts) || number + 1 == tiles) EndProgress(shown);
    if (!failure) failure = KeepBlock(ends.destination, line.options.sync);
  }
  EndProgress(shown);
  if (!failure && !ends.source.Close()) failure = SystemFailure(Fault::Read, "cannot close it");
  return failure;
}

// A failed run leaves the destination as it was. A held-back interrupt ends
// the process here, once nothing is left.
void DropBlockOnFailure(const Failure& failure, Ends& ends) {
  if (failure) DiscardDestination(ends.destination);
}

// --show: the listed layouts' pictures in one PNG, kept as a cut's block is.
Failure ShowGuess(const std::vector<RowLayout>& layouts, int source, const char* name) {
  Destination destination;
  Failure failure = OpenDestination(name, destination);
  if (!failure) failure = KeepApartFromSource(destination, source);
  if (!failure) failure = ShowLayouts(layouts, source, destination.file.fd);
  if (!failure) failure = KeepBlock(destination, false);
  if (failure) DiscardDestination(destination);
  return failure;
}

// --guess: the likely layouts of the source, best first, then the call that
// cuts the best one as a PNG; no banner, and no file is written but the
// picture --show asks for. A pipe is refused: the guess reads pieces from
// all over the source.
int GuessSourceLayout(const CommandLine& line) {
  const Options& options = line.options;
  if (!line.refusal.empty()) return Refuse(line.refusal, stdout);
  if (options.x != 0 || options.y != 0 || options.skip != 0 || options.tiles || options.png || options.rgb ||
      options.palette != nullptr || options.pixel_given || options.flip || options.progress || options.sync) {
    return Refuse("--guess takes no other option!", stdout);
  }
  if (line.source != nullptr && IsStandardStream(line.source)) {
    return Refuse("--guess needs a source file, not -!", stdout);
  }
  if (options.show != nullptr && IsStandardStream(options.show)) {
    return Refuse("--show needs a file, not -!", stdout);
  }
  if (line.source == nullptr) return ReportRun(PlainFailure(Fault::NoSource, nullptr), line, {}, stdout);
  UniqueFd source;
  std::int64_t size = -1;
  Failure failure = OpenSource(line.source, source, size);
  std::vector<SampledSpan> spans;
  if (!failure && !SampleSource(source.fd, static_cast<std::uint64_t>(size), spans)) {
    failure = SystemFailure(Fault::Read, "cannot read it");
  }
  std::vector<RowLayout> layouts;
  if (!failure) layouts = GuessLayouts(static_cast<std::uint64_t>(size), spans);
  if (!failure && !layouts.empty() && options.show != nullptr) {
    failure = ShowGuess(layouts, source.fd, options.show);
  }
  if (!source.Close() && !failure) failure = SystemFailure(Fault::Read, "cannot close it");
  if (failure) return ReportRun(failure, line, options.show != nullptr ? options.show : "", stdout);
  if (layouts.empty()) {
    PrintText(stdout, kNoLayout);
    return kStatusNoLayout;
  }
  std::string text;
  for (const RowLayout& layout : layouts) text += DescribeLayout(layout) + "\n";
  text += WholeImageCommand(layouts.front(), line.source) + "\n";
  return PrintText(stdout, text.c_str()) ? kStatusDone : kStatusIoFailed;
}

}  // namespace

int main(int argc, char** argv) {
  argv = CommandLineInUtf8(argc, argv);
  const CommandLine line = ReadCommandLine(argc, argv);
  if (line.request == Request::Guess) return GuessSourceLayout(line);
  if (line.request != Request::Cut) return Answer(line);
  // A closed pipe and the file size limit must show up as write errors with
  // their status, not kill the run before it can clean up.
  if (!TakeWriteFailuresAsErrors()) return kStatusIoFailed;

  std::FILE* const messages = MessagesFor(line);
  PrintBanner(line, messages);
  if (!line.refusal.empty()) return Refuse(line.refusal, messages);

  Ends ends;
  Failure failure = OpenEnds(line, ends);
  if (!failure) failure = line.options.tiles ? CutTiles(line, ends) : CutBlock(line, ends);
  DropBlockOnFailure(failure, ends);
  return ReportRun(failure, line, ends.tile, messages);
}
