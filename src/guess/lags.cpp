// D(w) of every lag: the one pass over the sampled bytes that the guess
// spends most of its time in.

#include "guess/lags.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "guess/byte_sums.h"

namespace {

constexpr std::uint64_t kPairBudget = 16384;  // byte pairs judged per lag
constexpr std::size_t kBlock = kSumBlock;

void AddRunSums(const unsigned char* a, const unsigned char* b, std::size_t n, RunSums& sums) {
  const std::uint64_t all = SumOfDifferences(a, b, n);
  std::uint64_t even = 0;
  std::uint64_t equal = 0;
  for (std::size_t i = 0; i < n; ++i) {
    even += i % 2 == 0 ? static_cast<unsigned>(std::abs(a[i] - b[i])) : 0;
    equal += a[i] == b[i] ? 1 : 0;
  }
  sums.all += all;
  sums.even += even;
  sums.unequal += n - equal;
}

// Where in its share of a span each sampled block goes, as a fraction of
// 2^32: at random, but the same on every run. Blocks evenly spaced fall
// at one column of every row where the spacing is about a row (a picture
// of 256 rows sampled in 256 blocks), and a regular scatter (multiples of
// the golden ratio) still crowds them into a few columns for some rows;
// either way a dark edge there leaves the row with no dip.
std::vector<std::uint32_t> Scatter(std::size_t blocks) {
  std::vector<std::uint32_t> fractions(blocks);
  std::uint64_t state = 0;
  for (std::uint32_t& f : fractions) {
    // SplitMix64's steps.
    state += 0x9E3779B97F4A7C15U;
    std::uint64_t z = state;
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9U;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBU;
    f = static_cast<std::uint32_t>((z ^ (z >> 31U)) >> 32U);
  }
  return fractions;
}

}  // namespace

// The sum of differences of runs longer than a block, in the form the
// vectoriser knows (the build compiles this file at -O3, whose cost model
// takes it).
std::uint64_t SumOfDifferences(const unsigned char* a, const unsigned char* b, std::size_t n) {
  // In pieces that a 32-bit sum holds, the form the vectoriser knows.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::uint64_t sum = 0;
  for (std::size_t start = 0; start < n; start += kPiece) {
    const std::size_t end = std::min(n, start + kPiece);
    unsigned piece = 0;
    for (std::size_t i = start; i < end; ++i) piece += static_cast<unsigned>(std::abs(a[i] - b[i]));
    sum += piece;
  }
  return sum;
}
AlternateSums SumsOfAlternateDifferences(const unsigned char* a, const unsigned char* b, std::size_t n) {
  // In pieces that a 32-bit sum holds, as the vectoriser wants.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  AlternateSums sums;
  for (std::size_t start = 0; start + 1 < n; start += kPiece) {
    const std::size_t end = std::min(n, start + kPiece) & ~std::size_t{1};
    unsigned even = 0;
    unsigned odd = 0;
    for (std::size_t i = start; i < end; i += 2) {
      even += static_cast<unsigned>(std::abs(a[i] - b[i]));
      odd += static_cast<unsigned>(std::abs(a[i + 1] - b[i + 1]));
    }
    sums.even += even;
    sums.odd += odd;
  }
  if (n % 2 != 0) sums.even += static_cast<unsigned>(std::abs(a[n - 1] - b[n - 1]));
  return sums;
}
// D(w) for w from 0 to `last`, of each lane: all bytes, the even ones, the
// odd ones; and 255 times the share of unequal bytes. The mean difference of bytes w apart, over the same spread of
// places in each span for neighbouring lags, so that their dips compare
// fairly.
void DifferenceByLag(std::span<const SampledSpan> spans, std::uint64_t last, LaneDifferences& lanes) {
  const std::uint64_t total_bytes =
      std::accumulate(spans.begin(), spans.end(), std::uint64_t{0},
                      [](std::uint64_t n, const SampledSpan& s) { return n + s.bytes.size(); });
  std::vector<double> sums[kMeasures];
  for (std::size_t l = 0; l < kMeasures; ++l) {
    sums[l].assign(last + 1, 0.0);
    lanes.pairs[l].assign(last + 1, 0.0);
  }
  std::vector<std::size_t> starts;
  for (const SampledSpan& s : spans) {
    const std::size_t length = s.bytes.size();
    const std::size_t budget =
        std::max<std::size_t>(kBlock, kPairBudget * length / std::max<std::uint64_t>(1, total_bytes));
    const unsigned char* data = s.bytes.data();
    const bool odd_origin = (s.offset & 1) != 0;
    const std::size_t blocks = budget / kBlock;
    starts.reserve(blocks);
    const std::vector<std::uint32_t> scatter = Scatter(blocks);
    std::size_t placed_share = SIZE_MAX;
    for (std::uint64_t w = 1; w <= last && w < length; ++w) {
      const std::size_t avail = length - w;
      RunSums run;
      double pairs = 0;
      double even_pairs = 0;
      if (avail <= budget) {
        AddRunSums(data, data + w, avail, run);
        // By file offset: a span that starts on an odd one has its even places odd.
        if (odd_origin) run.even = run.all - run.even;
        pairs = static_cast<double>(avail);
        const std::size_t even_places = (avail + (odd_origin ? 0 : 1)) / 2;
        even_pairs = static_cast<double>(even_places);
      } else {
        const std::size_t room = avail - kBlock;
        // Block j somewhere in the j-th of `blocks` equal shares of the
        // span, at the same fraction of it for every lag, so that
        // neighbouring lags are judged at nearly the same places.
        const std::size_t share = room / blocks;
        // The share changes once in `blocks` lags: the places are made again only then.
        if (share != placed_share) {
          starts.clear();
          for (std::size_t j = 0; j < blocks; ++j) {
            starts.push_back(j * share + static_cast<std::size_t>((std::uint64_t{scatter[j]} * share) >> 32));
          }
          placed_share = share;
        }
        AddBlockSums(data, w, starts, odd_origin, run);
        pairs = static_cast<double>(blocks * kBlock);
        even_pairs = pairs / 2;  // kBlock is even
      }
      sums[0][w] += static_cast<double>(run.all);
      sums[1][w] += static_cast<double>(run.even);
      sums[2][w] += static_cast<double>(run.all - run.even);
      sums[3][w] += 255.0 * static_cast<double>(run.unequal);
      lanes.pairs[0][w] += pairs;
      lanes.pairs[1][w] += even_pairs;
      lanes.pairs[2][w] += pairs - even_pairs;
      lanes.pairs[3][w] += pairs;
    }
  }
  for (std::size_t l = 0; l < kMeasures; ++l) {
    lanes.d[l].assign(last + 1, 0.0);
    for (std::uint64_t w = 1; w <= last; ++w) {
      lanes.d[l][w] = lanes.pairs[l][w] > 0 ? sums[l][w] / lanes.pairs[l][w] : 0.0;
    }
  }
}
