#pragma once

#include <cstdint>

// --progress: where a long cut stands, shown on standard error about once a
// second. The copy loops report to it once per batch, so a cut without
// --progress pays nothing and one with it a clock read per batch.
struct Progress {
  std::uint64_t total = 0;  // bytes of the block, or of all the tiles
  std::uint64_t done = 0;
  std::int64_t start_ns = 0;
  std::int64_t next_ns = 0;    // when the next line is due
  bool terminal = false;       // rewrite one line rather than add lines
  bool new_line_first = false;  // the banner stands on the terminal's line
  bool shown = false;
  bool ended = false;
};

// Starts the clock. `after_text`: standard output has left text on the
// terminal's current line, which the first line must not overwrite.
void StartProgress(Progress& progress, std::uint64_t total, bool after_text);

// Counts `bytes` more as done and shows the line when it is due; nothing
// without a progress (nullptr).
void AdvanceProgress(Progress* progress, std::uint64_t bytes);

// Shows the last line, which counts every byte done, and ends it on a
// terminal; once, and only if a line was shown before.
void EndProgress(Progress* progress);
