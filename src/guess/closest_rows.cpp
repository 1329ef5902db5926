// The dips of the lag differences are judged against their neighbours, so
// that noise and a constant image cannot pass for rows; but a diagonal, a
// palette's indices or a strip of sprite frames make a rival dip as
// sharply. Of the rivals, the true row is the one whose bytes are most
// like those a row below over the whole dump, which is the plain measure.

#include "guess/closest_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "guess/header.h"
#include "guess/lags.h"
#include "guess/widths.h"

namespace {

// A rival must meet closer by this share: the first's dip stood out from
// its neighbours, which is evidence of its own.
constexpr double kShare = 0.95;
constexpr std::uint64_t kNearPixels = 3;

}  // namespace

namespace {

// Calls add(a, at, n) for runs of n bytes at `a` (file offset `at`) whose
// bytes meet those `width` on, after a header of `skip` bytes: up to half a
// MiB of pairs in even pieces over each span, since rivals are told apart
// by far fewer than a few MiB hold and each is judged this way. Returns the
// pairs, or -1 where fewer than two rows were sampled.
template <typename Add>
double ForEachRowPiece(std::span<const SampledSpan> spans, std::uint64_t width, std::uint64_t skip, Add add) {
  constexpr std::size_t kPairs = std::size_t{1} << 19;
  constexpr std::size_t kPieces = 16;
  if (spans.empty()) return -1.0;
  double pairs = 0;
  const std::size_t budget = kPairs / spans.size() + 1;
  for (const SampledSpan& s : spans) {
    const std::uint64_t end = s.offset + s.bytes.size();
    const std::uint64_t from = std::max(s.offset, skip);
    if (from + width >= end) continue;
    const auto n = static_cast<std::size_t>(end - from - width);
    const unsigned char* a = s.bytes.data() + (from - s.offset);
    if (n <= budget) {
      add(a, from, n);
      pairs += static_cast<double>(n);
      continue;
    }
    const std::size_t piece = budget / kPieces;
    for (std::size_t k = 0; k < kPieces; ++k) {
      const std::size_t at = (n - piece) / (kPieces - 1) * k;
      add(a + at, from + at, piece);
      pairs += static_cast<double>(piece);
    }
  }
  return pairs < 2.0 * static_cast<double>(width) ? -1.0 : pairs;
}

// The mean difference, over each run of kRun bytes, of their sum from the
// sum of the bytes a row below: a dither's or a stipple's fine pattern,
// which alternates within a few bytes, cancels there where the picture's
// own change stays. For 16-bit pixels, of the even or of the odd bytes
// alone, whichever is smaller: summed with its top, a value's noisy low
// byte would not cancel.
double SummedRowDistance(std::span<const SampledSpan> spans, std::uint64_t width, std::uint64_t skip,
                         unsigned pixel) {
  constexpr std::size_t kRun = 8;
  const std::size_t step = pixel == 2 ? 2 : 1;
  const std::size_t in_run = kRun / step;
  std::uint64_t sums[2] = {0, 0};
  std::uint64_t runs[2] = {0, 0};
  const double pairs = ForEachRowPiece(spans, width, skip, [&](const unsigned char* a, std::uint64_t at, std::size_t n) {
    for (std::size_t lane = 0; lane < step; ++lane) {
      // Lanes by file offset, as the pieces may start on either.
      const std::size_t slot = (at + lane) % step;
      int last[kRun] = {};
      long run = 0;
      std::size_t oldest = 0;
      std::uint64_t sum = 0;
      std::size_t i = lane;
      // The first run's bytes, then one byte in and one out at each step.
      for (; i < n && oldest < in_run; i += step, ++oldest) {
        last[oldest] = a[i] - a[i + width];
        run += last[oldest];
      }
      if (oldest < in_run) continue;
      sum += static_cast<std::uint64_t>(std::labs(run));
      std::uint64_t count = 1;
      oldest = 0;
      for (; i < n; i += step, ++count) {
        const int difference = a[i] - a[i + width];
        run += difference - last[oldest];
        last[oldest] = difference;
        oldest = oldest + 1 == in_run ? 0 : oldest + 1;
        sum += static_cast<std::uint64_t>(std::labs(run));
      }
      sums[slot] += sum;
      runs[slot] += count;
    }
  });
  if (pairs < 0 || runs[0] == 0) return -1.0;
  const auto mean = [&](std::size_t slot) { return static_cast<double>(sums[slot]) / static_cast<double>(runs[slot]); };
  if (step == 1) return mean(0);
  if (runs[1] == 0) return -1.0;
  return std::min(mean(0), mean(1));
}

}  // namespace

double RowDistance(std::span<const SampledSpan> spans, std::uint64_t width, std::uint64_t skip, unsigned pixel) {
  double sum = 0;
  double lanes[2] = {0, 0};
  const double pairs = ForEachRowPiece(spans, width, skip, [&](const unsigned char* a, std::uint64_t at, std::size_t n) {
    if (pixel == 2) {
      // Lanes by file offset: a piece starting on an odd byte has them swapped.
      const AlternateSums alternate = SumsOfAlternateDifferences(a, a + width, n);
      const bool odd = (at & 1) != 0;
      lanes[odd ? 1 : 0] += static_cast<double>(alternate.even);
      lanes[odd ? 0 : 1] += static_cast<double>(alternate.odd);
    } else {
      sum += static_cast<double>(SumOfDifferences(a, a + width, n));
    }
  });
  if (pairs < 0) return -1.0;
  return pixel == 2 ? 2.0 * std::min(lanes[0], lanes[1]) / pairs : sum / pairs;
}

bool TwoDitheredRows(std::span<const SampledSpan> spans, const RowLayout& layout) {
  // A dither's pattern repeats every two rows: rows two apart meet more
  // closely than rows one apart, and two rows side by side dip as one row.
  // With the pattern summed away, the true row meets its next as closely as
  // two rows do; byte by byte it meets it clearly worse than summed, which a
  // picture whose halves are alike (frames side by side) does not show.
  constexpr double kSummedShare = 1.05;
  constexpr double kPatternShare = 1.2;
  const std::uint64_t width = layout.ScreenWidth;
  if (width % 2 != 0 || width / 2 < kMinWidth) return false;
  const std::uint64_t half = width / 2;
  const double summed_row = SummedRowDistance(spans, width, layout.skip, layout.pixel);
  const double summed_half = SummedRowDistance(spans, half, layout.skip, layout.pixel);
  if (summed_row <= 0 || summed_half < 0) return false;
  const double summed_ratio = summed_half / summed_row;
  if (summed_ratio >= kSummedShare) return false;
  const double row = RowDistance(spans, width, layout.skip, layout.pixel);
  const double half_row = RowDistance(spans, half, layout.skip, layout.pixel);
  return row > 0 && half_row >= 0 && half_row / row > kPatternShare * summed_ratio;
}

CloserRows ClosestRows(std::span<const SampledSpan> spans, std::uint64_t size, const std::vector<RowLayout>& layouts) {
  const RowLayout& first = layouts.front();
  CloserRows closest{first.ScreenWidth, 0, true};
  double best = RowDistance(spans, first.ScreenWidth, first.skip, first.pixel);
  if (best < 0) return closest;
  const double first_distance = best;
  struct Rival {
    CloserRows rows;
    std::uint64_t skip;
    double distance;
  };
  std::vector<Rival> rivals;
  // Rows that run to the last byte after the header are evidence of their
  // own: a rival that takes more of the dump for a header must explain it.
  // Rows that run from the first byte to the last are one in `width`: a
  // rival that leaves bytes over at the end must explain those too.
  const bool first_whole = (size - first.skip) % first.ScreenWidth == 0;
  const bool first_exact = first_whole && first.skip == 0;
  const auto consider = [&](std::uint64_t width, std::uint64_t skip, std::size_t at, bool listed) {
    // Rows of two or more of the first's meet as closely wherever the
    // picture repeats down, or its padding does: the divisors decide those.
    if (IsMultiple(width, first.ScreenWidth)) return;
    // A pattern's period meets its next far more closely than rows do.
    if (TallerThanAnyPicture(width, (size - skip) / width, first.pixel)) return;
    if (first_whole && skip > first.skip) return;
    if (first_exact && (size - skip) % width != 0) return;
    const double distance = RowDistance(spans, width, skip, first.pixel);
    if (distance < 0) return;
    rivals.push_back(Rival{CloserRows{width, at, listed}, skip, distance});
    if (distance < kShare * best) {
      best = distance;
      closest = rivals.back().rows;
    }
  };
  for (std::size_t i = 1; i < layouts.size(); ++i) consider(layouts[i].ScreenWidth, layouts[i].skip, i, true);
  for (const std::uint64_t width : RowsAside(first.ScreenWidth, first.pixel, kNearPixels)) {
    if (width < kMinWidth || width > kMaxWidth || size / width < 2) continue;
    if (std::any_of(layouts.begin(), layouts.end(), [width](const RowLayout& l) { return l.ScreenWidth == width; })) {
      continue;
    }
    consider(width, HeaderEnd(spans, size, width), 0, false);
  }
  // A dither's or stipple's pattern that repeats along a diagonal meets its
  // next a pixel aside far more closely, byte by byte, than the true row
  // meets the row below. Summed over a few bytes the pattern cancels, and
  // the true row meets its next more closely.
  constexpr double kPatternLead = 1.2;
  const double raw_best = best;
  rivals.push_back(Rival{CloserRows{first.ScreenWidth, 0, true}, first.skip, first_distance});
  const auto behind = [&](const Rival& r) { return r.rows.width != closest.width && r.distance >= kPatternLead * raw_best; };
  if (std::none_of(rivals.begin(), rivals.end(), behind)) return closest;
  const auto at_closest = std::find_if(rivals.begin(), rivals.end(),
                                       [&](const Rival& r) { return r.rows.width == closest.width; });
  double summed_best = SummedRowDistance(spans, closest.width, at_closest->skip, first.pixel);
  CloserRows summed_closest = closest;
  for (const Rival& r : rivals) {
    if (!behind(r)) continue;
    const double summed = SummedRowDistance(spans, r.rows.width, r.skip, first.pixel);
    if (summed >= 0 && summed < kShare * summed_best) {
      summed_best = summed;
      summed_closest = r.rows;
    }
  }
  return summed_closest;
}

std::uint64_t WholePixelsRow(std::span<const SampledSpan> spans, std::uint64_t size, const RowLayout& first) {
  if (first.container != nullptr || (first.pixel != 2 && first.pixel != 4) || first.ScreenWidth % first.pixel == 0) {
    return 0;
  }
  std::uint64_t row = 0;
  double closest = 0;
  for (std::uint64_t width = first.ScreenWidth + 1 - first.pixel; width < first.ScreenWidth + first.pixel; ++width) {
    if (width % 2 != 0 || width == first.ScreenWidth || width < kMinWidth || size / width < 2) continue;
    // Judged as 2-byte pixels: rows of 4-byte ones that hold no whole
    // pixels may be a 565 screen's, its pixel misjudged with its row.
    const double distance = RowDistance(spans, width, HeaderEnd(spans, size, width), 2);
    if (distance >= 0 && (row == 0 || distance < closest)) {
      row = width;
      closest = distance;
    }
  }
  return row;
}

std::uint64_t AlignedRow(std::span<const SampledSpan> spans, std::uint64_t size, const RowLayout& first) {
  constexpr std::uint64_t kLeastStride = 2048;
  constexpr std::uint64_t kUnaligned = 16;
  constexpr std::uint64_t kAligned = 64;
  constexpr std::uint64_t kPixels = 2;
  constexpr double kTie = 1.2;
  const std::uint64_t width = first.ScreenWidth;
  if (first.container != nullptr || width < kLeastStride || width % kUnaligned == 0) return 0;
  const double here = RowDistance(spans, width, first.skip, first.pixel);
  if (here < 0) return 0;
  for (const std::uint64_t row : RowsAside(width, first.pixel, kPixels)) {
    if (row % kAligned != 0 || row > kMaxWidth || size / row < 2) continue;
    const double there = RowDistance(spans, row, HeaderEnd(spans, size, row), first.pixel);
    if (there >= 0 && there <= kTie * here) return row;
  }
  return 0;
}
