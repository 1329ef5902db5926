// The row lengths whose dip stands out, and their order: divisors before
// multiples, and each dip at the lag its row's seam shows.

#include "guess/widths.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "guess/header.h"
#include "guess/lags.h"

namespace {

constexpr double kListZ = 4.0;
// A divisor dipping at least this share as well explains the rows on its own.
constexpr double kDivisorShare = 0.5;
constexpr double kTieShare = 1.15;
// The relative spread of |x - y| for random bytes x, y.
constexpr double kRandomRatioSpread = 0.71;
// How much more the dip in unequal bytes must stand out to decide.
constexpr double kUnequalShare = 3.0;
constexpr double kSeamShare = 1.2;
// Where an image's left and right edges are alike (a flat background), no
// lag shows a seam, and the dip's own bottom stands.
constexpr double kSeamStand = 1.9;
// The row beside the best dip's bottom whose seam column stands out this
// much more, dipping no more than kColumnTie times higher, is the row.
constexpr double kColumnShare = 2.0;
constexpr double kColumnTie = 1.6;
constexpr std::size_t kSeamRows = 4096;

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}
// How far one column of rows of `width` stands out in how its bytes differ
// from those 12 on, the rows folded from the first span's start: the true
// row's columns hold the seam where its right edge meets its left, and
// the image's own edges, in one place; a row a pixel longer or shorter
// slants them over the columns. The peak's share over the median column,
// of all bytes or of the even or the odd ones alone (a 16-bit image's low
// bytes would drown the peak).
double ColumnSeam(const SampledSpan& head, std::uint64_t width) {
  constexpr std::size_t kFoldBytes = std::size_t{1} << 20;
  const std::size_t length = std::min(head.bytes.size(), kFoldBytes);
  if (length < 2 * width + kNeighbour) return 0.0;
  const std::size_t rows = (length - kNeighbour) / width;
  std::vector<double> profile(width, 0.0);
  const unsigned char* data = head.bytes.data();
  for (std::size_t r = 0; r < rows; ++r) {
    const unsigned char* row = data + r * width;
    for (std::size_t c = 0; c < width; ++c) profile[c] += std::abs(row[c] - row[c + kNeighbour]);
  }
  double best = 0;
  for (std::size_t step = 1; step <= 2; ++step) {
    for (std::size_t phase = 0; phase < step; ++phase) {
      // Windows of 12 bytes' worth of the lane's columns, round the row.
      std::vector<double> lane;
      for (std::size_t c = phase; c < width; c += step) lane.push_back(profile[c]);
      const std::size_t span = kNeighbour / step;
      if (lane.size() <= span) continue;
      std::vector<double> windows(lane.size(), 0.0);
      double sum = 0;
      for (std::size_t k = 0; k < span; ++k) sum += lane[k];
      for (std::size_t c = 0; c < lane.size(); ++c) {
        windows[c] = sum;
        sum += lane[(c + span) % lane.size()] - lane[c];
      }
      const double peak = *std::max_element(windows.begin(), windows.end());
      best = std::max(best, peak / (Median(windows) + static_cast<double>(span * rows)));
    }
  }
  return best;
}
// How much more the bytes just before each row start differ from those just
// after than bytes 12 apart do elsewhere, for rows of `width` placed so that
// the dump ends on a whole row, and after the header, whose rows have no seam.
double RowSeam(std::span<const SampledSpan> spans, const SampledSpan& head, std::uint64_t size,
               std::uint64_t width, KnownHeaders& known) {
  const std::uint64_t remainder = HeaderLengthOf(head, size, width, known);
  // Bytes 4 and 6 apart: one of the two is a whole number of pixels of
  // every size, and near enough to be alike within an image's row.
  constexpr std::size_t kLags[] = {4, 6};
  double across[2] = {};
  double within[2] = {};
  for (const SampledSpan& s : spans) {
    const std::uint64_t end = s.offset + s.bytes.size();
    std::uint64_t at = std::max(s.offset + kNeighbour, remainder + width);
    if ((at - remainder) % width != 0) at += width - (at - remainder) % width;
    for (std::size_t rows = 0; at + kNeighbour + width / 2 + kNeighbour <= end && rows < kSeamRows;
         at += width, ++rows) {
      const unsigned char* start = s.bytes.data() + (at - s.offset);
      const unsigned char* middle = start + width / 2;
      for (std::size_t k = 0; k < 2; ++k) {
        across[k] += static_cast<double>(SumOfDifferences(start - kLags[k], start, kLags[k]));
        within[k] += static_cast<double>(SumOfDifferences(middle - kLags[k], middle, kLags[k]));
      }
    }
  }
  return std::max((across[0] + 1.0) / (within[0] + 1.0), (across[1] + 1.0) / (within[1] + 1.0));
}
// Widths whose dip stands out, best first, each width behind any divisor of
// it that dips nearly as well.
std::vector<Candidate> RankWidths(const std::vector<double>& d, const std::vector<double>& pairs,
                                  std::uint64_t max_width, bool counts) {
  const std::uint64_t first = kMinWidth;
  std::vector<double> score(max_width + 1, 0.0);
  std::vector<double> all;
  all.reserve(max_width + 1 - first);
  constexpr double kFloor = 0.25;  // keeps flat images' 0/0 from deciding
  for (std::uint64_t w = first; w <= max_width; ++w) {
    const double neighbour = std::min(d[w - kNeighbour], d[w + kNeighbour]);
    score[w] = (d[w] + kFloor) / (neighbour + kFloor);
    all.push_back(score[w]);
  }
  const double median = Median(all);
  std::transform(all.begin(), all.end(), all.begin(),
                 [median](double s) { return std::fabs(s - median); });
  // The spread of the dips over all lags is what chance gives in noise; an
  // image whose every lag dips or rises has a wider one, and then what
  // random bytes would give, judged by as many pairs, is the measure.
  const double spread_over_lags = 1.4826 * Median(all);

  std::vector<Candidate> found;
  for (std::uint64_t w = first; w <= max_width; ++w) {
    const double n = std::max(1.0, pairs[w]);
    // Random bytes are unequal 255 times in 256: a count whose chance spread
    // is that of the few equal ones, one more kept for so few that most lags
    // have none (and the spread over lags is none).
    const double chance = counts ? std::sqrt(2.0 * (n / 256 + 1)) / (n * 255 / 256)
                                 : kRandomRatioSpread * std::sqrt(2.0 / n);
    const double spread = counts ? chance : std::min(spread_over_lags, chance);
    if (spread <= 0) continue;
    const double z = (median - score[w]) / spread;
    if (z < kListZ) continue;
    const std::uint64_t low = std::max(first, w - (kNeighbour - 1));
    const std::uint64_t high = std::min(max_width, w + (kNeighbour - 1));
    const double here = score[w];
    bool lowest = true;
    for (std::uint64_t v = low; lowest && v <= high; ++v) {
      lowest = score[v] > here || (score[v] == here && v >= w);
    }
    if (!lowest) continue;
    // The dip's own bottom: every other lag near it meets a byte beside the
    // one below, or another pixel's byte.
    std::uint64_t bottom = w;
    for (std::uint64_t v = low; v <= high; ++v) {
      if (d[v] < d[bottom]) bottom = v;
    }
    if (found.empty() || found.back().width != bottom) found.push_back({bottom, z});
  }
  std::sort(found.begin(), found.end(),
            [](const Candidate& a, const Candidate& b) { return a.z > b.z; });
  if (found.size() > 4 * kMaxLayouts) found.resize(4 * kMaxLayouts);
  return found;
}
// The listed dips in their final order: each at the lag its row starts
// show, each behind any divisor of it that dips nearly as well.
std::vector<Candidate> OrderWidths(std::span<const SampledSpan> spans, const SampledSpan& head,
                                   const std::vector<double>& d, std::uint64_t size,
                                   std::uint64_t max_width, std::vector<Candidate> found, KnownHeaders& known) {
  const std::uint64_t first = kMinWidth;
  // A diagonal neighbour may dip as low in a textured image. The true row
  // is the one whose starts, placed by the size (a dump ends on a whole row)
  // and after the header, fall where the image's right edge meets its left.
  // Judged for the listed dips only: each look costs a pass over the rows.
  for (Candidate& c : found) {
    const std::uint64_t bottom = c.width;
    const std::uint64_t low = std::max(first, bottom - std::min(bottom, kNeighbour - 1));
    const std::uint64_t high = std::min(max_width, bottom + (kNeighbour - 1));
    double seam = RowSeam(spans, head, size, bottom, known);
    for (std::uint64_t v = low; v <= high; ++v) {
      if (v == bottom || d[v] > kTieShare * d[bottom]) continue;
      const double other = RowSeam(spans, head, size, v, known);
      if (other > kSeamShare * seam && other > kSeamStand) {
        c.width = v;
        seam = other;
      }
    }
  }
  // Where the best dip's bottom is a diagonal, the row a pixel or two
  // beside it, which its bytes differ from a little more, shows the seam's
  // column far more clearly.
  if (!found.empty()) {
    Candidate& c = found.front();
    const std::uint64_t bottom = c.width;
    double seam = ColumnSeam(head, bottom);
    for (std::uint64_t v = std::max(first, bottom - std::min<std::uint64_t>(bottom, 2));
         v <= std::min(max_width, bottom + 2); ++v) {
      if (v == bottom || d[v] > kColumnTie * d[bottom]) continue;
      const double other = ColumnSeam(head, v);
      if (other > kColumnShare * seam) {
        c.width = v;
        seam = other;
      }
    }
  }
  // The same row may now stand twice; its first place is kept.
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (std::size_t j = found.size(); j-- > i + 1;) {
      if (found[j].width == found[i].width) found.erase(found.begin() + static_cast<std::ptrdiff_t>(j));
    }
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (std::size_t j = i + 1; j < found.size(); ++j) {
      if (IsMultiple(found[i].width, found[j].width) && found[j].z >= kDivisorShare * found[i].z) {
        std::rotate(found.begin() + static_cast<std::ptrdiff_t>(i),
                    found.begin() + static_cast<std::ptrdiff_t>(j),
                    found.begin() + static_cast<std::ptrdiff_t>(j + 1));
        j = i;  // the divisor now here may have divisors of its own
      }
    }
  }
  return found;
}
}  // namespace

// Whether `wide` is two or more rows of `narrow`, give or take the pixel
// or two by which a dip's bottom may stray in flat images.
bool IsMultiple(std::uint64_t wide, std::uint64_t narrow) {
  const std::uint64_t times = (wide + narrow / 2) / narrow;
  if (times < 2) return false;
  const std::uint64_t exact = times * narrow;
  const std::uint64_t off = wide > exact ? wide - exact : exact - wide;
  return off <= 4 * times;
}
// The row lengths that stand out in `spans`, which hold `length` bytes of
// the image or more; `head` is the source's first span, for the header.
// Where none reaches `needed` the dump is refused whatever their order, and
// they are left unordered: ordering them looks at every row's seam, which in
// noise, with many lags listed, costs as much as all the rest.
std::vector<Candidate> FindWidths(std::span<const SampledSpan> spans, const SampledSpan& head,
                                  std::uint64_t size, std::uint64_t length, double needed,
                                  std::vector<double>& d, KnownHeaders& known) {
  std::size_t shortest = spans.front().bytes.size();
  for (const SampledSpan& s : spans) shortest = std::min(shortest, s.bytes.size());
  // Two rows at least, and room for the neighbours of the widest lag.
  const std::uint64_t max_width = std::min<std::uint64_t>(
      {kMaxWidth, length / 2, shortest > kNeighbour ? shortest - kNeighbour - 1 : 0});
  if (max_width < kMinWidth) return {};
  LaneDifferences lanes;
  DifferenceByLag(spans, max_width + kNeighbour, lanes);
  // The lane whose best dip stands out most is the one to judge by.
  std::vector<Candidate> best;
  std::size_t lane = 0;
  for (std::size_t l = 0; l < kMeasures; ++l) {
    std::vector<Candidate> ranked = RankWidths(lanes.d[l], lanes.pairs[l], max_width, l == kLanes);
    const double share = l < kLanes ? 1.0 : kUnequalShare;
    if (!ranked.empty() && (best.empty() || ranked.front().z > share * best.front().z)) {
      best = std::move(ranked);
      lane = l;
    }
  }
  d = std::move(lanes.d[lane]);
  if (best.empty() || best.front().z < needed) return best;
  return OrderWidths(spans, head, d, size, max_width, std::move(best), known);
}
// The z-score a row must reach in `length` bytes, from `z` for the most
// lags: the best of n lags of noise stands out about sqrt(2 ln n), so a
// small dump, with few lags to look at, needs less.
double NeededZ(double z, std::uint64_t length) {
  const std::uint64_t last = std::min(kMaxWidth, length / 2);
  const double lags = last > kMinWidth + 1 ? static_cast<double>(last - kMinWidth + 1) : 2.0;
  return z * std::sqrt(std::log(lags) / std::log(static_cast<double>(kMaxWidth - kMinWidth + 1)));
}
