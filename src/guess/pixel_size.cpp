// The pixel's size from the statistics of a row's byte columns, and the
// 16-bit format from its low bits.

#include "guess/pixel_size.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "guess/header.h"
#include "guess/lags.h"

namespace {

constexpr std::size_t kPixelBytes = std::size_t{1} << 20;
constexpr double kPeriodStand = 12.0;

// Calls `row` with whole rows, each with the one after it, that the spans
// hold from `skip` on, up to kPixelBytes in all, spread evenly over each
// span: a picture's top may be black for a third of it.
template <typename RowFunction>
void ForEachRowPair(std::span<const SampledSpan> spans, std::uint64_t skip, std::uint64_t width,
                    RowFunction row) {
  const std::size_t budget = kPixelBytes / std::max<std::size_t>(1, spans.size());
  for (const SampledSpan& s : spans) {
    const std::uint64_t end = s.offset + s.bytes.size();
    std::uint64_t at = std::max(s.offset, skip);
    if ((at - skip) % width != 0) at += width - (at - skip) % width;
    if (at + 2 * width > end) continue;
    const std::uint64_t rows = (end - at) / width - 1;
    const std::uint64_t wanted = std::max<std::uint64_t>(1, budget / width);
    const std::uint64_t step = (rows + wanted - 1) / wanted;
    for (std::uint64_t r = 0; r < rows; r += step) row(s.bytes.data() + (at + r * width - s.offset));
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

// Which 16-bit reading fits. The byte order first: a value's top bits vary
// least from row to row, in a gray value or a 565 pixel's red, read in the
// right order; read the other way they are the low byte's noisy bits. Then
// the format: in rgb565 the low five bits are blue, as smooth as red in the
// top five; in a 16-bit gray value they are its noisiest bits. Gray values
// that never reach the top four bits are 12 bits (10 below 1024) in 16;
// those shifted to the top, with four zero bits below, are 16-bit gray.
const char* SixteenBitFormat(std::span<const SampledSpan> spans, std::uint64_t skip,
                             std::uint64_t width) {
  double red[2] = {};
  double blue[2] = {};
  unsigned highest[2] = {};
  // Of neighbours along the row: how often the even bytes, and how often
  // the odd bytes, are equal.
  std::uint64_t alike[2] = {};
  // Pixels that read as a gray of 565 (red's five bits equal to blue's,
  // green's top five within one of them), neither black nor white, in each
  // byte order.
  std::uint64_t grays[2] = {};
  // Values whose four low bits are not all zero, and the levels seen
  // while none has been.
  std::uint64_t low_bits[2] = {};
  std::bitset<std::size_t{1} << 16> levels[2];
  ForEachRowPair(spans, skip, width, [&](const unsigned char* row) {
    for (std::uint64_t c = 0; c + 3 < width; c += 2) {
      alike[0] += row[c] == row[c + 2] ? 1U : 0U;
      alike[1] += row[c + 1] == row[c + 3] ? 1U : 0U;
    }
    for (std::uint64_t c = 0; c + 1 < width; c += 2) {
      const unsigned le = row[c] | unsigned{row[c + 1]} << 8;
      const unsigned be = row[c + 1] | unsigned{row[c]} << 8;
      const unsigned le_below = row[c + width] | unsigned{row[c + 1 + width]} << 8;
      const unsigned be_below = row[c + 1 + width] | unsigned{row[c + width]} << 8;
      const unsigned values[2][2] = {{le, le_below}, {be, be_below}};
      for (std::size_t e = 0; e < 2; ++e) {
        const int v = static_cast<int>(values[e][0]);
        const int below = static_cast<int>(values[e][1]);
        red[e] += std::abs((v >> 11) - (below >> 11));
        blue[e] += std::abs((v & 31) - (below & 31));
        const bool gray = v != 0 && v != 0xFFFF && (v >> 11) == (v & 31) && std::abs(((v >> 6) & 31) - (v & 31)) <= 1;
        grays[e] += gray ? 1U : 0U;
        low_bits[e] += (v & 15) != 0 ? 1U : 0U;
        if (low_bits[e] == 0) levels[e].set(values[e][0]);
        highest[e] = std::max(highest[e], values[e][0]);
      }
    }
  });
  // A sensor's 12 bits shifted to the top of 16 leave the four low bits
  // zero in one order only, over many levels: read as 565, their blue would
  // be its top bit alone, and a screen without blue has few colours.
  constexpr std::size_t kLeastLevels = 128;
  for (std::size_t order = 0; order < 2; ++order) {
    if (low_bits[order] == 0 && low_bits[1 - order] > 0 && levels[order].count() >= kLeastLevels) {
      return order == 1 ? "gray16be" : "gray16le";
    }
  }
  // A screen's frames, text and panels are gray, whose channels read
  // alike only in the right byte order; read the other way, a gray's bytes
  // make a colour, and a colourful wallpaper's grain may make red seem the
  // smoother. A photograph has too few grays to tell, and a 16-bit gray
  // value's low bits are no 565 blue however its bytes are read. Values
  // that never reach the top four bits in one order are 12 bits in 16:
  // read the other way, their smooth high byte makes a blue, and their
  // noise makes grays by chance.
  constexpr std::uint64_t kLeastGrays = 64;
  constexpr std::uint64_t kGrayShare = 4;
  constexpr unsigned kTwelveBits = 4096;
  const auto smooth_blue = [&](std::size_t order) { return blue[order] < 2.5 * red[order] + 1.0; };
  const bool twelve_bits = highest[0] < kTwelveBits || highest[1] < kTwelveBits;
  for (std::size_t order = 0; order < 2 && !twelve_bits; ++order) {
    if (grays[order] >= kLeastGrays && grays[order] >= kGrayShare * grays[1 - order] && smooth_blue(order)) {
      return order == 1 ? "rgb565be" : "rgb565le";
    }
  }
  const std::size_t e = red[1] < red[0] ? 1 : 0;
  const bool big = e == 1;
  if (smooth_blue(e)) {
    // A 565 pixel's high byte, red and green's top, changes along the row
    // less often than its low byte, green's bottom and blue, where a
    // screen's flat colours leave the rows below too alike to judge by.
    if (alike[0] != alike[1]) return alike[1] > alike[0] ? "rgb565le" : "rgb565be";
    return big ? "rgb565be" : "rgb565le";
  }
  constexpr unsigned kTenBits = 1024;
  if (highest[e] < kTenBits && !big && highest[e] > 0) return "gray10le";
  if (highest[e] < kTwelveBits && highest[e] > 0) return big ? "gray12be" : "gray12le";
  return big ? "gray16be" : "gray16le";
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
// Whether the bytes come in pairs of one value, as 8-bit pixels drawn two
// by two do: a 16-bit value's two bytes are alike only for black and white
// (0x0000, 0xFFFF), which a screen's flat background may be full of.
bool InPairs(std::span<const SampledSpan> spans, std::uint64_t skip, std::uint64_t width) {
  std::uint64_t alike = 0;
  std::uint64_t unlike = 0;
  ForEachRowPair(spans, skip, width, [&](const unsigned char* row) {
    for (std::uint64_t c = 0; c + 1 < width; c += 2) {
      if (row[c] != row[c + 1]) {
        ++unlike;
      } else if (row[c] != 0 && row[c] != 255) {
        ++alike;
      }
    }
  });
  return alike > unlike;
}
// Whether the bytes come in threes of one value from each row's start,
// nearly without exception, as a gray picture's stored as RGB do: its
// columns differ by no period. An 8-bit picture's neighbours are alike only
// where it is flat, and it has edges.
bool GrayTriples(std::span<const SampledSpan> spans, std::uint64_t skip, std::uint64_t width) {
  constexpr std::uint64_t kLeastAlike = 48;
  constexpr std::uint64_t kExceptions = 1000;  // one unlike three in this many at most
  std::uint64_t alike = 0;
  std::uint64_t unlike = 0;
  const std::uint64_t used = width - width % 3;
  ForEachRowPair(spans, skip, width, [&](const unsigned char* row) {
    // A row of one colour is in threes whatever the pixel.
    if (used < 2 || std::memcmp(row, row + 1, used - 1) == 0) return;
    for (std::uint64_t c = 0; c + 2 < used; c += 3) {
      if (row[c] != row[c + 1] || row[c] != row[c + 2]) {
        ++unlike;
      } else if (row[c] != 0 && row[c] != 255) {
        ++alike;
      }
    }
  });
  return alike >= kLeastAlike && unlike * kExceptions <= alike;
}
// Whether the even and the odd bytes meet the other kind in the row below
// more closely than their own, as an 8-bit dither's chequer does, its
// colours alternating along the row and down it: a 16-bit value's high and
// low bytes keep their places down the rows. Judged in blocks of a few
// pixels, as a dither may cover part of a screen.
bool ChequeredBytes(std::span<const SampledSpan> spans, std::uint64_t skip, std::uint64_t width) {
  constexpr std::uint64_t kBlock = 16;
  double keep = 0;
  double trade = 0;
  ForEachRowPair(spans, skip, width, [&](const unsigned char* row) {
    const unsigned char* below = row + width;
    for (std::uint64_t c = 0; c + kBlock <= width; c += kBlock) {
      int sums[2][2] = {};
      for (std::uint64_t i = 0; i < kBlock; ++i) {
        sums[0][i % 2] += row[c + i];
        sums[1][i % 2] += below[c + i];
      }
      keep += std::abs(sums[0][0] - sums[1][0]) + std::abs(sums[0][1] - sums[1][1]);
      trade += std::abs(sums[0][0] - sums[1][1]) + std::abs(sums[0][1] - sums[1][0]);
    }
  });
  return trade < keep;
}
// How often byte `column` of the pixels of `layout` takes each value, over
// the rows judged, and the count of bytes seen.
struct ByteCounts {
  std::uint64_t counts[256] = {};
  std::uint64_t total = 0;
};

// The bytes of a row of `layout` that hold its whole pixels: its cut, where
// the zeros padding every row are left out.
std::uint64_t PixelBytes(const RowLayout& layout) {
  return layout.cut_width != 0 ? layout.cut_width : layout.ScreenWidth - layout.ScreenWidth % layout.pixel;
}

ByteCounts CountByte(std::span<const SampledSpan> spans, const RowLayout& layout, unsigned column) {
  ByteCounts c;
  const std::uint64_t width = layout.ScreenWidth;
  if (column >= layout.pixel || width == 0) return c;
  const std::uint64_t used = PixelBytes(layout);
  ForEachRowPair(spans, layout.skip, width, [&](const unsigned char* row) {
    for (std::uint64_t i = column; i < used; i += layout.pixel) {
      ++c.counts[row[i]];
      ++c.total;
    }
  });
  return c;
}

// Whether a byte so counted is padding, not alpha: one value nearly
// everywhere, or (unless `constant_only`) 0 over most of the picture and
// 255 elsewhere. A padding byte may keep a few stray values; alpha that
// hides all but a hundredth of the picture is no picture to show. Nor is
// one of 0 and 255 that hides most of it: an X server's padding byte is 0
// but where some client drew it 255, where a picture's alpha is mostly
// opaque.
bool IsPadding(const ByteCounts& c, bool constant_only) {
  constexpr double kConstantShare = 0.99;
  constexpr double kTransparentShare = 0.5;
  if (c.total == 0) return false;
  const double total = static_cast<double>(c.total);
  const std::uint64_t most = *std::max_element(std::begin(c.counts), std::end(c.counts));
  if (static_cast<double>(most) >= kConstantShare * total) return true;
  if (constant_only) return false;
  // A colour may be 0 over most of a picture too, but takes many values
  // elsewhere; the padding byte takes two, 0 and 255, and a few strays.
  constexpr std::uint64_t kStray = 1000;
  const auto values = std::count_if(std::begin(c.counts), std::end(c.counts),
                                    [&c](std::uint64_t n) { return n * kStray >= c.total; });
  return values <= 2 && static_cast<double>(c.counts[0]) > kTransparentShare * total;
}

// Whether a byte so counted, read as alpha, would hide nearly all of the
// picture, whatever its other values: an X server's padding byte, last,
// keeps what its clients drew there, at a few pixels in a hundred. Shown as
// padding, a picture whose alpha it was keeps its colours; shown as alpha,
// a screen would be gone. Only the last byte is judged so: the first of a
// dark screen's pixels is its blue, 0 nearly everywhere too.
bool HidesThePicture(const ByteCounts& c) {
  constexpr double kHiddenShare = 0.85;
  return c.total > 0 && static_cast<double>(c.counts[0]) > kHiddenShare * static_cast<double>(c.total);
}

// Whether a last byte of only 0 and 255, read as alpha, would hide a
// picture: the pixels it is 0 at hold many colours, no one of them nearly
// all. A sprite's transparent ground is one colour, whatever its alpha
// keeps from it; an X server leaves its padding byte 0 under windows and
// text of every colour, and 255 where some client drew it so.
bool HidesAPicture(std::span<const SampledSpan> spans, const RowLayout& layout, const ByteCounts& last) {
  constexpr double kTwoValues = 0.95;
  constexpr double kLeastHidden = 0.05;
  constexpr double kOneGround = 0.95;
  const auto total = static_cast<double>(last.total);
  if (last.total == 0 || static_cast<double>(last.counts[0] + last.counts[255]) < kTwoValues * total ||
      static_cast<double>(last.counts[0]) < kLeastHidden * total) {
    return false;
  }
  const std::uint64_t used = PixelBytes(layout);
  const auto colours = [&](auto visit) {
    ForEachRowPair(spans, layout.skip, layout.ScreenWidth, [&](const unsigned char* row) {
      for (std::uint64_t i = 0; i + 4 <= used; i += 4) {
        if (row[i + 3] == 0) {
          visit(std::uint32_t{row[i]} | std::uint32_t{row[i + 1]} << 8U | std::uint32_t{row[i + 2]} << 16U);
        }
      }
    });
  };
  // The one colour of more than half of the hidden pixels, if any (the
  // majority vote), then its share.
  std::uint32_t ground = 0;
  std::uint64_t votes = 0;
  colours([&](std::uint32_t c) {
    if (votes == 0) ground = c;
    votes = c == ground ? votes + 1 : votes - 1;
  });
  std::uint64_t hidden = 0;
  std::uint64_t alike = 0;
  colours([&](std::uint32_t c) {
    ++hidden;
    alike += c == ground ? 1U : 0U;
  });
  return hidden > 0 && static_cast<double>(alike) < kOneGround * static_cast<double>(hidden);
}

}  // namespace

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
  const double two_apart = ChannelDifference(spans, layout.skip, width, 2);
  const bool four_nearest = ChannelDifference(spans, layout.skip, width, 4) < two_apart;
  if (stand[4] > kPeriodStand && stand[4] >= stand[3] && four_nearest) {
    pixel = 4;
  } else if (GrayTriples(spans, layout.skip, width) || (stand[3] > kPeriodStand && stand[3] > stand[2])) {
    pixel = 3;
  } else if (stand[2] > kPeriodStand && !InPairs(spans, layout.skip, width) &&
             !ChequeredBytes(spans, layout.skip, width)) {
    pixel = 2;
  }
  layout.pixel = pixel;
  switch (pixel) {
    case 2:
      layout.format = SixteenBitFormat(spans, layout.skip, width);
      // A 16-bit gray value's bytes are its high and low halves, each
      // nearer its own kind in the next pixel than the other half beside
      // it; an 8-bit picture's bytes are nearest their neighbours. A 565
      // pixel's bytes split its green, and a screen's flat colours may
      // leave them nearer: it is not judged so.
      if (std::strncmp(layout.format, "gray", 4) == 0 &&
          two_apart >= ChannelDifference(spans, layout.skip, width, 1)) {
        layout.pixel = 1;
        layout.format = "gray8";
      }
      break;
    case 3:
      layout.format = "rgb24";
      break;
    case 4: {
      // A byte of one value is padding; as alpha it would hide the image or
      // say nothing. X servers put it last, some framebuffers first.
      // A constant byte first: a colour of a few pure shades is 0 over much
      // of a picture too. The zeros every row ends in pad the row, not its
      // pixels: counted, they would make a black screen's blue the padding.
      RowLayout pixels = layout;
      const std::uint64_t padding = ZerosEndingEveryRow(spans, width, layout.skip);
      if (padding > 0 && padding + 4 <= width) pixels.cut_width = (width - padding) / 4 * 4;
      const ByteCounts last = CountByte(spans, pixels, 3);
      const ByteCounts first = CountByte(spans, pixels, 0);
      layout.format = IsPadding(last, true)     ? "rgbx32"
                      : IsPadding(first, true)  ? "xrgb32"
                      : IsPadding(last, false)  ? "rgbx32"
                      : IsPadding(first, false) ? "xrgb32"
                      : HidesThePicture(last)   ? "rgbx32"
                      : HidesAPicture(spans, pixels, last) ? "rgbx32"
                                                : "rgba32";
      break;
    }
    default:
      layout.format = "gray8";
  }
}

bool ByteIsPadding(std::span<const SampledSpan> spans, const RowLayout& layout, unsigned column,
                   bool constant_only) {
  return IsPadding(CountByte(spans, layout, column), constant_only);
}
