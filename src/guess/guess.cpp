#include "guess/guess.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>

#include "block/copy_block.h"
#include "guess/autocorrelation.h"
#include "guess/closest_rows.h"
#include "guess/containers.h"
#include "guess/frame_strips.h"
#include "guess/header.h"
#include "guess/lags.h"
#include "guess/pixel_size.h"
#include "guess/stale_rows.h"
#include "guess/widths.h"

// How --guess reads a dump of unknown layout.
//
// Width (widths.cpp): D(w), the mean byte difference between bytes w apart
// (lags.cpp), dips at the row length, where each byte meets the one below
// it. A dip is judged against the lags 12 bytes either side: 12 is a whole
// number of pixels of every size, so a 16-bit or RGB dump does not make every
// second or third lag look like a row. How far the dip stands out from the
// dips of all other lags (a robust z-score) is what refuses noise, and a
// width whose divisor dips almost as well is put behind it: its rows are two
// or three true ones. D is taken of all bytes and of the even and the odd
// ones alone, and the lane whose best dip stands out most decides: a 16-bit
// image's noisy low bytes drown the dip of its high bytes, most of all in a
// small dump. Last, how often bytes w apart are unequal: all that palette
// indices say; it decides only where its dip stands out far more than the
// differences' do, as in a photograph few neighbours are equal and its dip
// is a poor guide.
//
// Header (header.cpp): a dump ends on a whole row, so the size modulo the
// width is the header's length modulo the width; its whole rows are the
// leading rows that meet the row below no closer than they meet it shifted
// aside. Where the header ends, the bytes change from a header's to an
// image's; only the true row length puts a row's end there, which tells it
// from the rows a pixel off or a third of it that dip as well (here).
//
// Pixel (pixel_size.cpp): within the rows, the bytes of a p-byte pixel fall
// into p columns of their own statistics (a 16-bit value's smooth high byte
// and noisy low byte, a constant alpha). The pixel is the smallest period
// whose columns differ; the bytes of a row past its last whole pixel are
// left out.

namespace {

constexpr std::uint64_t kWholeLimit = std::uint64_t{3} << 20;
constexpr std::size_t kSpanBytes = std::size_t{512} << 10;
constexpr std::size_t kSpanCount = 6;
// Noise gives best lags of a z-score of about 5 here; an image's row, far more.
constexpr double kNoiseZ = 8.0;
// What a dip must reach in the bytes after a random head, which noise never leaves.
constexpr double kRestZ = 6.0;

// The layout of rows of `width` after a header of `skip` bytes.
RowLayout LayoutOf(std::span<const SampledSpan> spans, std::uint64_t size, std::uint64_t width,
                   std::uint64_t skip, double confidence) {
  RowLayout layout;
  layout.ScreenWidth = static_cast<std::uint32_t>(width);
  layout.skip = skip;
  layout.rows = (size - skip) / width;
  layout.confidence = confidence;
  JudgePixel(spans, layout);
  // Rows that start where a VGA palette ends are its indices, one byte
  // each, however their bytes' statistics read: a sprite's few colours in
  // flat stretches may look like 16-bit values. Shown through the palette,
  // the picture keeps its colours. Not so after BGRX quads: a 4-byte
  // screen's first pixels read as those.
  if (skip == kVgaPalette && spans.size() == 1 && PaletteLength(spans.front()) == kVgaPalette) {
    layout.pixel = 1;
    layout.format = "gray8";
    layout.cut_width = 0;
    layout.palette_offset = 0;
    layout.palette_layout = "vga";
    layout.palette_entries = 256;
  }
  return layout;
}

// The widths found again in the head's bytes from `from` on, which a header
// before them would drown, and the z-score a row needs there: bytes that
// are not random follow, so a weaker dip is a row. None where too few bytes
// are left.
std::vector<Candidate> FindWidthsFrom(const SampledSpan& head, std::uint64_t size, std::uint64_t from,
                                      double& needed, std::vector<double>& d, KnownHeaders& known) {
  constexpr std::uint64_t kLeast = 1024;
  if (from + kLeast > head.bytes.size()) return {};
  const SampledSpan rest{from, std::vector<unsigned char>(head.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                                          head.bytes.end())};
  needed = NeededZ(kRestZ, rest.bytes.size());
  return FindWidths(std::span<const SampledSpan>(&rest, 1), head, size, rest.bytes.size(), needed, d, known);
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
  // The first's sharpest step up to each of its row starts, measured once:
  // each rival compares it up to where its own look ends.
  std::vector<double> lead_steps;
  const auto lead_step = [&](std::uint64_t last) {
    const std::uint64_t remainder = size % lead;
    const std::uint64_t starts = (std::max(last, remainder) - remainder) / lead + 1;
    while (lead_steps.size() < starts) {
      const double step = BoundaryStep(head, lead, remainder + lead_steps.size() * lead);
      lead_steps.push_back(lead_steps.empty() ? step : std::max(lead_steps.back(), step));
    }
    return lead_steps[starts - 1];
  };
  // How much a rival's header end says for it; 0 where it does not. The
  // steps are compared over the same stretch, past either header by a row.
  const auto sharpness = [&](std::uint64_t width, std::uint64_t skip) {
    const std::uint64_t last = std::max(skip, lead_skip) + std::max(width, lead);
    const double step = HeaderStep(head, size, width, last);
    if (step < 0) return own < kNoStep ? HUGE_VAL : 0.0;
    const double first = lead_step(last);
    return step > kStepShare * first && step > kStepStand ? step : 0.0;
  };
  // The sharpest of the listed rivals and of the unlisted neighbours.
  double sharpest[2] = {0, 0};
  std::ptrdiff_t listed_at = -1;
  std::uint64_t unlisted_width = 0;
  std::uint64_t unlisted_skip = 0;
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
      unlisted_width = v;
      unlisted_skip = skip;
    }
  }
  if (listed_at < 0 && sharpest[1] == 0) return;
  // The shares of the evidence stay in their order; the layouts change places.
  std::vector<double> shares(layouts.size());
  std::transform(layouts.begin(), layouts.end(), shares.begin(), [](const RowLayout& l) { return l.confidence; });
  if (listed_at >= 0) {
    std::rotate(layouts.begin(), layouts.begin() + listed_at, layouts.begin() + listed_at + 1);
  } else {
    layouts.insert(layouts.begin() + 1, LayoutOf(spans, size, unlisted_width, unlisted_skip, 0.0));
    shares.push_back(shares.front() / 2);
    std::sort(shares.begin(), shares.end(), std::greater<>());
    if (layouts.size() > kMaxLayouts) layouts.pop_back();
  }
  for (std::size_t i = 0; i < layouts.size(); ++i) layouts[i].confidence = shares[i];
}

// Where the first row's header is a large part of the dump, its bytes
// weigh on every lag and may hide the image's own row: the rows are looked
// for again in the bytes after that header, and a row that stands out
// there and is not listed comes first.
void LookAgainAfterTheHeader(const SampledSpan& head, std::uint64_t size, std::vector<Candidate>& ranked,
                             KnownHeaders& known) {
  constexpr std::uint64_t kHeaderShare = 16;
  const std::uint64_t width = ranked.front().width;
  const std::uint64_t skip = HeaderLengthOf(head, size, width, known);
  if (skip * kHeaderShare < size) return;
  double needed = 0;
  std::vector<double> d;
  const std::vector<Candidate> again = FindWidthsFrom(head, size, skip, needed, d, known);
  if (again.empty() || again.front().z < needed) return;
  const std::uint64_t found = again.front().width;
  const auto listed_end = ranked.begin() + static_cast<std::ptrdiff_t>(std::min(ranked.size(), kMaxLayouts));
  if (std::any_of(ranked.begin(), listed_end, [found](const Candidate& c) { return c.width == found; })) return;
  // Its share of the evidence no more than the first's: it was judged on fewer bytes.
  ranked.insert(ranked.begin(), Candidate{found, std::min(again.front().z, ranked.front().z)});
}

// Rows of `width` come first: their listed layout moves ahead, or one is
// made with the first's confidence; the others stay listed behind.
void PutRowFirst(std::span<const SampledSpan> spans, std::uint64_t size, std::uint64_t width,
                 std::vector<RowLayout>& layouts) {
  const auto listed = std::find_if(layouts.begin(), layouts.end(),
                                   [width](const RowLayout& l) { return l.ScreenWidth == width; });
  if (listed != layouts.end()) {
    std::rotate(layouts.begin(), listed, listed + 1);
    return;
  }
  const double confidence = layouts.front().confidence;
  layouts.insert(layouts.begin(), LayoutOf(spans, size, width, HeaderEnd(spans, size, width), confidence));
  if (layouts.size() > kMaxLayouts) layouts.pop_back();
}

// A picture that repeats every few rows, as frames stacked in a strip do,
// dips deepest at the repeat, and its multiples next; its own row, which
// divides the repeat, dips less, and may rank behind them all. The divisor
// of the first whose rows meet the row below most closely against its
// neighbours' (the plain measure: the lag differences may judge by equal
// bytes alone, which the repeat has far more of) takes the place of the
// last listed multiple of the first, which says nothing the first does not.
void ListADivisorOfTheFirst(std::span<const SampledSpan> spans, std::uint64_t size,
                            std::vector<RowLayout>& layouts) {
  constexpr double kFloor = 0.25;  // as the ranking's, for flat images' 0/0
  constexpr double kDip = 0.85;
  const RowLayout& front = layouts.front();
  const std::uint64_t first = front.ScreenWidth;
  const auto divides = [first](const RowLayout& l) { return IsMultiple(first, l.ScreenWidth); };
  const auto multiple = [first](const RowLayout& l) { return IsMultiple(l.ScreenWidth, first); };
  if (std::any_of(layouts.begin() + 1, layouts.end(), divides) ||
      std::none_of(layouts.begin() + 1, layouts.end(), multiple)) {
    return;
  }
  const auto distance = [&](std::uint64_t v) { return RowDistance(spans, v, front.skip, front.pixel); };
  std::uint64_t divisor = 0;
  double deepest = kDip;
  for (std::uint64_t k = 2; first / k >= kMinWidth + kNeighbour; ++k) {
    const std::uint64_t v = first / k;
    if (first % k != 0 || v % front.pixel != 0) continue;
    const double here = distance(v);
    const double beside = std::min(distance(v - kNeighbour), distance(v + kNeighbour));
    if (here < 0 || beside < 0) continue;
    const double dip = (here + kFloor) / (beside + kFloor);
    if (dip < deepest) {
      deepest = dip;
      divisor = v;
    }
  }
  if (divisor == 0) return;
  const auto last = std::find_if(layouts.rbegin(), layouts.rend() - 1, multiple);
  *last = LayoutOf(spans, size, divisor, HeaderEnd(spans, size, divisor), last->confidence);
}

// Of rivals that all dip, the rows that meet the row below most closely
// come first; the first's layout stays listed behind them.
void PutTheClosestRowsFirst(std::span<const SampledSpan> spans, std::uint64_t size, std::vector<RowLayout>& layouts) {
  const CloserRows closer = ClosestRows(spans, size, layouts);
  if (closer.width == layouts.front().ScreenWidth) return;
  if (closer.listed) {
    const auto at = layouts.begin() + static_cast<std::ptrdiff_t>(closer.listed_at);
    std::rotate(layouts.begin(), at, at + 1);
    return;
  }
  const double confidence = layouts.front().confidence;
  layouts.insert(layouts.begin(),
                 LayoutOf(spans, size, closer.width, HeaderEnd(spans, size, closer.width), confidence));
  if (layouts.size() > kMaxLayouts) layouts.pop_back();
}

// A dither whose pattern alternates along the row and down it, a chequer
// of two colours, meets the row below best a pixel aside, either way alike,
// and two rows on, where the pattern returns (four, for a 4 x 4 pattern):
// two listed stand either side of the true row (the first two, or two
// listed after a first that is some of its rows), which meets the row
// below worse than both, and rows two apart (the first's) better than it.
// That row comes first; the others stay listed.
void PutTheRowBetweenADithersDiagonalsFirst(std::span<const SampledSpan> spans, std::uint64_t size,
                                            std::vector<RowLayout>& layouts) {
  constexpr double kAlike = 1.25;
  const std::uint64_t skip = layouts.front().skip;
  const unsigned pixel = layouts.front().pixel;
  const auto between = [&](std::size_t i, std::size_t j) -> std::uint64_t {
    const std::uint64_t a = std::min(layouts[i].ScreenWidth, layouts[j].ScreenWidth);
    const std::uint64_t b = std::max(layouts[i].ScreenWidth, layouts[j].ScreenWidth);
    // A pixel either side: rows further aside are a texture's or a sheet's.
    if (b - a != 2 * std::uint64_t{pixel}) return 0;
    const std::uint64_t row = (a + b) / 2;
    const std::uint64_t first = layouts.front().ScreenWidth;
    if (i > 0 && (first % row != 0 || first / row < 2)) return 0;
    const double low = RowDistance(spans, a, skip, pixel);
    const double high = RowDistance(spans, b, skip, pixel);
    const double here = RowDistance(spans, row, skip, pixel);
    const double two = RowDistance(spans, i > 0 ? first : 2 * row, skip, pixel);
    if (low <= 0 || high <= 0 || here < 0 || two < 0) return 0;
    if (std::max(low, high) > kAlike * std::min(low, high) || here <= std::max(low, high) || two >= here) return 0;
    return row;
  };
  std::uint64_t row = 0;
  for (std::size_t i = 0; i + 1 < layouts.size() && row == 0; ++i) {
    for (std::size_t j = i + 1; j < layouts.size() && row == 0; ++j) {
      if (i == 0 && j > 1) break;
      row = between(i, j);
    }
  }
  if (row != 0) PutRowFirst(spans, size, row, layouts);
}

// A row between the first two, a pixel either side of it, is listed third.
void ListTheRowBetweenTwoDiagonals(std::span<const SampledSpan> spans, std::uint64_t size,
                                   std::vector<RowLayout>& layouts) {
  std::size_t place = 0;
  const std::uint64_t row = RowBetweenTwoDiagonals(layouts, place);
  if (row == 0) return;
  const double confidence = layouts[1].confidence;
  if (place < layouts.size()) layouts.erase(layouts.begin() + static_cast<std::ptrdiff_t>(place));
  layouts.insert(layouts.begin() + 2, LayoutOf(spans, size, row, HeaderEnd(spans, size, row), confidence));
}

// Two rows of a dithered screen meet the next two more closely than a row
// meets the next: the first's half comes first, the first stays listed.
void PutOneOfTwoDitheredRowsFirst(std::span<const SampledSpan> spans, std::uint64_t size,
                                  std::vector<RowLayout>& layouts) {
  if (TwoDitheredRows(spans, layouts.front())) PutRowFirst(spans, size, layouts.front().ScreenWidth / 2, layouts);
}

// Rows padded with an older frame's stale bytes dip deepest at the few rows
// where its rows and theirs end together, or at the old frame's own row:
// their own row comes first. Where the first was the old frame's row, its
// pixels are the picture's, and the stale bytes after them no part of it.
void PutAStalePaddedRowFirst(std::span<const SampledSpan> spans, std::uint64_t size,
                             std::vector<RowLayout>& layouts) {
  const RowLayout old = layouts.front();
  const std::uint64_t row = StalePaddedRow(spans, old);
  if (row == 0) return;
  PutRowFirst(spans, size, row, layouts);
  RowLayout& padded = layouts.front();
  if (row > old.ScreenWidth && padded.ScreenWidth == row) {
    padded.pixel = old.pixel;
    padded.format = old.format;
    padded.cut_width = old.ScreenWidth;
  }
}

// The layout of a strip's rows of `row` bytes whose frame is `frame`: the
// frame's header and pixels are the strip's, as its columns, alike from
// frame to frame, would judge the pixel by the frames' width.
RowLayout StripOf(const RowLayout& frame, std::uint64_t size, std::uint64_t row) {
  RowLayout strip = frame;
  strip.ScreenWidth = static_cast<std::uint32_t>(row);
  strip.rows = (size - strip.skip) / row;
  strip.cut_width = 0;
  return strip;
}

// Frames side by side, read at one frame's width, give each of the strip's
// rows as many rows: the strip's row comes first.
void PutAStripOfFramesRowFirst(std::span<const SampledSpan> spans, std::uint64_t size,
                               std::vector<RowLayout>& layouts) {
  const std::uint64_t row = StripOfFrames(spans, size, layouts.front());
  if (row == 0) return;
  const RowLayout strip = StripOf(layouts.front(), size, row);
  layouts.erase(std::remove_if(layouts.begin(), layouts.end(), [row](const RowLayout& l) { return l.ScreenWidth == row; }),
                layouts.end());
  layouts.insert(layouts.begin(), strip);
  if (layouts.size() > kMaxLayouts) layouts.pop_back();
}

// Lists `layout` in a free place, or in the place of layout `at` (none
// where it is the first), with its share of the evidence.
void ListInPlaceOf(RowLayout layout, std::size_t at, std::vector<RowLayout>& layouts) {
  if (layouts.size() < kMaxLayouts) {
    layout.confidence = layouts.back().confidence;
    layouts.push_back(layout);
    return;
  }
  if (at == 0 || at >= layouts.size()) return;
  layout.confidence = layouts[at].confidence;
  layouts[at] = layout;
}

// Where the steps tell no count, the whole multiple of the first that dips
// deepest is listed, in the place of the listed whole multiple that dips
// least, where that dips less: the first's multiples fill the list, the
// strip's row among them or not.
void ListTheDeepestMultiple(std::span<const SampledSpan> spans, std::uint64_t size, std::vector<RowLayout>& layouts) {
  constexpr double kListDip = 0.95;
  const RowLayout& front = layouts.front();
  if (front.container != nullptr) return;
  const std::uint64_t first = front.ScreenWidth;
  const std::vector<double> dips = DipsOfMultiples(spans, size, front, true);
  const std::uint64_t row = DeepestMultiple(dips, first, kListDip);
  if (row == 0) return;
  const auto dip = [&](const RowLayout& l) {
    const std::uint64_t m = l.ScreenWidth / first;
    return m < dips.size() ? dips[m] : kNoDip;
  };
  std::size_t shallowest = 0;
  for (std::size_t at = layouts.size() - 1; at > 0; --at) {
    if (layouts[at].ScreenWidth % first != 0) continue;
    if (dip(layouts[at]) <= dips[row / first]) return;
    if (shallowest == 0 || dip(layouts[at]) > dip(layouts[shallowest])) shallowest = at;
  }
  ListInPlaceOf(StripOf(front, size, row), shallowest, layouts);
}

// Frames side by side that differ, read at one frame's width, leave their
// strip's row unlisted where the first's multiples fill the list, each as
// many frames as say nothing of the strip: the row of as many frames as
// their steps tell takes the last multiple's place, or a free one; where
// they tell none, the multiple that dips deepest.
void ListAStripOfFramesRow(std::span<const SampledSpan> spans, std::uint64_t size, std::vector<RowLayout>& layouts) {
  const RowLayout& front = layouts.front();
  const std::uint64_t first = front.ScreenWidth;
  const std::uint64_t row = StripRowToList(spans, size, front);
  if (row != 0) {
    if (std::any_of(layouts.begin(), layouts.end(), [row](const RowLayout& l) { return l.ScreenWidth == row; })) return;
    std::size_t last = layouts.size() - 1;
    while (last > 0 && !IsMultiple(layouts[last].ScreenWidth, first)) --last;
    ListInPlaceOf(StripOf(front, size, row), last, layouts);
    return;
  }
  ListTheDeepestMultiple(spans, size, layouts);
}

// The first row's layout starts at the dump's first byte where what reads
// as a palette is a dark picture's top; judged once the order is settled.
void StartADarkPictureAtItsFirstByte(std::span<const SampledSpan> spans, std::uint64_t size,
                                     std::vector<RowLayout>& layouts) {
  RowLayout& first = layouts.front();
  if (!NoPaletteBefore(spans, size, first.ScreenWidth)) return;
  first = LayoutOf(spans, size, first.ScreenWidth, HeaderEnd(spans, size, first.ScreenWidth, false), first.confidence);
}

// The listed rows that start black, after zeros no longer than a trailer
// would be, start at the file's start; judged only once the order is
// settled, as the rivals' headers are what tells them apart above.
void StartBlackPicturesAtTheTop(std::span<const SampledSpan> spans, std::uint64_t size,
                                std::vector<RowLayout>& layouts) {
  for (RowLayout& layout : layouts) {
    if (!StartsBlack(spans.front(), size, layout.ScreenWidth, layout.skip)) continue;
    layout = LayoutOf(spans, size, layout.ScreenWidth, 0, layout.confidence);
  }
}

// Frames stacked down a strip dip deepest at the frame's height of rows:
// where the first is so few rows, each far wider than the picture is tall,
// the listed row it is a multiple of comes first. Judged once the rows
// that divide the first are listed.
void PutAStripsRowFirst(std::vector<RowLayout>& layouts) {
  const RowLayout& front = layouts.front();
  if (!WiderThanAnyPicture(front.ScreenWidth, front.rows, front.pixel)) return;
  const std::uint64_t first = front.ScreenWidth;
  const auto row = std::find_if(layouts.begin() + 1, layouts.end(), [first](const RowLayout& l) {
    return IsMultiple(first, l.ScreenWidth) && !TallerThanAnyPicture(l.ScreenWidth, l.rows, l.pixel);
  });
  if (row != layouts.end()) std::rotate(layouts.begin(), row, row + 1);
}

// A screen read at a few of its rows comes first at its own row.
void PutAScreensRowFirst(std::span<const SampledSpan> spans, std::uint64_t size, std::vector<RowLayout>& layouts) {
  const std::uint64_t row = ScreensRow(layouts.front(), size);
  if (row != 0) PutRowFirst(spans, size, row, layouts);
}

// Frames side by side read at one frame's width make a picture far taller
// than wide, whose rows cycle through the frames: a row and the one a
// strip's row below are the same frame's, and meet more closely than the
// rows one frame's width beside them. Where the first is so tall, its
// whole multiple that dips deepest against its neighbours comes first
// (StripsRow), whatever its shape: a strip of frames is wide.
void PutATallStripsRowFirst(std::span<const SampledSpan> spans, std::uint64_t size, std::vector<RowLayout>& layouts) {
  const RowLayout front = layouts.front();
  const std::uint64_t across = PixelsAcross(front.ScreenWidth, front.pixel);
  // The dips cost a pass each: not judged for a first of no strip's shape.
  if (front.container != nullptr || front.rows < kStripTall * across) return;
  const std::uint64_t row = StripsRow(DipsOfMultiples(spans, size, front, true), front);
  if (row != 0) PutRowFirst(spans, size, row, layouts);
}

// A texture of one tile repeated along its rows dips deepest at the tile's
// width, where its bytes repeat. Read at that width, bytes some rows apart
// meet more closely than a row and the next, which a picture's rows, ever
// further apart, do not, and the picture is far taller than wide. The
// multiple that dips deepest against the multiples beside it (the plain
// measure: the lag differences may judge by one byte lane, or by equal
// bytes alone) comes first where its picture has a believable shape; the
// tile's width stays listed.
void PutATexturesRowFirst(std::span<const SampledSpan> spans, std::uint64_t size, std::vector<RowLayout>& layouts) {
  constexpr double kDip = 0.8;
  constexpr std::uint64_t kTall = 2;  // the tile's picture, this many times taller than wide
  constexpr std::uint64_t kWide = 8;  // the row's picture, at most this many times wider than tall
  const RowLayout front = layouts.front();
  const std::uint64_t tile = front.ScreenWidth;
  if (front.container != nullptr || front.rows < kTall * (tile / front.pixel)) return;
  const std::uint64_t row = DeepestMultiple(DipsOfMultiples(spans, size, front, false), tile, kDip);
  if (row == 0) return;
  const std::uint64_t rows = (size - HeaderEnd(spans, size, row)) / row;
  if (rows >= 2 && row / front.pixel <= kWide * rows) PutRowFirst(spans, size, row, layouts);
}

// Rows of 2- or 4-byte pixels hold whole pixels, padded or not: a first
// row that does not is a diagonal's, beside the row.
void PutAWholePixelsRowFirst(std::span<const SampledSpan> spans, std::uint64_t size,
                             std::vector<RowLayout>& layouts) {
  const std::uint64_t row = WholePixelsRow(spans, size, layouts.front());
  if (row != 0) PutRowFirst(spans, size, row, layouts);
}

// A framebuffer's stride comes first where the first is a pixel or two off it.
void PutAnAlignedRowFirst(std::span<const SampledSpan> spans, std::uint64_t size, std::vector<RowLayout>& layouts) {
  const std::uint64_t row = AlignedRow(spans, size, layouts.front());
  if (row != 0) PutRowFirst(spans, size, row, layouts);
}

// The shares of the evidence in the layouts' order, best first: every
// reordering above moves layouts, not what they were judged by.
void SharesInOrder(std::vector<RowLayout>& layouts) {
  std::vector<double> shares(layouts.size());
  std::transform(layouts.begin(), layouts.end(), shares.begin(), [](const RowLayout& l) { return l.confidence; });
  std::sort(shares.begin(), shares.end(), std::greater<>());
  const double total = std::accumulate(shares.begin(), shares.end(), 0.0);
  for (std::size_t i = 0; i < layouts.size(); ++i) layouts[i].confidence = total > 0 ? shares[i] / total : 0.0;
}

// The layouts the rows themselves show, best first. Where a header stated
// the layout (`stated`), the rows are not looked for again past a header
// or a random prefix: the header said where they start, and the search
// only offers alternatives behind it.
std::vector<RowLayout> SearchLayouts(std::uint64_t size, std::span<const SampledSpan> spans, bool stated) {
  const SampledSpan& head = spans.front();
  std::vector<double> d;
  double needed = NeededZ(kNoiseZ, size);
  // A palette before the rows is no row's: they are looked for after it.
  const std::uint64_t palette = spans.size() == 1 ? PaletteLength(head) : 0;
  // The header lengths of the widths judged, kept for the searches after
  // the first: each costs a pass over the head's rows.
  KnownHeaders known;
  std::vector<Candidate> ranked = palette > 0 ? FindWidthsFrom(head, size, palette, needed, d, known)
                                              : FindWidths(spans, head, size, size, needed, d, known);
  if ((ranked.empty() || ranked.front().z < needed) && spans.size() == 1 && !stated) {
    // A long header of random bytes drowns a small image's rows: they are
    // looked for again in the bytes after it.
    const std::uint64_t prefix = RandomPrefix(head);
    if (prefix > 0) ranked = FindWidthsFrom(head, size, prefix, needed, d, known);
  }
  if (ranked.empty() || ranked.front().z < needed) return {};
  if (!stated) LookAgainAfterTheHeader(head, size, ranked, known);
  if (ranked.size() > kMaxLayouts) ranked.resize(kMaxLayouts);

  std::vector<RowLayout> layouts(ranked.size());
  std::transform(ranked.begin(), ranked.end(), layouts.begin(), [&](const Candidate& c) {
    return LayoutOf(spans, size, c.width, HeaderEnd(spans, size, c.width), c.z);
  });
  // A diagonal in the image makes a row a pixel longer or shorter dip about
  // as well; where no seam told them apart, that one is the next best guess:
  // of the rows a few pixels either side, the one whose rows meet the row
  // below most closely (a diagonal's lag may dip no lower than its
  // neighbours where only whether bytes are equal is judged).
  const std::uint64_t best = ranked.front().width;
  const unsigned pixel = layouts.front().pixel;
  const std::uint64_t first_skip = layouts.front().skip;
  std::uint64_t other = 0;
  double other_distance = 0;
  const auto consider = [&](std::uint64_t v) {
    if (v < kMinWidth || v + kNeighbour >= d.size()) return;
    const double distance = RowDistance(spans, v, first_skip, pixel);
    if (distance >= 0 && (other == 0 || distance < other_distance)) {
      other = v;
      other_distance = distance;
    }
  };
  for (const std::uint64_t v : RowsAside(best, pixel, (kNeighbour - 1) / pixel)) consider(v);
  const bool listed = std::any_of(layouts.begin(), layouts.end(),
                                  [other](const RowLayout& l) { return l.ScreenWidth == other; });
  if (other != 0 && !listed && size / other >= 2) {
    const double confidence = ranked.front().z * (d[best] + 1.0) / (d[other] + 1.0) / 2.0;
    layouts.insert(layouts.begin() + 1,
                   LayoutOf(spans, size, other, HeaderEnd(spans, size, other), confidence));
    if (layouts.size() > kMaxLayouts) layouts.pop_back();
  }
  PreferTheHeadersEnd(spans, head, size, d, layouts);
  PutAPictureFirst(layouts);
  PutTheClosestRowsFirst(spans, size, layouts);
  PutTheRowBetweenADithersDiagonalsFirst(spans, size, layouts);
  PutOneOfTwoDitheredRowsFirst(spans, size, layouts);
  ListADivisorOfTheFirst(spans, size, layouts);
  PutAStripsRowFirst(layouts);
  PutATexturesRowFirst(spans, size, layouts);
  PutATallStripsRowFirst(spans, size, layouts);
  PutAStalePaddedRowFirst(spans, size, layouts);
  PutAStripOfFramesRowFirst(spans, size, layouts);
  ListTheRowBetweenTwoDiagonals(spans, size, layouts);
  PutTheRowsThatEndTheDumpFirst(spans, size, layouts);
  PutTheRowsWithAToldHeaderFirst(head, size, layouts);
  // Again, where a frame's own width has only now come first, after a
  // neighbour whose rows left bytes over.
  PutATallStripsRowFirst(spans, size, layouts);
  PutAScreensRowFirst(spans, size, layouts);
  ListAStripOfFramesRow(spans, size, layouts);
  StartADarkPictureAtItsFirstByte(spans, size, layouts);
  StartBlackPicturesAtTheTop(spans, size, layouts);
  PutAWholePixelsRowFirst(spans, size, layouts);
  PutAnAlignedRowFirst(spans, size, layouts);
  if (!stated) ListTheCorrelatedRow(spans, size, layouts);
  SharesInOrder(layouts);
  return layouts;
}

}  // namespace

void PutAPictureFirst(std::vector<RowLayout>& layouts) {
  const auto sheet = [](const RowLayout& l) { return !TallerThanAnySheet(l.ScreenWidth, l.rows, l.pixel); };
  const auto picture = [](const RowLayout& l) { return !TallerThanAnyPicture(l.ScreenWidth, l.rows, l.pixel); };
  if (layouts.empty() || sheet(layouts.front())) return;
  auto shaped = std::find_if(layouts.begin(), layouts.end(), sheet);
  if (shaped == layouts.end() && !picture(layouts.front())) {
    shaped = std::find_if(layouts.begin(), layouts.end(), picture);
  }
  if (shaped != layouts.end()) std::rotate(layouts.begin(), shaped, shaped + 1);
}

void PutTheRowsThatEndTheDumpFirst(std::span<const SampledSpan> spans, std::uint64_t size,
                                   std::vector<RowLayout>& layouts) {
  constexpr std::uint64_t kPixels = 2;
  if (layouts.empty()) return;
  const RowLayout front = layouts.front();
  if (front.container != nullptr || WholeRowsOf(front, size)) return;
  const auto near = [&](const RowLayout& l) {
    return l.skip == front.skip && WithinPixels(l, front, kPixels) && WholeRowsOf(l, size);
  };
  const auto row = std::find_if(layouts.begin() + 1, layouts.end(), near);
  if (row != layouts.end()) {
    std::rotate(layouts.begin(), row, row + 1);
    return;
  }
  // Not listed: a diagonal of a small sprite may make the rows a pixel
  // further aside dip deeper than the row.
  for (const std::uint64_t width : RowsAside(front.ScreenWidth, front.pixel, kPixels)) {
    if (width < kMinWidth || width > kMaxWidth || front.skip >= size || (size - front.skip) % width != 0 ||
        size / width < 2 || HeaderEnd(spans, size, width) != front.skip) {
      continue;
    }
    PutRowFirst(spans, size, width, layouts);
    return;
  }
}

void PutTheRowsWithAToldHeaderFirst(const SampledSpan& head, std::uint64_t size, std::vector<RowLayout>& layouts) {
  constexpr std::uint64_t kPixels = 2;
  if (layouts.empty()) return;
  const RowLayout& front = layouts.front();
  if (front.container != nullptr || HeaderIsTold(head, front.skip)) return;
  // A header of its own kind of bytes steps sharply to the rows; the
  // remainder of a picture's bytes does not.
  constexpr double kNoStep = 2.0;
  if (BoundaryStep(head, front.ScreenWidth, front.skip) >= kNoStep) return;
  const auto near = [&](const RowLayout& l) {
    return l.skip < front.skip && WithinPixels(l, front, kPixels) && WholeRowsOf(l, size) && HeaderIsTold(head, l.skip);
  };
  const auto row = std::find_if(layouts.begin() + 1, layouts.end(), near);
  if (row != layouts.end()) std::rotate(layouts.begin(), row, row + 1);
}

// The plain method judges every byte of the head where the lag
// differences judge a sample, and its products weigh a strong edge far
// above a faint one: it may read a dump right that every rule misjudged.
void ListTheCorrelatedRow(std::span<const SampledSpan> spans, std::uint64_t size, std::vector<RowLayout>& layouts) {
  if (spans.empty() || layouts.empty()) return;
  const SampledSpan& head = spans.front();
  const std::size_t judged = static_cast<std::size_t>(std::min<std::uint64_t>(head.bytes.size(), kCorrelatedBytes));
  const std::uint64_t row = BestCorrelatedLag(std::span(head.bytes.data(), judged), kMinWidth, kMaxWidth);
  if (row == 0 || size / row < 2 ||
      std::any_of(layouts.begin(), layouts.end(), [row](const RowLayout& l) { return l.ScreenWidth == row; })) {
    return;
  }
  const RowLayout layout = LayoutOf(spans, size, row, HeaderEnd(spans, size, row), layouts.back().confidence);
  // A lag of a few pixels in a large dump is a pattern's, no row a sheet has.
  if (TallerThanAnySheet(layout.ScreenWidth, layout.rows, layout.pixel)) return;
  if (layouts.size() < kMaxLayouts) {
    layouts.push_back(layout);
  } else {
    layouts.back() = layout;
  }
}

std::uint64_t ScreensRow(const RowLayout& first, std::uint64_t size) {
  // The heights of the displays framebuffers are dumped from.
  constexpr std::uint64_t kHeights[] = {200, 240, 400, 480, 600, 720, 768, 800,
                                         864, 900, 1024, 1050, 1080, 1200, 1440, 2160};
  constexpr std::uint64_t kMostRows = 8;
  constexpr std::uint64_t kLeastAcross = 320;
  // A display is 5 to 12 pixels across for 4 to 5 rows: 5:4 to 2.4:1.
  constexpr std::uint64_t kNarrowest = 5;  // across, for 4 down
  constexpr std::uint64_t kWidest = 12;    // across, for 5 down
  const auto display = [&kHeights](std::uint64_t rows) {
    return std::find(std::begin(kHeights), std::end(kHeights), rows) != std::end(kHeights);
  };
  const std::uint64_t width = first.ScreenWidth;
  if (first.container != nullptr || first.skip >= size) return 0;
  const std::uint64_t rows = (size - first.skip) / width;
  if (display(rows)) return 0;
  for (std::uint64_t k = 2; k <= kMostRows; ++k) {
    // The whole rows of a k-th: a trailer after them is shorter than one.
    const std::uint64_t down = (size - first.skip) / (width / k);
    // 3-byte pixels' rows are padded to any length.
    const bool whole = first.pixel == 3 || (width / k) % first.pixel == 0;
    if (width % k != 0 || !whole || !display(down)) continue;
    const std::uint64_t across = PixelsAcross(width / k, first.pixel);
    if (across >= kLeastAcross && across * 4 >= down * kNarrowest && across * 5 <= down * kWidest) return width / k;
  }
  return 0;
}

std::uint64_t RowBetweenTwoDiagonals(const std::vector<RowLayout>& layouts, std::size_t& place) {
  if (layouts.size() < 2 || layouts.front().container != nullptr) return 0;
  const RowLayout& a = layouts[0];
  const RowLayout& b = layouts[1];
  const std::uint64_t low = std::min(a.ScreenWidth, b.ScreenWidth);
  const std::uint64_t high = std::max(a.ScreenWidth, b.ScreenWidth);
  if (a.pixel != b.pixel || high - low != 2 * std::uint64_t{a.pixel}) return 0;
  const std::uint64_t row = low + a.pixel;
  if (std::any_of(layouts.begin(), layouts.end(), [row](const RowLayout& l) { return l.ScreenWidth == row; })) {
    return 0;
  }
  place = layouts.size();
  if (layouts.size() < kMaxLayouts) return row;
  for (std::size_t i = layouts.size() - 1; i >= 2; --i) {
    if (layouts[i].ScreenWidth % a.ScreenWidth != 0) {
      place = i;
      return row;
    }
  }
  return 0;
}

std::vector<RowLayout> GuessLayouts(std::uint64_t size, std::span<const SampledSpan> spans) {
  if (spans.empty() || spans.front().offset != 0) return {};
  RowLayout stated;
  const Container container = ReadContainer(spans, size, stated);
  if (container == Container::Compressed) return {};
  if (container == Container::Unknown) return SearchLayouts(size, spans, false);
  // A header that fits the file is far stronger evidence than any dip: it
  // comes first with most of it, and what the rows show follows with the rest.
  constexpr double kHeaderShare = 0.9;
  std::vector<RowLayout> layouts{stated};
  for (RowLayout& found : SearchLayouts(size, spans, true)) {
    if (layouts.size() == kMaxLayouts) break;
    if (found.ScreenWidth == stated.ScreenWidth && found.skip == stated.skip) continue;
    found.confidence *= 1.0 - kHeaderShare;
    layouts.push_back(found);
  }
  layouts.front().confidence = layouts.size() == 1 ? 1.0 : kHeaderShare;
  SharesInOrder(layouts);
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
    // The last ends on the dump's last byte, not a few short of it by the
    // division's rounding: its trailer and padding are read from there.
    length = kSpanBytes;
    for (std::size_t i = 0; i + 1 < kSpanCount; ++i) {
      starts.push_back((size - length) / (kSpanCount - 1) * i);
    }
    starts.push_back(size - length);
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
  char text[200];
  const int length = std::snprintf(text, sizeof text,
                                   "ScreenWidth=%u skip=%llu pixel=%u rows=%llu confidence=%.2f format=%s%s%s",
                                   layout.ScreenWidth, static_cast<unsigned long long>(layout.skip), layout.pixel,
                                   static_cast<unsigned long long>(layout.rows), layout.confidence, layout.format,
                                   layout.container != nullptr ? " header=" : "",
                                   layout.container != nullptr ? layout.container : "");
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
  const std::uint64_t cut_width =
      layout.cut_width != 0 ? layout.cut_width - layout.cut_width % layout.pixel
                            : layout.ScreenWidth - layout.ScreenWidth % layout.pixel;
  const std::uint64_t cut_height = std::min<std::uint64_t>(layout.rows, 65535);
  std::string command = "velkris";
  if (layout.skip > 0) command += " --skip=" + std::to_string(layout.skip);
  // Rows stored bottom first are cut last to first: the picture upright.
  if (layout.flip) command += " --flip";
  command += " --png";
  if (layout.pixel > 1) command += std::string(" --pixel=") + layout.format;
  if (layout.palette_layout != nullptr) {
    command += " --palette=" + ShellWord(source) + " --palette-offset=" + std::to_string(layout.palette_offset) +
               " --palette-layout=" + layout.palette_layout +
               " --palette-entries=" + std::to_string(layout.palette_entries);
  }
  command += " whole.png " + ShellWord(source) + " " + std::to_string(layout.ScreenWidth) + " " +
             std::to_string(cut_width) + " " + std::to_string(cut_height);
  return command;
}
