// Frames side by side, read at one frame's width, give each of the strip's
// rows as that many rows, one frame's after another's. Frames that are
// alike (an animation's still parts, a sprite in several colours) repeat
// the same bytes but where the strip's row ends and the last frame's row
// meets the first frame's next. Frames that differ (an explosion, a walk)
// differ by a like amount from the frame before at the same place in
// every strip's row: the rows' differences to the next repeat every that
// many rows, which a picture's rows, read at their own width, do not.
// Rows read at their own width repeat only where the picture is flat, with
// no tie to any count of rows, or where a picture scaled up repeats each
// row, which repeats each pixel along the row as well.

#include "guess/frame_strips.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "guess/closest_rows.h"
#include "guess/lags.h"

namespace {

constexpr std::uint64_t kMostFrames = 16;
constexpr std::size_t kPairs = 4096;
// Of the rows within a strip's row, at least this share repeat the row
// above; of those where it ends, at most this share.
constexpr double kWithin = 0.6;
constexpr double kAtTheEnd = 0.15;
constexpr std::uint64_t kLeastPairs = 4;
// A picture scaled up repeats nearly every pixel within a group along the row.
constexpr double kScaled = 0.95;
// Frames that differ: the rows' differences to the next (their steps) at
// each place of a strip's row must differ from place to place, against how
// they vary at one place (a variance ratio of at least kSteps), by at least
// kStepSpread of their mean, whatever the rows' count says. Over the few
// rows of a small sprite's frames (fewer than kFewSteps steps at each
// place, at most kSmallFrame pixels across) a lower ratio does, with far
// more of a spread: a flat screen's rows step by next to nothing, in
// spreads that say nothing. At each multiple of the strip's row, the steps
// need these shares of the row's own ratio and spread (the same spread,
// over fewer steps at each place). The strip's row must dip against the
// rows a pixel longer and shorter, by kStripDip.
constexpr double kSteps = 20.0;
constexpr double kStepSpread = 0.2;
constexpr double kFewStepsRatio = 5.0;
constexpr double kFewStepsSpread = 0.8;
constexpr double kFewSteps = 64;
constexpr std::uint64_t kSmallFrame = 256;
constexpr double kMultipleSteps = 0.3;
constexpr double kMultipleSpread = 0.5;
constexpr double kStripDip = 0.8;
constexpr std::size_t kStepBytes = 4096;
constexpr std::size_t kLeastSteps = 3;  // rows at each place in a strip's row

bool IsFlat(const unsigned char* row, std::uint64_t width) {
  return width < 2 || std::memcmp(row, row + 1, width - 1) == 0;
}

// Calls `visit` with each row of `width` the spans hold from `skip` on and
// its number from `skip`, up to kPairs rows in all, where `rows` rows from
// it (itself and those after) lie in the span.
template <typename Visit>
void ForEachRow(std::span<const SampledSpan> spans, std::uint64_t skip, std::uint64_t width, std::uint64_t rows,
                Visit visit) {
  const std::size_t per_span = kPairs / spans.size() + 1;
  for (const SampledSpan& s : spans) {
    const std::uint64_t end = s.offset + s.bytes.size();
    std::uint64_t at = std::max(s.offset, skip);
    if ((at - skip) % width != 0) at += width - (at - skip) % width;
    for (std::size_t n = 0; at + rows * width <= end && n < per_span; at += width, ++n) {
      visit(s.bytes.data() + (at - s.offset), (at - skip) / width);
    }
  }
}

// Counts split by where in a group of k they fall: within it, or at its
// last place, where a strip's row (or a scaled pixel) ends.
struct GroupTally {
  std::uint64_t within = 0;
  std::uint64_t within_hits = 0;
  std::uint64_t ends = 0;
  std::uint64_t end_hits = 0;

  void Add(std::uint64_t place, std::uint64_t k, bool hit) {
    if (place % k == k - 1) {
      ++ends;
      end_hits += hit ? 1 : 0;
    } else {
      ++within;
      within_hits += hit ? 1 : 0;
    }
  }
  double WithinShare() const { return static_cast<double>(within_hits) / static_cast<double>(within); }
  double EndShare() const { return static_cast<double>(end_hits) / static_cast<double>(ends); }
};

// Each pair of rows of `width` the spans hold from `skip` on, neither of
// one byte throughout: its row's number from `skip`, and whether the
// second row repeats the first.
struct RowPair {
  std::uint64_t row;
  bool repeats;
};

std::vector<RowPair> RowPairs(std::span<const SampledSpan> spans, std::uint64_t skip, std::uint64_t width) {
  std::vector<RowPair> pairs;
  ForEachRow(spans, skip, width, 2, [&](const unsigned char* row, std::uint64_t number) {
    if (IsFlat(row, width) || IsFlat(row + width, width)) return;
    pairs.push_back({number, std::memcmp(row, row + width, width) == 0});
  });
  return pairs;
}

// Whether the pixels along the rows repeat within groups of `k`, as a
// picture scaled up by k does: nearly every pixel equal to the next within
// a group, and the last of each group less often.
bool ScaledAlongTheRows(std::span<const SampledSpan> spans, std::uint64_t skip, std::uint64_t width,
                        unsigned pixel, std::uint64_t k) {
  GroupTally pixels;
  const std::uint64_t across = width / pixel;
  ForEachRow(spans, skip, width, 1, [&](const unsigned char* row, std::uint64_t) {
    for (std::uint64_t p = 0; p + 1 < across; ++p) {
      pixels.Add(p, k, std::memcmp(row + p * pixel, row + (p + 1) * pixel, pixel) == 0);
    }
  });
  if (pixels.within == 0 || pixels.ends == 0) return false;
  const double within_share = pixels.WithinShare();
  return within_share >= kScaled && 1.0 - pixels.EndShare() > 2.0 * (1.0 - within_share);
}

// Each row of `width` the spans hold from `skip` on that has a row after
// it: its number from `skip`, and how far its bytes differ from the next
// row's, as a mean.
struct RowStep {
  std::uint64_t row;
  double difference;
};

std::vector<RowStep> RowSteps(std::span<const SampledSpan> spans, std::uint64_t skip, std::uint64_t width) {
  std::vector<RowStep> steps;
  const std::size_t compared = std::min<std::uint64_t>(width, kStepBytes);
  ForEachRow(spans, skip, width, 2, [&](const unsigned char* row, std::uint64_t number) {
    steps.push_back({number, static_cast<double>(SumOfDifferences(row, row + width, compared)) /
                                 static_cast<double>(compared)});
  });
  return steps;
}

// How the steps at the k places of a strip's row differ: the spread of
// their medians against their mean (a seam every so many rows moves a
// place's mean, not its median), and the variance between their means,
// scaled by the steps at each place, over the mean variance within them
// (a variance ratio). None where a place holds too few steps.
struct PlaceSpread {
  double share = 0;
  double ratio = 0;
  double steps_at_each = 0;
};

PlaceSpread StepsByPlace(const std::vector<RowStep>& steps, std::uint64_t k) {
  std::vector<std::vector<double>> at(k);
  for (const RowStep& step : steps) at[step.row % k].push_back(step.difference);
  const auto places = static_cast<double>(k);
  double within = 0;
  double grand = 0;
  double steps_at_each = 0;
  std::vector<double> means(k, 0.0);
  std::vector<double> medians(k, 0.0);
  for (std::uint64_t p = 0; p < k; ++p) {
    std::vector<double>& place = at[p];
    if (place.size() < kLeastSteps) return {};
    const auto count = static_cast<double>(place.size());
    double sum = 0;
    double squares = 0;
    for (const double d : place) {
      sum += d;
      squares += d * d;
    }
    means[p] = sum / count;
    within += (squares - count * means[p] * means[p]) / (count - 1.0);
    grand += means[p];
    steps_at_each += count;
    const auto middle = place.begin() + static_cast<std::ptrdiff_t>(place.size() / 2);
    std::nth_element(place.begin(), middle, place.end());
    medians[p] = *middle;
  }
  within /= places;
  grand /= places;
  steps_at_each /= places;
  const double middle = std::accumulate(medians.begin(), medians.end(), 0.0) / places;
  if (grand <= 0 || middle <= 0) return {};
  double between = 0;
  double medians_apart = 0;
  for (std::uint64_t p = 0; p < k; ++p) {
    between += (means[p] - grand) * (means[p] - grand);
    medians_apart += (medians[p] - middle) * (medians[p] - middle);
  }
  PlaceSpread spread;
  spread.share = std::sqrt(medians_apart / places) / middle;
  const double variance = between / (places - 1.0) * steps_at_each;
  spread.ratio = within > 0 ? variance / within : (variance > 0 ? kSteps : 0.0);
  spread.steps_at_each = steps_at_each;
  return spread;
}

// The strip's row where the first's rows step alike every k rows and k of
// them dip as a row, k the fewest. The steps of frames side by side repeat
// every k rows, so at each multiple of k as well; a picture's rows read at
// their own width, with a seam every so many rows (frames stacked one
// under the other), step alike every divisor of that many instead, which
// leaves some multiple of the fewest without.
std::uint64_t StripOfDifferentFrames(std::span<const SampledSpan> spans, std::uint64_t size, const RowLayout& first) {
  const std::uint64_t width = first.ScreenWidth;
  const std::vector<RowStep> steps = RowSteps(spans, first.skip, width);
  std::vector<PlaceSpread> spread(kMostFrames + 1);
  std::vector<bool> whole(kMostFrames + 1, false);
  for (std::uint64_t k = 2; k <= kMostFrames && k * width <= kMaxWidth; ++k) {
    whole[k] = (size - first.skip) % (k * width) == 0;
    if (whole[k]) spread[k] = StepsByPlace(steps, k);
  }
  for (std::uint64_t k = 2; k <= kMostFrames; ++k) {
    const PlaceSpread& here_spread = spread[k];
    const bool by_place = (here_spread.ratio >= kSteps && here_spread.share >= kStepSpread) ||
                          (width / first.pixel <= kSmallFrame && here_spread.steps_at_each < kFewSteps &&
                           here_spread.ratio >= kFewStepsRatio && here_spread.share >= kFewStepsSpread);
    if (!whole[k] || !by_place) continue;
    bool repeats = true;
    for (std::uint64_t m = 2 * k; m <= kMostFrames; m += k) {
      if (whole[m] && (spread[m].ratio < kMultipleSteps * here_spread.ratio ||
                       spread[m].share < kMultipleSpread * here_spread.share)) {
        repeats = false;
      }
    }
    if (!repeats) continue;
    const std::uint64_t row = k * width;
    const double here = RowDistance(spans, row, first.skip, first.pixel);
    const double shorter = RowDistance(spans, row - first.pixel, first.skip, first.pixel);
    const double longer = RowDistance(spans, row + first.pixel, first.skip, first.pixel);
    if (here >= 0 && shorter >= 0 && longer >= 0 && here <= kStripDip * std::min(shorter, longer)) return row;
  }
  return 0;
}

}  // namespace

std::uint64_t StripOfFrames(std::span<const SampledSpan> spans, std::uint64_t size, const RowLayout& first) {
  const std::uint64_t width = first.ScreenWidth;
  if (spans.empty() || first.container != nullptr || width == 0 || first.skip >= size) return 0;
  const std::vector<RowPair> pairs = RowPairs(spans, first.skip, width);
  for (std::uint64_t k = 2; k <= kMostFrames && k * width <= kMaxWidth; ++k) {
    // The strip is whole rows too.
    if ((size - first.skip) % (k * width) != 0) continue;
    GroupTally rows;
    for (const RowPair& p : pairs) rows.Add(p.row, k, p.repeats);
    if (rows.within < kLeastPairs || rows.ends < kLeastPairs) continue;
    if (rows.WithinShare() < kWithin || rows.EndShare() > kAtTheEnd) continue;
    return ScaledAlongTheRows(spans, first.skip, width, first.pixel, k) ? 0 : k * width;
  }
  return StripOfDifferentFrames(spans, size, first);
}

std::uint64_t StripRowToList(std::span<const SampledSpan> spans, std::uint64_t size, const RowLayout& first) {
  // The steps of a strip of k frames differ by place at every multiple of k
  // as well, and about as much: the fewest frames whose steps differ at
  // least half as much as the most.
  constexpr double kNearlyAsMuch = 0.5;
  const std::uint64_t width = first.ScreenWidth;
  if (spans.empty() || first.container != nullptr || width == 0 || first.skip >= size) return 0;
  const std::vector<RowStep> steps = RowSteps(spans, first.skip, width);
  std::vector<double> ratio(kMostFrames + 1, 0.0);
  double most = 0;
  for (std::uint64_t k = 2; k <= kMostFrames && k * width <= kMaxWidth; ++k) {
    if ((size - first.skip) % (k * width) != 0) continue;
    ratio[k] = StepsByPlace(steps, k).ratio;
    most = std::max(most, ratio[k]);
  }
  if (most < kFewStepsRatio) return 0;
  for (std::uint64_t k = 2; k <= kMostFrames; ++k) {
    if (ratio[k] >= kNearlyAsMuch * most) return k * width;
  }
  return 0;
}

std::vector<double> DipsOfMultiples(std::span<const SampledSpan> spans, std::uint64_t size, const RowLayout& front,
                                    bool any) {
  constexpr double kFloor = 0.25;  // as the ranking's, for flat images' 0/0
  constexpr std::uint64_t kMostTiles = 64;
  const std::uint64_t tile = front.ScreenWidth;
  // The plain measure: the lag differences may judge by one byte lane, or
  // by equal bytes alone.
  const auto distance = [&](std::uint64_t v) { return RowDistance(spans, v, front.skip, front.pixel); };
  std::vector<double> d{-1.0, distance(tile)};
  // Up to one past the most, the neighbour the last is judged against.
  for (std::uint64_t m = 2; m <= kMostTiles + 1 && (size - front.skip) / (m * tile) >= 2; ++m) {
    d.push_back(distance(m * tile));
  }
  std::vector<double> dips(d.size(), kNoDip);
  for (std::size_t m = 2; m + 1 < d.size(); ++m) {
    if (d[m] < 0 || d[m - 1] < 0 || d[m + 1] < 0 || (!any && d[m] > d[1])) continue;
    dips[m] = (d[m] + kFloor) / (std::min(d[m - 1], d[m + 1]) + kFloor);
  }
  return dips;
}

std::uint64_t DeepestMultiple(const std::vector<double>& dips, std::uint64_t tile, double limit) {
  const auto deepest = std::min_element(dips.begin(), dips.end());
  if (deepest == dips.end() || *deepest >= limit) return 0;
  return static_cast<std::uint64_t>(deepest - dips.begin()) * tile;
}

std::uint64_t StripsRow(std::vector<double> dips, const RowLayout& front) {
  constexpr double kDip = 0.95;
  constexpr std::uint64_t kTall = 12;
  constexpr double kFewDip = 0.85;
  constexpr std::size_t kFewFrames = 8;
  const std::uint64_t tile = front.ScreenWidth;
  const std::uint64_t across = PixelsAcross(tile, front.pixel);
  if (front.container != nullptr || front.rows < kStripTall * across) return 0;
  const bool tall = front.rows >= kTall * across;
  if (!tall && dips.size() > kFewFrames + 1) dips.resize(kFewFrames + 1);
  return DeepestMultiple(dips, tile, tall ? kDip : kFewDip);
}
