// Where a dump's header ends: by whole rows that look like no image's, and
// by the step where the bytes change from a header's to an image's.

#include "guess/header.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "guess/lags.h"

namespace {

constexpr std::size_t kHeaderRows = 16384;
constexpr std::size_t kHeaderRowBytes = 4096;
// A row votes for the image by this much a byte on top of its own evidence:
// a flat image row, alike below and beside, is no header's.
constexpr double kImageBonus = 5.0;
constexpr double kWholeRowsBonus = 20.0;
// A header of whole rows in a dump of whole rows needs this many rows'
// capped votes in all.
constexpr double kWholeRowsVotes = 2.0;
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

// Whether a row reads as 32-bit little-endian numbers that are small: from
// one number to the next, the bytes at file offsets 2 and 3 modulo 4 stay
// nearly alike, the others not. Such a row differs little below, as a dark
// image row does, but it is no image's: a pixel's bytes are not tied to
// the file's start, and a dark pixel's channels all vary or none does.
bool IsRecordRow(const unsigned char* row, std::uint64_t at, std::size_t n) {
  constexpr std::size_t kNumber = 4;
  // Summed by the byte's place in a block of 16, without a branch, so
  // that the compiler can take the blocks whole: every row of a long header
  // is judged. A row's sums stay far below 2^32.
  constexpr std::size_t kBlock = 16;
  std::uint32_t sums[kBlock] = {};
  const std::size_t count = n > kNumber ? n - kNumber : 0;
  std::size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    for (std::size_t k = 0; k < kBlock; ++k) {
      sums[k] += static_cast<std::uint32_t>(std::abs(row[i + k] - row[i + k + kNumber]));
    }
  }
  for (; i < count; ++i) sums[i % kBlock] += static_cast<std::uint32_t>(std::abs(row[i] - row[i + kNumber]));
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  for (std::size_t k = 0; k < kBlock; ++k) (((at + k) & 2) != 0 ? high : low) += sums[k];
  return low > 0 && high * kRecordShare < low;
}
// Whether a row is a band of one colour: most of its bytes one value, or,
// as a colour's bytes differ within its pixel, most equal to the byte a few
// pixels on, whatever the pixel's size. A button's or a window's border is
// one colour but where its ends are rounded off or shaded.
bool IsFlatRow(const unsigned char* row, std::size_t n) {
  constexpr std::size_t kFlatShare = 5;  // four bytes in five
  std::size_t counts[256] = {};
  for (std::size_t i = 0; i < n; ++i) ++counts[row[i]];
  const std::size_t most = *std::max_element(std::begin(counts), std::end(counts));
  if (most * kFlatShare >= n * (kFlatShare - 1)) return true;
  if (n <= kNeighbour) return false;
  std::size_t same = 0;
  for (std::size_t i = 0; i + kNeighbour < n; ++i) same += row[i] == row[i + kNeighbour] ? 1 : 0;
  return same * kFlatShare >= (n - kNeighbour) * (kFlatShare - 1);
}

// How many zeros the head starts with.
// Bytes before the rows' start that differ from the row below no more than
// the rows after it do are no header's.
constexpr double kNoHeaderStep = 1.3;

std::uint64_t LeadingZeros(const SampledSpan& head) {
  const auto end = std::find_if(head.bytes.begin(), head.bytes.end(), [](unsigned char v) { return v != 0; });
  return static_cast<std::uint64_t>(end - head.bytes.begin());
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
                           std::uint64_t remainder, std::uint64_t known) {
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
  // Where the image's own rows read as records too, as a dark screen's
  // without red does (its pixels' last two bytes 0), they tell no header.
  const auto tail_records = std::count(record.end() - static_cast<std::ptrdiff_t>(tail), record.end(), true);
  if (2 * static_cast<std::size_t>(tail_records) > tail) record.assign(count, false);
  const double cut = (1.0 + std::min(image, 1.0)) / 2.0;
  const double bytes = static_cast<double>(compared) / (lane == 0 ? 1.0 : 2.0);
  // The leading rows whose votes for a header sum lowest.
  const auto header_rows = [&](double bonus, bool whole_rows) {
    const auto is_record = [&](std::size_t r) { return record[r] && !whole_rows; };
    double sum = 0;
    double lowest = 0;
    std::size_t rows = 0;
    for (std::size_t r = 0; r < count; ++r) {
      if (whole_rows && IsFlatRow(head.bytes.data() + remainder + r * width, compared)) {
        sum += kVoteCap * bytes;
        continue;
      }
      const double vote = cut * beside[lane][r] - below[lane][r] + (is_record(r) ? 0.0 : bonus * bytes);
      sum += is_record(r) ? vote : std::max(vote, -kVoteCap * bytes);
      if (sum < lowest) {
        lowest = sum;
        rows = r + 1;
      }
    }
    // One row unlike the next, however unlike, is a picture's top line.
    if (whole_rows && lowest > -kWholeRowsVotes * kVoteCap * bytes) return std::size_t{0};
    return rows;
  };
  std::size_t rows = header_rows(kImageBonus, false);
  // Where the dump is whole rows, a header of a few whole rows would be a
  // coincidence of one in `width`, and a picture's top border or first
  // line of text differs below as much: those rows must be plainly no
  // image's, and a row of one colour is a picture's. Rows that read as
  // records are judged as any other: a dark screen's may. A long header of
  // whole rows is one by design.
  constexpr std::size_t kFewRows = 8;
  if (remainder == known && rows > 0 && rows <= kFewRows) rows = header_rows(kWholeRowsBonus, true);
  const std::uint64_t skip = remainder + rows * width;
  return skip < size ? skip : remainder;
}
std::uint64_t HeaderLengthOf(const SampledSpan& head, std::uint64_t size, std::uint64_t width, KnownHeaders& known) {
  const auto kept = std::find_if(known.lengths.begin(), known.lengths.end(),
                                 [width](const auto& length) { return length.first == width; });
  if (kept != known.lengths.end()) return kept->second;
  known.lengths.emplace_back(width, HeaderLength(head, size, width, size % width));
  return known.lengths.back().second;
}
// How sharply the bytes change at `start` from a header's to an image's: a
// header's bytes differ from those a row on as unrelated bytes do, the
// image's as neighbours below do. The step is judged over a wide window and
// over the few bytes either side, and the lesser counts: where a flat stretch
// of image follows a busy one, only the wide window steps. Of all bytes, or
// of the even or the odd ones alone, as a 16-bit image's noisy low bytes
// would hide the step of its high ones.
double BoundaryStep(const SampledSpan& head, std::uint64_t width, std::uint64_t start, std::uint64_t before) {
  constexpr std::uint64_t kWide = 256;
  constexpr std::uint64_t kNarrow = 8;
  const std::uint64_t size = head.bytes.size();
  const std::uint64_t wide = std::min(width, kWide);
  if (start == 0 || start + 2 * kNarrow + width > size) return 0.0;
  const std::uint64_t from = start - std::min({start, wide, before});
  const std::uint64_t to = std::min(start + wide, size - width);
  const unsigned char* data = head.bytes.data();
  // One pass for the three ways to look (all bytes; the even, the odd ones
  // alone): sums and counts, wide before, wide after, narrow before, narrow
  // after. The step called for every row start a long header may end at:
  // one pass, in integers, costs a third of three.
  struct Sums {
    std::uint64_t sum[4] = {};
    std::uint64_t count[4] = {};
  };
  Sums ways[3];
  const auto add = [start](Sums& w, std::uint64_t i, std::uint64_t narrow, std::uint64_t difference) {
    const std::size_t side = i < start ? 0 : 1;
    w.sum[side] += difference;
    ++w.count[side];
    if (i + narrow >= start && i < start + narrow) {
      w.sum[2 + side] += difference;
      ++w.count[2 + side];
    }
  };
  for (std::uint64_t i = from; i < to; ++i) {
    const auto difference = static_cast<std::uint64_t>(std::abs(data[i] - data[i + width]));
    add(ways[0], i, kNarrow, difference);
    add(ways[1 + i % 2], i, 2 * kNarrow, difference);
  }
  double best = 0.0;
  for (const Sums& w : ways) {
    if (w.count[0] == 0 || w.count[1] == 0 || w.count[2] == 0 || w.count[3] == 0) continue;
    const auto mean = [&](std::size_t k) {
      return static_cast<double>(w.sum[k]) / static_cast<double>(w.count[k]);
    };
    const auto ratio = [&](std::size_t k) { return (mean(k) + 1.0) / (mean(k + 1) + 1.0); };
    best = std::max(best, std::min(ratio(0), ratio(2)));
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

namespace {


// A palette that leaves some of its entries unused before their indices:
// its entries end, the rest zeros, where the largest index after it says,
// give or take a few black entries at its end. However dark or few its
// colours (two, for a picture of black and white), an image's own first
// bytes end in zeros where the values after them say only by chance; a
// palette of nearly all 256 entries ends where any bytes do.
bool FewColoursPalette(const std::vector<unsigned char>& b) {
  constexpr unsigned kMostColours = 240;
  constexpr std::uint64_t kBlackEntries = 4;
  // Of a large dump, the indices at its head: where the largest is further
  // on, the entries seem too many and no palette is found.
  constexpr std::uint64_t kIndices = std::uint64_t{1} << 18;
  std::uint64_t used = kVgaPalette;
  while (used > 0 && b[used - 1] == 0) --used;
  const auto after = b.begin() + static_cast<std::ptrdiff_t>(kVgaPalette);
  const auto end = after + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(kIndices, b.size() - kVgaPalette));
  const auto [least, most] = std::minmax_element(after, end);
  if (used == 0 || *least == *most) return false;
  const std::uint64_t entries = std::uint64_t{*most} + 1;
  return entries <= kMostColours && used <= 3 * entries && used + 3 * kBlackEntries >= 3 * entries;
}

}  // namespace

std::uint64_t PaletteLength(const SampledSpan& head) {
  constexpr std::uint64_t kQuads = 1024;
  constexpr unsigned char kVgaTop = 63;
  // The rows after it must not be of the palette's kind: a dark picture
  // of small values is no palette. A small sprite has fewer bytes after it
  // than this, but some.
  constexpr std::uint64_t kAfterMost = 4096;
  constexpr std::uint64_t kAfterLeast = 512;
  const std::vector<unsigned char>& b = head.bytes;
  // Eight entries' worth of bytes unlike the first: a palette of a few
  // colours is padded with zeros, but holds some.
  constexpr unsigned kVaried = 24;
  const auto varied = [&b](std::uint64_t from, std::uint64_t to, std::uint64_t step) {
    unsigned seen = 0;
    for (std::uint64_t i = from; i < to; i += step) seen += b[i] != b[from] ? 1 : 0;
    return seen >= kVaried;
  };
  if (b.size() >= kVgaPalette + kAfterLeast) {
    const std::uint64_t after = std::min(kAfterMost, b.size() - kVgaPalette);
    // Its levels reach far up, and the bytes after it are of another kind:
    // some brighter than any of them, which a dark picture's are not.
    constexpr unsigned char kBrightLevel = 40;
    const unsigned char top = *std::max_element(b.begin(), b.begin() + kVgaPalette);
    const auto brighter = std::count_if(b.begin() + kVgaPalette, b.begin() + static_cast<std::ptrdiff_t>(kVgaPalette + after),
                                        [](unsigned char v) { return v > kVgaTop; });
    // Indices of a few colours stay below 64 too, but a sprite's flat
    // stretches repeat them where a palette's entries change.
    const auto repeats = [&b](std::uint64_t from, std::uint64_t to, std::uint64_t apart) {
      std::uint64_t same = 0;
      for (std::uint64_t i = from; i + apart < to; ++i) same += b[i] == b[i + apart] ? 1 : 0;
      return static_cast<double>(same) / static_cast<double>(to - from);
    };
    // The unused entries at its end are zeros, which repeat as well.
    std::uint64_t used = kVgaPalette;
    while (used > kVaried && b[used - 1] == 0) --used;
    // A gray entry repeats its level three times, but the next entry's
    // differs: a palette of grays is judged by its entries' repeats.
    std::uint64_t grays = 0;
    for (std::uint64_t i = 0; i + 2 < used; i += 3) grays += b[i] == b[i + 1] && b[i] == b[i + 2] ? 1 : 0;
    const bool gray = grays * 3 * 4 >= used * 3;
    const double palette_repeats = gray ? repeats(0, used, 3) : repeats(0, used, 1);
    const bool after_differs = brighter * 20 > static_cast<std::ptrdiff_t>(after) ||
                               repeats(kVgaPalette, kVgaPalette + after, 1) > 2 * palette_repeats + 0.1;
    // A record of small 32-bit numbers is as small, but in fours.
    bool fours = true;
    for (std::uint64_t i = 3; i < used && fours; i += 4) fours = b[i] == 0;
    // A dark picture's palette reaches less far up, where its indices are
    // many of them brighter than any level; its entries change from one to
    // the next, where a flat screen of 2- or 4-byte pixels repeats them.
    constexpr unsigned char kDarkLevel = 24;
    constexpr double kFlatRepeats = 0.5;
    const bool dark = top >= kDarkLevel && brighter * 4 > static_cast<std::ptrdiff_t>(after) &&
                      repeats(0, used, 2) < kFlatRepeats && repeats(0, used, 4) < kFlatRepeats;
    if (top <= kVgaTop && (top >= kBrightLevel || dark) && after_differs &&
        varied(0, kVgaPalette, 1) && !fours && !IsRecordRow(b.data(), 0, kVgaPalette)) {
      return kVgaPalette;
    }
    if (top <= kVgaTop && FewColoursPalette(b)) return kVgaPalette;
  }
  if (b.size() >= kQuads + kAfterMost) {
    bool padded = true;
    for (std::uint64_t i = 3; i < kQuads && padded; i += 4) padded = b[i] == 0;
    bool beyond = false;
    for (std::uint64_t i = kQuads + 3; i < kQuads + kAfterMost && !beyond; i += 4) beyond = b[i] != 0;
    // Blue, green and red all vary: a record of small numbers has zeros in
    // its third bytes too.
    if (padded && beyond && varied(0, kQuads, 4) && varied(1, kQuads, 4) && varied(2, kQuads, 4)) return kQuads;
  }
  return 0;
}

namespace {

// Whether the dump's last bytes past whole rows of `width` from `start`
// are no picture's: they differ from the bytes a row above far more than
// the last whole row does from its own. They must be in the last span.
bool EndsInATrailer(std::span<const SampledSpan> spans, std::uint64_t size, std::uint64_t width,
                    std::uint64_t start) {
  constexpr double kTrailerStep = 1.5;
  constexpr std::uint64_t kMostBytes = 4096;
  const std::uint64_t step = (size - start) % width;
  const std::uint64_t tail = std::min(step, kMostBytes);
  if (tail == 0 || spans.empty()) return false;
  const SampledSpan& last = spans.back();
  if (last.offset + last.bytes.size() != size || size < last.offset + tail + 2 * width) return false;
  const unsigned char* end = last.bytes.data() + (size - last.offset);
  const double after = static_cast<double>(SumOfDifferences(end - tail, end - tail - width, tail));
  const double before =
      static_cast<double>(SumOfDifferences(end - step - tail, end - step - tail - width, tail));
  return (after / static_cast<double>(tail) + 1.0) > kTrailerStep * (before / static_cast<double>(tail) + 1.0);
}

// Whether the dump's last `count` bytes are zeros: padding after the rows,
// however long, where no step shows a header at the start. They must be in
// the last span.
bool EndsInZeros(std::span<const SampledSpan> spans, std::uint64_t size, std::uint64_t count) {
  // A few zeros end many a picture, transparent or black, where a row a
  // pixel off leaves them over.
  constexpr std::uint64_t kLeastZeros = 8;
  if (spans.empty() || count < kLeastZeros) return false;
  const SampledSpan& last = spans.back();
  if (last.offset + last.bytes.size() != size || count > last.bytes.size()) return false;
  return std::all_of(last.bytes.end() - static_cast<std::ptrdiff_t>(count), last.bytes.end(),
                     [](unsigned char v) { return v == 0; });
}

// How many zeros end the dump, where the last span holds them all and a
// byte that is not zero before them: 0 where it does not.
std::uint64_t TrailingZeros(std::span<const SampledSpan> spans, std::uint64_t size) {
  if (spans.empty()) return 0;
  const SampledSpan& last = spans.back();
  if (last.offset + last.bytes.size() != size) return 0;
  const auto byte = std::find_if(last.bytes.rbegin(), last.bytes.rend(), [](unsigned char v) { return v != 0; });
  if (byte == last.bytes.rend()) return 0;
  return static_cast<std::uint64_t>(byte - last.bytes.rbegin());
}

// Whether the head's bytes from `start` on, read as 16-bit values, hold no
// zero. Over fewer bytes than a small tile's, no zero says little.
bool NoZeroWordsAfter(const SampledSpan& head, std::uint64_t start) {
  constexpr std::uint64_t kLeastBytes = 1024;
  const std::vector<unsigned char>& b = head.bytes;
  if (start + kLeastBytes > b.size()) return false;
  for (std::uint64_t i = start; i + 1 < b.size(); i += 2) {
    if (b[i] == 0 && b[i + 1] == 0) return false;
  }
  return true;
}

}  // namespace

bool StartsBlack(const SampledSpan& head, std::uint64_t size, std::uint64_t width, std::uint64_t skip) {
  // A header of zeros and a trailer after a black top make the same file;
  // a dump that ends in padding is the commoner of the two.
  const std::uint64_t remainder = size % width;
  return skip == remainder && remainder > 0 && LeadingZeros(head) > remainder &&
         BoundaryStep(head, width, remainder) < kNoHeaderStep;
}

bool HeaderIsTold(const SampledSpan& head, std::uint64_t skip) {
  if (skip == 0) return true;
  if (skip > head.bytes.size()) return false;
  const auto end = head.bytes.begin() + static_cast<std::ptrdiff_t>(skip);
  return std::all_of(head.bytes.begin(), end, [](unsigned char b) { return b == 0; }) || PaletteLength(head) == skip;
}

bool NoPaletteBefore(std::span<const SampledSpan> spans, std::uint64_t size, std::uint64_t width) {
  const std::uint64_t palette = PaletteLength(spans.front());
  const std::uint64_t over = palette > 0 ? (size - palette) % width : 0;
  return over != 0 && size % width == 0 && !EndsInATrailer(spans, size, width, palette);
}

std::uint64_t HeaderEnd(std::span<const SampledSpan> spans, std::uint64_t size, std::uint64_t width,
                        bool palette_read) {
  const SampledSpan& head = spans.front();
  const std::uint64_t remainder = size % width;
  const std::uint64_t palette = palette_read ? PaletteLength(head) : 0;
  if (palette > 0) {
    // Rows that end exactly at the dump's end start where the palette
    // ends: a sprite's flat or bright top row is no header's, and nothing
    // else comes between a palette and its indices. Where the dump goes on
    // past their last, the rows start where the bytes step.
    if ((size - palette) % width == 0) return palette;
    std::uint64_t skip = HeaderLength(head, size, width, palette % width);
    if (skip < palette) skip += (palette - skip + width - 1) / width * width;
    return skip < size ? skip : remainder;
  }
  // Zeros from the start that end where a row starts, after the size's
  // remainder, are a header of zeros, however dark the rows after them:
  // an image's own dark start ends on a row's start once in `width`.
  constexpr std::uint64_t kLeastZeros = 8;
  const std::uint64_t zeros = LeadingZeros(head);
  if (remainder != 0 && zeros >= std::max(kLeastZeros, remainder) && zeros < head.bytes.size() &&
      (zeros - remainder) % width == 0) {
    return zeros;
  }
  // Zeros at the end that start where a row from the first byte ends, or
  // where the zeros that pad every such row begin, are padding after whole
  // rows, as a framebuffer's dump is: the size's remainder is theirs, not a
  // header's. A picture's own black foot starts where its last bright
  // pixel is, there only once in `width`.
  if (remainder != 0) {
    const std::uint64_t trailing = TrailingZeros(spans, size);
    if (trailing >= kLeastZeros && trailing < size &&
        (size - trailing + ZerosEndingEveryRow(spans, width)) % width == 0) {
      return HeaderLength(head, size, width, 0);
    }
  }
  // Whole rows of zeros are a header where the rows after them never hold a
  // zero 16-bit value: a sensor's black level lies above zero, while a
  // picture's black top has black, or a dark pixel beside a black one,
  // further on as well.
  const std::uint64_t zero_rows = zeros / width * width;
  if (remainder == 0 && zero_rows > 0 && NoZeroWordsAfter(head, zero_rows)) return zero_rows;
  std::uint64_t skip = HeaderLength(head, size, width, remainder);
  if (skip != remainder || remainder == 0) return skip;
  // Over fewer bytes than this before it, a step says little by itself.
  constexpr std::uint64_t kStepBytes = 256;
  if (remainder < kStepBytes && !EndsInATrailer(spans, size, width, 0) && !EndsInZeros(spans, size, remainder)) {
    return skip;
  }
  // A header ends once, where the first row starts; a step the next rows
  // show at the same place, over as many bytes before it, is the picture's
  // own: a window's edge down the screen.
  constexpr double kRepeatShare = 0.5;
  const double step = BoundaryStep(head, width, remainder);
  if (step < kNoHeaderStep) return HeaderLength(head, size, width, 0);
  const double below = std::max(BoundaryStep(head, width, remainder + width, remainder),
                                BoundaryStep(head, width, remainder + 2 * width, remainder));
  return below - 1.0 >= kRepeatShare * (step - 1.0) ? HeaderLength(head, size, width, 0) : skip;
}

std::uint64_t ZerosEndingEveryRow(std::span<const SampledSpan> spans, std::uint64_t width, std::uint64_t skip) {
  std::uint64_t fewest = width;
  for (const SampledSpan& s : spans) {
    const std::uint64_t end = s.offset + s.bytes.size();
    std::uint64_t at = std::max(s.offset, skip);
    if ((at - skip) % width != 0) at += width - (at - skip) % width;
    for (; at + width <= end && fewest > 0; at += width) {
      const unsigned char* row = s.bytes.data() + (at - s.offset);
      std::uint64_t zeros = 0;
      while (zeros < width && row[width - 1 - zeros] == 0) ++zeros;
      if (zeros < width) fewest = std::min(fewest, zeros);
    }
  }
  return fewest < width ? fewest : 0;
}
