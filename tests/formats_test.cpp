// The pixel layouts of framebuffers, consoles, cameras and sensors: each
// PNG against ffmpeg's conversion of the same bytes, and where ffmpeg has
// no such layout or scales otherwise, against the rule velkris documents.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "decode_png.h"
#include "ffmpeg_reference.h"
#include "named_rows.h"
#include "run_velkris.h"
#include "test_files.h"
#include "velkris_test.h"

namespace {

using Args = std::vector<std::string>;
using Samples = std::vector<unsigned>;

// The sample photograph, 64 x 32 pixels of rgb24.
constexpr int kWidth = 64;
constexpr int kHeight = 32;
// 64 * 32 pixels of 3 bytes make 6144 bytes, with no header before them.
Bytes Photo() { return ReadFile(std::string(VELKRIS_SAMPLES) + "/chelsea64x32.rgb"); }

// Repeats the value's bits until there are at least `to` of them, then drops the surplus at the
// low end, so 0 stays 0 and the highest value stays the highest. 22 in 5 bits becomes 22 << 5 | 22
// = 726 in 10 bits, and >> 2 gives 181 in 8. When `to` is smaller than `bits`, this keeps the top
// bits. The value must fit in `bits`, and `bits` must not be 0, or the loop would not end.
unsigned Widen(unsigned value, unsigned bits, unsigned to) {
  unsigned wide = 0, filled = 0;
  while (filled < to) {
    wide = wide << bits | value;
    filled += bits;
  }
  return wide >> (filled - to);
}

// A decoded PNG's samples, one value a channel: 16-bit ones as they are,
// 1-, 2- and 4-bit gray widened to 8 bits.
Samples SamplesOf(const Decoded& d) {
  Samples out;
  if (d.bit_depth == 16) {
    // PNG puts the high byte of a 16-bit sample first.
    for (std::size_t i = 0; i + 1 < d.pixels.size(); i += 2) out.push_back(d.pixels[i] << 8 | d.pixels[i + 1]);
    return out;
  }
  if (d.bit_depth == 8) return Samples(d.pixels.begin(), d.pixels.end());
  const std::size_t bits = static_cast<std::size_t>(d.bit_depth);
  // Each row starts on a byte of its own: 45 pixels of 1 bit take 6 bytes, and the 3 spare bits at
  // the end must not be read as pixels of the next row.
  const std::size_t row_bytes = (d.width * bits + 7) / 8;
  for (std::size_t r = 0; r < d.height; ++r) {
    for (std::size_t i = 0; i < d.width; ++i) {
      const std::size_t at = i * bits;
      const unsigned byte = d.pixels[r * row_bytes + at / 8];
      // The leftmost pixel sits in the highest bits. At 2 bits, pixel 1 begins at bit 2, so the
      // byte is shifted right by 8 - 2 - 2 = 4.
      const unsigned value = (byte >> (8 - bits - at % 8)) & ((1U << bits) - 1);
      // A palette index names an entry and is not a brightness, so it is left unwidened.
      out.push_back(d.color_type == PNG_COLOR_TYPE_PALETTE ? value : Widen(value, static_cast<unsigned>(bits), 8));
    }
  }
  return out;
}

// The same list of samples from headerless pixels, so that ffmpeg's output can be compared with a
// decoded PNG. Sixteen-bit samples must be big-endian, which is why the 16-bit cases ask ffmpeg
// for gray16be or rgb48be.
Samples SamplesOf(const Bytes& raw, bool sixteen) {
  if (!sixteen) return Samples(raw.begin(), raw.end());
  Samples out;
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) out.push_back(raw[i] << 8 | raw[i + 1]);
  return out;
}

// A chunk's body in a PNG file, or nothing.
Bytes Chunk(const Bytes& png, const std::string& type) {
  // The chunks begin after PNG's signature of 8 bytes. Each is a big-endian length, a type of 4
  // bytes, the body and a CRC of 4 bytes, so 12 bytes come on top of the body. An absent chunk and
  // one with an empty body both give an empty result.
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::size_t length = png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    if (std::string(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8) == type) {
      return Bytes(png.begin() + static_cast<long>(at) + 8, png.begin() + static_cast<long>(at + 8 + length));
    }
    at += 12 + length;
  }
  return {};
}

// A mosaic of the photo as a sensor behind the filter `pattern` (the colour
// of the 2 x 2 cell's four places, "rggb") records it: 8 bits, or 16-bit
// little-endian words of `bits` bits.
Bytes Mosaic(const Bytes& photo, const std::string& pattern, unsigned bits) {
  Bytes out;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // The pattern is read row by row: with "rggb", pixel (1, 0) takes place 1 and is green,
      // pixel (1, 1) takes place 3 and is blue. Of each pixel's three photo channels just that one
      // is recorded.
      const char colour = pattern[static_cast<std::size_t>((y % 2) * 2 + x % 2)];
      const int channel = colour == 'r' ? 0 : colour == 'g' ? 1 : 2;
      const unsigned v = photo[static_cast<std::size_t>((y * kWidth + x) * 3 + channel)];
      if (bits == 8) {
        out.push_back(static_cast<std::uint8_t>(v));
      } else {
        // Full range of `bits`, the low bits from the photo's other channels.
        const unsigned word = (Widen(v, 8, bits) ^ (x * 7 + y * 3)) & ((1U << bits) - 1);
        out.push_back(static_cast<std::uint8_t>(word & 0xFF));
        out.push_back(static_cast<std::uint8_t>(word >> 8));
      }
    }
  }
  return out;
}

// The documented demosaic, as plainly as it can be written: the mean of the
// nearest neighbours of each missing colour, mirrored at the edges.
Samples ModelDemosaic(const Samples& raw, int w, int h, const std::string& pattern, int bits) {
  // Each pixel keeps its own colour as recorded and gathers the other two from the eight pixels
  // around it. `raw` must hold w * h samples, and `pattern` must be the one that holds at the
  // block's own top left corner, not the raster's.
  const auto at = [&](int x, int y) { return raw[static_cast<std::size_t>(y * w + x)]; };
  const auto colour = [&](int x, int y) {
    const char c = pattern[static_cast<std::size_t>((y % 2) * 2 + x % 2)];
    return c == 'r' ? 0 : c == 'g' ? 1 : 2;
  };
  // Reflects about the edge pixel without repeating it: -1 becomes 1 and n becomes n - 2. That
  // keeps the parity, and so the colour in the filter. With n = 1 there is nothing to reflect
  // onto, and -1 says so.
  const auto mirror = [](int i, int n) {
    if (i < 0) i = -i;
    if (i >= n) i = 2 * n - 2 - i;
    return i >= 0 && i < n ? i : -1;
  };
  Samples out;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned sums[3] = {}, counts[3] = {};
      const int own = colour(x, y);
      sums[own] = at(x, y);
      counts[own] = 1;
      // At a red pixel the four beside it are green and the four diagonal ones blue. At a green
      // pixel red lies on one axis and blue on the other, two of each. On an edge both steps of an
      // axis can land on the same pixel; it is then counted twice, which leaves the mean as it
      // was.
      const int steps[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
      for (const auto& step : steps) {
        const int nx = mirror(x + step[0], w), ny = mirror(y + step[1], h);
        // A mirrored neighbour is the one on the other side, of the same colour.
        if (nx < 0 || ny < 0 || (step[0] != 0 && nx == x) || (step[1] != 0 && ny == y)) continue;
        const int c = colour(nx, ny);
        // The pixel's own colour is already exact; averaging in others of that colour would blur
        // it.
        if (c == own) continue;
        // Green takes the four beside it; red and blue the nearest of theirs.
        const bool diagonal = step[0] != 0 && step[1] != 0;
        if (diagonal && (c == 1 || own == 1)) continue;
        sums[c] += at(nx, ny);
        ++counts[c];
      }
      for (int c = 0; c < 3; ++c) {
        // Rounds to nearest, halves upwards: 10 and 11 give (21 + 1) / 2 = 11. A colour with no
        // neighbour at all stays 0, which also avoids a division by zero.
        const unsigned mean = counts[c] == 0 ? 0 : (sums[c] + counts[c] / 2) / counts[c];
        // The 10- and 12-bit means are widened here, after the averaging. Values of 8 and of 16
        // bits already have the range of the PNG's samples.
        out.push_back(bits > 8 && bits < 16 ? Widen(mean, static_cast<unsigned>(bits), 16) : mean);
      }
    }
  }
  return out;
}

// How a layout's samples compare with ffmpeg's.
enum class Rule {
  // Each sample equals ffmpeg's.
  Exact,
  // ffmpeg widens 4 bits as v << 4 (15 becomes 240), velkris as v * 17.
  Nibble,
  // ffmpeg widens 3 bits as v * 36 (7 becomes 252), velkris by repeating
  // them (7 becomes 255); 2 bits alike.
  ThreeThreeTwo,
  // YUV: rounding of the matrix.
  Near,
  // The demosaic: ffmpeg's bilinear inside, velkris's model everywhere.
  Demosaic,
};

// One layout and one block of the photograph. The `ffmpeg` name serves twice: it is the layout the
// raster is written in, unless `mosaic` is set, and the layout in which the cut block is read
// back.
struct FfmpegCase {
  const char* name;
  const char* pixel;    // as velkris is called
  const char* ffmpeg;   // ffmpeg's layout of the same bytes
  const char* out;      // ffmpeg's output to compare with
  Rule rule;
  int x, y, w, h;       // the block, in pixels
  // When this is set, `ffmpeg` names the filter as seen from the block's corner, not the raster's.
  // For example, "grbg" cut at (2, 1) starts on an odd row, so its rows change places and the
  // block reads as bggr.
  const char* mosaic = nullptr;  // Bayer: the raster's pattern, as ffmpeg cannot write one
  // 8 for one byte a pixel; above that, each pixel is a 16-bit little-endian word.
  unsigned mosaic_bits = 8;
};

// Odd sizes, at origins that are not 0; ffmpeg's sub-byte and YUV layouts
// need whole bytes and pairs.
const FfmpegCase kFfmpegCases[] = {
    {"gray8", "gray8", "gray", "gray", Rule::Exact, 3, 1, 57, 29},
    {"gray16le", "gray16le", "gray16le", "gray16be", Rule::Exact, 3, 1, 57, 29},
    {"gray16be", "gray16be", "gray16be", "gray16be", Rule::Exact, 3, 1, 57, 29},
    {"gray10le", "gray10le", "gray10le", "gray16be", Rule::Exact, 3, 1, 57, 29},
    {"gray10be", "gray10be", "gray10be", "gray16be", Rule::Exact, 3, 1, 57, 29},
    {"gray12le", "gray12le", "gray12le", "gray16be", Rule::Exact, 3, 1, 57, 29},
    {"gray12be", "gray12be", "gray12be", "gray16be", Rule::Exact, 3, 1, 57, 29},
    {"rgb24", "rgb24", "rgb24", "rgb24", Rule::Exact, 3, 1, 57, 29},
    {"bgr24", "bgr24", "bgr24", "rgb24", Rule::Exact, 3, 1, 57, 29},
    {"rgba32", "rgba", "rgba", "rgba", Rule::Exact, 3, 1, 57, 29},
    {"bgra32", "bgra", "bgra", "rgba", Rule::Exact, 3, 1, 57, 29},
    {"argb32", "argb", "argb", "rgba", Rule::Exact, 3, 1, 57, 29},
    {"abgr32", "abgr", "abgr", "rgba", Rule::Exact, 3, 1, 57, 29},
    {"rgbx32", "rgb0", "rgb0", "rgb24", Rule::Exact, 3, 1, 57, 29},
    {"bgrx32", "bgr0", "bgr0", "rgb24", Rule::Exact, 3, 1, 57, 29},
    {"xrgb32", "0rgb", "0rgb", "rgb24", Rule::Exact, 3, 1, 57, 29},
    {"xbgr32", "0bgr", "0bgr", "rgb24", Rule::Exact, 3, 1, 57, 29},
    {"rgb565le", "rgb565le", "rgb565le", "rgb24", Rule::Exact, 3, 1, 57, 29},
    {"rgb565be", "rgb565be", "rgb565be", "rgb24", Rule::Exact, 3, 1, 57, 29},
    {"bgr565le", "bgr565le", "bgr565le", "rgb24", Rule::Exact, 3, 1, 57, 29},
    {"bgr565be", "bgr565be", "bgr565be", "rgb24", Rule::Exact, 3, 1, 57, 29},
    {"xrgb1555le", "xrgb1555le", "rgb555le", "rgb24", Rule::Exact, 3, 1, 57, 29},
    {"xrgb1555be", "rgb555be", "rgb555be", "rgb24", Rule::Exact, 3, 1, 57, 29},
    {"xbgr1555le", "bgr555le", "bgr555le", "rgb24", Rule::Exact, 3, 1, 57, 29},
    {"xbgr1555be", "xbgr1555be", "bgr555be", "rgb24", Rule::Exact, 3, 1, 57, 29},
    {"argb1555le", "argb1555le", "rgb555le", "rgb24", Rule::Exact, 3, 1, 57, 29},
    {"abgr1555be", "abgr1555be", "bgr555be", "rgb24", Rule::Exact, 3, 1, 57, 29},
    {"xrgb4444le", "rgb444le", "rgb444le", "rgb24", Rule::Nibble, 3, 1, 57, 29},
    {"xrgb4444be", "xrgb4444be", "rgb444be", "rgb24", Rule::Nibble, 3, 1, 57, 29},
    {"xbgr4444le", "bgr444le", "bgr444le", "rgb24", Rule::Nibble, 3, 1, 57, 29},
    {"argb4444be", "argb4444be", "rgb444be", "rgb24", Rule::Nibble, 3, 1, 57, 29},
    {"rgb332", "rgb8", "rgb8", "rgb24", Rule::ThreeThreeTwo, 3, 1, 57, 29},
    {"bgr233", "bgr233", "bgr8", "rgb24", Rule::ThreeThreeTwo, 3, 1, 57, 29},
    {"monob", "monob", "monob", "gray", Rule::Exact, 8, 1, 45, 29},
    {"gray1msb", "gray1msb", "monob", "gray", Rule::Exact, 16, 3, 33, 1},
    {"monow", "monow", "monow", "gray", Rule::Exact, 8, 1, 45, 29},
    {"yuyv", "yuyv", "yuyv422", "rgb24", Rule::Near, 2, 1, 58, 29},
    {"uyvy422", "uyvy422", "uyvy422", "rgb24", Rule::Near, 4, 0, 50, 31},
    {"yvyu", "yvyu", "yvyu422", "rgb24", Rule::Near, 2, 1, 58, 29},
    {"yuyv_one_pair", "yuyv", "yuyv422", "rgb24", Rule::Near, 6, 7, 2, 1},
    {"rggb8", "rggb8", "bayer_rggb8", "rgb48be", Rule::Demosaic, 0, 0, 57, 29, "rggb"},
    {"rggb8_at_odd", "bayer_rggb8", "bayer_bggr8", "rgb48be", Rule::Demosaic, 1, 1, 57, 29, "rggb"},
    {"grbg8", "grbg8", "bayer_bggr8", "rgb48be", Rule::Demosaic, 2, 1, 58, 29, "grbg"},
    {"gbrg8", "gbrg8", "bayer_rggb8", "rgb48be", Rule::Demosaic, 4, 3, 56, 27, "gbrg"},
    {"bggr8", "bggr8", "bayer_bggr8", "rgb48be", Rule::Demosaic, 0, 2, 60, 28, "bggr"},
    {"rggb16le", "bayer_rggb16le", "bayer_rggb16le", "rgb48be", Rule::Demosaic, 0, 0, 57, 29, "rggb", 16},
    {"gbrg16le", "gbrg16le", "bayer_rggb16le", "rgb48be", Rule::Demosaic, 0, 1, 40, 29, "gbrg", 16},
    {"bggr16le", "bggr16le", "bayer_gbrg16le", "rgb48be", Rule::Demosaic, 1, 0, 41, 30, "bggr", 16},
    {"grbg16le", "grbg16le", "bayer_grbg16le", "rgb48be", Rule::Demosaic, 2, 2, 50, 20, "grbg", 16},
    // One-pixel and one-row blocks.
    {"rgb565be_one_pixel", "rgb565be", "rgb565be", "rgb24", Rule::Exact, 5, 5, 1, 1},
    {"gray10le_one_row", "gray10le", "gray10le", "gray16be", Rule::Exact, 0, 31, 64, 1},
    {"bgra32_one_pixel", "bgra32", "bgra", "rgba", Rule::Exact, 63, 31, 1, 1},
    {"monow_one_byte", "monow", "monow", "gray", Rule::Exact, 56, 0, 8, 1},
};

// The bits of a pixel of ffmpeg's layout.
unsigned BitsOf(const std::string& f) {
  // A name not listed here counts as 16 bits. A new layout of another size has to be added above
  // that fallback, since the stride and the block's offset are computed from this number; a wrong
  // one fails the test's check of the raster's size.
  if (f == "monob" || f == "monow") return 1;
  if (f == "gray" || f == "rgb8" || f == "bgr8") return 8;
  if (f == "rgb24" || f == "bgr24") return 24;
  for (const char* four : {"rgba", "bgra", "argb", "abgr", "rgb0", "bgr0", "0rgb", "0bgr"}) {
    if (f == four) return 32;
  }
  return 16;  // gray16, gray10 and gray12, 565, 555, 444, YUV 4:2:2
}

class Ffmpeg : public VelkrisTest, public testing::WithParamInterface<FfmpegCase> {};

// The photo is written as a raster in the case's layout, velkris cuts a block of it to PNG, and
// ffmpeg converts the same block, cut by the model. The two pictures are then compared sample by
// sample under the case's rule.
TEST_P(Ffmpeg, GivesFfmpegsPixels) {
  SKIP_WITHOUT_FFMPEG();
  const FfmpegCase& c = GetParam();
  const Bytes photo = Photo();
  ASSERT_EQ(photo.size(), std::size_t{kWidth * kHeight * 3});
  // The raster: the photo in the layout, as ffmpeg writes it.
  const Bytes raster = c.mosaic != nullptr ? Mosaic(photo, c.mosaic, c.mosaic_bits)
                                           : FfmpegConvert(dir, photo, "rgb24", kWidth, kHeight, c.ffmpeg);
  // A mosaic's pixel takes whole bytes, whatever number of its bits is in use.
  const unsigned bits = c.mosaic != nullptr ? c.mosaic_bits > 8 ? 16 : 8 : BitsOf(c.ffmpeg);
  const std::size_t stride = kWidth * bits / 8;
  ASSERT_EQ(raster.size(), stride * kHeight) << c.name;
  Write("raster", raster);
  // With --in-pixels the offsets and the size of the cut count pixels, but the screen width passed
  // is still the stride in bytes: 8 for the 64 pixels of monob.
  const RunResult r = Run({"--png", std::string("--pixel=") + c.pixel, "--in-pixels", "--x=" + std::to_string(c.x),
                           "--y=" + std::to_string(c.y), "out.png", "raster", std::to_string(stride),
                           std::to_string(c.w), std::to_string(c.h)});
  ASSERT_EQ(r.status, 0) << c.name << ": " << r.out;
  const Decoded d = DecodePng(Read("out.png"));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, static_cast<png_uint_32>(c.w));
  EXPECT_EQ(d.height, static_cast<png_uint_32>(c.h));

  // A block that ends inside a byte still needs that byte: 45 pixels of 1 bit take 6.
  const std::size_t block_bytes = (static_cast<std::size_t>(c.w) * bits + 7) / 8;
  // The offset must come out in whole bytes, so the 1-bit cases start at multiples of 8: x 16 is
  // byte 2.
  const Bytes block = ModelCutAt(raster, 0, c.x * bits / 8, static_cast<std::uint64_t>(c.y), stride, block_bytes,
                                 static_cast<std::uint64_t>(c.h));
  // Nearest-neighbour scaling keeps ffmpeg from blending the colour of neighbouring pairs, so that
  // what remains is the rounding Rule::Near allows for.
  const std::string flags = c.rule == Rule::Near ? "neighbor+accurate_rnd+full_chroma_int+full_chroma_inp" : "";
  // ffmpeg is given the cut block and not the whole raster, so its edges are the block's edges and
  // pixels outside the block cannot influence the result.
  const Bytes converted = FfmpegConvert(dir, block, c.ffmpeg, c.w, c.h, c.out, flags);
  const bool sixteen = std::string(c.out) == "gray16be" || std::string(c.out) == "rgb48be";
  const Samples reference = SamplesOf(converted, sixteen);
  const Samples ours = SamplesOf(d);
  const std::size_t channels = std::string(c.out) == "gray" || std::string(c.out) == "gray16be" ? 1
                               : std::string(c.out) == "rgba"                                   ? 4
                                                                                                : 3;
  // velkris may write more channels than the reference has: argb1555le gives alpha, while ffmpeg's
  // rgb24 has three channels. Just the first `channels` are compared; the alpha is left to the
  // Fields tests.
  const std::size_t our_channels = ours.size() / (static_cast<std::size_t>(c.w) * static_cast<std::size_t>(c.h));
  ASSERT_EQ(reference.size(), static_cast<std::size_t>(c.w * c.h) * channels) << c.name;
  ASSERT_GE(our_channels, channels) << c.name;
  Samples model;
  if (c.rule == Rule::Demosaic) {
    // The raw mosaic of the block, in its own phase.
    Samples raw;
    for (std::size_t i = 0; i < block.size(); i += bits / 8) raw.push_back(bits == 8 ? block[i] : block[i] | block[i + 1] << 8);
    std::string phase = c.mosaic;
    // An odd x swaps the columns of the 2 x 2 cell and an odd y, below, its rows. "rggb" cut at
    // (1, 1) becomes "grbg" and then "bggr", the very layout that case names for ffmpeg.
    if (c.x % 2 != 0) phase = {phase[1], phase[0], phase[3], phase[2]};
    if (c.y % 2 != 0) phase = {phase[2], phase[3], phase[0], phase[1]};
    model = ModelDemosaic(raw, c.w, c.h, phase, static_cast<int>(c.mosaic_bits));
  }
  // The largest difference found under the two tolerant rules. The exact rules fail at once at the
  // pixel concerned and leave this at 0.
  int worst = 0;
  for (std::size_t p = 0; p < static_cast<std::size_t>(c.w * c.h); ++p) {
    const int px = static_cast<int>(p % static_cast<std::size_t>(c.w));
    const int py = static_cast<int>(p / static_cast<std::size_t>(c.w));
    for (std::size_t k = 0; k < channels; ++k) {
      const unsigned mine = ours[p * our_channels + k];
      const unsigned theirs = reference[p * channels + k];
      switch (c.rule) {
        case Rule::Exact:
          ASSERT_EQ(mine, theirs) << c.name << " pixel " << px << "," << py << " channel " << k;
          break;
        case Rule::Nibble:
          // Dividing ffmpeg's 240 by 16 gives the field 15 back, and 15 * 17 = 255 is what velkris
          // must write.
          ASSERT_EQ(mine, (theirs >> 4) * 17) << c.name << " pixel " << px << "," << py << " channel " << k;
          break;
        case Rule::ThreeThreeTwo:
          // Red and green are taken back to their 3 bits and widened anew: 108 / 36 = 3, which
          // becomes 109. Blue has 2 bits and is compared as it is.
          ASSERT_EQ(mine, k == 2 ? theirs : Widen(theirs / 36, 3, 8)) << c.name << " pixel " << px << "," << py;
          break;
        case Rule::Near:
          worst = std::max(worst, std::abs(static_cast<int>(mine) - static_cast<int>(theirs)));
          break;
        case Rule::Demosaic: {
          // The model is held to exactly at each pixel, the border included; ffmpeg serves as a
          // second witness for the inner ones.
          ASSERT_EQ(mine, model[p * 3 + k]) << c.name << " pixel " << px << "," << py << " channel " << k;
          // ffmpeg copies the 2 x 2 cell at the block's border; inside, its
          // bilinear demosaic is the same.
          const bool inside = px >= 2 && px < c.w - 2 && py >= 2 && py < c.h - 2;
          // The reference is rgb48be, so an 8-bit sample is scaled to 16 bits: 200 becomes 51400.
          // The difference is divided by 257 again, so that the limit of 2 counts steps of the
          // 8-bit scale here and of the 16-bit scale for 16-bit mosaics.
          const int scaled = c.mosaic_bits == 8 ? static_cast<int>(mine * 257) : static_cast<int>(mine);
          if (inside) worst = std::max(worst, std::abs(scaled - static_cast<int>(theirs)) / (c.mosaic_bits == 8 ? 257 : 1));
          break;
        }
      }
    }
  }
  EXPECT_LE(worst, 2) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, Ffmpeg, testing::ValuesIn(kFfmpegCases), RowName());

// Layouts ffmpeg has no reader for (alpha in 1555 and 4444, the low-nibble
// 4444 orders, 2- and 4-bit and least-significant-first gray), against the
// fields of the words themselves, on noise so that every bit counts.
struct FieldCase {
  // The name doubles as the --pixel value, so each row must be spelt as velkris accepts it.
  const char* name;
  unsigned bytes;  // of a pixel: 1 or 2
  // The byte order of a 2-byte word; a 1-byte pixel is read without looking at it.
  bool big;
  // Red, green, blue, alpha as (shift, bits); 0 bits for none.
  unsigned fields[4][2];
};

// The fields stand in the order of the PNG's channels, not of the layout's name: abgr1555le still
// lists red first, at shift 0. In argb1555le the word 0x7C00 is full red, five ones from bit 10.
// The x layouts list 0 bits for alpha, since their spare bits must not reach the picture.
const FieldCase kFieldCases[] = {
    {"argb1555le", 2, false, {{10, 5}, {5, 5}, {0, 5}, {15, 1}}},
    {"argb1555be", 2, true, {{10, 5}, {5, 5}, {0, 5}, {15, 1}}},
    {"abgr1555le", 2, false, {{0, 5}, {5, 5}, {10, 5}, {15, 1}}},
    {"xbgr1555le", 2, false, {{0, 5}, {5, 5}, {10, 5}, {0, 0}}},
    {"argb4444le", 2, false, {{8, 4}, {4, 4}, {0, 4}, {12, 4}}},
    {"abgr4444le", 2, false, {{0, 4}, {4, 4}, {8, 4}, {12, 4}}},
    {"abgr4444be", 2, true, {{0, 4}, {4, 4}, {8, 4}, {12, 4}}},
    {"xbgr4444be", 2, true, {{0, 4}, {4, 4}, {8, 4}, {0, 0}}},
    {"rgba4444le", 2, false, {{12, 4}, {8, 4}, {4, 4}, {0, 4}}},
    {"rgba4444be", 2, true, {{12, 4}, {8, 4}, {4, 4}, {0, 4}}},
    {"rgbx4444le", 2, false, {{12, 4}, {8, 4}, {4, 4}, {0, 0}}},
    {"rgbx4444be", 2, true, {{12, 4}, {8, 4}, {4, 4}, {0, 0}}},
    {"bgra4444le", 2, false, {{4, 4}, {8, 4}, {12, 4}, {0, 4}}},
    {"bgra4444be", 2, true, {{4, 4}, {8, 4}, {12, 4}, {0, 4}}},
    {"bgrx4444le", 2, false, {{4, 4}, {8, 4}, {12, 4}, {0, 0}}},
    {"bgrx4444be", 2, true, {{4, 4}, {8, 4}, {12, 4}, {0, 0}}},
    {"rgb332", 1, false, {{5, 3}, {2, 3}, {0, 2}, {0, 0}}},
};

class Fields : public VelkrisTest, public testing::WithParamInterface<FieldCase> {};

// Compares noise and a run of all byte values with fields taken from the words by shift and mask,
// and checks the colour type and the sBIT chunk that go with them.
TEST_P(Fields, AreWidenedByRepeatingTheirBits) {
  const FieldCase& c = GetParam();
  Bytes raster(40 * 9);
  std::mt19937 random(3);
  for (std::uint8_t& b : raster) b = static_cast<std::uint8_t>(random());
  // Every value of the word's top and bottom byte shows up.
  for (unsigned i = 0; i < 256 && i < raster.size(); ++i) raster[i] = static_cast<std::uint8_t>(i);
  Write("raster", raster);
  // The cut leaves one pixel out on either side of the 40-byte row: 18 pixels of 2 bytes from byte
  // 2, or 38 of 1 byte from byte 1. A cut at a wrong offset therefore shows.
  const std::uint64_t width = 40 / c.bytes - 2;
  ASSERT_EQ(Run({"--png", std::string("--pixel=") + c.name, "--x=" + std::to_string(c.bytes), "out.png", "raster",
                 "40", std::to_string(width * c.bytes), "9"})
                .status,
            0);
  const Bytes png = Read("out.png");
  const Decoded d = DecodePng(png);
  ASSERT_TRUE(d.ok);
  const bool alpha = c.fields[3][1] != 0;
  EXPECT_EQ(d.color_type, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
  const Bytes block = ModelCutAt(raster, 0, c.bytes, 0, 40, width * c.bytes, 9);
  Samples expected;
  Bytes sbit;
  // sBIT holds the bits that counted before widening, one byte a channel: 5, 5, 5, 1 for
  // argb1555le, and three bytes where there is no alpha.
  for (int k = 0; k < (alpha ? 4 : 3); ++k) sbit.push_back(static_cast<std::uint8_t>(c.fields[k][1]));
  for (std::size_t at = 0; at < block.size(); at += c.bytes) {
    const unsigned word = c.bytes == 1 ? block[at] : c.big ? block[at] << 8 | block[at + 1] : block[at] | block[at + 1] << 8;
    for (int k = 0; k < (alpha ? 4 : 3); ++k) {
      const unsigned bits = c.fields[k][1];
      // A single alpha bit is widened like any other field, so 1 becomes 255, opaque, and 0 stays
      // 0.
      expected.push_back(Widen((word >> c.fields[k][0]) & ((1U << bits) - 1), bits, 8));
    }
  }
  EXPECT_EQ(SamplesOf(d), expected);
  EXPECT_EQ(Chunk(png, "sBIT"), sbit);
}

// The photograph in the layout, its colours cut to the fields' bits (alpha
// from its brightness): the PNG gives them back, widened.
TEST_P(Fields, CarryAPhotographsColours) {
  const FieldCase& c = GetParam();
  const Bytes photo = Photo();
  Bytes raster;
  Samples expected;
  const bool alpha = c.fields[3][1] != 0;
  for (std::size_t p = 0; p + 2 < photo.size(); p += 3) {
    // The weights add up to 256, so the shift by 8 brings the sum back to 0 to 255, and white
    // stays 255.
    const unsigned brightness = (photo[p] * 77U + photo[p + 1] * 150U + photo[p + 2] * 29U) >> 8;
    const unsigned channel[4] = {photo[p], photo[p + 1], photo[p + 2], brightness};
    unsigned word = 0;
    for (int k = 0; k < 4; ++k) {
      const unsigned bits = c.fields[k][1];
      // An x layout's spare bits stay 0 in the word and add no expected sample. Widen also needs
      // at least one bit to repeat.
      if (bits == 0) continue;
      // Keeps the top bits of the channel. 200 in a 5-bit field is stored as 25 and expected back
      // as 206, not as 200.
      word |= (channel[k] >> (8 - bits)) << c.fields[k][0];
      if (k < 3 || alpha) expected.push_back(Widen(channel[k] >> (8 - bits), bits, 8));
    }
    if (c.bytes == 1) {
      raster.push_back(static_cast<std::uint8_t>(word));
    } else if (c.big) {
      raster.insert(raster.end(), {static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word & 0xFF)});
    } else {
      raster.insert(raster.end(), {static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)});
    }
  }
  Write("photo", raster);
  const std::string stride = std::to_string(kWidth * c.bytes);
  ASSERT_EQ(Run({"--png", std::string("--pixel=") + c.name, "out.png", "photo", stride, stride, std::to_string(kHeight)})
                .status,
            0);
  EXPECT_EQ(SamplesOf(DecodePng(Read("out.png"))), expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, Fields, testing::ValuesIn(kFieldCases), RowName());

// 1, 2 and 4 bits a pixel, in either order within the byte, and ink (1 is
// black): PNG's own gray of that depth.
struct SubByteCase {
  const char* name;
  unsigned bits;
  // Whether the leftmost pixel is in the lowest bits of the byte, not the highest.
  bool lsb;
  // Whether a stored 1 means black. The two rows that set it have 1 bit a pixel, which the flip by
  // ^ 1 in the tests relies on.
  bool ink;
};

const SubByteCase kSubByteCases[] = {
    {"gray1msb", 1, false, false}, {"gray1lsb", 1, true, false}, {"ink1msb", 1, false, true},
    {"ink1lsb", 1, true, true},    {"gray2msb", 2, false, false}, {"gray2lsb", 2, true, false},
    {"gray4msb", 4, false, false}, {"gray4lsb", 4, true, false},
};

// Pixel i of a row of sub-byte pixels, as 8-bit gray.
unsigned SubPixel(const Bytes& row, std::size_t i, const SubByteCase& c) {
  // Takes the byte 0x1B at 2 bits, that is 00 01 10 11: its pixel 1 is 1 with the highest bits
  // first, shifted by 8 - 2 - 2 = 4, and 2 with the lowest first, shifted by 2. Widened, these are
  // 85 and 170.
  const std::size_t at = i * c.bits;
  const unsigned byte = row[at / 8];
  const unsigned within = static_cast<unsigned>(at % 8);
  unsigned v = c.lsb ? (byte >> within) & ((1U << c.bits) - 1) : (byte >> (8 - c.bits - within)) & ((1U << c.bits) - 1);
  if (c.ink) v ^= 1;
  return Widen(v, c.bits, 8);
}

class SubByte : public VelkrisTest, public testing::WithParamInterface<SubByteCase> {};

TEST_P(SubByte, GivesGrayOfItsDepth) {
  const SubByteCase& c = GetParam();
  Bytes raster(12 * 7);
  std::mt19937 random(8);
  for (std::uint8_t& b : raster) b = static_cast<std::uint8_t>(random());
  Write("raster", raster);
  // In bytes, and in pixels from a pixel inside a byte, an odd count.
  const std::size_t per_byte = 8 / c.bits;
  // The first pass cuts whole bytes. The second starts one pixel into byte 1, so the pixels have
  // to be shifted across byte borders: at 2 bits it cuts 23 pixels from pixel 5, and the last byte
  // of a PNG row is partly unused.
  for (const bool in_pixels : {false, true}) {
    const std::size_t x = in_pixels ? per_byte + 1 : 0;  // pixels
    const std::size_t w = in_pixels ? 5 * per_byte + 3 : 10 * per_byte;
    Args args{"--png", std::string("--pixel=") + c.name};
    if (in_pixels) args.push_back("--in-pixels");
    // The same options carry bytes or pixels depending on the pass: --x=1 is one byte in the
    // first, which is pixel `per_byte` of the row. The screen width of 12 is in bytes in both.
    args.insert(args.end(), {"--x=" + std::to_string(in_pixels ? x : 1), "--y=1", "out.png", "raster", "12",
                             std::to_string(in_pixels ? w : w / per_byte), "5"});
    const RunResult r = Run(args);
    ASSERT_EQ(r.status, 0) << c.name << r.out;
    const Decoded d = DecodePng(Read("out.png"));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.color_type, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(d.bit_depth, static_cast<int>(c.bits));
    ASSERT_EQ(d.width, w);
    Samples expected;
    // Five rows from row 1 on, as --y=1 and the height of 5 ask; the raster's first and last rows
    // must not appear.
    for (std::size_t row = 1; row < 6; ++row) {
      const Bytes bytes(raster.begin() + static_cast<long>(row * 12), raster.begin() + static_cast<long>(row * 12 + 12));
      for (std::size_t i = 0; i < w; ++i) expected.push_back(SubPixel(bytes, (in_pixels ? x : per_byte) + i, c));
    }
    EXPECT_EQ(SamplesOf(d), expected) << c.name << (in_pixels ? " in pixels" : " in bytes");
  }
}

// The photograph's brightness at the layout's depth, packed as it packs it.
TEST_P(SubByte, CarriesAPhotograph) {
  const SubByteCase& c = GetParam();
  const Bytes photo = Photo();
  Bytes raster;
  Samples expected;
  unsigned byte = 0, filled = 0;
  for (std::size_t p = 0; p + 2 < photo.size(); p += 3) {
    // Brightness from 0 to 255 as in the Fields test, cut to its top bits.
    const unsigned value = ((photo[p] * 77U + photo[p + 1] * 150U + photo[p + 2] * 29U) >> 8) >> (8 - c.bits);
    expected.push_back(Widen(value, c.bits, 8));
    // Ink is stored inverted, so the PNG must still show the brightness itself.
    const unsigned stored = c.ink ? value ^ 1U : value;
    // Pixels fill the byte from its low end or its high end. A row of 64 pixels fills whole bytes
    // at 1, 2 and 4 bits, so no byte is shared between rows and nothing is left over at the end.
    byte |= c.lsb ? stored << filled : stored << (8 - c.bits - filled);
    filled += c.bits;
    if (filled == 8) {
      raster.push_back(static_cast<std::uint8_t>(byte));
      byte = filled = 0;
    }
  }
  Write("photo", raster);
  const std::string stride = std::to_string(kWidth * c.bits / 8);
  ASSERT_EQ(Run({"--png", std::string("--pixel=") + c.name, "out.png", "photo", stride, stride, std::to_string(kHeight)})
                .status,
            0);
  EXPECT_EQ(SamplesOf(DecodePng(Read("out.png"))), expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, SubByte, testing::ValuesIn(kSubByteCases), RowName());

using Formats = VelkrisTest;

// The 10- and 12-bit words ignore their top bits, and say their depth.
TEST_F(Formats, DeepGrayIgnoresTheTopBitsAndSaysItsDepth) {
  // As little-endian words these are FFFF, 0400, 0001 and 03FF. Their low 10 bits are 1023, 0, 1
  // and 1023, and 1 widens to 1025 >> 4 = 64. Read big-endian for gray12be below, the third word
  // is 0100, which widens to 0x1001.
  Write("words", Bytes{0xFF, 0xFF, 0x00, 0x04, 0x01, 0x00, 0xFF, 0x03});
  ASSERT_EQ(Run({"--png", "--pixel=gray10le", "out.png", "words", "8", "8", "1"}).status, 0);
  const Bytes png = Read("out.png");
  EXPECT_EQ(SamplesOf(DecodePng(png)), (Samples{65535, 0, 64, 65535}));
  EXPECT_EQ(Chunk(png, "sBIT"), Bytes{10});
  ASSERT_EQ(Run({"--png", "--pixel=gray12be", "out.png", "words", "8", "8", "1"}).status, 0);
  EXPECT_EQ(SamplesOf(DecodePng(Read("out.png"))), (Samples{65535, 0x0040, 0x1001, 0xF03F}));
  EXPECT_EQ(Chunk(Read("out.png"), "sBIT"), Bytes{12});
  ASSERT_EQ(Run({"--png", "--pixel=rgb565be", "out.png", "words", "8", "8", "1"}).status, 0);
  EXPECT_EQ(Chunk(Read("out.png"), "sBIT"), (Bytes{5, 6, 5}));
}

// 10- and 12-bit mosaics: the demosaic of the raw values, widened to 16 bits.
TEST_F(Formats, DeepMosaicsAreWidenedAfterTheDemosaic) {
  const Bytes photo = Photo();
  for (const unsigned bits : {10U, 12U}) {
    const Bytes raster = Mosaic(photo, "grbg", bits);
    Write("raster", raster);
    const std::string name = "grbg" + std::to_string(bits) + "le";
    ASSERT_EQ(Run({"--png", "--pixel=" + name, "out.png", "raster", "128", "128", "32"}).status, 0);
    const Bytes png = Read("out.png");
    Samples raw;
    for (std::size_t i = 0; i < raster.size(); i += 2) raw.push_back(raster[i] | raster[i + 1] << 8);
    // Averaging before widening changes the result: raw 10-bit values 1 and 2 have the rounded
    // mean 2, which widens to 128, whereas the mean of the widened 64 and 128 would be 96.
    EXPECT_EQ(SamplesOf(DecodePng(png)), ModelDemosaic(raw, kWidth, kHeight, "grbg", static_cast<int>(bits))) << name;
    EXPECT_EQ(Chunk(png, "sBIT"), Bytes(3, static_cast<std::uint8_t>(bits)));
  }
}

// A mosaic a pixel wide or high has no neighbours across: what it lacks
// is 0, what it has is its own.
TEST_F(Formats, ThinMosaicsKeepWhatTheyHave) {
  Write("raster", Bytes{10, 20, 30, 40, 50, 60, 70, 80});
  ASSERT_EQ(Run({"--png", "--pixel=rggb8", "one.png", "raster", "4", "1", "1"}).status, 0);
  EXPECT_EQ(SamplesOf(DecodePng(Read("one.png"))), (Samples{10, 0, 0}));
  ASSERT_EQ(Run({"--png", "--pixel=rggb8", "row.png", "raster", "4", "4", "1"}).status, 0);
  // The row is red, green, red, green. The green 20 at x 1 takes the mean of 10 and 30 as its red;
  // the pixels at both ends take their one neighbour through the mirror. No blue row exists, so
  // blue is 0 throughout.
  EXPECT_EQ(SamplesOf(DecodePng(Read("row.png"))), (Samples{10, 20, 0, 20, 20, 0, 30, 30, 0, 30, 40, 0}));
  ASSERT_EQ(Run({"--png", "--pixel=rggb8", "column.png", "raster", "4", "1", "2"}).status, 0);
  EXPECT_EQ(SamplesOf(DecodePng(Read("column.png"))), (Samples{10, 50, 0, 10, 50, 0}));
}

// Flipped, every layout gives the unflipped block's rows last to first; a
// mosaic keeps its colours, whatever the row it starts on.
TEST_F(Formats, FlipGivesTheRowsLastToFirst) {
  const Bytes photo = Photo();
  const Bytes mosaic = Mosaic(photo, "bggr", 8);
  Write("mosaic", mosaic);
  Write("photo", photo);
  struct Case {
    const char* pixel;
    const char* source;
    const char* width;
    const char* y;
  };
  // The photo's bytes are simply taken as pixels of each layout; what they show does not matter,
  // since both runs read the same ones. The widths respect the layouts: 188 is a multiple of the 4
  // bytes of a yuyv pair, 190 of the 2 bytes of a 565 word.
  for (const Case& c : {Case{"bggr8", "mosaic", "63", "--y=1"}, Case{"yuyv", "photo", "188", "--y=2"},
                        Case{"rgb565be", "photo", "190", "--y=1"}, Case{"gray2lsb", "photo", "100", "--y=0"}}) {
    const std::string stride = std::string(c.source) == "mosaic" ? "64" : "192";
    ASSERT_EQ(Run({"--png", std::string("--pixel=") + c.pixel, c.y, "up.png", c.source, stride, c.width, "29"}).status, 0);
    ASSERT_EQ(Run({"--png", std::string("--pixel=") + c.pixel, c.y, "--flip", "down.png", c.source, stride, c.width, "29"})
                  .status,
              0);
    const Decoded up = DecodePng(Read("up.png"));
    const Decoded down = DecodePng(Read("down.png"));
    ASSERT_TRUE(up.ok && down.ok);
    // Reversing by bytes works at any depth because each decoded row takes whole bytes; the size
    // divided by the height gives their number.
    EXPECT_EQ(down.pixels, ReverseRows(up.pixels, up.pixels.size() / up.height)) << c.pixel;
  }
}

// Tiles in pixels, a gutter between them: each is the block cut on its own
// at its place, a mosaic's phase included.
TEST_F(Formats, TilesWithAGutterAreTheBlocksAtTheirPlaces) {
  const Bytes mosaic = Mosaic(Photo(), "rggb", 8);
  Write("mosaic", mosaic);
  const RunResult r =
      Run({"--tiles", "--png", "--pixel=rggb8", "--in-pixels", "--x=1", "--y=1", "--gap=3,1", "t##.png", "mosaic", "64",
           "13", "9"});
  ASSERT_EQ(r.status, 0) << r.out;
  // 64 - 1 = 63 across: 13 + (3 + 13) * 3 = 61; 31 down: 9 + 10 * 2 = 29.
  EXPECT_EQ(Files().size(), 1 + 4 * 3U);
  for (int k = 0; k < 12; ++k) {
    // A step is the tile and its gutter, 13 + 3 across and 9 + 1 down: tile 5 starts at x 17 and y
    // 11.
    const int x = 1 + k % 4 * 16, y = 1 + k / 4 * 10;
    // At 8 bits a pixel is a byte, so the single cut gives the same numbers without --in-pixels.
    ASSERT_EQ(Run({"--png", "--pixel=rggb8", "--x=" + std::to_string(x), "--y=" + std::to_string(y), "one.png", "mosaic",
                   "64", "13", "9"})
                  .status,
              0);
    // Two # give at least two digits, so the first tile is t00.png.
    const std::string name = std::string("t") + (k < 10 ? "0" : "") + std::to_string(k) + ".png";
    EXPECT_EQ(DecodePng(Read(name)).pixels, DecodePng(Read("one.png")).pixels) << name;
  }
}

TEST_F(Formats, RawTilesWithAGutter) {
  const Bytes source = Iota(100 * 23);
  Write("src", source);
  const RunResult r = Run({"--tiles", "--x=2", "--y=1", "--gap=5,2", "t#.raw", "src", "100", "20", "6"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Across: 20 + 25 * 3 = 95 <= 98; down: 6 + 8 * 2 = 22 <= 22.
  EXPECT_EQ(Files().size(), 1 + 4 * 3U);
  for (int k = 0; k < 12; ++k) {
    // The steps are 20 + 5 and 6 + 2, so tile 5 lies at x 27 and y 9. With a single # the numbers
    // are not padded, and the last tile is t11.raw.
    EXPECT_EQ(Read("t" + std::to_string(k) + ".raw"), ModelCutAt(source, 0, 2 + k % 4 * 25, 1 + k / 4 * 8, 100, 20, 6))
        << k;
  }
}

// A palette inside the source itself, at an offset, in each stored layout,
// fewer than 256 entries; sub-byte pixels index its first entries.
TEST_F(Formats, PalettesFromInsideAFile) {
  Bytes file(64);
  // The bytes are multiples of 4 up to 60, which keeps them within the 6 bits that the vga layout
  // below reads.
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 4 % 64);
  // 4 BGRX entries at 16, the picture after them.
  const Bytes bgrx{1, 2, 3, 0, 40, 50, 60, 0, 70, 80, 90, 0, 200, 210, 220, 0};
  std::copy(bgrx.begin(), bgrx.end(), file.begin() + 16);
  file[40] = 0x1B;  // indices 0, 1, 2, 3 at 2 bits
  file[41] = 0xE4;
  Write("sheet", file);
  // Two bytes at 2 bits a pixel make the eight pixels; --skip takes the cut past the palette to
  // byte 40 of the same file.
  RunResult r = Run({"--png", "--pixel=gray2msb", "--palette=sheet", "--palette-offset=16", "--palette-layout=bgrx",
                     "--palette-entries=4", "--skip=40", "out.png", "sheet", "2", "2", "1"});
  ASSERT_EQ(r.status, 0) << r.out;
  Decoded d = DecodePng(Read("out.png"));
  EXPECT_EQ(d.color_type, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(d.bit_depth, 2);
  // Four entries and no more, each turned from BGR to RGB with its fourth byte dropped.
  EXPECT_EQ(d.palette, (Bytes{3, 2, 1, 60, 50, 40, 90, 80, 70, 220, 210, 200}));
  EXPECT_EQ(SamplesOf(d), (Samples{0, 1, 2, 3, 3, 2, 1, 0}));

  // 6-bit triples, scaled, with sBIT; 8-bit triples as they are; entries
  // past the palette's own are black.
  r = Run({"--png", "--palette=sheet", "--palette-offset=1", "--palette-layout=vga", "--palette-entries=3", "out.png",
           "sheet", "8", "8", "1"});
  ASSERT_EQ(r.status, 0) << r.out;
  Bytes png = Read("out.png");
  d = DecodePng(png);
  // With 8-bit indices the palette is written at its full 256 entries, however few were given.
  ASSERT_EQ(d.palette.size(), 768U);
  // Scales 0 to 63 onto 0 to 255, rounded to nearest: 4 gives (1020 + 31) / 63 = 16, and 63 would
  // give 255.
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(d.palette[i], (file[1 + i] * 255 + 31) / 63) << i;
  EXPECT_EQ(std::count(d.palette.begin() + 9, d.palette.end(), 0), 768 - 9);
  EXPECT_EQ(Chunk(png, "sBIT"), (Bytes{6, 6, 6}));
  r = Run({"--png", "--palette=sheet", "--palette-offset=4", "--palette-layout=rgb", "--palette-entries=20",
           "out.png", "sheet", "8", "8", "1"});
  ASSERT_EQ(r.status, 0) << r.out;
  png = Read("out.png");
  const Bytes eight = DecodePng(png).palette;
  ASSERT_EQ(eight.size(), 768U);
  // Twenty entries from offset 4 end at byte 64, exactly the end of the file, so the last entry
  // that fits is still accepted.
  EXPECT_EQ(Bytes(eight.begin(), eight.begin() + 60), Bytes(file.begin() + 4, file.begin() + 64));
  EXPECT_EQ(Chunk(png, "sBIT"), Bytes{});

  // BGR triples (TGA colour maps) as RGB: the same bytes, each triple reversed.
  r = Run({"--png", "--palette=sheet", "--palette-offset=16", "--palette-layout=bgr", "--palette-entries=3",
           "out.png", "sheet", "8", "8", "1"});
  ASSERT_EQ(r.status, 0) << r.out;
  const Bytes bgr = DecodePng(Read("out.png")).palette;
  ASSERT_EQ(bgr.size(), 768U);
  // The BGRX entries from above are read here as triples, so their fourth bytes move into the
  // colours: 0, 40, 50 becomes 50, 40, 0.
  EXPECT_EQ(Bytes(bgr.begin(), bgr.begin() + 9), (Bytes{3, 2, 1, 50, 40, 0, 70, 0, 60}));
}

// --key: a palette index, a gray value or an RGB colour becomes tRNS.
TEST_F(Formats, KeysBecomeTransparent) {
  Write("src", Iota(768));
  ASSERT_EQ(Run({"--png", "--palette=src", "--key=3", "out.png", "src", "16", "4", "1"}).status, 0);
  // For a palette, tRNS holds one opacity an entry, from entry 0 on: entries 0 to 2 are opaque, 3
  // is clear, and the later ones, left out, count as opaque.
  EXPECT_EQ(Chunk(Read("out.png"), "tRNS"), (Bytes{255, 255, 255, 0}));
  ASSERT_EQ(Run({"--png", "--key=200", "out.png", "src", "16", "4", "1"}).status, 0);
  // For gray, tRNS holds the value as 16 bits, high byte first, even in an 8-bit picture.
  EXPECT_EQ(Chunk(Read("out.png"), "tRNS"), (Bytes{0, 200}));
  ASSERT_EQ(Run({"--png", "--pixel=ink1msb", "--key=1", "out.png", "src", "16", "4", "1"}).status, 0);
  // The key is given as stored in the source. Ink's 1 is black, which the PNG holds as 0.
  EXPECT_EQ(Chunk(Read("out.png"), "tRNS"), (Bytes{0, 0}));
  ASSERT_EQ(Run({"--png", "--pixel=rgb565le", "--key=#FF00fF", "out.png", "src", "16", "4", "1"}).status, 0);
  EXPECT_EQ(Chunk(Read("out.png"), "tRNS"), (Bytes{0, 255, 0, 0, 0, 255}));
  ASSERT_EQ(Run({"--png", "--pixel=rggb16le", "--key=#0102ff", "out.png", "src", "16", "4", "1"}).status, 0);
  // In a 16-bit picture each 8-bit part of the colour is widened like a sample, so 0x01 becomes
  // 0x0101; in the 8-bit picture above it keeps a zero high byte.
  EXPECT_EQ(Chunk(Read("out.png"), "tRNS"), (Bytes{1, 1, 2, 2, 255, 255}));
}

// What cannot be cut is refused before any file is touched: status 2, the
// text after the banner, the old destination as it was.
struct Refusal {
  // `width` is the CutWidth argument, and `text` is what must follow the banner, to the letter.
  // The screen width of 16 and the height of 2 are the same for each row.
  const char* name;
  Args options;
  const char* width;
  const char* text;
};

// Some rows rest on the test's sizes: the source has 200 bytes, so 64 BGRX entries, 256 bytes, do
// not fit in it. 20000 pixels of 4 bytes are 80000 bytes, above the limit of 65535, and 12 pixels
// of 1 bit are a byte and a half.
const Refusal kRefusals[] = {
    {"x_splits_a_pixel", {"--png", "--pixel=rgb565le", "--x=201"}, "16", "--pixel=rgb565le needs an --x that is a multiple of 2!"},
    {"x_splits_an_rgb24_pixel", {"--png", "--pixel=rgb24", "--x=4"}, "6", "--pixel=rgb24 needs an --x that is a multiple of 3!"},
    {"width_splits_a_pair", {"--png", "--pixel=yuyv"}, "6", "--pixel=yuyv needs a CutWidth that is a multiple of 4!"},
    {"x_splits_a_pair", {"--png", "--pixel=uyvy", "--x=2"}, "8", "--pixel=uyvy needs an --x that is a multiple of 4!"},
    {"pixels_split_a_pair", {"--png", "--pixel=yuyv422", "--in-pixels"}, "3", "--pixel=yuyv needs a CutWidth that is a multiple of 2!"},
    {"pixels_x_splits_a_pair", {"--png", "--pixel=yvyu", "--in-pixels", "--x=1"}, "2", "--pixel=yvyu needs an --x that is a multiple of 2!"},
    {"gap_splits_a_pixel", {"--tiles", "--png", "--pixel=bgrx32", "--gap=2,0"}, "4", "--pixel=bgrx32 needs a --gap across that is a multiple of 4!"},
    {"pixels_too_wide", {"--png", "--pixel=rgba32", "--in-pixels"}, "20000", "--in-pixels needs a CutWidth of 65535 bytes or fewer!"},
    {"tiles_split_bytes", {"--tiles", "--png", "--pixel=gray1msb", "--in-pixels"}, "12", "--tiles needs tiles of whole bytes!"},
    {"in_pixels_alone", {"--in-pixels"}, "4", "--in-pixels needs --pixel!"},
    {"palette_past_its_file", {"--png", "--palette=src", "--palette-offset=100"}, "4", "--palette needs 768 bytes from offset 100 of its file!"},
    {"bgrx_palette_past_its_file", {"--png", "--palette=src", "--palette-layout=bgrx", "--palette-entries=64"}, "4", "--palette needs 256 bytes from offset 0 of its file!"},
    {"palette_offset_alone", {"--png", "--palette-offset=3"}, "4", "--palette-offset needs --palette!"},
    {"palette_layout_unknown", {"--png", "--palette=src", "--palette-layout=cga"}, "4", "invalid --palette-layout!"},
    {"palette_entries_zero", {"--png", "--palette=src", "--palette-entries=0"}, "4", "invalid --palette-entries!"},
    {"palette_entries_too_many", {"--png", "--palette=src", "--palette-entries=257"}, "4", "invalid --palette-entries!"},
    {"palette_of_rgb", {"--png", "--palette=src", "--pixel=rgb565le"}, "4", "--palette needs --pixel=gray8 or a 1-, 2- or 4-bit gray!"},
    {"key_not_a_colour", {"--png", "--pixel=rgb24", "--key=#12345"}, "6", "invalid --key!"},
    {"key_not_hex", {"--png", "--pixel=rgb24", "--key=#12345g"}, "6", "invalid --key!"},
    {"key_not_a_number", {"--png", "--key=red"}, "6", "invalid --key!"},
    {"key_colour_of_gray", {"--png", "--key=#123456"}, "6", "--key=#RRGGBB needs an RGB --pixel!"},
    {"key_value_of_rgb", {"--png", "--pixel=rgb24", "--key=3"}, "6", "--key=N needs a gray --pixel or --palette!"},
    {"key_past_the_depth", {"--png", "--pixel=gray2msb", "--key=4"}, "6", "--key=4 is out of range for --pixel=gray2msb!"},
    {"key_with_alpha", {"--png", "--pixel=argb1555le", "--key=#000000"}, "6", "--key needs a --pixel without alpha!"},
    {"key_without_png", {"--key=1"}, "6", "--key needs --png!"},
    {"gap_without_tiles", {"--gap=1,1"}, "6", "--gap needs --tiles!"},
    {"gap_malformed", {"--tiles", "--gap=1"}, "6", "invalid --gap!"},
};

class Refused : public VelkrisTest, public testing::WithParamInterface<Refusal> {};

TEST_P(Refused, BeforeAnyFileIsTouched) {
  const Refusal& c = GetParam();
  Write("src", Iota(200));
  // An existing destination shows whether a refused run has touched it. The # in its name serves
  // the --tiles rows, which put the tile's number there.
  Write("old#.png", Bytes{1, 2, 3});
  Args args = c.options;
  args.insert(args.end(), {"old#.png", "src", "16", c.width, "2"});
  const RunResult r = Run(args);
  EXPECT_EQ(r.out, Banner("old#.png") + c.text);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Read("old#.png"), (Bytes{1, 2, 3}));
  // The list of files is compared as a whole, so a leftover temporary file would fail the test
  // too.
  EXPECT_EQ(Files(), (std::set<std::string>{"src", "old#.png"}));
}

INSTANTIATE_TEST_SUITE_P(Table, Refused, testing::ValuesIn(kRefusals), RowName());

// A misspelt option or layout: the classic text and status on standard
// output, the name meant on standard error.
TEST_F(Formats, MisspeltNamesAreAnsweredOnStandardError) {
  Write("src", Iota(64));
  RunResult r = Run({"--verbos", "out.raw", "src", "8", "8", "1"});
  EXPECT_EQ(r.out, Banner("out.raw") + "unknown option --verbos!");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "velkris: did you mean --verbose?\n");
  // rgb565 lacks its byte order and so is no layout's name; the nearest one is offered, followed
  // by the list of names.
  r = Run({"--png", "--pixel=rgb565", "out.png", "src", "8", "8", "1"});
  EXPECT_EQ(r.out, Banner("out.png") + "invalid --pixel!");
  EXPECT_EQ(r.status, 2);
  // Searching backwards from position 0 can match just at the start, so this tests a prefix. With
  // the next check it pins the two ends of the list and leaves its middle open to new layouts.
  EXPECT_EQ(r.err.rfind("velkris: did you mean --pixel=rgb565le?\nvelkris: --pixel takes gray8 gray16le ", 0), 0U) << r.err;
  EXPECT_NE(r.err.find(" bayer_bggr16le\n"), std::string::npos) << r.err;
  // Nothing is close enough to this name to be suggested, so the answer points to --help instead.
  r = Run({"--zzzzzz", "out.raw", "src", "8", "8", "1"});
  EXPECT_EQ(r.err, "velkris: velkris --help lists the options\n");
  // Without a destination, the text is the whole answer; the advice too.
  r = Run({"--pixle=rgb24"});
  // The banner names the destination, so with none given it is left out.
  EXPECT_EQ(r.out, "unknown option --pixle!");
  EXPECT_EQ(r.err, "velkris: did you mean --pixel?\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.raw"));
}

}  // namespace
