// The listed layouts' pictures in one PNG: a grid of cells, each a number
// strip above the picture scaled to the cell, sampled nearest-neighbour.

#include "guess/show.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "png/png_image.h"
#include "system/file_io.h"

namespace {

constexpr unsigned kGap = 4;          // between cells, in the background's gray
constexpr unsigned kDigitScale = 3;   // each font dot this many pixels a side
// The number's dots take rows 4 to 18 of a band (kGap, then 5 dots of 3 pixels), so two gray rows
// remain before the picture starts at row 21.
constexpr unsigned kStrip = 7 * kDigitScale;
constexpr unsigned kMaxUpscale = 8;
constexpr unsigned char kBackground = 48;
constexpr std::size_t kMaxCells = 8;

// 3 x 5 dots a digit, a row a byte's low three bits, the left dot highest.
constexpr unsigned char kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Filled once by ShowLayouts and only read by NextRow. A cell whose layout holds no pixels or no
// rows keeps width and height 0 and shows just its number.
struct Cell {
  // Borrowed from the caller's span, which must outlive the writing of the PNG.
  const RowLayout* layout = nullptr;
  unsigned number = 0;      // the line's, from 1
  std::uint64_t pixels = 0;  // a source row's pixels
  std::uint64_t rows = 0;
  unsigned x = 0;           // the cell's left edge in the picture
  unsigned width = 0;       // the scaled picture's
  unsigned height = 0;
  unsigned char palette[768] = {};
  bool indexed = false;
};

// What NextRow keeps between calls: the grid, the next row due, and the one source row last read,
// shared by all cells.
struct Show {
  Cell cells[kMaxCells];
  std::size_t count = 0;
  unsigned columns = 1;
  unsigned cell_width = 0;
  unsigned band = 0;  // a band of cells: the strip and the pictures
  unsigned y = 0;     // the next row to give
  int source = -1;
  std::unique_ptr<unsigned char[]> line;  // one source row, the widest
  std::uint64_t line_bytes = 0;
  // Together with the null read_cell this matches no cell, so the first picture row always reads.
  std::uint64_t read_offset = ~std::uint64_t{0};
  const Cell* read_cell = nullptr;
};

// Scales 0..b to 0..255, rounded to nearest: 16 of 31 gives (4080 + 15) / 31 = 132, and 31 gives
// 255. `a` must not exceed `b`, or the result passes 255 and is cut when stored as a byte.
unsigned Sample(unsigned a, unsigned b) { return (a * 255 + b / 2) / b; }

// One pixel of `format` at `in` as RGB.
void ToRgb(const char* format, const unsigned char* in, unsigned char* out) {
  const auto le16 = [in] { return unsigned{in[0]} | unsigned{in[1]} << 8; };
  const auto be16 = [in] { return unsigned{in[1]} | unsigned{in[0]} << 8; };
  unsigned r = 0;
  unsigned g = 0;
  unsigned b = 0;
  const std::string_view name(format);
  if (name == "gray8") {
    r = g = b = in[0];
  } else if (name == "gray16le" || name == "gray16be") {
    // The high byte alone is the gray level; the low one is finer than the PNG's 8 bits can show.
    r = g = b = (name == "gray16le" ? le16() : be16()) >> 8;
  } else if (name == "gray12le" || name == "gray12be") {
    // Stray bits above the twelfth would take Sample past 255, so larger values count as full
    // white.
    r = g = b = Sample(std::min(4095U, name == "gray12le" ? le16() : be16()), 4095);
  } else if (name == "gray10le") {
    r = g = b = Sample(std::min(1023U, le16()), 1023);
  } else if (name == "rgb565le" || name == "rgb565be" || name == "bgr565le") {
    const unsigned w = name == "rgb565be" ? be16() : le16();
    r = Sample(w >> 11, 31);
    g = Sample(w >> 5 & 63, 63);
    b = Sample(w & 31, 31);
    // Red sits in the low five bits here, so the two ends trade places after the shared unpacking.
    if (name == "bgr565le") std::swap(r, b);
  } else if (name == "xrgb1555le") {
    const unsigned w = le16();
    r = Sample(w >> 10 & 31, 31);
    g = Sample(w >> 5 & 31, 31);
    b = Sample(w & 31, 31);
  } else if (name.size() >= 3) {
    // The letters name the bytes in memory order; alpha is not shown, so
    // that a picture of transparent pixels still shows what they hold.
    for (std::size_t k = 0; k < 4 && k < name.size() && name[k] >= 'a'; ++k) {
      if (name[k] == 'r') r = in[k];
      if (name[k] == 'g') g = in[k];
      if (name[k] == 'b') b = in[k];
    }
  }
  out[0] = static_cast<unsigned char>(r);
  out[1] = static_cast<unsigned char>(g);
  out[2] = static_cast<unsigned char>(b);
}

// A palette inside the source, as RGB triples: 6-bit VGA levels widened.
bool ReadPalette(int source, const RowLayout& layout, unsigned char (&palette)[768]) {
  const std::string_view kind(layout.palette_layout);
  const std::size_t entry = kind == "bgrx" ? 4 : 3;
  const std::size_t entries = std::min(256U, layout.palette_entries);
  // Zeroed, so entries that a short read does not reach come out black. The size is the largest
  // case, 256 entries of 4 bytes.
  unsigned char bytes[1024] = {};
  const std::int64_t n = ReadAt(source, bytes, entry * entries, layout.palette_offset);
  if (n < 0) return false;
  for (std::size_t i = 0; i < entries; ++i) {
    const unsigned char* e = bytes + entry * i;
    for (std::size_t c = 0; c < 3; ++c) {
      unsigned char v = kind == "bgrx" || kind == "bgr" ? e[2 - c] : e[c];
      // The top two bits are repeated at the bottom so that full level reaches white: 63 becomes
      // 252 | 3 = 255, where a plain shift would stop at 252.
      if (kind == "vga") v = static_cast<unsigned char>(v << 2 | v >> 4);
      palette[3 * i + c] = v;
    }
  }
  return true;
}

// Draws one pixel row of the number, `dot_row` (0 to 4) choosing the font row; NextRow passes the
// same one for kDigitScale rows running, which makes the dots square.
void DrawNumber(unsigned number, unsigned x, unsigned dot_row, unsigned char* row, unsigned width) {
  char text[12];
  unsigned length = 0;
  do {
    text[length++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0 && length < sizeof text);
  for (unsigned i = 0; i < length; ++i) {
    // The digits were stored lowest first, so they are read back from the end.
    const unsigned char bits = kDigits[text[length - 1 - i] - '0'][dot_row];
    for (unsigned dot = 0; dot < 3; ++dot) {
      if ((bits >> (2 - dot) & 1) == 0) continue;
      for (unsigned k = 0; k < kDigitScale; ++k) {
        // Each digit advances four dots, three of its own and one blank, which is 12 pixels.
        const unsigned px = x + (4 * i + dot) * kDigitScale + k;
        if (px < width) std::memset(row + std::size_t{3} * px, 255, 3);
      }
    }
  }
}

// Gives the next row of the PNG, top to bottom. The row number is not passed in, so each call must
// stand for exactly one row. With 8 cells in 3 columns a band is 333 rows: row 700 is band 2, row
// 34 within it, so cells 6 and 7 are drawn at picture row 13.
Failure NextRow(void* state, unsigned char* row) {
  auto& show = *static_cast<Show*>(state);
  const unsigned width = show.columns * show.cell_width;
  // Gaps, unused places in the last band and the space around smaller pictures are never drawn
  // over, so they keep this gray.
  std::memset(row, kBackground, std::size_t{3} * width);
  const unsigned band = show.y / show.band;
  const unsigned in_band = show.y % show.band;
  ++show.y;
  const std::size_t first = std::size_t{band} * show.columns;
  for (std::size_t c = first; c < std::min<std::size_t>(show.count, first + show.columns); ++c) {
    const Cell& cell = show.cells[c];
    if (in_band >= kGap && in_band < kGap + 5 * kDigitScale) {
      DrawNumber(cell.number, cell.x, (in_band - kGap) / kDigitScale, row, width);
      continue;
    }
    // The min keeps the unsigned subtraction from wrapping inside the strip.
    const unsigned picture_row = in_band - std::min(in_band, kStrip);
    // Also passes over empty cells, whose height of 0 would otherwise divide below.
    if (in_band < kStrip || picture_row >= cell.height) continue;
    const RowLayout& layout = *cell.layout;
    // Rounds down, and picture_row is below the height, so the result stays below cell.rows.
    std::uint64_t source_row = picture_row * cell.rows / cell.height;
    if (layout.flip) source_row = cell.rows - 1 - source_row;
    // ScreenWidth counts bytes from one row's start to the next, while only the cell's own pixels
    // are read from it.
    const std::uint64_t offset = layout.skip + source_row * layout.ScreenWidth;
    const std::uint64_t bytes = cell.pixels * layout.pixel;
    // An enlarged picture asks for the same source row several times running. The offset alone is
    // not enough: two layouts may start at one offset with rows of different lengths.
    if (show.read_cell != &cell || show.read_offset != offset) {
      const std::int64_t n = ReadAt(show.source, show.line.get(), bytes, offset);
      if (n < 0) return ReadFailure(offset);
      // A source cut short meanwhile shows black where its bytes are gone.
      std::memset(show.line.get() + n, 0, bytes - static_cast<std::uint64_t>(n));
      show.read_cell = &cell;
      show.read_offset = offset;
    }
    for (unsigned x = 0; x < cell.width; ++x) {
      const std::uint64_t p = std::uint64_t{x} * cell.pixels / cell.width;
      const unsigned char* in = show.line.get() + p * layout.pixel;
      const std::size_t at = std::size_t{3} * (cell.x + x);
      if (cell.indexed) {
        std::memcpy(row + at, cell.palette + std::size_t{3} * in[0], 3);
      } else {
        ToRgb(layout.format, in, row + at);
      }
    }
  }
  return {};
}

}  // namespace

Failure ShowLayouts(std::span<const RowLayout> layouts, int source, int destination) {
  auto show = std::unique_ptr<Show>(new (std::nothrow) Show);
  if (!show) return NoMemory();
  show->source = source;
  show->count = std::min(layouts.size(), kMaxCells);
  // At least one column even for an empty list, as the divisions below need it; at most three.
  show->columns = static_cast<unsigned>(std::min<std::size_t>(std::max<std::size_t>(show->count, 1), 3));
  const unsigned bands = static_cast<unsigned>((show->count + show->columns - 1) / show->columns);
  show->cell_width = kShowWidth / show->columns;
  show->band = kShowHeight / std::max(1U, bands);
  // Half the gap falls on each side of the picture, hence kGap / 2 in cell.x.
  const unsigned picture_width = show->cell_width - kGap;
  const unsigned picture_height = show->band - kStrip;
  // Every cell's picture at one scale, where it fits: the pictures compare
  // best at the same size.
  for (std::size_t i = 0; i < show->count; ++i) {
    Cell& cell = show->cells[i];
    const RowLayout& layout = layouts[i];
    cell.layout = &layout;
    cell.number = static_cast<unsigned>(i + 1);
    // A cut width narrows what is shown, not the distance between rows.
    const std::uint64_t used = layout.cut_width != 0 ? layout.cut_width : layout.ScreenWidth;
    cell.pixels = used / std::max(1U, layout.pixel);
    cell.rows = layout.rows;
    cell.x = static_cast<unsigned>(i % show->columns) * show->cell_width + kGap / 2;
    if (cell.pixels == 0 || cell.rows == 0) continue;
    // One factor for both directions keeps the proportions. Alone in the grid, 64 x 64 pixels
    // could grow 15 times by height, but the cap of 8 makes it 512 x 512.
    const double scale = std::min({static_cast<double>(picture_width) / static_cast<double>(cell.pixels),
                                   static_cast<double>(picture_height) / static_cast<double>(cell.rows),
                                   static_cast<double>(kMaxUpscale)});
    // A very long or very wide source would otherwise scale its short side down to 0 and vanish.
    cell.width = static_cast<unsigned>(std::max(1.0, static_cast<double>(cell.pixels) * scale));
    cell.height = static_cast<unsigned>(std::max(1.0, static_cast<double>(cell.rows) * scale));
    cell.width = std::min(cell.width, picture_width);
    cell.height = std::min(cell.height, picture_height);
    // The widest row of all cells, since they share one buffer.
    show->line_bytes = std::max(show->line_bytes, cell.pixels * layout.pixel);
    // Only a one-byte pixel can be an index, as NextRow looks up its first byte alone.
    cell.indexed = layout.palette_layout != nullptr && layout.pixel == 1;
    if (cell.indexed && !ReadPalette(source, layout, cell.palette)) return ReadFailure(layout.palette_offset);
  }
  show->line.reset(new (std::nothrow) unsigned char[std::max<std::uint64_t>(show->line_bytes, 1)]);
  if (!show->line) return NoMemory();
  PngImage image;
  // Must equal the width NextRow fills: three columns of 533 make 1599, not kShowWidth.
  image.width = show->columns * show->cell_width;
  image.height = bands * show->band;
  image.color = PngColor::Rgb;
  // The writer gets a bare pointer to the state, which is freed when this function returns.
  return WritePng(image, PngRowSource{NextRow, show.get()}, destination);
}
