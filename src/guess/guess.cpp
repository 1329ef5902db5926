#include "guess/guess.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>

#include "block/copy_block.h"
#include "guess/byte_sums.h"

// How --guess reads a dump of unknown layout.
//
// Width: D(w), the mean byte difference between bytes w apart, dips at the
// row length, where each byte meets the one below it. A dip is judged
// against the lags 12 bytes either side: 12 is a whole number of pixels of
// every size, so a 16-bit or RGB dump does not make every second or third
// lag look like a row. How far the dip stands out from the dips of all other
// lags (a robust z-score) is what refuses noise, and a width whose divisor
// dips almost as well is put behind it: its rows are two or three true ones.
// D is taken of all bytes and of the even and the odd ones alone, and the
// lane whose best dip stands out most decides: a 16-bit image's noisy low
// bytes drown the dip of its high bytes, most of all in a small dump. Last,
// how often bytes w apart are unequal: all that palette indices say; it
// decides only where its dip stands out far more than the differences' do,
// as in a photograph few neighbours are equal and its dip is a poor guide.
//
// Header: a dump ends on a whole row, so the size modulo the width is the
// header's length modulo the width; its whole rows are the leading rows that
// meet the row below no closer than they meet it shifted aside.
//
// Pixel: within the rows, the bytes of a p-byte pixel fall into p columns of
// their own statistics (a 16-bit value's smooth high byte and noisy low
// byte, a constant alpha). The pixel is the smallest period whose columns
// differ; the bytes of a row past its last whole pixel are left out.

namespace {

constexpr std::uint64_t kMaxWidth = 65535;
// Below this a row is indistinguishable from a pixel's near neighbours.
constexpr std::uint64_t kMinWidth = 16;
constexpr std::uint64_t kNeighbour = 12;  // lcm of the pixel sizes 1 to 4
constexpr std::uint64_t kPairBudget = 16384;  // byte pairs judged per lag
constexpr std::size_t kBlock = kSumBlock;
constexpr std::uint64_t kWholeLimit = std::uint64_t{3} << 20;
constexpr std::size_t kSpanBytes = std::size_t{512} << 10;
constexpr std::size_t kSpanCount = 6;
// Noise gives best lags of a z-score of about 5 here; an image's row, far more.
constexpr double kNoiseZ = 8.0;
constexpr double kListZ = 4.0;
// What a dip must reach in the bytes after a random head, which noise never leaves.
constexpr double kRestZ = 6.0;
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
constexpr std::size_t kHeaderRows = 16384;
constexpr std::size_t kSeamRows = 4096;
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
constexpr std::size_t kPixelBytes = std::size_t{1} << 20;
constexpr double kPeriodStand = 12.0;

// D(w) and the pairs it was taken over, of all bytes and of the even and
// the odd ones alone: a 16-bit image's noisy low bytes drown the dip that
// its high bytes show.
// And a fourth measure, how often bytes w apart are unequal, for palette
// indices, whose differences say nothing: only whether two are the same.
constexpr std::size_t kLanes = 3;
constexpr std::size_t kMeasures = kLanes + 1;
struct LaneDifferences {
  std::vector<double> d[kMeasures];
  std::vector<double> pairs[kMeasures];
};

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
  for (const SampledSpan& s : spans) {
    const std::size_t length = s.bytes.size();
    const std::size_t budget =
        std::max<std::size_t>(kBlock, kPairBudget * length / std::max<std::uint64_t>(1, total_bytes));
    const unsigned char* data = s.bytes.data();
    for (std::uint64_t w = 1; w <= last && w < length; ++w) {
      const std::size_t avail = length - w;
      // By file offset: a run that starts on an odd one has its even places odd.
      std::uint64_t half[2] = {};
      std::uint64_t unequal = 0;
      const auto add = [&](std::size_t at, std::size_t n) {
        RunSums run;
        if (n == kBlock) {
          AddBlockSums(data + at, data + at + w, run);
        } else {
          AddRunSums(data + at, data + at + w, n, run);
        }
        const bool odd = ((s.offset + at) & 1) != 0;
        half[odd ? 1 : 0] += run.even;
        half[odd ? 0 : 1] += run.all - run.even;
        unequal += run.unequal;
      };
      double pairs = 0;
      double even_pairs = 0;
      if (avail <= budget) {
        add(0, avail);
        pairs = static_cast<double>(avail);
        const std::size_t even_places = (avail + ((s.offset & 1) != 0 ? 0 : 1)) / 2;
        even_pairs = static_cast<double>(even_places);
      } else {
        const std::size_t blocks = budget / kBlock;
        const std::size_t room = avail - kBlock;
        // Block j at j * room / (blocks - 1), stepped without a division
        // a block, which would cost as much as the block's sums.
        const std::size_t gaps = std::max<std::size_t>(1, blocks - 1);
        const std::size_t step = room / gaps;
        const std::size_t extra = room % gaps;
        std::size_t at = 0;
        std::size_t carry = 0;
        for (std::size_t j = 0; j < blocks; ++j) {
          add(at, kBlock);
          at += step;
          carry += extra;
          if (carry >= gaps) {
            carry -= gaps;
            ++at;
          }
        }
        pairs = static_cast<double>(blocks * kBlock);
        even_pairs = pairs / 2;  // kBlock is even
      }
      sums[0][w] += static_cast<double>(half[0] + half[1]);
      sums[1][w] += static_cast<double>(half[0]);
      sums[2][w] += static_cast<double>(half[1]);
      sums[3][w] += 255.0 * static_cast<double>(unequal);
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

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Whether `wide` is two or more rows of `narrow`, give or take the pixel
// or two by which a dip's bottom may stray in flat images.
bool IsMultiple(std::uint64_t wide, std::uint64_t narrow) {
  const std::uint64_t times = (wide + narrow / 2) / narrow;
  if (times < 2) return false;
  const std::uint64_t exact = times * narrow;
  const std::uint64_t off = wide > exact ? wide - exact : exact - wide;
  return off <= 4 * times;
}

struct Candidate {
  std::uint64_t width = 0;
  double z = 0;
};

// The header's whole rows. An image's row meets the row below more closely
// than it meets that row shifted by 12 bytes (a whole number of pixels of
// every size, so a header of 2- or 4-byte numbers shifts onto its own kind);
// a header's rows, random bytes, text or records, meet both alike. Each row
// votes by how much closer it is below than beside; the header is the
// prefix of rows whose votes sum lowest. `remainder` is the header's length
// modulo `width`, as the dump ends on a whole row.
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
               std::uint64_t width) {
  const std::uint64_t remainder = HeaderLength(head, size, width, size % width);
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
                                   std::uint64_t max_width, std::vector<Candidate> found) {
  const std::uint64_t first = kMinWidth;
  // A diagonal neighbour may dip as low in a textured image. The true row
  // is the one whose starts, placed by the size (a dump ends on a whole row)
  // and after the header, fall where the image's right edge meets its left.
  // Judged for the listed dips only: each look costs a pass over the rows.
  for (Candidate& c : found) {
    const std::uint64_t bottom = c.width;
    const std::uint64_t low = std::max(first, bottom - std::min(bottom, kNeighbour - 1));
    const std::uint64_t high = std::min(max_width, bottom + (kNeighbour - 1));
    double seam = RowSeam(spans, head, size, bottom);
    for (std::uint64_t v = low; v <= high; ++v) {
      if (v == bottom || d[v] > kTieShare * d[bottom]) continue;
      const double other = RowSeam(spans, head, size, v);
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

// Calls `row` with each whole row, and the one after it, that the spans hold
// from `skip` on, up to kPixelBytes in all.
template <typename RowFunction>
void ForEachRowPair(std::span<const SampledSpan> spans, std::uint64_t skip, std::uint64_t width,
                    RowFunction row) {
  const std::size_t budget = kPixelBytes / std::max<std::size_t>(1, spans.size());
  for (const SampledSpan& s : spans) {
    const std::uint64_t end = s.offset + s.bytes.size();
    std::uint64_t at = std::max(s.offset, skip);
    if ((at - skip) % width != 0) at += width - (at - skip) % width;
    for (std::size_t used = 0; at + 2 * width <= end && used < budget; at += width, used += width) {
      row(s.bytes.data() + (at - s.offset));
    }
  }
}

// The bytes of a row fall into `period` columns by their place modulo it.
// Per column and feature (the byte's value, its difference to the next byte
// and to the byte below): the sum and the count.
constexpr unsigned kPeriods[] = {2, 3, 4, 5, 7};
constexpr std::size_t kFeatures = 3;

struct ColumnSums {
  double sum[std::size(kPeriods)][kFeatures][7] = {};
  double count[std::size(kPeriods)][7] = {};
};

ColumnSums MeasureColumns(std::span<const SampledSpan> spans, std::uint64_t skip,
                          std::uint64_t width) {
  // Each feature summed by column over the rows first, in one pass the
  // vectoriser takes, then folded by each period.
  std::vector<std::uint32_t> column[kFeatures];
  for (std::vector<std::uint32_t>& c : column) c.assign(width, 0);
  std::uint64_t rows = 0;
  ForEachRowPair(spans, skip, width, [&](const unsigned char* row) {
    ++rows;
    for (std::uint64_t c = 0; c < width; ++c) column[0][c] += row[c];
    for (std::uint64_t c = 0; c + 1 < width; ++c) {
      column[1][c] += static_cast<std::uint32_t>(std::abs(row[c] - row[c + 1]));
    }
    for (std::uint64_t c = 0; c < width; ++c) {
      column[2][c] += static_cast<std::uint32_t>(std::abs(row[c] - row[c + width]));
    }
  });
  ColumnSums sums;
  for (std::size_t k = 0; k < std::size(kPeriods); ++k) {
    const unsigned period = kPeriods[k];
    // Bytes past the row's last whole pixel are padding, left out.
    const std::uint64_t used = width - width % period;
    unsigned phase = 0;
    for (std::uint64_t c = 0; c < used; ++c) {
      sums.sum[k][0][phase] += column[0][c];
      sums.sum[k][1][phase] += c + 1 < used ? column[1][c] : 0;
      sums.sum[k][2][phase] += column[2][c];
      sums.count[k][phase] += static_cast<double>(rows);
      phase = phase + 1 == period ? 0 : phase + 1;
    }
  }
  return sums;
}

// The spread of the columns' means of feature `f`, weighted by their counts:
// the sum of squares between columns.
double BetweenColumns(const ColumnSums& sums, std::size_t k, std::size_t f) {
  double total = 0;
  double n = 0;
  for (unsigned p = 0; p < kPeriods[k]; ++p) {
    total += sums.sum[k][f][p];
    n += sums.count[k][p];
  }
  if (n == 0) return 0;
  const double grand = total / n;
  double squares = 0;
  for (unsigned p = 0; p < kPeriods[k]; ++p) {
    if (sums.count[k][p] == 0) continue;
    const double mean = sums.sum[k][f][p] / sums.count[k][p];
    squares += sums.count[k][p] * (mean - grand) * (mean - grand);
  }
  return squares;
}

// Which 16-bit reading fits: in rgb565 the low five bits are blue, as smooth
// as red in the top five; in a 16-bit gray value they are its noisiest bits.
const char* SixteenBitFormat(std::span<const SampledSpan> spans, std::uint64_t skip,
                             std::uint64_t width) {
  double red = 0;
  double blue = 0;
  ForEachRowPair(spans, skip, width, [&](const unsigned char* row) {
    for (std::uint64_t c = 0; c + 1 < width; c += 2) {
      red += std::abs((row[c + 1] >> 3) - (row[c + 1 + width] >> 3));
      blue += std::abs((row[c] & 31) - (row[c + width] & 31));
    }
  });
  return blue < 2.5 * red + 1.0 ? "rgb565le" : "gray16le";
}

// The mean difference of bytes `lag` apart within the rows: least at the
// pixel's size, where each byte meets the same channel of the next pixel.
double ChannelDifference(std::span<const SampledSpan> spans, std::uint64_t skip, std::uint64_t width,
                         std::uint64_t lag) {
  double sum = 0;
  double count = 0;
  ForEachRowPair(spans, skip, width, [&](const unsigned char* row) {
    if (width <= lag) return;
    sum += static_cast<double>(SumOfDifferences(row, row + lag, width - lag));
    count += static_cast<double>(width - lag);
  });
  return count > 0 ? sum / count : 0.0;
}

void JudgePixel(std::span<const SampledSpan> spans, RowLayout& layout) {
  const std::uint64_t width = layout.ScreenWidth;
  const ColumnSums sums = MeasureColumns(spans, layout.skip, width);
  // Periods 5 and 7 are no pixel size: their columns differ only as much as
  // chance and the image's own detail make any columns differ. A pixel size
  // must stand far above that, and 4 above what its two halves show as 2.
  double stand[5] = {};
  for (std::size_t f = 0; f < kFeatures; ++f) {
    const double chance = (BetweenColumns(sums, 3, f) / 4 + BetweenColumns(sums, 4, f) / 6) / 2;
    const double two = BetweenColumns(sums, 0, f);
    const double three = BetweenColumns(sums, 1, f) / 2;
    const double four = (BetweenColumns(sums, 2, f) - two) / 2;
    const double floor = chance + 1e-9;
    stand[2] = std::max(stand[2], two / floor);
    stand[3] = std::max(stand[3], three / floor);
    stand[4] = std::max(stand[4], four / floor);
  }
  for (unsigned p = 2; p <= 4; ++p) {
    // A width that is no whole number of pixels needs row padding to explain.
    if (width % p != 0) stand[p] *= 0.5;
  }
  unsigned pixel = 1;
  // Four bytes whose columns differ are one pixel only if each byte is
  // nearer the byte four on than two on: two 16-bit values side by side, or
  // a gray byte's neighbours, are nearer two on.
  const bool four_nearest = ChannelDifference(spans, layout.skip, width, 4) <
                            ChannelDifference(spans, layout.skip, width, 2);
  if (stand[4] > kPeriodStand && stand[4] >= stand[3] && four_nearest) {
    pixel = 4;
  } else if (std::max(stand[2], stand[3]) > kPeriodStand) {
    pixel = stand[3] > stand[2] ? 3 : 2;
  }
  layout.pixel = pixel;
  switch (pixel) {
    case 2:
      layout.format = SixteenBitFormat(spans, layout.skip, width);
      break;
    case 3:
      layout.format = "rgb24";
      break;
    case 4:
      // An all-zero fourth byte is padding; as alpha it would hide the image.
      layout.format = sums.count[2][3] > 0 && sums.sum[2][0][3] / sums.count[2][3] < 0.5 ? "rgbx32"
                                                                                : "rgba32";
      break;
    default:
      layout.format = "gray8";
  }
}


// A row a pixel or two longer or shorter may dip as well as the true one,
// and in a chequer or a grid so may a third of it; but only the true row
// ends the header where the bytes change. A listed rival of the first (its
// neighbour, or two or more rows of it) moves ahead of it where the first's
// header shows no step where it ends and the rival needs none (the dump is
// whole rows of it), or where the rival's step is far the sharper. An
// unlisted neighbour that does so, dipping nearly as well, is listed
// second: alone it is weaker evidence.
void PreferTheHeadersEnd(std::span<const SampledSpan> spans, const SampledSpan& head, std::uint64_t size,
                         const std::vector<double>& d, std::vector<RowLayout>& layouts) {
  constexpr double kNoStep = 2.0;
  constexpr double kStepShare = 3.0;
  constexpr double kStepStand = 4.0;
  constexpr double kDipTie = 2.5;
  const std::uint64_t lead = layouts.front().ScreenWidth;
  const std::uint64_t lead_skip = layouts.front().skip;
  // A dump of whole rows of the first needs no header to explain.
  if (size % lead == 0) return;
  const double own = BoundaryStep(head, lead, lead_skip);
  // How much a rival's header end says for it; 0 where it does not. The
  // steps are compared over the same stretch, past either header by a row.
  const auto sharpness = [&](std::uint64_t width, std::uint64_t skip) {
    const std::uint64_t last = std::max(skip, lead_skip) + std::max(width, lead);
    const double step = HeaderStep(head, size, width, last);
    if (step < 0) return own < kNoStep ? HUGE_VAL : 0.0;
    const double first = HeaderStep(head, size, lead, last);
    return step > kStepShare * first && step > kStepStand ? step : 0.0;
  };
  // The sharpest of the listed rivals and of the unlisted neighbours.
  double sharpest[2] = {0, 0};
  std::ptrdiff_t listed_at = -1;
  for (std::size_t i = 1; i < layouts.size(); ++i) {
    const std::uint64_t v = layouts[i].ScreenWidth;
    const bool near = (v > lead ? v - lead : lead - v) < kNeighbour;
    if (!near && !IsMultiple(v, lead)) continue;
    const double sharp = sharpness(v, layouts[i].skip);
    if (sharp > sharpest[0]) {
      sharpest[0] = sharp;
      listed_at = static_cast<std::ptrdiff_t>(i);
    }
  }
  RowLayout unlisted;
  for (std::uint64_t v = lead - std::min(lead, kNeighbour - 1); v <= lead + kNeighbour - 1; ++v) {
    if (v == lead || v < kMinWidth || v + kNeighbour >= d.size() || size / v < 2) continue;
    if (d[v] > kDipTie * d[lead]) continue;
    if (std::any_of(layouts.begin(), layouts.end(), [v](const RowLayout& l) { return l.ScreenWidth == v; })) {
      continue;
    }
    const std::uint64_t skip = HeaderLength(head, size, v, size % v);
    const double sharp = sharpness(v, skip);
    if (sharp > sharpest[1]) {
      sharpest[1] = sharp;
      unlisted = RowLayout{};
      unlisted.ScreenWidth = static_cast<std::uint32_t>(v);
      unlisted.skip = skip;
      unlisted.rows = (size - skip) / v;
    }
  }
  if (listed_at < 0 && sharpest[1] == 0) return;
  // The shares of the evidence stay in their order; the layouts change places.
  std::vector<double> shares(layouts.size());
  std::transform(layouts.begin(), layouts.end(), shares.begin(), [](const RowLayout& l) { return l.confidence; });
  if (listed_at >= 0) {
    std::rotate(layouts.begin(), layouts.begin() + listed_at, layouts.begin() + listed_at + 1);
  } else {
    JudgePixel(spans, unlisted);
    layouts.insert(layouts.begin() + 1, unlisted);
    shares.push_back(shares.front() / 2);
    std::sort(shares.begin(), shares.end(), std::greater<>());
    if (layouts.size() > kMaxLayouts) layouts.pop_back();
  }
  for (std::size_t i = 0; i < layouts.size(); ++i) layouts[i].confidence = shares[i];
}

// The row lengths that stand out in `spans`, which hold `length` bytes of
// the image or more; `head` is the source's first span, for the header.
// Where none reaches `needed` the dump is refused whatever their order, and
// they are left unordered: ordering them looks at every row's seam, which in
// noise, with many lags listed, costs as much as all the rest.
std::vector<Candidate> FindWidths(std::span<const SampledSpan> spans, const SampledSpan& head,
                                  std::uint64_t size, std::uint64_t length, double needed,
                                  std::vector<double>& d) {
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
  return OrderWidths(spans, head, d, size, max_width, std::move(best));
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

// The z-score a row must reach in `length` bytes, from `z` for the most
// lags: the best of n lags of noise stands out about sqrt(2 ln n), so a
// small dump, with few lags to look at, needs less.
double NeededZ(double z, std::uint64_t length) {
  const std::uint64_t last = std::min(kMaxWidth, length / 2);
  const double lags = last > kMinWidth + 1 ? static_cast<double>(last - kMinWidth + 1) : 2.0;
  return z * std::sqrt(std::log(lags) / std::log(static_cast<double>(kMaxWidth - kMinWidth + 1)));
}

// Where the first row's header is a large part of the dump, its bytes
// weigh on every lag and may hide the image's own row: the rows are looked
// for again in the bytes after that header, and a row that stands out
// there and is not listed comes first.
void LookAgainAfterTheHeader(const SampledSpan& head, std::uint64_t size, std::vector<Candidate>& ranked) {
  constexpr std::uint64_t kLeast = 1024;
  constexpr std::uint64_t kHeaderShare = 16;
  const std::uint64_t width = ranked.front().width;
  const std::uint64_t skip = HeaderLength(head, size, width, size % width);
  if (skip * kHeaderShare < size || skip + kLeast > head.bytes.size()) return;
  const SampledSpan rest{skip, std::vector<unsigned char>(head.bytes.begin() + static_cast<std::ptrdiff_t>(skip),
                                                          head.bytes.end())};
  std::vector<double> d;
  const double needed = NeededZ(kRestZ, rest.bytes.size());
  const std::vector<Candidate> again =
      FindWidths(std::span<const SampledSpan>(&rest, 1), head, size, rest.bytes.size(), needed, d);
  if (again.empty() || again.front().z < needed) return;
  const std::uint64_t found = again.front().width;
  const auto listed_end = ranked.begin() + static_cast<std::ptrdiff_t>(std::min(ranked.size(), kMaxLayouts));
  if (std::any_of(ranked.begin(), listed_end, [found](const Candidate& c) { return c.width == found; })) return;
  // Its share of the evidence no more than the first's: it was judged on fewer bytes.
  ranked.insert(ranked.begin(), Candidate{found, std::min(again.front().z, ranked.front().z)});
}

}  // namespace

std::vector<RowLayout> GuessLayouts(std::uint64_t size, std::span<const SampledSpan> spans) {
  if (spans.empty() || spans.front().offset != 0) return {};
  const SampledSpan& head = spans.front();
  std::vector<double> d;
  double needed = NeededZ(kNoiseZ, size);
  std::vector<Candidate> ranked = FindWidths(spans, head, size, size, needed, d);
  if ((ranked.empty() || ranked.front().z < needed) && spans.size() == 1) {
    // A long header of random bytes drowns a small image's rows: they are
    // looked for again in the bytes after it.
    constexpr std::uint64_t kLeast = 1024;
    const std::uint64_t prefix = RandomPrefix(head);
    if (prefix > 0 && prefix + kLeast <= head.bytes.size()) {
      const SampledSpan rest{prefix, std::vector<unsigned char>(
                                         head.bytes.begin() + static_cast<std::ptrdiff_t>(prefix),
                                         head.bytes.end())};
      // Bytes that are not random follow; a weaker dip is a row here.
      needed = NeededZ(kRestZ, rest.bytes.size());
      ranked = FindWidths(std::span<const SampledSpan>(&rest, 1), head, size, rest.bytes.size(), needed, d);
    }
  }
  if (ranked.empty() || ranked.front().z < needed) return {};
  LookAgainAfterTheHeader(head, size, ranked);
  if (ranked.size() > kMaxLayouts) ranked.resize(kMaxLayouts);

  std::vector<RowLayout> layouts;
  for (const Candidate& c : ranked) {
    RowLayout layout;
    layout.ScreenWidth = static_cast<std::uint32_t>(c.width);
    layout.skip = HeaderLength(head, size, c.width, size % c.width);
    layout.rows = (size - layout.skip) / c.width;
    layout.confidence = c.z;
    JudgePixel(spans, layout);
    layouts.push_back(layout);
  }
  // A diagonal in the image makes a row a pixel longer or shorter dip about
  // as well; where no seam told them apart, that one is the next best guess.
  const std::uint64_t best = ranked.front().width;
  const unsigned pixel = layouts.front().pixel;
  std::uint64_t other = 0;
  const auto consider = [&](std::uint64_t v) {
    if (v >= kMinWidth && v + kNeighbour < d.size() && (other == 0 || d[v] < d[other])) other = v;
  };
  for (std::uint64_t k = 1; k * pixel < kNeighbour; ++k) {
    consider(best - std::min(best, k * pixel));
    consider(best + k * pixel);
  }
  const bool listed = std::any_of(layouts.begin(), layouts.end(),
                                  [other](const RowLayout& l) { return l.ScreenWidth == other; });
  if (other != 0 && !listed && size / other >= 2) {
    RowLayout layout;
    layout.ScreenWidth = static_cast<std::uint32_t>(other);
    layout.skip = HeaderLength(head, size, other, size % other);
    layout.rows = (size - layout.skip) / other;
    layout.confidence = ranked.front().z * (d[best] + 1.0) / (d[other] + 1.0) / 2.0;
    JudgePixel(spans, layout);
    layouts.insert(layouts.begin() + 1, layout);
    if (layouts.size() > kMaxLayouts) layouts.pop_back();
  }
  PreferTheHeadersEnd(spans, head, size, d, layouts);
  const double total = std::accumulate(layouts.begin(), layouts.end(), 0.0,
                                      [](double sum, const RowLayout& l) { return sum + l.confidence; });
  for (RowLayout& layout : layouts) layout.confidence /= total;
  return layouts;
}

bool SampleSource(int fd, std::uint64_t size, std::vector<SampledSpan>& spans) {
  spans.clear();
  std::vector<std::uint64_t> starts;
  std::size_t length = 0;
  if (size <= kWholeLimit) {
    starts.push_back(0);
    length = static_cast<std::size_t>(size);
  } else {
    // The head, for the header, and pieces spread evenly up to the end.
    length = kSpanBytes;
    for (std::size_t i = 0; i < kSpanCount; ++i) {
      starts.push_back((size - length) / (kSpanCount - 1) * i);
    }
  }
  for (const std::uint64_t start : starts) {
    SampledSpan span;
    span.offset = start;
    span.bytes.resize(length);
    const std::int64_t n = ReadAt(fd, span.bytes.data(), length, start);
    if (n < 0) return false;
    span.bytes.resize(static_cast<std::size_t>(n));
    spans.push_back(std::move(span));
  }
  return true;
}

std::string DescribeLayout(const RowLayout& layout) {
  char text[160];
  const int length = std::snprintf(text, sizeof text, "ScreenWidth=%u skip=%llu pixel=%u rows=%llu confidence=%.2f",
                layout.ScreenWidth, static_cast<unsigned long long>(layout.skip), layout.pixel,
                static_cast<unsigned long long>(layout.rows), layout.confidence);
  return length > 0 ? std::string(text) : std::string();
}

namespace {

// A name as a shell reads it back: quoted unless it is plainly safe.
std::string ShellWord(const std::string& word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) != 0 || std::strchr("_./+,:=@%-", ch) != nullptr;
  });
  if (plain) return word;
  std::string quoted = "'";
  for (const char ch : word) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

}  // namespace

std::string WholeImageCommand(const RowLayout& layout, const std::string& source) {
  // A PNG row holds whole pixels only; the rows' padding is left out.
  const std::uint64_t cut_width = layout.ScreenWidth - layout.ScreenWidth % layout.pixel;
  const std::uint64_t cut_height = std::min<std::uint64_t>(layout.rows, 65535);
  std::string command = "velkris";
  if (layout.skip > 0) command += " --skip=" + std::to_string(layout.skip);
  command += " --png";
  if (layout.pixel > 1) command += std::string(" --pixel=") + layout.format;
  command += " whole.png " + ShellWord(source) + " " + std::to_string(layout.ScreenWidth) + " " +
             std::to_string(cut_width) + " " + std::to_string(cut_height);
  return command;
}
