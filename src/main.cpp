// velkris: cuts a rectangular block out of a raw raster file.
//
//   velkris [OPTION]... <filedest> <file source1> ScreenWidth CutWidth CutHeight
//
// A call without options is the classic one: the top-left block, every text
// on standard output, the exit status saying how the run ended.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "block/block_rows.h"
#include "block/copy_block.h"
#include "block/flip_block.h"
#include "block/progress.h"
#include "block/tile_jobs.h"
#include "block/tiles.h"
#include "call/classic_texts.h"
#include "call/command_line.h"
#include "guess/guess.h"
#include "guess/show.h"
#include "png/png_block.h"
#include "system/cores.h"
#include "system/destination.h"
#include "system/failure.h"
#include "system/file_io.h"
#include "system/interrupt.h"
#include "system/unique_fd.h"

namespace {

constexpr int kStatusNoLayout = 3;

constexpr const char* kVersion = "velkris " VELKRIS_VERSION "\n";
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

// A refusal's advice (the name meant) goes to standard error, on a line of
// its own where it would join the refusal on one screen.
// The classic texts end no line; a line on standard error that would join
// one on a screen or in one file (> log 2>&1, or one pipe) starts its own.
std::string OnALineOfItsOwn(const std::string& line, const std::FILE* messages) {
  const bool joined = messages == stderr || (IsTerminal(1) && IsTerminal(2)) || IsSameFile(1, 2);
  return (joined ? "\n" : "") + line;
}

void Advise(const CommandLine& line, const std::FILE* messages) {
  if (line.advice.empty()) return;
  PrintText(stderr, OnALineOfItsOwn(line.advice, messages).c_str());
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
        Advise(line, stdout);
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
      text = kDestinationError;
      status = kStatusDestinationError;
      break;
    case Fault::NoSource:
      text = kSourceNotFound;
      status = kStatusSourceNotFound;
      break;
    case Fault::Read:
      text = kReadError;
      break;
    case Fault::Write:
      text = kWriteError;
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
    if (!reason.empty()) PrintText(stderr, OnALineOfItsOwn(reason, messages).c_str());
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

// Where one block is read from and written to, and what watches it.
struct BlockEnds {
  int source = -1;
  bool forward_only = false;
  int out = -1;
  CopyWatch watch;
  unsigned png_threads = 0;  // 0: as many as the run may use
};

// Writes one block in the form the options ask for.
Failure WriteBlock(const BlockEnds& ends, const BlockLayout& layout, const CommandLine& line) {
  if (line.options.png) {
    BlockRows rows;
    if (Failure failure = StartBlockRows(rows, ends.source, ends.forward_only, layout, line.options.flip)) {
      return failure;
    }
    PngEncoding encoding;
    if (line.options.compression >= 0) encoding.effort = line.options.compression;
    encoding.threads = ends.png_threads;
    return WritePngBlock(rows, ends.out, line.format, ends.watch, encoding);
  }
  if (line.options.flip) return CopyBlockFlipped(ends.source, ends.out, layout, ends.watch);
  return ends.forward_only ? StreamBlock(ends.source, ends.out, layout, ends.watch)
                           : CopyBlockAt(ends.source, ends.out, layout, ends.watch);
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
  const BlockEnds block{ends.source.fd, ends.forward_only, ends.destination.file.fd,
                       CopyWatch{&ends.destination.interrupts, shown}, 0};
  Failure failure = WriteBlock(block, layout, line);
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

// A tile whose block goes onto the source itself (through a descriptor of
// the caller's, or as a file that can only be copied over) would change what
// the tiles after it are cut from. It waits, complete, in a file that
// vanishes with the run and leaves the source as it was, until every tile
// is cut.
struct WaitingTile {
  std::string name;
  Destination destination;
};

bool LandsOnSource(const Destination& destination, int source) {
  return destination.delivery == Delivery::CopyOver && destination.temp.empty() &&
         IsSameFile(destination.target.fd, source);
}

// Puts the waiting tiles onto the source, in their order, once no tile is
// left to cut from it; `failed` names the one that fails. Those after it,
// and all of them after an interrupt, are dropped.
Failure KeepWaitingTiles(std::vector<WaitingTile>& waiting, std::string& failed, bool sync,
                         const HeldInterrupts& run) {
  Failure failure;
  for (WaitingTile& tile : waiting) {
    if (!failure && InterruptPending(&run)) failure = Interrupted();
    if (!failure) {
      tile.destination.sync = sync;
      failure = CommitDestination(tile.destination);
      if (!failure) continue;
      failed = tile.name;
    }
    DiscardDestination(tile.destination);
  }
  return failure;
}

// A tile on its way: opened, written, then kept or dropped.
struct TileSlot {
  Destination destination;
  std::string name;
  BlockLayout layout;
  Failure opening;   // why it could not be opened or started
  bool end = false;  // the source no longer holds it: the run ends before it
};

// Opens tile `number`'s destination, as the first tile's was opened; every
// check a tile's destination needs is made here, for each tile.
Failure OpenTile(const CommandLine& line, std::uint64_t number, int source, TileSlot& slot) {
  slot.destination = Destination{};
  slot.name = TileName(line.destination, number);
  Failure failure = OpenDestination(slot.name.c_str(), slot.destination);
  if (!failure) failure = KeepApartFromSource(slot.destination, source);
  return failure;
}

// Tiles written at once: PNGs, on as many threads as the run may use, each
// tile's deflate then taking its share of them. A raw tile is a copy the
// disk bounds, and is written one at a time.
constexpr unsigned kMostTileWriters = 16;

unsigned TileWriters(const CommandLine& line, std::uint64_t tiles, unsigned cores) {
  if (!line.options.png) return 1;
  return static_cast<unsigned>(std::min<std::uint64_t>({cores, tiles, kMostTileWriters}));
}

// Cuts the whole raster into tiles, each a destination of its own, replaced
// as a single one is; the first tile's is open already. Several are written
// at once, but they are opened and kept in number order: a tile is kept only
// once every tile numbered below it is. A failure stops the run with the
// tiles numbered below the failed one complete, and none from it on, as if
// they had been cut one after another: tiles above it that were written
// already are dropped. The run holds interrupts back from the first tile to
// the last, so that one arriving meanwhile drops every unfinished tile
// before it ends the run.
Failure CutTiles(const CommandLine& line, Ends& ends) {
  const std::int64_t held = HeldSize(ends.source.fd, ends.size);
  if (held < 0) return SystemFailure(Fault::Read, "cannot count its bytes");
  const TileGrid grid =
      CountTilesApart(static_cast<std::uint64_t>(held), line.layout, line.gap_across, line.options.gap_down);
  const std::uint64_t tiles = grid.columns * grid.rows;
  if (tiles == 0) return PlainFailure(Fault::NoWholeTile, nullptr);
  HeldInterrupts run = std::exchange(ends.destination.interrupts, HeldInterrupts{});
  if (!run.holding && !HoldInterrupts(run)) return SystemFailure(Fault::Destination, "cannot hold back interrupts");
  const std::uint64_t tile_bytes = line.layout.CutWidth * std::uint64_t{line.layout.CutHeight};
  Progress progress;
  Progress* const shown = StartRunProgress(progress, tiles * tile_bytes, line);

  const unsigned cores = UsableCores();
  const unsigned writers = TileWriters(line, tiles, cores);
  // Threads are started with interrupts held back, and so never take one.
  TileJobs jobs;
  StartTileJobs(jobs, writers, writers > 1 ? 2 * std::size_t{writers} : 1);
  const bool at_once = !jobs.threads.empty();
  const std::size_t window = jobs.jobs.size();
  std::vector<TileSlot> slots(window);
  slots[0].destination = std::move(ends.destination);
  slots[0].name = ends.tile;
  ends.destination = Destination{};
  BlockEnds block{ends.source.fd, false, -1, CopyWatch{&run, at_once ? nullptr : shown},
                  at_once ? std::max(1U, cores / static_cast<unsigned>(jobs.threads.size())) : 0};

  Failure failure;
  std::vector<WaitingTile> waiting;
  std::uint64_t opened = 0;  // tiles opened (or found missing): those below are in flight or kept
  std::uint64_t kept = 0;
  bool opening = true;
  while (kept < tiles) {
    while (opening && opened < tiles && opened - kept < window) {
      TileSlot& slot = slots[opened % window];
      slot.opening = opened > 0 ? OpenTile(line, opened, ends.source.fd, slot) : Failure{};
      slot.layout = TileLayout(line.layout, grid, opened);
      bool holds = false;
      if (!slot.opening) slot.opening = HoldsBlock(ends.source.fd, slot.layout, holds);
      slot.end = !slot.opening && !holds;
      if (!slot.opening && !slot.end && InterruptPending(&run)) slot.opening = Interrupted();
      ++opened;
      if (slot.opening || slot.end) {
        opening = false;
        break;
      }
      BlockEnds tile = block;
      tile.out = slot.destination.file.fd;
      HandTileJob(jobs, opened - 1, [tile, &slot, &line] { return WriteBlock(tile, slot.layout, line); });
    }
    if (kept == opened) break;
    TileSlot& slot = slots[kept % window];
    // The source was cut short: the tiles it held are the run's.
    if (slot.end) break;
    failure = slot.opening ? slot.opening : WaitTileJob(jobs, kept);
    if (!failure && InterruptPending(&run)) failure = Interrupted();
    if (!failure && LandsOnSource(slot.destination, ends.source.fd)) {
      waiting.push_back(WaitingTile{slot.name, std::move(slot.destination)});
      slot.destination = Destination{};
    } else if (!failure) {
      slot.destination.sync = line.options.sync;
      failure = CommitDestination(slot.destination);
    }
    if (failure) {
      ends.tile = slot.name;
      break;
    }
    if (at_once) AdvanceProgress(shown, tile_bytes);
    ++kept;
  }
  // Nothing is dropped while a thread may still write it.
  StopTileJobs(jobs);
  for (std::uint64_t number = kept; number < opened; ++number) DiscardDestination(slots[number % window].destination);
  // The tiles before a failure stay in place, those that wait too; an
  // interrupt ends the run without them.
  std::string failed;
  const Failure aside = KeepWaitingTiles(waiting, failed, line.options.sync, run);
  if (aside && !failure) {
    failure = aside;
    ends.tile = failed;
  }
  // The line ends before a held-back interrupt ends the run, here, once
  // nothing unfinished is left.
  EndProgress(shown);
  if (!ReleaseInterrupts(run) && !failure) failure = SystemFailure(Fault::Write, "cannot let interrupts through");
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
int GuessFromSource(const CommandLine& line) {
  const Options& options = line.options;
  if (!line.refusal.empty()) return Refuse(line.refusal, stdout);
  if (options.x != 0 || options.y != 0 || options.skip != 0 || options.tiles || options.png || options.rgb ||
      options.palette != nullptr || options.pixel_given || options.compression >= 0 || options.flip || options.progress || options.sync ||
      options.in_pixels || options.key != KeyKind::None || options.gap_given || options.palette_offset_given ||
      options.palette_layout != PaletteLayout::Auto || options.palette_entries != 0) {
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

// The guess holds its pieces of the source and its measures in vectors:
// memory that cannot be had fails the run as a cut's buffer does, with the
// read's text and status, and the guess's memory is given back by then.
int GuessSourceLayout(const CommandLine& line) {
  try {
    return GuessFromSource(line);
  } catch (const std::bad_alloc&) {
    return ReportRun(NoMemory(), line, {}, stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened, so that no file of the run's takes the
  // number of a standard stream the caller closed.
  if (!StandInForClosedStreams()) return kStatusIoFailed;
  argv = CommandLineInUtf8(argc, argv);
  const CommandLine line = ReadCommandLine(argc, argv);
  if (line.request == Request::Guess) return GuessSourceLayout(line);
  if (line.request != Request::Cut) return Answer(line);
  // A closed pipe and the file size limit must show up as write errors with
  // their status, not kill the run before it can clean up.
  if (!TakeWriteFailuresAsErrors()) return kStatusIoFailed;

  std::FILE* messages = MessagesFor(line);
  // Not the run's text: a hint for the user who put an option last.
  if (!line.late_options.empty()) PrintText(stderr, line.late_options.c_str());
  if (!line.refusal.empty()) {
    PrintBanner(line, messages);
    const int status = Refuse(line.refusal, messages);
    Advise(line, messages);
    return status;
  }

  Ends ends;
  Failure failure = OpenEnds(line, ends);
  // Standard output by another name (/dev/stdout) carries the block as -
  // does; the banner is printed once that is known, before anything else.
  if (ends.destination.on_standard_output) messages = stderr;
  PrintBanner(line, messages);
  if (!failure) failure = line.options.tiles ? CutTiles(line, ends) : CutBlock(line, ends);
  DropBlockOnFailure(failure, ends);
  return ReportRun(failure, line, ends.tile, messages);
}
