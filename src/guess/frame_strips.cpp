// Frames side by side that are alike, an animation's or a sprite's in
// several colours, read at one frame's width give each of the strip's rows
// as that many rows, one frame's after another's: they are the same bytes
// but where the strip's row ends and the last frame's row meets the first
// frame's next. Rows read at their own width repeat only where the picture
// is flat, with no tie to any count of rows, or where a picture scaled up
// repeats each row, which repeats each pixel along the row as well.

#include "guess/frame_strips.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

bool IsFlat(const unsigned char* row, std::uint64_t width) {
  return width < 2 || std::memcmp(row, row + 1, width - 1) == 0;
}

// Each pair of rows of `width` the spans hold from `skip` on, neither of
// one byte throughout: its row's number from `skip`, and whether the
// second row repeats the first.
struct RowPair {
  std::uint64_t row;
  bool repeats;
};

std::vector<RowPair> RowPairs(std::span<const SampledSpan> spans, std::uint64_t skip, std::uint64_t width) {
  std::vector<RowPair> pairs;
  const std::size_t per_span = kPairs / spans.size() + 1;
  for (const SampledSpan& s : spans) {
    const std::uint64_t end = s.offset + s.bytes.size();
    std::uint64_t at = std::max(s.offset, skip);
    if ((at - skip) % width != 0) at += width - (at - skip) % width;
    for (std::size_t n = 0; at + 2 * width <= end && n < per_span; at += width, ++n) {
      const unsigned char* row = s.bytes.data() + (at - s.offset);
      if (IsFlat(row, width) || IsFlat(row + width, width)) continue;
      pairs.push_back({(at - skip) / width, std::memcmp(row, row + width, width) == 0});
    }
  }
  return pairs;
}

// Whether the pixels along the rows repeat within groups of `k`, as a
// picture scaled up by k does: nearly every pixel equal to the next within
// a group, and the last of each group less often.
bool ScaledAlongTheRows(std::span<const SampledSpan> spans, std::uint64_t skip, std::uint64_t width,
                        unsigned pixel, std::uint64_t k) {
  std::uint64_t within = 0;
  std::uint64_t within_equal = 0;
  std::uint64_t last = 0;
  std::uint64_t last_equal = 0;
  const std::size_t per_span = kPairs / spans.size() + 1;
  const std::uint64_t pixels = width / pixel;
  for (const SampledSpan& s : spans) {
    const std::uint64_t end = s.offset + s.bytes.size();
    std::uint64_t at = std::max(s.offset, skip);
    if ((at - skip) % width != 0) at += width - (at - skip) % width;
    for (std::size_t n = 0; at + width <= end && n < per_span; at += width, ++n) {
      const unsigned char* row = s.bytes.data() + (at - s.offset);
      for (std::uint64_t p = 0; p + 1 < pixels; ++p) {
        const bool equal = std::memcmp(row + p * pixel, row + (p + 1) * pixel, pixel) == 0;
        if (p % k == k - 1) {
          ++last;
          last_equal += equal ? 1 : 0;
        } else {
          ++within;
          within_equal += equal ? 1 : 0;
        }
      }
    }
  }
  if (within == 0 || last == 0) return false;
  const double within_share = static_cast<double>(within_equal) / static_cast<double>(within);
  const double last_share = static_cast<double>(last_equal) / static_cast<double>(last);
  return within_share >= kScaled && 1.0 - last_share > 2.0 * (1.0 - within_share);
}

}  // namespace

std::uint64_t StripOfLikeFrames(std::span<const SampledSpan> spans, std::uint64_t size, const RowLayout& first) {
  const std::uint64_t width = first.ScreenWidth;
  if (spans.empty() || first.container != nullptr || width == 0 || first.skip >= size) return 0;
  const std::vector<RowPair> pairs = RowPairs(spans, first.skip, width);
  for (std::uint64_t k = 2; k <= kMostFrames && k * width <= kMaxWidth; ++k) {
    // The strip is whole rows too.
    if ((size - first.skip) % (k * width) != 0) continue;
    std::uint64_t within = 0;
    std::uint64_t within_repeats = 0;
    std::uint64_t ends = 0;
    std::uint64_t end_repeats = 0;
    for (const RowPair& p : pairs) {
      if (p.row % k == k - 1) {
        ++ends;
        end_repeats += p.repeats ? 1 : 0;
      } else {
        ++within;
        within_repeats += p.repeats ? 1 : 0;
      }
    }
    if (within < kLeastPairs || ends < kLeastPairs) continue;
    if (static_cast<double>(within_repeats) < kWithin * static_cast<double>(within) ||
        static_cast<double>(end_repeats) > kAtTheEnd * static_cast<double>(ends)) {
      continue;
    }
    return ScaledAlongTheRows(spans, first.skip, width, first.pixel, k) ? 0 : k * width;
  }
  return 0;
}
