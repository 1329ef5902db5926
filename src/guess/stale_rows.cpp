// A framebuffer's rows may be padded with what an older frame of another
// stride left there. Those bytes line up again only every few rows, where
// the old frame's rows and the new ones end together, so that the padding
// meets the bytes a few rows below far better than the row below: the
// rows dip deepest at that many rows, and the picture beside the padding,
// read that way, is rows a few apart. Read at its true row, the picture
// meets the row below better than rows a few below; the padding, after
// it, does the reverse.

#include "guess/stale_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::uint64_t kMostRows = 16;
constexpr std::uint64_t kLeastRow = 256;
// A framebuffer's stride is aligned for the hardware: 32 bytes at least.
constexpr std::uint64_t kAligned = 32;
constexpr std::size_t kRows = 128;
constexpr double kCloser = 0.8;  // the picture's row below against rows `k` below
constexpr double kStale = 4.0;  // the padding's row below against rows `k` below
constexpr double kStaleRowBelow = 2.0;  // the padding's row below against the old frame's

// Summed in 32 bits, which the vectoriser takes: kRows differences of at
// most 255 each fit.
struct ColumnDifferences {
  std::vector<std::uint32_t> next;  // to the byte a row below, summed over the rows
  std::vector<std::uint32_t> apart;  // to the byte `k` rows below
  std::size_t rows = 0;
};

// Up to kRows rows spread over the spans, each with the row below and the
// bytes `lag` on.
ColumnDifferences MeasureDifferences(std::span<const SampledSpan> spans, std::uint64_t skip,
                                     std::uint64_t width, std::uint64_t lag) {
  ColumnDifferences d;
  d.next.assign(width, 0);
  d.apart.assign(width, 0);
  const std::size_t per_span = kRows / spans.size() + 1;
  for (const SampledSpan& s : spans) {
    const std::uint64_t end = s.offset + s.bytes.size();
    std::uint64_t at = std::max(s.offset, skip);
    if ((at - skip) % width != 0) at += width - (at - skip) % width;
    const std::uint64_t reach = std::max(width, lag) + width;
    if (at + reach > end) continue;
    const std::uint64_t rows = (end - at - reach) / width + 1;
    const std::uint64_t step = std::max<std::uint64_t>(1, rows / per_span);
    for (std::uint64_t r = 0; r < rows && d.rows < kRows; r += step) {
      const unsigned char* row = s.bytes.data() + (at - s.offset) + r * width;
      const unsigned char* below = row + width;
      const unsigned char* apart = row + lag;
      for (std::uint64_t c = 0; c < width; ++c) {
        d.next[c] += static_cast<std::uint32_t>(std::abs(row[c] - below[c]));
        d.apart[c] += static_cast<std::uint32_t>(std::abs(row[c] - apart[c]));
      }
      ++d.rows;
    }
  }
  return d;
}

// The bytes of the picture where rows of `width` are a picture, then stale
// padding, as the bytes `lag` on show (the old frame's row below): where
// the picture ends is where the row below stops meeting better than those.
// 0 where they are not.
std::uint64_t PictureThenStalePadding(std::span<const SampledSpan> spans, std::uint64_t skip,
                                      std::uint64_t width, std::uint64_t lag, double stale = kStale) {
  const ColumnDifferences d = MeasureDifferences(spans, skip, width, lag);
  if (d.rows < 2) return 0;
  double gain = 0;
  double best = 0;
  std::uint64_t picture = 0;
  for (std::uint64_t c = 0; c < width; ++c) {
    gain += static_cast<double>(d.apart[c]) - static_cast<double>(d.next[c]);
    if (gain > best) {
      best = gain;
      picture = c + 1;
    }
  }
  // Padding rounds the row up to 32 bytes or more.
  constexpr std::uint64_t kLeastPadding = 32;
  if (picture == 0 || width - picture < kLeastPadding) return 0;
  double next[2] = {};
  double apart[2] = {};
  for (std::uint64_t c = 0; c < width; ++c) {
    next[c < picture ? 0 : 1] += static_cast<double>(d.next[c]);
    apart[c < picture ? 0 : 1] += static_cast<double>(d.apart[c]);
  }
  return next[0] > 0 && next[0] < kCloser * apart[0] && next[1] > stale * apart[1] ? picture : 0;
}

// Where the old frame's rows fill most of the padding, they dip deepest
// themselves: the first is their row, and the picture's row is the first
// rounded up to the stride's alignment, whose bytes past the first's meet
// the old frame's row below far better than the new one's.
std::uint64_t PaddedRowOf(std::span<const SampledSpan> spans, const RowLayout& first) {
  constexpr std::uint64_t kMostAligned = 4096;
  constexpr std::uint64_t kLeastRows = 64;
  const std::uint64_t old_row = first.ScreenWidth;
  for (std::uint64_t aligned = kAligned; aligned <= kMostAligned; aligned *= 2) {
    const std::uint64_t row = (old_row / aligned + 1) * aligned;
    // A framebuffer's rows are hundreds: a small sprite's few rows, read
    // as more bytes, may show anything.
    if (row < kLeastRow || row % first.pixel != 0 || first.rows * old_row / row < kLeastRows) continue;
    // The new picture is as wide as the old one, give or take its black
    // edge; the old frame's rows fill the rest.
    // The old frame's first row may have been taken for a header: a new
    // row's picture comes before it.
    const std::uint64_t skip = first.skip % old_row;
    const std::uint64_t picture = PictureThenStalePadding(spans, skip, row, old_row, kStaleRowBelow);
    if (picture > 0 && picture <= old_row && old_row - picture < kAligned) return row;
  }
  return 0;
}

}  // namespace

std::uint64_t StalePaddedRow(std::span<const SampledSpan> spans, const RowLayout& first) {
  if (spans.empty() || first.container != nullptr) return 0;
  std::vector<std::uint64_t> found;
  for (std::uint64_t k = 2; k <= kMostRows; ++k) {
    const std::uint64_t row = first.ScreenWidth / k;
    if (first.ScreenWidth % k != 0 || row < kLeastRow || row % kAligned != 0 || row % first.pixel != 0) continue;
    // The picture, black at its right perhaps, is a good part of the row.
    if (PictureThenStalePadding(spans, first.skip, row, k * row) >= row / 4) found.push_back(row);
  }
  if (found.empty()) return PaddedRowOf(spans, first);
  // Stale padding shows this at its row and at each multiple of it that
  // divides the first; a picture read at parts of its row shows it at parts
  // that are no multiples of one another.
  const std::uint64_t row = *std::min_element(found.begin(), found.end());
  return std::all_of(found.begin(), found.end(), [row](std::uint64_t r) { return r % row == 0; }) ? row : 0;
}
