// Where a dump's header ends: by whole rows that look like no image's, and
// by the step where the bytes change from a header's to an image's.

#include "guess/header.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "guess/lags.h"

namespace {

constexpr std::size_t kHeaderRows = 16384;
constexpr std::size_t kHeaderRowBytes = 4096;
// A row votes for the image by this much a byte on top of its own evidence:
// a flat image row, alike below and beside, is no header's.
constexpr double kImageBonus = 5.0;
// A row votes for the header by at most this much a byte: a line drawn
// along an image's row differs below as much as a header's row does, and
// must not outweigh the flat rows above it. A record's rows keep their
// whole vote: they have no bonus to outweigh.
constexpr double kVoteCap = 4.0;
// A record row's high bytes differ below at most this share of its low ones.
constexpr std::uint64_t kRecordShare = 8;
constexpr std::size_t kRecordBytes = 256;
// Rows looked at for the header, in bytes compared.
constexpr std::size_t kHeaderScanBytes = std::size_t{256} << 10;
// Half the bytes judge the header only where they dip this much better.
constexpr double kLaneShare = 0.7;
// The image is judged by the last 1/kTailShare of the rows looked at: a
// small dump may be mostly header.
constexpr std::size_t kTailShare = 8;

// The differences of the even and of the odd bytes of two runs, in one pass.
struct AlternateSums {
  std::uint64_t even = 0;
  std::uint64_t odd = 0;
};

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
// Whether a row reads as 32-bit little-endian numbers that are small: from
// one number to the next, the bytes at file offsets 2 and 3 modulo 4 stay
// nearly alike, the others not. Such a row differs little below, as a dark
// image row does, but it is no image's: a pixel's bytes are not tied to
// the file's start, and a dark pixel's channels all vary or none does.
bool IsRecordRow(const unsigned char* row, std::uint64_t at, std::size_t n) {
  constexpr std::size_t kNumber = 4;
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  for (std::size_t i = 0; i + kNumber < n; ++i) {
    const auto difference = static_cast<unsigned>(std::abs(row[i] - row[i + kNumber]));
    if (((at + i) & 2) != 0) {
      high += difference;
    } else {
      low += difference;
    }
  }
  return low > 0 && high * kRecordShare < low;
}
}  // namespace

// The header's whole rows. An image's row meets the row below more closely
// than it meets that row shifted by 12 bytes (a whole number of pixels of
// every size, so a header of 2- or 4-byte numbers shifts onto its own kind);
// a header's rows, random bytes, text or records, meet both alike. Each row
// votes by how much closer it is below than beside; the header is the
// prefix of rows whose votes sum lowest. `remainder` is the header's length
// modulo `width`, as the dump ends on a whole row.
std::uint64_t HeaderLength(const SampledSpan& head, std::uint64_t size, std::uint64_t width,
                           std::uint64_t remainder) {
  const std::size_t compared = std::min<std::uint64_t>(width, kHeaderRowBytes);
  // Per row, of all its bytes and of its even and its odd ones alone: a
  // 16-bit image's noisy low bytes hide the rows that its high bytes show.
  std::vector<double> below[kLanes];
  std::vector<double> beside[kLanes];
  const std::size_t most_rows = std::min<std::size_t>(kHeaderRows, kHeaderScanBytes / compared + 2);
  std::vector<bool> record;
  for (std::uint64_t at = remainder;
       at + width + compared + kNeighbour <= head.bytes.size() && below[0].size() < most_rows;
       at += width) {
    const unsigned char* row = head.bytes.data() + at;
    // A record's numbers look alike all along: the row's start tells.
    record.push_back(IsRecordRow(row, at, std::min(compared, kRecordBytes)));
    const AlternateSums down = SumsOfAlternateDifferences(row, row + width, compared);
    const AlternateSums right = SumsOfAlternateDifferences(row, row + width + kNeighbour, compared);
    const AlternateSums left = SumsOfAlternateDifferences(row, row + width - kNeighbour, compared);
    below[0].push_back(static_cast<double>(down.even + down.odd));
    below[1].push_back(static_cast<double>(down.even));
    below[2].push_back(static_cast<double>(down.odd));
    beside[0].push_back(static_cast<double>(right.even + right.odd + left.even + left.odd) / 2.0);
    beside[1].push_back(static_cast<double>(right.even + left.even) / 2.0);
    beside[2].push_back(static_cast<double>(right.odd + left.odd) / 2.0);
  }
  const std::size_t count = below[0].size();
  if (count < 2) return remainder;
  // The image's own ratio, from the rows of the dump's later part; the lane
  // whose rows dip most is the one to judge by.
  const std::size_t tail = std::max<std::size_t>(std::min<std::size_t>(2, count), count / kTailShare);
  std::size_t lane = 0;
  double image = 1.0;
  for (std::size_t l = 0; l < kLanes; ++l) {
    double tail_below = 0;
    double tail_beside = 0;
    for (std::size_t r = count - tail; r < count; ++r) {
      tail_below += below[l][r];
      tail_beside += beside[l][r];
    }
    const double ratio = tail_beside > 0 ? tail_below / tail_beside : 1.0;
    if (l == 0 || ratio < kLaneShare * image) {
      lane = l;
      image = l == 0 ? ratio : ratio / kLaneShare;
    }
  }
  const double cut = (1.0 + std::min(image, 1.0)) / 2.0;
  const double bytes = static_cast<double>(compared) / (lane == 0 ? 1.0 : 2.0);
  double sum = 0;
  double lowest = 0;
  std::size_t rows = 0;
  for (std::size_t r = 0; r < count; ++r) {
    const double vote = cut * beside[lane][r] - below[lane][r] + (record[r] ? 0.0 : kImageBonus * bytes);
    sum += record[r] ? vote : std::max(vote, -kVoteCap * bytes);
    if (sum < lowest) {
      lowest = sum;
      rows = r + 1;
    }
  }
  const std::uint64_t skip = remainder + rows * width;
  return skip < size ? skip : remainder;
}
// How sharply the bytes change at `start` from a header's to an image's: a
// header's bytes differ from those a row on as unrelated bytes do, the
// image's as neighbours below do. The step is judged over a wide window and
// over the few bytes either side, and the lesser counts: where a flat stretch
// of image follows a busy one, only the wide window steps. Of all bytes, or
// of the even or the odd ones alone, as a 16-bit image's noisy low bytes
// would hide the step of its high ones.
double BoundaryStep(const SampledSpan& head, std::uint64_t width, std::uint64_t start) {
  constexpr std::uint64_t kWide = 256;
  constexpr std::uint64_t kNarrow = 8;
  const std::uint64_t size = head.bytes.size();
  const std::uint64_t wide = std::min(width, kWide);
  if (start == 0 || start + 2 * kNarrow + width > size) return 0.0;
  const std::uint64_t from = start - std::min(start, wide);
  const std::uint64_t to = std::min(start + wide, size - width);
  const unsigned char* data = head.bytes.data();
  double best = 0.0;
  for (std::uint64_t step = 1; step <= 2; ++step) {
    for (std::uint64_t phase = 0; phase < step; ++phase) {
      const std::uint64_t narrow = kNarrow * step;
      // Sums and counts: wide before, wide after, narrow before, narrow after.
      double sum[4] = {};
      double count[4] = {};
      for (std::uint64_t i = from; i < to; ++i) {
        if (step == 2 && i % 2 != phase) continue;
        const double difference = std::abs(data[i] - data[i + width]);
        const std::size_t side = i < start ? 0 : 1;
        sum[side] += difference;
        count[side] += 1;
        if (i + narrow >= start && i < start + narrow) {
          sum[2 + side] += difference;
          count[2 + side] += 1;
        }
      }
      if (count[0] == 0 || count[1] == 0 || count[2] == 0 || count[3] == 0) continue;
      const auto ratio = [&](std::size_t before) {
        return (sum[before] / count[before] + 1.0) / (sum[before + 1] / count[before + 1] + 1.0);
      };
      best = std::max(best, std::min(ratio(0), ratio(2)));
    }
  }
  return best;
}
// How sharply a header ends for rows of `width` that end with the dump: the
// sharpest step where one of its rows could end, up to `last`. Negative
// where the rows leave no room for a header, which then needs no step to
// show it.
double HeaderStep(const SampledSpan& head, std::uint64_t size, std::uint64_t width, std::uint64_t last) {
  const std::uint64_t remainder = size % width;
  if (remainder == 0) return -1.0;
  double best = 0.0;
  for (std::uint64_t start = remainder; start <= std::max(last, remainder); start += width) {
    best = std::max(best, BoundaryStep(head, width, start));
  }
  return best;
}
// The bytes at the head that look like random bytes, in whole blocks: their
// neighbours differ by about 85 on average, an image's far less.
std::uint64_t RandomPrefix(const SampledSpan& head) {
  constexpr std::size_t kRandomBlock = 256;
  constexpr double kRandomNeighbours = 70.0;
  const auto random_at = [&](std::uint64_t at) {
    if (at + kRandomBlock + 1 > head.bytes.size()) return false;
    const unsigned char* block = head.bytes.data() + at;
    const double mean =
        static_cast<double>(SumOfDifferences(block, block + 1, kRandomBlock)) / kRandomBlock;
    return mean >= kRandomNeighbours;
  };
  std::uint64_t at = 0;
  // One block of noise in a few thousand falls below the bar by chance; a
  // block below it among random ones does not end them.
  while (random_at(at) || (random_at(at + kRandomBlock) && random_at(at + 2 * kRandomBlock))) {
    at += kRandomBlock;
  }
  return at;
}
