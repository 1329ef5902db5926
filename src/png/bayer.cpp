/*
 * Rebuilds RGB rows from a mosaic with one colour sample a pixel, keeping three rows in a ring.
 * StartDemosaic fixes the pattern's phase and allocates the ring, TakeMosaicRow unpacks each
 * raster row into slot taken % 3, and DemosaicRow finds a row and its neighbours by the same
 * modulo. The caller hands in rows until RowsNeeded is met, then asks for that row before handing
 * in more: row r + 2 overwrites row r - 1, which row r still needs.
 */
#include "png/bayer.h"

#include <new>

namespace {

// The mirrored neighbour of `i` at `i + step` in 0..n-1, or -1 when none.
long Neighbour(long i, long step, long n) {
  // Both sides lie at the same parity, so the mirrored sample has the colour the absent one would
  // have. With n = 5, i = 0 and step -1 this gives 1.
  long j = i + step;
  if (j < 0 || j >= n) j = i - step;
  return j < 0 || j >= n ? -1 : j;
}

// A rounded mean of the samples that exist: 5 and 6 give (11 + 1) / 2 = 6.
struct Mean {
  unsigned sum = 0;
  unsigned count = 0;
  void Add(const std::uint16_t* line, long x) {
    if (line != nullptr && x >= 0) {
      sum += line[x];
      ++count;
    }
  }
  unsigned Value() const { return count == 0 ? 0 : (sum + count / 2) / count; }
};

enum Colour { kRed = 0, kGreen = 1, kBlue = 2 };

// Cells count 0 to 3 row by row, and blue lies diagonally opposite red: red in cell 1 puts blue in
// cell 2.
Colour ColourAt(unsigned red, unsigned cell) {
  if (cell == red) return kRed;
  if (cell == 3 - red) return kBlue;
  return kGreen;
}

}  // namespace

bool StartDemosaic(Demosaic& mosaic, PixelFormat format, std::uint32_t width, std::uint32_t height,
                   std::uint64_t column, std::uint64_t row, bool flip) {
  mosaic.format = format;
  mosaic.width = width;
  mosaic.height = height;
  mosaic.column = static_cast<unsigned>(column & 1);
  // Flipped, the first row handed in is the block's last.
  mosaic.row = static_cast<unsigned>((flip ? row + height - 1 : row) & 1);
  mosaic.flip = flip;
  mosaic.taken = 0;
  // The product is taken in size_t, so three times a large width does not wrap at 32 bits.
  mosaic.lines.reset(new (std::nothrow) std::uint16_t[3 * std::size_t{width}]);
  return mosaic.lines != nullptr;
}

void TakeMosaicRow(Demosaic& mosaic, const unsigned char* raw) {
  const std::size_t width = mosaic.width;
  std::uint16_t* line = mosaic.lines.get() + static_cast<std::size_t>(mosaic.taken % 3) * width;
  const unsigned bits = BayerSampleBits(mosaic.format);
  if (BayerSampleBytes(mosaic.format) == 1) {
    for (std::size_t x = 0; x < width; ++x) line[x] = raw[x];
  } else {
    // Bits above the sample's width are dropped; a 10-bit sample keeps the low bits under 0x3FF.
    const unsigned mask = bits == 16 ? 0xFFFFU : (1U << bits) - 1;
    for (std::size_t x = 0; x < width; ++x) {
      const unsigned word = raw[2 * x] | static_cast<unsigned>(raw[2 * x + 1]) << 8;
      line[x] = static_cast<std::uint16_t>(word & mask);
    }
  }
  ++mosaic.taken;
}

// In a block 5 rows high, row 0 needs 2 rows and row 4 needs 5, there being none after it.
std::uint32_t RowsNeeded(const Demosaic& mosaic, std::uint32_t row) {
  return row + 2 < mosaic.height ? row + 2 : mosaic.height;
}

void DemosaicRow(const Demosaic& mosaic, std::uint32_t row, unsigned char* out) {
  const long width = mosaic.width;
  const long height = mosaic.height;
  const auto line = [&](long r) -> const std::uint16_t* {
    // A negative row means no neighbour; Mean::Add skips the null pointer.
    return r < 0 ? nullptr : mosaic.lines.get() + static_cast<std::size_t>(r % 3) * mosaic.width;
  };
  const std::uint16_t* here = line(row);
  const std::uint16_t* above = line(Neighbour(row, -1, height));
  const std::uint16_t* below = line(Neighbour(row, 1, height));
  // Flipped rows alternate from the last row's phase all the same.
  const unsigned phase = (mosaic.row + row) & 1;
  const unsigned red = BayerRed(mosaic.format);
  const unsigned bits = BayerSampleBits(mosaic.format);
  const bool wide = BayerSampleBytes(mosaic.format) == 2;
  for (long x = 0; x < width; ++x) {
    const long left = Neighbour(x, -1, width);
    const long right = Neighbour(x, 1, width);
    // An odd phase and an even column put x = 3 in cell 2 + 1 = 3.
    const unsigned cell = phase * 2 + ((mosaic.column + static_cast<unsigned>(x)) & 1U);
    const Colour own = ColourAt(red, cell);
    unsigned rgb[3] = {};
    rgb[own] = here[x];
    if (own == kGreen) {
      // The colour beside it in the row, and the one above and below.
      const Colour across = ColourAt(red, cell ^ 1U);
      Mean beside, upright;
      beside.Add(here, left);
      beside.Add(here, right);
      upright.Add(above, x);
      upright.Add(below, x);
      rgb[across] = beside.Value();
      rgb[across == kRed ? kBlue : kRed] = upright.Value();
    } else {
      Mean green, diagonal;
      green.Add(here, left);
      green.Add(here, right);
      green.Add(above, x);
      green.Add(below, x);
      for (const std::uint16_t* r : {above, below}) {
        diagonal.Add(r, left);
        diagonal.Add(r, right);
      }
      rgb[kGreen] = green.Value();
      rgb[own == kRed ? kBlue : kRed] = diagonal.Value();
    }
    for (const unsigned value : rgb) {
      if (!wide) {
        *out++ = static_cast<unsigned char>(value);
        continue;
      }
      // A mean cannot exceed its largest sample, so it still fits in `bits`, as WidenBits needs.
      const unsigned sample = bits == 16 ? value : WidenBits(value, bits, 16);
      *out++ = static_cast<unsigned char>(sample >> 8);
      *out++ = static_cast<unsigned char>(sample & 0xFF);
    }
  }
}
