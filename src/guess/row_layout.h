#pragma once

// What the guess reads and what it finds: pieces of a source, and the ways
// to read it as rows.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A piece of the source read for --guess: its bytes from `offset` on.
struct SampledSpan {
  std::uint64_t offset = 0;
  std::vector<unsigned char> bytes;
};

// One way to read a raw dump: a header of `skip` bytes, then `rows` whole
// rows of `ScreenWidth` bytes, `pixel` bytes a pixel.
struct RowLayout {
  std::uint32_t ScreenWidth = 0;
  std::uint64_t skip = 0;
  unsigned pixel = 1;
  std::uint64_t rows = 0;
  double confidence = 0;  // this layout's share of the evidence, 0 to 1
  const char* format = "gray8";  // the --pixel name that shows it best
  // Where a known container's header gave the layout: its name ("BMP"),
  // otherwise nullptr.
  const char* container = nullptr;
  std::uint64_t cut_width = 0;  // the bytes of a row's pixels; 0: its whole pixels
  bool flip = false;            // the rows stored bottom first
  // A palette inside the source for 8-bit indices: its offset, how its
  // entries are laid out (--palette-layout's name) and how many; no layout
  // for none.
  std::uint64_t palette_offset = 0;
  const char* palette_layout = nullptr;
  unsigned palette_entries = 0;
};

// Whether a dump of `size` bytes is whole rows of `layout` after its header.
inline bool WholeRowsOf(const RowLayout& layout, std::uint64_t size) {
  return layout.ScreenWidth > 0 && layout.skip < size && (size - layout.skip) % layout.ScreenWidth == 0;
}

// Whether the rows of two layouts are at most `pixels` of the smaller
// pixel apart.
inline bool WithinPixels(const RowLayout& a, const RowLayout& b, std::uint64_t pixels) {
  const std::uint64_t apart = std::max(a.ScreenWidth, b.ScreenWidth) - std::min(a.ScreenWidth, b.ScreenWidth);
  return apart <= pixels * std::min(a.pixel, b.pixel);
}

// The rows a pixel to `most` pixels of `pixel` bytes shorter and longer
// than `width`, the nearer first and of two as near the shorter first, as a
// diagonal makes them dip beside the row.
inline std::vector<std::uint64_t> RowsAside(std::uint64_t width, unsigned pixel, std::uint64_t most) {
  std::vector<std::uint64_t> rows;
  for (std::uint64_t k = 1; k <= most; ++k) {
    if (k * pixel < width) rows.push_back(width - k * pixel);
    rows.push_back(width + k * pixel);
  }
  return rows;
}

// The pixels across a row of `width` bytes, `pixel` bytes a pixel.
inline std::uint64_t PixelsAcross(std::uint64_t width, unsigned pixel) { return width / (pixel > 0 ? pixel : 1); }

// Whether `rows` rows of `width` bytes make a picture more than `times`
// times taller than wide.
inline bool TallerThanWide(std::uint64_t times, std::uint64_t width, std::uint64_t rows, unsigned pixel) {
  const std::uint64_t across = PixelsAcross(width, pixel);
  return rows > times * (across > 0 ? across : 1);
}

// Whether rows of `width` bytes, `pixel` bytes a pixel, would make a
// picture thousands of times taller than wide, which no screen or sheet
// is: what a pattern a few pixels across (an ordered dither, a stipple)
// gives where it dips at its own period.
inline bool TallerThanAnyPicture(std::uint64_t width, std::uint64_t rows, unsigned pixel) {
  return TallerThanWide(4096, width, rows, pixel);
}

// Whether rows of `width` bytes would make a picture more than 256 times
// taller than wide: 256 square frames or glyphs stacked one above another
// make that shape, and a screen is far less tall. A texture whose period
// is no divisor of the rows dips at that period about as deeply.
inline bool TallerThanAnySheet(std::uint64_t width, std::uint64_t rows, unsigned pixel) {
  return TallerThanWide(256, width, rows, pixel);
}

// Whether rows of `width` bytes would make a picture of a few rows, each a
// hundred times wider than the picture is tall, which no sheet is either
// (a strip of sprites or glyphs side by side is some tens): what frames
// stacked down a strip give where they dip at the frame's height of rows.
inline bool WiderThanAnyPicture(std::uint64_t width, std::uint64_t rows, unsigned pixel) {
  constexpr std::uint64_t kWidest = 100;
  constexpr std::uint64_t kFewRows = 32;
  return rows < kFewRows && PixelsAcross(width, pixel) > kWidest * rows;
}

// At most this many layouts are listed.
inline constexpr std::size_t kMaxLayouts = 5;

// A pattern a few pixels across dips at its own period as sharply as the
// rows do: the first listed layout of a sheet's shape comes first, or,
// where none is, the first of any picture's.
void PutAPictureFirst(std::vector<RowLayout>& layouts);

// Where the first's whole rows, in a dump of `size` bytes after its header,
// are no display's height, but the whole rows of a k-th of it (k up to 8,
// a trailer after them) are, of a display's shape (at least 320 pixels across,
// 5:4 to 2.4:1): that row, of a framebuffer read at k of its rows at once
// (a screen saver's pattern, or an older frame's rows in its padding,
// repeats every few rows). 0 where there is none.
std::uint64_t ScreensRow(const RowLayout& first, std::uint64_t size);

// A diagonal makes rows a pixel or two longer or shorter meet the row below
// about as well as the true ones. Of those rows, listed or not, after the
// first's header, the ones that end exactly at the dump's end come first
// where the first's leave bytes over: a raw dump is most often whole rows,
// and a trailer's length matching a neighbour's rows by chance is rare.
void PutTheRowsThatEndTheDumpFirst(std::span<const SampledSpan> spans, std::uint64_t size,
                                   std::vector<RowLayout>& layouts);

// A diagonal in a small sprite may make rows a pixel or two aside dip
// first, their header only the size's remainder, of bytes that tell of no
// header. A listed neighbour that the dump is whole rows of after a
// shorter header its bytes tell of comes first: a row's length dividing
// the dump by chance is rare.
void PutTheRowsWithAToldHeaderFirst(const SampledSpan& head, std::uint64_t size, std::vector<RowLayout>& layouts);

// The plain method's row, the lag at which the dump's first bytes correlate
// best with themselves, listed last where it is not listed, in the place
// of the last where five are.
void ListTheCorrelatedRow(std::span<const SampledSpan> spans, std::uint64_t size, std::vector<RowLayout>& layouts);

// Where the first two listed are a pixel either side of a row not listed,
// that row: a picture's whose diagonals run both ways, each making one of
// them dip. Where the list is full, `place` is the layout it replaces, the
// last that is no whole multiple of the first (a multiple may be a strip's
// row), and without one there is no room: 0. Otherwise `place` is the
// list's length.
std::uint64_t RowBetweenTwoDiagonals(const std::vector<RowLayout>& layouts, std::size_t& place);
