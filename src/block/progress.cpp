#include "block/progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "system/file_io.h"

namespace {

constexpr std::int64_t kSecond = 1000000000;

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "12.3 MiB": binary units, as the sizes of rasters are.
void FormatBytes(char* text, std::size_t size, double bytes) {
  const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  std::size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < std::size(units)) {
    bytes /= 1024;
    ++unit;
  }
  (void)std::snprintf(text, size, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
}

// A progress line is a display, not the run's answer: like the banner, a
// failed print does not change the status.
void Show(Progress& progress, std::int64_t now) {
  const double seconds = static_cast<double>(now - progress.start_ns) / kSecond;
  const double rate = seconds > 0 ? static_cast<double>(progress.done) / seconds : 0;
  const std::uint64_t left_bytes = progress.total - std::min(progress.done, progress.total);
  const auto left =
      rate > 0 ? static_cast<std::uint64_t>(std::llround(static_cast<double>(left_bytes) / rate)) : 0;
  char done[32], total[32], speed[32];
  FormatBytes(done, sizeof done, static_cast<double>(progress.done));
  FormatBytes(total, sizeof total, static_cast<double>(progress.total));
  FormatBytes(speed, sizeof speed, rate);
  const unsigned percent =
      progress.total == 0 ? 100U
                          : static_cast<unsigned>(static_cast<double>(progress.done) * 100 /
                                                  static_cast<double>(progress.total));
  char line[160];
  (void)std::snprintf(line, sizeof line, "%s%s%s of %s (%u%%), %s/s, %llu:%02llu left%s",
                progress.terminal && progress.new_line_first && !progress.shown ? "\n" : "",
                progress.terminal ? "\r" : "", done, total, percent, speed,
                static_cast<unsigned long long>(left / 60), static_cast<unsigned long long>(left % 60),
                // On a terminal the line is rewritten in place: blanks clear
                // what a longer line before it left.
                progress.terminal ? "    " : "\n");
  (void)std::fputs(line, stderr);
  progress.shown = true;
}

}  // namespace

void StartProgress(Progress& progress, std::uint64_t total, bool after_text) {
  progress = Progress{};
  progress.total = total;
  progress.start_ns = Now();
  progress.next_ns = progress.start_ns + kSecond;
  progress.terminal = IsTerminal(2);
  progress.new_line_first = after_text;
}

void AdvanceProgress(Progress* progress, std::uint64_t bytes) {
  if (progress == nullptr) return;
  progress->done += bytes;
  const std::int64_t now = Now();
  if (now < progress->next_ns) return;
  progress->next_ns = now + kSecond;
  Show(*progress, now);
}

void EndProgress(Progress* progress) {
  if (progress == nullptr || progress->ended) return;
  progress->ended = true;
  if (!progress->shown) return;
  // The last line left says where the run ended: the whole block once it
  // is written, not the second before.
  Show(*progress, Now());
  if (progress->terminal) (void)std::fputs("\n", stderr);
}
