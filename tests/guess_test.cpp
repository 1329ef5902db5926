// The layout guess on synthetic spans where a naive search goes wrong.

#include "guess/guess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>
#include <random>
#include <string>

#include <zlib.h>

#include "guess/autocorrelation.h"
#include "guess/byte_sums.h"
#include "guess/closest_rows.h"
#include "guess/frame_strips.h"
#include "guess/header.h"
#include "guess/pixel_size.h"
#include "named_rows.h"

namespace {

// A smooth picture, as a photograph is between its edges, with values from
// 0 to 65535: real low bytes for 16-bit pixels.
double Picture(int x, int y) {
  // Detail of its own at every pixel, as a sensor's noise, and soft shapes.
  const unsigned hash = (static_cast<unsigned>(x) * 73856093U) ^ (static_cast<unsigned>(y) * 19349663U);
  const double grain = static_cast<double>((hash * 2654435761U) >> 20) - 2048.0;
  const bool disc = (x - 70) * (x - 70) + (y - 60) * (y - 60) < 1600;
  return 30000 + 9000 * std::sin(x / 7.3 + y / 17.0) + 7000 * std::cos(y / 11.1 - x / 29.0) +
         (disc ? 12000 : 0) + grain / 4;
}

std::vector<unsigned char> Gray16(int width, int height) {
  std::vector<unsigned char> bytes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto value = static_cast<unsigned>(Picture(x, y));
      bytes.push_back(static_cast<unsigned char>(value & 255));
      bytes.push_back(static_cast<unsigned char>(value >> 8));
    }
  }
  return bytes;
}

std::vector<unsigned char> Gray8(int width, int height) {
  std::vector<unsigned char> bytes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) bytes.push_back(static_cast<unsigned char>(Picture(x, y) / 257));
  }
  return bytes;
}

// Three channels of the picture, each seen a little aside.
std::vector<unsigned char> Rgb24(int width, int height) {
  std::vector<unsigned char> bytes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bytes.push_back(static_cast<unsigned char>(Picture(x, y) / 257));
      bytes.push_back(static_cast<unsigned char>(Picture(x + 9, y) / 257));
      bytes.push_back(static_cast<unsigned char>(Picture(x, y + 13) / 257));
    }
  }
  return bytes;
}

std::vector<unsigned char> Random(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(count);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random() & 255);
  return bytes;
}

std::vector<RowLayout> Guess(const std::vector<unsigned char>& bytes) {
  const SampledSpan whole{0, bytes};
  return GuessLayouts(bytes.size(), std::span<const SampledSpan>(&whole, 1));
}

TEST(Guess, SixteenBitRowsAreNotTakenForTwoRowsOrHalfOne) {
  // Every even lag pairs high bytes with high bytes: judged against the
  // next lag, each would look like a row.
  const std::vector<RowLayout> layouts = Guess(Gray16(150, 120));
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, 300U);
  EXPECT_EQ(layouts[0].pixel, 2U);
  EXPECT_EQ(layouts[0].skip, 0U);
  EXPECT_EQ(layouts[0].rows, 120U);
}

TEST(Guess, TheRowWinsOverItsMultiples) {
  const std::vector<RowLayout> layouts = Guess(Gray8(211, 200));
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, 211U);
  EXPECT_EQ(layouts[0].pixel, 1U);
  // Two rows dip too, often deeper against their own neighbours: they may
  // be listed, behind the row itself.
  for (std::size_t i = 1; i < layouts.size(); ++i) {
    EXPECT_LE(layouts[i].confidence, layouts[0].confidence) << layouts[i].ScreenWidth;
  }
}

TEST(Guess, AHeaderOfManyRowsIsFoundToTheByte) {
  for (const std::size_t header : {std::size_t{0}, std::size_t{57}, std::size_t{3 * 211 + 5},
                                   std::size_t{8000}}) {
    std::vector<unsigned char> bytes = Random(header, 7);
    const std::vector<unsigned char> image = Gray8(211, 200);
    bytes.insert(bytes.end(), image.begin(), image.end());
    const std::vector<RowLayout> layouts = Guess(bytes);
    ASSERT_FALSE(layouts.empty()) << header;
    EXPECT_EQ(layouts[0].ScreenWidth, 211U) << header;
    EXPECT_EQ(layouts[0].skip, header);
    EXPECT_EQ(layouts[0].rows, 200U) << header;
  }
}

// A header of 32-bit little-endian numbers that are small: mostly zeros,
// as alike below as a dark image's rows, yet no image's.
std::vector<unsigned char> SmallNumbers(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(count, 0);
  for (std::size_t i = 0; i < count; i += 4) bytes[i] = static_cast<unsigned char>(random() & 7);
  return bytes;
}

TEST(Guess, AHeaderOfSmallNumbersIsNoImage) {
  // Rows of a whole number of 32-bit numbers, and rows that put one row's
  // numbers below the zeros of the next.
  const struct {
    int width;
    std::size_t header;
  } cases[] = {{212, 8000}, {212, 30 * 212 + 100}, {211, 30 * 211 + 100}, {206, 7000}};
  for (const auto& c : cases) {
    std::vector<unsigned char> bytes = SmallNumbers(c.header, 3);
    const std::vector<unsigned char> image = Gray8(c.width, 60);
    bytes.insert(bytes.end(), image.begin(), image.end());
    const std::vector<RowLayout> layouts = Guess(bytes);
    ASSERT_FALSE(layouts.empty()) << c.width;
    EXPECT_EQ(layouts[0].ScreenWidth, static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(layouts[0].skip, c.header) << c.width;
  }
}

TEST(Guess, ALineAcrossTheImagesTopIsNoHeaderEnd) {
  // White rows, a black line across, then the picture: the line differs
  // from the rows below it as much as a header's row would.
  constexpr int kWidth = 211;
  std::vector<unsigned char> bytes = Gray8(kWidth, 200);
  std::fill(bytes.begin(), bytes.begin() + 10 * kWidth, 255);
  std::fill(bytes.begin() + 10 * kWidth, bytes.begin() + 11 * kWidth, 0);
  const std::vector<RowLayout> layouts = Guess(bytes);
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, static_cast<std::uint32_t>(kWidth));
  EXPECT_EQ(layouts[0].skip, 0U);
  EXPECT_EQ(layouts[0].rows, 200U);
}

TEST(Guess, ASpritesBorderRowsAreNoHeader) {
  // A highlight along the sprite's top: its row differs from the row below
  // as a header's might, but the dump is whole rows and a header of whole
  // rows would be a coincidence. (A far brighter edge is still taken for
  // one.)
  for (const int width : {96, 231, 404}) {
    std::vector<unsigned char> bytes = Gray8(width, 60);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width); ++i) {
      bytes[i] = static_cast<unsigned char>(std::min(255, bytes[i] + 45));
    }
    const std::vector<RowLayout> layouts = Guess(bytes);
    ASSERT_FALSE(layouts.empty()) << width;
    EXPECT_EQ(layouts[0].ScreenWidth, static_cast<std::uint32_t>(width)) << width;
    EXPECT_EQ(layouts[0].skip, 0U) << width;
  }
}

TEST(Guess, ALineOfOneColourAcrossTheTopIsNoHeader) {
  // A grid's or frame's line of one colour along a sheet's top, its bytes
  // three or four values within a pixel: a band of one colour, however far
  // it stands from the rows below. So is a button's border, its ends
  // rounded off into black over a few pixels each side.
  for (const unsigned pixel : {3U, 4U}) {
    for (const std::size_t rounded : {std::size_t{0}, std::size_t{4}}) {
      const std::size_t pixels = 95;
      const auto width = static_cast<std::uint32_t>(pixels * pixel);
      const std::vector<unsigned char> rgb = Rgb24(static_cast<int>(pixels), 70);
      const unsigned char line[] = {230, 20, 120, 255};
      std::vector<unsigned char> bytes;
      for (std::size_t at = 0; at < rgb.size(); at += 3) {
        const std::size_t x = at / 3;
        const bool end = x < rounded || x >= pixels - rounded;
        for (unsigned c = 0; c < pixel; ++c) {
          const unsigned char colour = end && c < 3 ? 0 : line[c];
          bytes.push_back(x < pixels ? colour : c < 3 ? rgb[at + c] : 255);
        }
      }
      const std::vector<RowLayout> layouts = Guess(bytes);
      ASSERT_FALSE(layouts.empty()) << pixel << " " << rounded;
      EXPECT_EQ(layouts[0].ScreenWidth, width) << pixel << " " << rounded;
      EXPECT_EQ(layouts[0].skip, 0U) << pixel << " " << rounded;
    }
  }
}

struct DrowningHeader {
  const char* name;
  std::vector<unsigned char> image;
  std::size_t header;
  std::uint32_t width;
  unsigned pixel;
  // What the header holds: random bytes, or the words and numbers of a
  // text header, or small binary numbers, mostly zeros.
  enum class Kind { Random, Text, SmallNumbers } kind = Kind::Random;
};

// Words and numbers, as a camera's or a dumper's text header has: no random
// bytes to tell it from the image by, and dips of its own.
std::vector<unsigned char> TextHeader(std::size_t count, unsigned seed) {
  static const char* const kWords[] = {"width", "height", "depth", "format", "frame", "=", "\n"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < count) {
    text += kWords[random() % std::size(kWords)];
    text += ' ';
    text += std::to_string(random() % 100000);
    text += ' ';
  }
  return {text.begin(), text.begin() + static_cast<std::ptrdiff_t>(count)};
}

// Small images after headers seven times their size: the header's bytes
// drown the rows' dip, and most rows are the header's. And 16-bit rows
// whose noisy low bytes differ from the row below as random bytes do.
const DrowningHeader kDrowningHeaders[] = {
    {"NarrowGray8", Gray8(40, 24), 6000, 40, 1},
    {"Gray8", Gray8(64, 20), 7000, 64, 1},
    {"Gray16", Gray16(150, 120), 3 * 300 + 77, 300, 2},
    {"NarrowGray8AfterText", Gray8(40, 24), 6000, 40, 1, DrowningHeader::Kind::Text},
    {"Gray16AfterText", Gray16(48, 30), 5000, 96, 2, DrowningHeader::Kind::Text},
    // Over all bytes, the header's zeros below and beside each other make
    // two rows dip as well as one; the bytes after the header tell.
    {"Rgb24AfterSmallNumbers", Rgb24(23, 18), 5000, 69, 3, DrowningHeader::Kind::SmallNumbers},
    {"Gray8AfterSmallNumbers", Gray8(57, 30), 6000, 57, 1, DrowningHeader::Kind::SmallNumbers},
};

class DrowningHeaders : public testing::TestWithParam<DrowningHeader> {};

TEST_P(DrowningHeaders, AreFoundWhole) {
  const DrowningHeader& c = GetParam();
  std::vector<unsigned char> bytes = c.kind == DrowningHeader::Kind::Text           ? TextHeader(c.header, 5)
                                     : c.kind == DrowningHeader::Kind::SmallNumbers ? SmallNumbers(c.header, 5)
                                                                                    : Random(c.header, 5);
  bytes.insert(bytes.end(), c.image.begin(), c.image.end());
  const std::vector<RowLayout> layouts = Guess(bytes);
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, c.width);
  EXPECT_EQ(layouts[0].skip, c.header);
  EXPECT_EQ(layouts[0].pixel, c.pixel);
}

INSTANTIATE_TEST_SUITE_P(Table, DrowningHeaders, testing::ValuesIn(kDrowningHeaders), RowName());

// A few rows of 16-bit pixels whose low bytes are as random as noise: only
// the high bytes, every second byte, show the rows.
std::vector<unsigned char> NoisyGray16(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bytes.push_back(static_cast<unsigned char>(random() & 255));
      bytes.push_back(static_cast<unsigned char>(static_cast<unsigned>(Picture(x, y)) >> 8));
    }
  }
  return bytes;
}

TEST(Guess, TinySixteenBitDumpsAreFoundByTheirHighBytes) {
  // Judged by all bytes, the low bytes' noise drowns these rows' dip and
  // the dump is taken for noise.
  const int sizes[][2] = {{17, 23}, {24, 16}, {60, 16}};
  for (const auto& size : sizes) {
    std::vector<unsigned char> bytes = NoisyGray16(size[0], size[1], 11);
    const std::vector<RowLayout> layouts = Guess(bytes);
    ASSERT_FALSE(layouts.empty()) << size[0];
    EXPECT_EQ(layouts[0].ScreenWidth, 2U * static_cast<unsigned>(size[0]));
    EXPECT_EQ(layouts[0].pixel, 2U) << size[0];
    EXPECT_EQ(layouts[0].rows, static_cast<std::uint64_t>(size[1])) << size[0];
  }
  // The same bytes out of order are noise still.
  std::vector<unsigned char> shuffled = NoisyGray16(60, 16, 11);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  EXPECT_TRUE(Guess(shuffled).empty());
}

TEST(Guess, AFewShortRowsAreARowAndAsFewRandomBytesAreNot) {
  // The best of a small dump's few lags stands out less in noise than the
  // best of 65535 lags does, and so does a small image's row: judged by
  // the bar for the largest dumps, these four rows were taken for noise.
  for (const int width : {19, 22, 25}) {
    const std::vector<RowLayout> layouts = Guess(Gray8(width, 4));
    ASSERT_FALSE(layouts.empty()) << width;
    EXPECT_EQ(layouts[0].ScreenWidth, static_cast<std::uint32_t>(width));
    EXPECT_EQ(layouts[0].rows, 4U) << width;
  }
  for (const std::size_t size : {std::size_t{100}, std::size_t{300}, std::size_t{1000}, std::size_t{2500}}) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      EXPECT_TRUE(Guess(Random(size, seed)).empty()) << size << " " << seed;
    }
  }
}

// Palette indices of the picture, the palette in no order: neighbouring
// colours have indices as far apart as random bytes.
std::vector<unsigned char> Indexed(int width, int height, unsigned seed) {
  std::vector<unsigned char> palette(256);
  std::iota(palette.begin(), palette.end(), static_cast<unsigned char>(0));
  std::shuffle(palette.begin(), palette.end(), std::mt19937(seed));
  std::vector<unsigned char> bytes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bytes.push_back(palette[std::clamp(static_cast<int>(Picture(x, y) / 256), 0, 255)]);
    }
  }
  return bytes;
}

TEST(Guess, PaletteRowsAreFoundByTheBytesTheyShare) {
  // The differences of such indices dip too little to stand out; how often
  // a byte equals the one below does.
  for (const unsigned seed : {1U, 2U, 3U}) {
    const std::vector<RowLayout> layouts = Guess(Indexed(24, 16, seed));
    ASSERT_FALSE(layouts.empty()) << seed;
    EXPECT_EQ(layouts[0].ScreenWidth, 24U) << seed;
    EXPECT_EQ(layouts[0].rows, 16U) << seed;
  }
}

// Stripes along a diagonal over a ramp from the left edge to the right: the
// diagonal neighbour meets a byte more alike than the one below does.
std::vector<unsigned char> Slanted(int width, int height, int slope, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double grain = static_cast<double>(random() % 15) - 7.0;
      const double value = 88 + 25 * std::sin((x + slope * y) * 0.35) + 80.0 * x / width + grain;
      bytes.push_back(static_cast<unsigned char>(std::clamp(value, 0.0, 255.0)));
    }
  }
  return bytes;
}

TEST(Guess, ADiagonalGivesWayToTheRowWhoseSeamStandsInOneColumn) {
  // The row a byte longer or shorter dips lower along the stripes; only
  // the row itself puts the ramp's jump from right to left in one column.
  for (const int slope : {1, -1}) {
    const std::vector<RowLayout> layouts = Guess(Slanted(120, 60, slope, 4));
    ASSERT_FALSE(layouts.empty()) << slope;
    EXPECT_EQ(layouts[0].ScreenWidth, 120U) << slope;
    EXPECT_EQ(layouts[0].skip, 0U) << slope;
  }
}

// Streaks along a diagonal, a random walk across them: no period along the
// row, and the left and right edges alike, so that no seam tells the rows
// apart.
std::vector<unsigned char> Streaked(int width, int height, int slope, unsigned seed) {
  std::mt19937 random(seed);
  const int reach = std::abs(slope) * height;
  std::vector<double> walk(static_cast<std::size_t>(width + 2 * reach), 128.0);
  for (std::size_t i = 1; i < walk.size(); ++i) {
    walk[i] = std::clamp(walk[i - 1] + static_cast<double>(random() % 13) - 6.0, 40.0, 215.0);
  }
  std::vector<unsigned char> bytes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double grain = static_cast<double>(random() % 9) - 4.0;
      const auto along = static_cast<std::size_t>(x + slope * y + reach);
      bytes.push_back(static_cast<unsigned char>(std::clamp(walk[along] + grain, 0.0, 255.0)));
    }
  }
  return bytes;
}

// Only the true row ends the header where its random bytes end; a row a
// byte longer or shorter dips lower along the streaks, but claims a header
// where the bytes never change.
TEST(Guess, TheRowThatEndsTheHeaderWhereTheBytesChangeWinsOverADiagonal) {
  for (const std::size_t header : {std::size_t{0}, std::size_t{37}, std::size_t{300}}) {
    for (const int slope : {1, -1}) {
      std::vector<unsigned char> bytes = Random(header, 5);
      const std::vector<unsigned char> image = Streaked(120, 60, slope, 4);
      bytes.insert(bytes.end(), image.begin(), image.end());
      const std::vector<RowLayout> layouts = Guess(bytes);
      ASSERT_FALSE(layouts.empty()) << header << " " << slope;
      EXPECT_EQ(layouts[0].ScreenWidth, 120U) << header << " " << slope;
      EXPECT_EQ(layouts[0].skip, header) << header << " " << slope;
    }
  }
}

// Squares of 21 bytes, a little grain on them: bytes 42 apart along a row
// meet the same square's kind as the bytes below do, and a third of the row
// dips almost as well as the row. Only the row ends the header where its
// random bytes end, or leaves none where there is none.
std::vector<unsigned char> Chequered(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool dark = ((x / 21) + (y / 21)) % 2 == 0;
      bytes.push_back(static_cast<unsigned char>((dark ? 40 : 200) + static_cast<int>(random() % 9)));
    }
  }
  return bytes;
}

TEST(Guess, TheRowThatEndsTheHeaderWinsOverAThirdOfItInAChequer) {
  for (const std::size_t header : {std::size_t{0}}) {
    for (const int width : {127, 130, 131, 134, 136}) {
      std::vector<unsigned char> bytes = Random(header, 6);
      const std::vector<unsigned char> image = Chequered(width, 90, 7);
      bytes.insert(bytes.end(), image.begin(), image.end());
      const std::vector<RowLayout> layouts = Guess(bytes);
      ASSERT_FALSE(layouts.empty()) << header << " " << width;
      EXPECT_EQ(layouts[0].ScreenWidth, static_cast<unsigned>(width)) << header << " " << width;
      EXPECT_EQ(layouts[0].skip, header) << header << " " << width;
    }
  }
}

// The block sums are the processor's own code (AVX2, SSE2 or plain loops); each
// must be the sums a byte at a time would give, equal bytes and the extremes
// 0 and 255 among them, over blocks that start at odd and even places, and
// overlap, of data that starts at an odd or an even place of the file.
TEST(ByteSums, AreTheSumsOfTheBytes) {
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    std::vector<unsigned char> data(4096);
    for (unsigned char& byte : data) {
      byte = static_cast<unsigned char>(round % 3 == 0 ? random() % 2 * 255 : random());
    }
    const std::size_t lag = 1 + random() % 1000;
    for (std::size_t i = 0; i + lag < data.size(); ++i) {
      if (random() % 4 == 0) data[i + lag] = data[i];
    }
    std::vector<std::size_t> starts(random() % 40);
    for (std::size_t& at : starts) at = random() % (data.size() - lag - kSumBlock + 1);
    const bool odd_origin = round % 2 == 1;
    RunSums want{1, 2, 3};
    for (const std::size_t at : starts) {
      for (std::size_t i = at; i < at + kSumBlock; ++i) {
        const auto difference = static_cast<std::uint64_t>(std::abs(data[i] - data[i + lag]));
        want.all += difference;
        want.even += (i + (odd_origin ? 1 : 0)) % 2 == 0 ? difference : 0;
        want.unequal += data[i] != data[i + lag] ? 1 : 0;
      }
    }
    for (const auto sum : {AddBlockSums, AddNarrowBlockSums}) {
      RunSums got{1, 2, 3};
      sum(data.data(), lag, starts, odd_origin, got);
      ASSERT_EQ(got.all, want.all) << round;
      ASSERT_EQ(got.even, want.even) << round;
      ASSERT_EQ(got.unequal, want.unequal) << round;
    }
  }
}

// The picture's pixels in one of the formats the guess names.
std::vector<unsigned char> InFormat(const std::string& format, int width, int height) {
  std::vector<unsigned char> bytes;
  std::mt19937 random(5);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto r = static_cast<unsigned>(Picture(x, y) / 257);
      const auto g = static_cast<unsigned>(Picture(x + 9, y) / 257);
      const auto b = static_cast<unsigned>(Picture(x, y + 13) / 257);
      // Channels of their own for 4-byte pixels, nowhere periodic along the
      // row: beside a constant byte the picture's shapes would repeat too
      // closely.
      const auto channel = [x, y](int c) {
        return static_cast<unsigned char>(
            std::lround(128 + 60 * std::sin(x * x / 700.0 + c) + 50 * std::cos(y / 7.0 - c * 2) + (x * y + c) % 7));
      };
      unsigned word = 0;
      if (format == "rgb565le" || format == "rgb565be") word = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
      if (format == "gray12le" || format == "gray12be") word = static_cast<unsigned>(Picture(x, y)) >> 4;
      if (format == "gray16be") word = static_cast<unsigned>(Picture(x, y));
      if ((format.size() == 8 && format.compare(0, 5, "gray1") == 0) || format.compare(0, 6, "rgb565") == 0) {
        const bool big = format.back() == 'e' && format[format.size() - 2] == 'b';
        bytes.push_back(static_cast<unsigned char>(big ? word >> 8 : word & 255));
        bytes.push_back(static_cast<unsigned char>(big ? word & 255 : word >> 8));
      } else if (format == "rgbx32" || format == "rgba32") {
        // Padding of one value but for a stray byte in 300; alpha
        // that varies over the picture.
        const auto stray = static_cast<unsigned char>(random() % 300 == 0 ? 255 : 0);
        bytes.insert(bytes.end(), {channel(0), channel(1), channel(2),
                                   format == "rgbx32" ? stray : static_cast<unsigned char>(x * 255 / width)});
      } else if (format == "rgbx32drawn") {
        // An X server's padding byte: 0, but 255 where a client drew a window.
        const bool window = x >= 20 && x < 60 && y >= 10 && y < 50;
        bytes.insert(bytes.end(), {channel(0), channel(1), channel(2), static_cast<unsigned char>(window ? 255 : 0)});
      } else if (format == "rgbx32kept") {
        // An X server's padding byte: 0, but where a client drew a window
        // in a few colours of 32 bits, the values it put there.
        const bool window = x >= 20 && x < 60 && y >= 10 && y < 50;
        bytes.insert(bytes.end(), {channel(0), channel(1), channel(2), static_cast<unsigned char>(window ? 40 + x / 8 * 30 : 0)});
      } else if (format == "rgbx32half") {
        // An X server's padding byte, 255 where a client drew over most of
        // the screen and 0 under the rest, which holds a picture too.
        const bool drawn = x < 90;
        bytes.insert(bytes.end(), {channel(0), channel(1), channel(2), static_cast<unsigned char>(drawn ? 255 : 0)});
      } else if (format == "rgba32sprite") {
        // A sprite's alpha, 255 over the figure and 0 over a black ground
        // (before it: zeros ending every row would be the row's padding).
        const bool figure = x >= 60;
        if (figure) {
          bytes.insert(bytes.end(), {channel(0), channel(1), channel(2), 255});
        } else {
          bytes.insert(bytes.end(), {0, 0, 0, 0});
        }
      } else if (format == "xrgb32") {
        bytes.insert(bytes.end(), {0, channel(0), channel(1), channel(2)});
      } else if (format == "xrgb32pure") {
        // Blue of 0 over most of the picture and 255 elsewhere, as pure
        // shades are; the padding byte is the first.
        const bool blue = x >= 20 && x < 60 && y >= 10 && y < 50;
        bytes.insert(bytes.end(), {0, channel(0), channel(1), static_cast<unsigned char>(blue ? 255 : 0)});
      } else if (format == "gray8pairs") {
        // 8-bit pixels drawn two by two, as doubled pixel art is.
        bytes.push_back(static_cast<unsigned char>(Picture(x / 2 * 2, y) / 257));
      }
    }
  }
  return bytes;
}

struct PixelCase {
  const char* name;
  const char* format;  // as InFormat makes it
  int width;
  unsigned pixel;
  const char* named;  // as the guess names it
};

const PixelCase kPixels[] = {
    {"Rgb565LittleEndian", "rgb565le", 150, 2, "rgb565le"},
    {"Rgb565BigEndian", "rgb565be", 150, 2, "rgb565be"},
    {"Gray16BigEndian", "gray16be", 150, 2, "gray16be"},
    {"TwelveBitsInSixteenLittleEndian", "gray12le", 150, 2, "gray12le"},
    {"TwelveBitsInSixteenBigEndian", "gray12be", 150, 2, "gray12be"},
    {"APaddingByteWithStrayValues", "rgbx32", 150, 4, "rgbx32"},
    {"AlphaThatVaries", "rgba32", 150, 4, "rgba32"},
    {"APaddingByteFirst", "xrgb32", 150, 4, "xrgb32"},
    {"APaddingByteOfZerosAndAWindowDrawn", "rgbx32drawn", 150, 4, "rgbx32"},
    {"APaddingByteThatKeepsWhatAWindowPutThere", "rgbx32kept", 150, 4, "rgbx32"},
    {"APaddingByteOf255OverMostOfAScreen", "rgbx32half", 150, 4, "rgbx32"},
    {"ASpritesAlphaOverOneColour", "rgba32sprite", 150, 4, "rgba32"},
    {"APaddingByteFirstBesideAPureBlue", "xrgb32pure", 150, 4, "xrgb32"},
    {"EightBitPixelsInPairs", "gray8pairs", 200, 1, "gray8"},
};

class PixelFormats : public testing::TestWithParam<PixelCase> {};

TEST_P(PixelFormats, AreNamedAsTheyAreStored) {
  const PixelCase& c = GetParam();
  const std::vector<RowLayout> layouts = Guess(InFormat(c.format, c.width, 120));
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, static_cast<unsigned>(c.width) * c.pixel);
  EXPECT_EQ(layouts[0].pixel, c.pixel);
  EXPECT_STREQ(layouts[0].format, c.named);
}

INSTANTIATE_TEST_SUITE_P(Table, PixelFormats, testing::ValuesIn(kPixels), RowName());

// What comes before the rows or after them that is no picture.
struct Around {
  const char* name;
  std::vector<unsigned char> before;
  std::vector<unsigned char> after;
};

// A VGA palette: 256 entries of 6-bit levels, a few colours used.
std::vector<unsigned char> VgaPalette(unsigned used) {
  std::vector<unsigned char> palette(768, 0);
  for (unsigned i = 0; i < 3 * used; ++i) palette[i] = static_cast<unsigned char>((i * 37 + i / 3 * 11) % 64);
  palette[3] = 63;
  return palette;
}

// A Windows palette: 256 BGRX entries, the X byte 0.
std::vector<unsigned char> QuadPalette() {
  std::vector<unsigned char> palette;
  for (unsigned i = 0; i < 256; ++i) {
    palette.insert(palette.end(), {static_cast<unsigned char>(i * 7), static_cast<unsigned char>(255 - i),
                                   static_cast<unsigned char>(i * 3), 0});
  }
  return palette;
}

const Around kAround[] = {
    {"VgaPaletteBeforeRows", VgaPalette(256), {}},
    {"VgaPaletteOfAFewColours", VgaPalette(12), {}},
    {"QuadPaletteBeforeRows", QuadPalette(), {}},
    // The size modulo the row is the trailer's length, not a header's.
    {"ZerosAfterTheRows", {}, std::vector<unsigned char>(1000, 0)},
    {"TheTgaFooterAfterTheRows", {}, std::vector<unsigned char>(26, 'T')},
    {"APaletteAndATrailer", VgaPalette(64), std::vector<unsigned char>(700, 0)},
};

class AroundTheRows : public testing::TestWithParam<Around> {};

TEST_P(AroundTheRows, AreNoRows) {
  const Around& c = GetParam();
  // 8-bit indices of a few colours, in flat stretches as a sprite's: as
  // small as a palette's levels.
  std::vector<unsigned char> bytes = c.before;
  for (int y = 0; y < 150; ++y) {
    for (int x = 0; x < 200; ++x) bytes.push_back(static_cast<unsigned char>(static_cast<int>(Picture(x, y)) / 2000));
  }
  bytes.insert(bytes.end(), c.after.begin(), c.after.end());
  const std::vector<RowLayout> layouts = Guess(bytes);
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, 200U);
  EXPECT_EQ(layouts[0].skip, c.before.size());
  EXPECT_EQ(layouts[0].pixel, 1U);
}

INSTANTIATE_TEST_SUITE_P(Table, AroundTheRows, testing::ValuesIn(kAround), RowName());

// 12-bit sensor values in 16 bits, little-endian: a black level of 64 and
// noise, so that no value is 0.
std::vector<unsigned char> Sensor12(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned value = 64 + static_cast<unsigned>(Picture(x, y)) / 20 + random() % 12;
      bytes.push_back(static_cast<unsigned char>(value & 255));
      bytes.push_back(static_cast<unsigned char>(value >> 8));
    }
  }
  return bytes;
}

TEST(Guess, AHeaderOfZerosEndsWhereItsZerosDo) {
  // Rows of 156 bytes after 512 zeros: the size leaves 44 bytes over, and
  // whole rows of zeros before them look like a flat image's; only where
  // the zeros end do the rows start.
  for (const std::size_t header : {std::size_t{512}, std::size_t{64}}) {
    std::vector<unsigned char> bytes(header, 0);
    const std::vector<unsigned char> image = Sensor12(78, 80, 3);
    bytes.insert(bytes.end(), image.begin(), image.end());
    const std::vector<RowLayout> layouts = Guess(bytes);
    ASSERT_FALSE(layouts.empty()) << header;
    EXPECT_EQ(layouts[0].ScreenWidth, 156U) << header;
    EXPECT_EQ(layouts[0].skip, header) << header;
    EXPECT_EQ(layouts[0].rows, 80U) << header;
  }
}

TEST(Guess, WholeRowsOfZerosBeforeRowsWithoutAZeroAreAHeader) {
  // 512 zeros before 12-bit rows of 256 or 64 bytes are whole rows, and
  // a flat image's by their look; but the sensor's rows never hold a zero.
  struct Case {
    int pixels;
    int rows;
  };
  for (const Case& c : {Case{128, 64}, Case{32, 32}}) {
    std::vector<unsigned char> bytes(512, 0);
    const std::vector<unsigned char> image = Sensor12(c.pixels, c.rows, 5);
    bytes.insert(bytes.end(), image.begin(), image.end());
    const std::vector<RowLayout> layouts = Guess(bytes);
    ASSERT_FALSE(layouts.empty()) << c.pixels;
    EXPECT_EQ(layouts[0].ScreenWidth, 2U * c.pixels);
    EXPECT_EQ(layouts[0].skip, 512U) << c.pixels;
    EXPECT_EQ(layouts[0].rows, static_cast<std::uint64_t>(c.rows)) << c.pixels;
  }
  // A picture's black top rows, with black further down, are its own.
  std::vector<unsigned char> picture = Gray8(256, 120);
  std::fill(picture.begin(), picture.begin() + 4 * 256, 0);
  std::fill(picture.begin() + 60 * 256 + 100, picture.begin() + 60 * 256 + 140, 0);
  const std::vector<RowLayout> layouts = Guess(picture);
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, 256U);
  EXPECT_EQ(layouts[0].skip, 0U);
}

TEST(Guess, ZerosAfterTheRowsAreATrailerHoweverLong) {
  // A screen, then zeros: a few bytes over three rows, or a whole row and
  // a few, so that the last bytes meet the zeros a row above alike.
  for (const std::size_t trailer : {std::size_t{642}, std::size_t{242}}) {
    std::vector<unsigned char> bytes = Gray8(200, 150);
    bytes.resize(bytes.size() + trailer, 0);
    const std::vector<RowLayout> layouts = Guess(bytes);
    ASSERT_FALSE(layouts.empty()) << trailer;
    EXPECT_EQ(layouts[0].ScreenWidth, 200U) << trailer;
    EXPECT_EQ(layouts[0].skip, 0U) << trailer;
  }
  // A short header unlike the rows stays one, though the picture ends black.
  std::mt19937 random(7);
  std::vector<unsigned char> bytes(42);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
  std::vector<unsigned char> picture = Gray8(200, 150);
  std::fill(picture.end() - 3 * 200, picture.end(), 0);
  bytes.insert(bytes.end(), picture.begin(), picture.end());
  const std::vector<RowLayout> layouts = Guess(bytes);
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, 200U);
  EXPECT_EQ(layouts[0].skip, 42U);
}

TEST(Guess, ZerosThatStartWhereARowEndsAreATrailerNotTheRemaindersHeader) {
  // A screen whose top row is unlike the next up to byte 137 and like it
  // after, as a title bar's end may be, then zeros longer than a row. The
  // bar ends where the size's remainder does, a step a header's end would
  // make; but the zeros start where a row from the first byte ends, or,
  // where every row ends in 40 zeros of padding, where those begin: the
  // remainder is theirs. A screen after a header of the remainder's length
  // keeps it.
  struct Case {
    std::size_t header;
    std::size_t padding;
  };
  for (const Case c : {Case{0, 0}, Case{0, 40}, Case{137, 0}}) {
    std::vector<unsigned char> screen = Gray8(200, 150);
    if (c.header == 0) {
      for (std::size_t x = 0; x < 200; ++x) screen[x] = x < 137 ? 255 - screen[200 + x] : screen[200 + x];
    }
    for (std::size_t y = 0; y < 150; ++y) std::fill_n(screen.begin() + static_cast<std::ptrdiff_t>(y * 200 + 200 - c.padding), c.padding, 0);
    std::vector<unsigned char> bytes = Random(c.header, 8);
    bytes.insert(bytes.end(), screen.begin(), screen.end());
    bytes.resize(bytes.size() + (c.header == 0 ? 537 : 400), 0);
    const std::vector<RowLayout> layouts = Guess(bytes);
    ASSERT_FALSE(layouts.empty()) << c.header << " " << c.padding;
    EXPECT_EQ(layouts[0].ScreenWidth, 200U) << c.header << " " << c.padding;
    EXPECT_EQ(layouts[0].skip, c.header) << c.header << " " << c.padding;
  }
}

TEST(Guess, AWindowsEdgeDownTheScreenIsNoHeaderEndBeforeATrailer) {
  // A window over the left of a black screen, black rows at its foot, then
  // zeros: where the size's remainder ends, the window's edge steps from
  // busy bytes to flat ones as a header's end would, but on every row.
  std::vector<unsigned char> screen = Gray8(200, 150);
  for (std::size_t y = 0; y < 150; ++y) std::fill_n(screen.begin() + static_cast<std::ptrdiff_t>(y * 200 + 120), 80, 0);
  std::fill(screen.end() - 20 * 200, screen.end(), 0);
  screen.resize(screen.size() + 2 * 200 + 120, 0);
  const std::vector<RowLayout> layouts = Guess(screen);
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, 200U);
  EXPECT_EQ(layouts[0].skip, 0U);
}

TEST(Guess, AScreensBlackTopIsNoHeaderBeforeATrailer) {
  // Zeros at the front as long as the size's remainder, running on into
  // black rows, are the picture's; the zeros at the end are padding, after
  // black rows too, so that no step shows where they begin.
  std::vector<unsigned char> screen = Gray8(200, 150);
  std::fill(screen.begin(), screen.begin() + 30 * 200, 0);
  std::fill(screen.end() - 20 * 200, screen.end(), 0);
  for (const std::size_t trailer : {std::size_t{7}, std::size_t{100}, std::size_t{199}}) {
    std::vector<unsigned char> bytes = screen;
    bytes.resize(bytes.size() + trailer, 0);
    const std::vector<RowLayout> layouts = Guess(bytes);
    ASSERT_FALSE(layouts.empty()) << trailer;
    EXPECT_EQ(layouts[0].ScreenWidth, 200U) << trailer;
    EXPECT_EQ(layouts[0].skip, 0U) << trailer;
    EXPECT_EQ(layouts[0].rows, 150U) << trailer;
  }
  // A header of zeros before a picture that does not start black stays one.
  std::vector<unsigned char> headed(100, 0);
  const std::vector<unsigned char> picture = Gray8(200, 150);
  headed.insert(headed.end(), picture.begin(), picture.end());
  const std::vector<RowLayout> layouts = Guess(headed);
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].skip, 100U);
}

TEST(Guess, ADarkScreenWithoutRedIsNoRecordsHeader) {
  // 4-byte pixels whose red and padding bytes are 0 read as small 32-bit
  // numbers, as a header's records do; where the whole screen reads so,
  // its grainy top rows are picture all the same.
  constexpr int kWide = 256;
  constexpr int kHigh = 300;
  constexpr int kGrainyRows = 30;
  std::mt19937 random(3);
  std::vector<unsigned char> screen;
  for (int y = 0; y < kHigh; ++y) {
    for (int x = 0; x < kWide; ++x) {
      const bool grain = y < kGrainyRows;
      const auto noise = [&](unsigned range) { return static_cast<int>(random() % range); };
      const int blue = grain ? noise(40) : static_cast<int>(40 + 30 * std::sin(x / 9.0 + y / 23.0)) + noise(6);
      const int green = grain ? noise(40) : static_cast<int>(30 + 20 * std::cos(y / 13.0 - x / 31.0)) + noise(6);
      screen.insert(screen.end(), {static_cast<unsigned char>(blue), static_cast<unsigned char>(green), 0, 0});
    }
  }
  const std::vector<RowLayout> layouts = Guess(screen);
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, 4U * kWide);
  EXPECT_EQ(layouts[0].skip, 0U);
}

TEST(Guess, AFewRowsThatReadAsRecordsAreNoHeaderOfWholeRows) {
  // A picture of 4-byte pixels whose first rows read as small 32-bit
  // numbers, as a header's records do, as a dark screen's rows may. In a
  // dump of whole rows, a header of a few whole rows would be a
  // coincidence: those rows must be plainly no picture's, records or not.
  constexpr int kWide = 200;
  constexpr int kHigh = 150;
  constexpr int kRecordRows = 3;
  std::mt19937 random(5);
  std::vector<unsigned char> bytes;
  for (int y = 0; y < kHigh; ++y) {
    for (int x = 0; x < kWide; ++x) {
      if (y < kRecordRows) {
        bytes.insert(bytes.end(), {static_cast<unsigned char>(random()), static_cast<unsigned char>(random()), 0, 0});
        continue;
      }
      bytes.insert(bytes.end(), {static_cast<unsigned char>(Picture(x, y) / 257),
                                 static_cast<unsigned char>(Picture(x + 3, y + 5) / 257),
                                 static_cast<unsigned char>(Picture(x + 7, y + 2) / 257), 255});
    }
  }
  const std::vector<RowLayout> layouts = Guess(bytes);
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, 4U * kWide);
  EXPECT_EQ(layouts[0].skip, 0U);
}

TEST(Guess, APicturesTopLineIsNoHeaderOfWholeRows) {
  // A picture whose top row is a line of its frame, dark or bright and
  // unlike every row below, in a dump of whole rows: one row so unlike the
  // next is the picture's own, as a border or a window's edge is.
  for (const int pixel : {1, 3}) {
    for (const int line : {4, 250}) {
      constexpr int kWide = 160;
      std::vector<unsigned char> bytes;
      for (int y = 0; y < 90; ++y) {
        for (int x = 0; x < kWide; ++x) {
          for (int c = 0; c < pixel; ++c) {
            const auto value = static_cast<unsigned char>(Picture(x + 5 * c, y + 3 * c) / 257);
            bytes.push_back(y == 0 ? static_cast<unsigned char>(line + (x * 7 + c) % 5) : value);
          }
        }
      }
      const std::vector<RowLayout> layouts = Guess(bytes);
      ASSERT_FALSE(layouts.empty()) << pixel << " " << line;
      EXPECT_EQ(layouts[0].ScreenWidth, static_cast<std::uint32_t>(pixel * kWide)) << pixel << " " << line;
      EXPECT_EQ(layouts[0].skip, 0U) << pixel << " " << line;
    }
  }
}

TEST(Guess, ASquareSpriteOnBlackIsJudgedAcrossItsRowsNotDownOneColumn) {
  // A 256 by 256 sprite, a round picture on black, as game pieces and
  // textures are: the lags are judged on 256 blocks of the dump, which,
  // spaced evenly, fall near one column of every row, here the black at
  // its sides, and no lag near the row would dip.
  std::vector<unsigned char> sprite;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const bool inside = (x - 128) * (x - 128) + (y - 128) * (y - 128) < 60 * 60;
      sprite.push_back(inside ? static_cast<unsigned char>(Picture(x, y) / 257) : 0);
    }
  }
  const std::vector<RowLayout> layouts = Guess(sprite);
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, 256U);
  EXPECT_EQ(layouts[0].skip, 0U);
  EXPECT_EQ(layouts[0].pixel, 1U);
}

TEST(Guess, ATextureOfOneTileRepeatedAlongItsRowsShowsItsRow) {
  // A tile 32 pixels across, repeated ten times along each row under a
  // light that changes slowly across it, with a little noise: its bytes
  // repeat at the tile's width, which dips deepest, but meet the row below
  // more closely still. The row of 320 comes first, the tile's width stays
  // listed.
  std::mt19937 random(3);
  std::vector<unsigned char> texture;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const double v = Picture(5 * (x % 32), y) / 257 + 12 * std::sin(x / 40.0) + static_cast<double>(random() % 5) - 2;
      texture.push_back(static_cast<unsigned char>(std::clamp(v, 0.0, 255.0)));
    }
  }
  const std::vector<RowLayout> layouts = Guess(texture);
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, 320U);
  EXPECT_EQ(layouts[0].skip, 0U);
  EXPECT_TRUE(std::any_of(layouts.begin(), layouts.end(), [](const RowLayout& l) { return l.ScreenWidth == 32; }));
}

// A screen of rows of `wide` bytes in rows of `stride`, its padding what an
// older frame of rows of `wide` left in memory: `old(x, y)`, its bytes.
template <typename OldFrame>
std::vector<unsigned char> StalePaddedScreen(std::size_t wide, std::size_t stride, std::size_t rows, OldFrame old) {
  std::vector<unsigned char> screen(stride * rows);
  for (std::size_t at = 0; at < screen.size(); ++at) {
    screen[at] = old(static_cast<int>(at % wide), static_cast<int>(at / wide));
  }
  for (std::size_t y = 0; y < rows; ++y) {
    for (std::size_t x = 0; x < wide; ++x) {
      screen[y * stride + x] = static_cast<unsigned char>(Picture(static_cast<int>(x), static_cast<int>(y)) / 257);
    }
  }
  return screen;
}

TEST(Guess, RowsPaddedWithAnOlderFramesBytesAreOneRowNotTheFewWhereTheyLineUp) {
  // A 640-byte screen in rows of 1024, its padding what an older frame of
  // rows of 640 left in memory: that frame's bytes, a flatter screen's, line
  // up again only every five rows (eight of its own), where the rows dip
  // deepest.
  constexpr std::size_t kStride = 1024;
  const std::vector<unsigned char> screen = StalePaddedScreen(640, kStride, 400, [](int x, int y) {
    return static_cast<unsigned char>(Picture(x + 300, y / 4) / 300);
  });
  const std::vector<RowLayout> layouts = Guess(screen);
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, kStride);
  EXPECT_EQ(layouts[0].skip, 0U);
  EXPECT_EQ(layouts[0].pixel, 1U);
}

TEST(Guess, RowsPaddedMostlyWithAnOlderFramesRowsAreTheRowNotTheOldFramesRow) {
  // A 320-byte screen in rows of 4096, its padding what an older frame of
  // the same screen left, in rows of 320: that frame's rows fill nearly all
  // the bytes and dip deepest. The row is the first rounded up to the
  // stride's alignment, and the picture its first 320 bytes.
  constexpr std::size_t kRows = 240;
  const std::vector<unsigned char> screen = StalePaddedScreen(320, 4096, kRows, [](int x, int y) {
    return static_cast<unsigned char>(Picture(x, y % static_cast<int>(kRows) + 37) / 257);
  });
  const std::vector<RowLayout> layouts = Guess(screen);
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, 4096U);
  EXPECT_EQ(layouts[0].skip, 0U);
  EXPECT_EQ(layouts[0].pixel, 1U);
  EXPECT_EQ(WholeImageCommand(layouts[0], "screen.raw"), "velkris --png whole.png screen.raw 4096 320 240");
}

TEST(Guess, OfTwoRowsAPixelApartTheOneThatEndsTheDumpComesFirst) {
  // Streaks two bytes aside a row down: rows two bytes shorter (or longer,
  // as they lean) meet the row below about as well, and leave bytes over at
  // the end; the true rows end the dump.
  for (const auto& [width, slope] : {std::pair{300, 2}, std::pair{320, 2}, std::pair{512, -2}}) {
    const std::vector<RowLayout> layouts = Guess(Streaked(width, 300, slope, 1));
    ASSERT_FALSE(layouts.empty()) << width;
    EXPECT_EQ(layouts[0].ScreenWidth, static_cast<unsigned>(width)) << width;
    EXPECT_EQ(layouts[0].skip, 0U) << width;
  }
}

// A palette of grays: each entry's three levels alike.
std::vector<unsigned char> GrayVgaPalette(unsigned used) {
  std::vector<unsigned char> palette(768, 0);
  for (unsigned i = 0; i < used; ++i) {
    const auto level = static_cast<unsigned char>(i * 63 / (used - 1));
    std::fill_n(palette.begin() + 3 * i, 3, level);
  }
  return palette;
}

TEST(Guess, ADarkPicturesFirstBytesAreNoPaletteWhereTheRowsRunFromTheFirstByte) {
  // A picture dark at the top, brighter further down: its first 768 bytes
  // are 63 or less and the bytes after them brighter, as a VGA palette's
  // indices are. But the dump is whole rows of 300 from its first byte, and
  // rows after 768 bytes would leave picture over at its end.
  std::vector<unsigned char> dump;
  for (int y = 0; y < 80; ++y) {
    const double light = std::min(1.0, 0.25 + y / 30.0);
    for (int x = 0; x < 100; ++x) {
      for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{9, 0}, std::pair{0, 13}}) {
        dump.push_back(static_cast<unsigned char>(Picture(x + dx, y + dy) / 257 * light));
      }
    }
  }
  ASSERT_LE(*std::max_element(dump.begin(), dump.begin() + 768), 63);
  const std::vector<RowLayout> layouts = Guess(dump);
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, 300U);
  EXPECT_EQ(layouts[0].skip, 0U);
  EXPECT_EQ(layouts[0].rows, 80U);
}

TEST(PaletteLength, ADarkPicturesPaletteIsOneWhereManyIndicesAreBrighter) {
  // A palette whose levels reach 31 at most, of 200 colours, before a
  // sprite's indices; and a screen of 565 pixels whose top is a flat dark
  // colour, its bytes 63 or less, before brighter rows.
  std::vector<unsigned char> dark = VgaPalette(200);
  for (unsigned char& level : dark) level /= 2;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 90; ++x) dark.push_back(static_cast<unsigned char>(static_cast<int>(Picture(x, y)) / 257));
  }
  EXPECT_EQ(PaletteLength(SampledSpan{0, dark}), 768U);
  std::vector<unsigned char> screen;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 640; ++x) {
      const unsigned word = y == 0 ? 0x2010 : static_cast<unsigned>(Picture(x, y));
      screen.insert(screen.end(), {static_cast<unsigned char>(word & 255), static_cast<unsigned char>(word >> 8)});
    }
  }
  EXPECT_EQ(PaletteLength(SampledSpan{0, screen}), 0U);
}

TEST(Guess, APaletteBeforeASmallSpriteIsNoRows) {
  // Fewer than 4 KiB of indices follow the palette.
  for (const auto& [used, gray] : {std::pair{12U, false}, std::pair{64U, false}, std::pair{256U, false},
                                   std::pair{16U, true}, std::pair{64U, true}}) {
    std::vector<unsigned char> bytes = gray ? GrayVgaPalette(used) : VgaPalette(used);
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 64; ++x) bytes.push_back(static_cast<unsigned char>(static_cast<int>(Picture(x, y)) / 2000));
    }
    const std::vector<RowLayout> layouts = Guess(bytes);
    ASSERT_FALSE(layouts.empty()) << used << " " << gray;
    EXPECT_EQ(layouts[0].ScreenWidth, 64U) << used << " " << gray;
    EXPECT_EQ(layouts[0].skip, 768U) << used << " " << gray;
  }
}

TEST(Guess, IndicesAfterAVgaPaletteAreShownThroughIt) {
  // A hatched sprite: its even pixels one set of colours, its odd pixels
  // another, so that the bytes differ by twos as 16-bit values' do. After
  // a VGA palette they are its one-byte indices all the same, and the call
  // shows them in the palette's colours.
  std::vector<unsigned char> bytes = VgaPalette(256);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 96; ++x) {
      const int level = static_cast<int>(Picture(x, y)) / 4000;
      bytes.push_back(static_cast<unsigned char>(x % 2 == 0 ? level : 200 + level / 4));
    }
  }
  const std::vector<RowLayout> layouts = Guess(bytes);
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, 96U);
  EXPECT_EQ(layouts[0].skip, 768U);
  EXPECT_EQ(layouts[0].pixel, 1U);
  EXPECT_EQ(WholeImageCommand(layouts[0], "FILE"),
            "velkris --skip=768 --png --palette=FILE --palette-offset=0 --palette-layout=vga "
            "--palette-entries=256 whole.png FILE 96 96 60");
}

TEST(Guess, RowsThatEndTheDumpStartWhereThePaletteEnds) {
  // A sprite after a VGA palette whose top row is a flat line of its
  // frame's colour, or a bright line over a dark one: the rows end exactly
  // at the dump's end, so nothing but the palette comes before them.
  for (const int height : {20, 70}) {
    for (const bool bright : {false, true}) {
      std::vector<unsigned char> bytes = VgaPalette(256);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < 240; ++x) {
          int index = static_cast<int>(Picture(x, y)) / 600;
          if (y == 0) index = bright ? 200 + x % 50 : 128;
          if (y == 1 && bright) index = x % 5;
          bytes.push_back(static_cast<unsigned char>(index));
        }
      }
      const std::vector<RowLayout> layouts = Guess(bytes);
      ASSERT_FALSE(layouts.empty()) << height << " " << bright;
      EXPECT_EQ(layouts[0].ScreenWidth, 240U) << height << " " << bright;
      EXPECT_EQ(layouts[0].skip, 768U) << height << " " << bright;
    }
  }
}

TEST(Guess, AHighlightAlongTheTopAfterAPaletteIsNoHeader) {
  // Rows wider than the palette, a highlight along the picture's top: after
  // a palette the rows are whole, and a header of a few of them would be a
  // coincidence, as in a dump of whole rows.
  std::vector<unsigned char> bytes = GrayVgaPalette(256);
  const int width = 960;
  for (int y = 0; y < 90; ++y) {
    for (int x = 0; x < width; ++x) {
      const int level = static_cast<int>(Picture(x, y)) / 257;
      bytes.push_back(static_cast<unsigned char>(y == 0 ? std::min(255, level + 45) : level));
    }
  }
  const std::vector<RowLayout> layouts = Guess(bytes);
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, static_cast<std::uint32_t>(width));
  EXPECT_EQ(layouts[0].skip, 768U);
}

TEST(Guess, APaletteOfAFewColoursIsNoRows) {
  // Black and white letters, their palette two entries and zeros, white
  // first or last; and dark palettes of 45 and of 200 entries whose levels
  // stay low, before indices that use them all.
  struct Case {
    std::vector<unsigned char> entries;
    unsigned colours;
    std::uint32_t width;
  };
  const auto dark = [](unsigned entries) {
    std::vector<unsigned char> levels;
    for (unsigned i = 0; i < entries; ++i) {
      for (const unsigned weight : {1U, 2U, 3U}) levels.push_back(static_cast<unsigned char>(i * weight * 29 / 132 % 36));
    }
    return levels;
  };
  for (const Case& c : {Case{{63, 63, 63, 0, 0, 0}, 2, 85}, Case{{0, 0, 0, 63, 63, 63}, 2, 102},
                        Case{dark(45), 45, 128}, Case{dark(200), 200, 128}}) {
    std::vector<unsigned char> bytes(768, 0);
    std::copy(c.entries.begin(), c.entries.end(), bytes.begin());
    for (int y = 0; y < 95; ++y) {
      for (int x = 0; x < static_cast<int>(c.width); ++x) {
        const int level = static_cast<int>(Picture(x, y)) / (c.colours == 2 ? 2000 : c.colours > 100 ? 250 : 1000);
        bytes.push_back(static_cast<unsigned char>(level % static_cast<int>(c.colours)));
      }
    }
    const std::vector<RowLayout> layouts = Guess(bytes);
    ASSERT_FALSE(layouts.empty()) << c.width;
    EXPECT_EQ(layouts[0].ScreenWidth, c.width);
    EXPECT_EQ(layouts[0].skip, 768U) << c.width;
  }
}

TEST(Guess, FramesStackedInAStripShowTheirRow) {
  // Frames of 64 pixels across one under the other, nearly alike: the
  // strip repeats every frame, which dips deepest, with its multiples; the
  // frame's own row is listed too, and first where the repeat would make a
  // picture of a few rows each far wider than it is tall.
  struct Case {
    int frame_rows;
    int frames;
    bool first;
  };
  for (const Case& c : {Case{32, 16, true}, Case{8, 40, false}}) {
    std::vector<unsigned char> strip;
    for (int k = 0; k < c.frames; ++k) {
      for (int y = 0; y < c.frame_rows; ++y) {
        for (int x = 0; x < 64; ++x) {
          // Detail a few pixels across, as a sprite's, and a small mark
          // that moves from frame to frame.
          const bool mark = y >= 2 && y < 6 && x >= k % 30 * 2 && x < k % 30 * 2 + 4;
          for (const int channel : {0, 9, 13}) {
            strip.push_back(mark ? 255 : static_cast<unsigned char>(Picture(5 * x + channel, 2 * y) / 257));
          }
        }
      }
    }
    const std::vector<RowLayout> layouts = Guess(strip);
    ASSERT_FALSE(layouts.empty()) << c.frame_rows;
    EXPECT_TRUE(std::any_of(layouts.begin(), layouts.end(), [](const RowLayout& l) { return l.ScreenWidth == 192; }))
        << c.frame_rows << " " << layouts[0].ScreenWidth;
    EXPECT_EQ(layouts[0].ScreenWidth, c.first ? 192U : 192U * static_cast<unsigned>(c.frame_rows)) << c.frame_rows;
  }
}

TEST(Guess, FramesSideBySideThatAreAlikeShowTheStripsRow) {
  // A sprite on black, a small mark moving from frame to frame: read at one
  // frame's width, each of the strip's rows comes back as one row a frame,
  // the same bytes but where a strip's row ends. A picture scaled up repeats
  // its rows as well, and each pixel along them, and is read at its own row.
  struct Case {
    int frames;
    int scale;
    unsigned first;  // bytes
  };
  for (const Case& c : {Case{5, 1, 5 * 40 * 3}, Case{3, 1, 3 * 40 * 3}, Case{1, 2, 2 * 40 * 3}}) {
    std::vector<unsigned char> strip;
    for (int y = 0; y < 48 * c.scale; ++y) {
      for (int k = 0; k < c.frames; ++k) {
        for (int x = 0; x < 40 * c.scale; ++x) {
          const int px = x / c.scale;
          const int py = y / c.scale;
          const bool sprite = (px - 20) * (px - 20) + (py - 24) * (py - 24) < 300;
          const bool mark = py >= 30 && py < 34 && px >= 10 + 4 * k && px < 14 + 4 * k;
          for (const int channel : {0, 9, 13}) {
            const auto level = static_cast<unsigned char>(Picture(3 * px + channel, 3 * py) / 257);
            strip.push_back(mark ? 255 : sprite ? level : 0);
          }
        }
      }
    }
    const std::vector<RowLayout> layouts = Guess(strip);
    ASSERT_FALSE(layouts.empty()) << c.frames;
    EXPECT_EQ(layouts[0].ScreenWidth, c.first) << c.frames;
    EXPECT_EQ(layouts[0].skip, 0U) << c.frames;
  }
}

// A figure walking, five frames of pixel art side by side, each 32 bytes
// wide and 40 rows high: its shading rough from pixel to pixel, its legs
// swinging and its colours a little brighter from frame to frame.
constexpr int kWalkFrames = 5;
constexpr int kWalkWide = 32;

std::vector<unsigned char> WalkingFigure() {
  constexpr int kHigh = 40;
  constexpr unsigned char kGround = 40;
  std::mt19937 random(1);
  std::vector<int> shade(kWalkWide * kHigh);
  for (int& s : shade) s = static_cast<int>(random() % 4) * 30;
  std::vector<unsigned char> strip(static_cast<std::size_t>(kWalkFrames * kWalkWide * kHigh), kGround);
  for (int k = 0; k < kWalkFrames; ++k) {
    const int swing = static_cast<int>(std::lround(3 * std::sin(2 * std::numbers::pi * k / kWalkFrames)));
    for (int y = 0; y < kHigh; ++y) {
      for (int x = 0; x < kWalkWide; ++x) {
        const int centre = kWalkWide / 2;
        const bool head =
            (x - centre) * (x - centre) + (y - kHigh / 5) * (y - kHigh / 5) < (kWalkWide / 6) * (kWalkWide / 6);
        const bool body = std::abs(x - centre) < kWalkWide / 5 && y >= kHigh / 3 && y < 2 * kHigh / 3;
        const int down = (y - 2 * kHigh / 3) / 6;
        const bool legs = y >= 2 * kHigh / 3 && y < kHigh - 2 &&
                          (std::abs(x - (centre - kWalkWide / 8 + swing * down)) < 2 ||
                           std::abs(x - (centre + kWalkWide / 8 - swing * down)) < 2);
        const int s = shade[static_cast<std::size_t>(y * kWalkWide + x)];
        const int level = head ? 200 + s / 3 : body ? 100 + s : legs ? 160 : kGround;
        strip[static_cast<std::size_t>(y * kWalkFrames * kWalkWide + k * kWalkWide + x)] =
            static_cast<unsigned char>(level == kGround ? level : std::min(255, level + 3 * k));
      }
    }
  }
  return strip;
}

TEST(Guess, FramesSideBySideThatDifferShowTheStripsRow) {
  // Read at one frame's width each row meets the next frame's, which is
  // closer than the row below, and differs from it by about as much at
  // the same place of every strip's row; a picture's rows, read at their
  // own width, step alike at no such place.
  const std::vector<RowLayout> layouts = Guess(WalkingFigure());
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, static_cast<unsigned>(kWalkFrames * kWalkWide));
  EXPECT_EQ(layouts[0].skip, 0U);
}

RowLayout RowsOf(std::uint32_t width, std::uint64_t skip, std::uint64_t size) {
  RowLayout layout;
  layout.ScreenWidth = width;
  layout.skip = skip;
  layout.rows = (size - skip) / width;
  return layout;
}

TEST(StripRowToList, IsTheRowOfAsManyFramesAsTheStepsTell) {
  // Read at one frame's width, the walking figure's rows step alike every
  // five rows, and every ten; the fewest frames are the strip's row.
  const std::vector<unsigned char> strip = WalkingFigure();
  const std::vector<SampledSpan> frames{SampledSpan{0, strip}};
  RowLayout frame = RowsOf(kWalkWide, 0, strip.size());
  frame.pixel = 1;
  EXPECT_EQ(StripRowToList(frames, strip.size(), frame), static_cast<std::uint64_t>(kWalkFrames * kWalkWide));
  // A picture read at its own width steps alike at no place of any count
  // of rows.
  const std::vector<unsigned char> bytes = Gray8(160, 120);
  const std::vector<SampledSpan> picture{SampledSpan{0, bytes}};
  RowLayout row = RowsOf(160, 0, bytes.size());
  row.pixel = 1;
  EXPECT_EQ(StripRowToList(picture, bytes.size(), row), 0U);
}

TEST(DeepestMultiple, IsTheRowOfFramesSideBySide) {
  // Read at one frame's width, the walking figure's frames meet the row
  // below best a strip's row on: its multiple dips deepest.
  const std::vector<unsigned char> strip = WalkingFigure();
  const std::vector<SampledSpan> frames{SampledSpan{0, strip}};
  RowLayout frame = RowsOf(kWalkWide, 0, strip.size());
  frame.pixel = 1;
  EXPECT_EQ(DeepestMultiple(DipsOfMultiples(frames, strip.size(), frame, true), kWalkWide, 0.95),
            static_cast<std::uint64_t>(kWalkFrames * kWalkWide));
  // A picture read at its own width dips at no multiple.
  const std::vector<unsigned char> bytes = Gray8(160, 120);
  const std::vector<SampledSpan> picture{SampledSpan{0, bytes}};
  RowLayout row = RowsOf(160, 0, bytes.size());
  row.pixel = 1;
  EXPECT_EQ(DeepestMultiple(DipsOfMultiples(picture, bytes.size(), row, true), 160, 0.95), 0U);
}

// An animation's frames side by side: a textured disc whose bright spot
// goes round once over the strip, `frames` square frames of `side` pixels.
std::vector<unsigned char> SpinningSpot(int frames, int side) {
  std::vector<unsigned char> bytes;
  for (int y = 0; y < side; ++y) {
    for (int k = 0; k < frames; ++k) {
      const double angle = 2 * std::numbers::pi * k / frames;
      const double cx = side / 2.0 + side / 4.0 * std::cos(angle);
      const double cy = side / 2.0 + side / 4.0 * std::sin(angle);
      for (int x = 0; x < side; ++x) {
        const bool disc = std::hypot(x - side / 2.0, y - side / 2.0) < side / 2.5;
        const bool spot = std::hypot(x - cx, y - cy) < side / 8.0;
        bytes.push_back(static_cast<unsigned char>((disc ? 80 + (x * 3 + y * 2) % 40 : 0) + (spot ? 100 : 0)));
      }
    }
  }
  return bytes;
}

TEST(Guess, AStripOfManyFramesIsReadAtItsRowNotAFramesWidth) {
  // Read at one frame's width, 24 or 32 frames make a picture that many
  // times taller than wide, each row followed by the next frame's.
  for (const auto& [frames, side] : {std::pair{24, 40}, std::pair{32, 32}}) {
    const std::vector<RowLayout> layouts = Guess(SpinningSpot(frames, side));
    ASSERT_FALSE(layouts.empty()) << frames;
    EXPECT_EQ(layouts[0].ScreenWidth, static_cast<std::uint32_t>(frames * side)) << frames;
    EXPECT_EQ(layouts[0].skip, 0U) << frames;
  }
  // A picture as tall, read at its own width, stays so.
  const std::vector<RowLayout> tall = Guess(Gray8(40, 960));
  ASSERT_FALSE(tall.empty());
  EXPECT_EQ(tall[0].ScreenWidth, 40U);
}

TEST(StripsRow, IsTheDeepestMultipleOfAFewFramesOrOfManyWhereFarTaller) {
  // The dips of the multiples 2 to 20 of a frame's width of 96 bytes, 32
  // pixels of 3: one dip at `at`, `deep`, the others none.
  const auto row = [](std::uint64_t rows, std::size_t at, double deep) {
    std::vector<double> dips(21, 1.0);
    dips[0] = dips[1] = kNoDip;
    dips[at] = deep;
    RowLayout front = RowsOf(96, 0, 96 * rows);
    front.pixel = 3;
    return StripsRow(dips, front);
  };
  // 6 times taller than wide: a few frames that dip deep.
  EXPECT_EQ(row(6 * 32, 4, 0.8), 4U * 96);
  EXPECT_EQ(row(6 * 32, 8, 0.8), 8U * 96);
  EXPECT_EQ(row(6 * 32, 4, 0.9), 0U);
  EXPECT_EQ(row(6 * 32, 12, 0.5), 0U);
  // 12 times: any multiple below 0.95.
  EXPECT_EQ(row(12 * 32, 12, 0.9), 12U * 96);
  // Less than 4 times taller than wide: none.
  EXPECT_EQ(row(3 * 32, 4, 0.5), 0U);
}

TEST(PutAPictureFirst, PutsASheetsShapeBeforeATexturesPeriod) {
  // A 640x480 screen of 4-byte pixels whose texture repeats every 21 or 12
  // pixels, which no row of 2560 bytes holds whole.
  const std::uint64_t size = 2560ULL * 480;
  const auto order = [&](const std::vector<std::uint32_t>& listed) {
    std::vector<RowLayout> layouts;
    for (const std::uint32_t width : listed) {
      layouts.push_back(RowsOf(width, 0, size));
      layouts.back().pixel = 4;
    }
    PutAPictureFirst(layouts);
    std::vector<std::uint32_t> widths;
    for (const RowLayout& layout : layouts) widths.push_back(layout.ScreenWidth);
    return widths;
  };
  const struct {
    std::vector<std::uint32_t> listed;
    std::vector<std::uint32_t> order;
  } kCases[] = {
      // Read at the texture's period the picture is 700 or 2000 times
      // taller than wide: the screen's row comes first.
      {{84, 2560}, {2560, 84}},
      {{48, 2560}, {2560, 48}},
      // Where nothing listed has a sheet's shape, the first of a picture's
      // shape comes before a stipple's period two pixels across.
      {{8, 84}, {84, 8}},
      {{8, 48, 84}, {48, 8, 84}},
      // A sheet's shape stays first.
      {{2560, 84}, {2560, 84}},
  };
  for (const auto& c : kCases) EXPECT_EQ(order(c.listed), c.order) << c.listed.front();
}

TEST(BestCorrelatedLag, IsTheLagOfTheGreatestMeanProduct) {
  // Rows of random bytes, each the one above with noise, against the sums
  // of products taken lag by lag; and too few bytes for the least lag.
  std::mt19937 random(7);
  const auto brute = [](const std::vector<unsigned char>& bytes, std::uint64_t least, std::uint64_t most) {
    const double mean = std::accumulate(bytes.begin(), bytes.end(), 0.0) / static_cast<double>(bytes.size());
    std::uint64_t best = 0;
    double highest = 0;
    for (std::uint64_t lag = least; lag <= std::min<std::uint64_t>(most, bytes.size() / 2); ++lag) {
      double sum = 0;
      for (std::size_t i = 0; i + lag < bytes.size(); ++i) sum += (bytes[i] - mean) * (bytes[i + lag] - mean);
      sum /= static_cast<double>(bytes.size() - lag);
      if (best == 0 || sum > highest) {
        best = lag;
        highest = sum;
      }
    }
    return best;
  };
  const struct {
    std::size_t size;
    std::uint64_t row;
    unsigned noise;
  } kCases[] = {{3000, 16, 40}, {4099, 97, 60}, {2501, 200, 50}, {777, 61, 20}, {5000, 350, 30}};
  for (const auto& c : kCases) {
    std::vector<unsigned char> bytes(c.size);
    for (std::size_t i = 0; i < c.size; ++i) {
      bytes[i] = static_cast<unsigned char>(i < c.row ? random() : bytes[i - c.row] + random() % c.noise);
    }
    const std::uint64_t found = BestCorrelatedLag(bytes, 16, 1000);
    EXPECT_EQ(found, brute(bytes, 16, 1000)) << c.size;
    EXPECT_EQ(found, c.row) << c.size;
  }
  EXPECT_EQ(BestCorrelatedLag(std::vector<unsigned char>(31, 1), 16, 1000), 0U);
  const std::vector<unsigned char> picture = Gray8(100, 80);
  EXPECT_EQ(BestCorrelatedLag(picture, 16, 65535), 100U);
}

TEST(ListTheCorrelatedRow, ListsThePlainRowLastWhereItIsNotListed) {
  const std::vector<unsigned char> picture = Gray8(100, 80);
  const std::vector<SampledSpan> spans{{0, picture}};
  const auto listed = [&](std::vector<std::uint32_t> widths) {
    std::vector<RowLayout> layouts;
    for (const std::uint32_t width : widths) layouts.push_back(RowsOf(width, picture.size() % width, picture.size()));
    ListTheCorrelatedRow(spans, picture.size(), layouts);
    std::vector<std::uint32_t> order;
    for (const RowLayout& layout : layouts) order.push_back(layout.ScreenWidth);
    const RowLayout& last = layouts.back();
    EXPECT_EQ(last.skip, last.ScreenWidth == 100 ? 0U : picture.size() % last.ScreenWidth);
    return order;
  };
  using Widths = std::vector<std::uint32_t>;
  EXPECT_EQ(listed({50, 200, 99, 101, 300}), Widths({50, 200, 99, 101, 100}));
  EXPECT_EQ(listed({50, 200}), Widths({50, 200, 100}));
  EXPECT_EQ(listed({50, 100, 200, 99, 101}), Widths({50, 100, 200, 99, 101}));
  // A pattern that repeats every 16 bytes through rows of 600 of their own
  // shades: the bytes correlate best 16 apart, which makes no sheet's rows.
  std::vector<unsigned char> stripes;
  std::mt19937 random(11);
  for (int y = 0; y < 200; ++y) {
    const auto shade = static_cast<int>(random() % 100);
    for (int x = 0; x < 600; ++x) {
      const int at = y * 600 + x;
      stripes.push_back(static_cast<unsigned char>(shade + (at % 16 < 8 ? 0 : 120)));
    }
  }
  ASSERT_EQ(BestCorrelatedLag(stripes, 16, 65535), 16U);
  const std::vector<SampledSpan> striped{{0, stripes}};
  std::vector<RowLayout> layouts{RowsOf(600, 0, stripes.size()), RowsOf(1200, 0, stripes.size())};
  ListTheCorrelatedRow(striped, stripes.size(), layouts);
  EXPECT_EQ(layouts.size(), 2U);
}

TEST(PutTheRowsThatEndTheDumpFirst, PutsWholeRowsAPixelOrTwoAsideFirstListedOrNot) {
  // A sprite of 200 bytes a row, 40 rows, whose diagonal made rows a pixel
  // or two aside dip first; after a VGA palette too.
  std::vector<unsigned char> plain;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 200; ++x) plain.push_back(static_cast<unsigned char>(1 + Picture(x, y) / 300));
  }
  std::vector<unsigned char> after = VgaPalette(256);
  after.insert(after.end(), plain.begin(), plain.end());
  const auto first = [](const std::vector<unsigned char>& dump, std::vector<std::uint32_t> listed, unsigned pixel,
                        std::uint64_t skip) {
    const std::vector<SampledSpan> spans{{0, dump}};
    std::vector<RowLayout> layouts;
    for (const std::uint32_t width : listed) {
      layouts.push_back(RowsOf(width, skip, dump.size()));
      layouts.back().pixel = pixel;
    }
    PutTheRowsThatEndTheDumpFirst(spans, dump.size(), layouts);
    return std::pair{layouts.front().ScreenWidth, layouts.front().skip};
  };
  using Row = std::pair<std::uint32_t, std::uint64_t>;
  // Not listed, a pixel or two aside, or listed behind others.
  EXPECT_EQ(first(plain, {202, 404}, 1, 0), Row(200, 0));
  EXPECT_EQ(first(plain, {204, 408}, 2, 0), Row(200, 0));
  EXPECT_EQ(first(after, {199, 398}, 1, 768), Row(200, 768));
  EXPECT_EQ(first(plain, {201, 402, 200}, 1, 0), Row(200, 0));
  // Three pixels aside, or whole rows first already.
  EXPECT_EQ(first(plain, {203, 406}, 1, 0), Row(203, 0));
  EXPECT_EQ(first(plain, {400, 200}, 1, 0), Row(400, 0));
}

TEST(PutTheRowsWithAToldHeaderFirst, PutsAWholeNeighbourAfterNoHeaderOrZerosFirst) {
  // A sprite of 200 bytes a row, 40 rows, as a diagonal makes rows of 204
  // dip first with a header of the size's remainder; after 512 zeros, rows
  // of 202 whose header runs on past the zeros; or after a VGA palette.
  const auto dump = [](std::vector<unsigned char> before) {
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 200; ++x) before.push_back(static_cast<unsigned char>(1 + Picture(x, y) / 300));
    }
    return before;
  };
  const auto first = [](const SampledSpan& head, std::vector<std::pair<std::uint32_t, std::uint64_t>> listed,
                        unsigned pixel) {
    std::vector<RowLayout> layouts;
    for (const auto& [width, skip] : listed) {
      layouts.push_back(RowsOf(width, skip, head.bytes.size()));
      layouts.back().pixel = pixel;
    }
    PutTheRowsWithAToldHeaderFirst(head, head.bytes.size(), layouts);
    return std::pair{layouts.front().ScreenWidth, layouts.front().skip};
  };
  const SampledSpan plain{0, dump({})};
  const SampledSpan zeros{0, dump(std::vector<unsigned char>(512, 0))};
  const SampledSpan palette{0, dump(VgaPalette(256))};
  using Row = std::pair<std::uint32_t, std::uint64_t>;
  EXPECT_EQ(first(plain, {{204, 8000 % 204}, {200, 0}}, 4), Row(200, 0));
  EXPECT_EQ(first(plain, {{201, 8000 % 201}, {198, 8000 % 198}, {200, 0}}, 1), Row(200, 0));
  EXPECT_EQ(first(zeros, {{202, 8512 % 202 + 5 * 202}, {200, 512}}, 2), Row(200, 512));
  // A header its bytes tell of stays first: the zeros, the palette, none.
  EXPECT_EQ(first(zeros, {{200, 512}, {208, 0}}, 4), Row(200, 512));
  EXPECT_EQ(first(palette, {{201, 768}, {200, 0}}, 1), Row(201, 768));
  // Too far aside, or the neighbour's rows leave bytes over, or its header
  // is random bytes too.
  EXPECT_EQ(first(plain, {{212, 8000 % 212}, {200, 0}}, 4), Row(212, 8000 % 212));
  EXPECT_EQ(first(plain, {{204, 8000 % 204}, {199, 0}}, 1), Row(204, 8000 % 204));
  EXPECT_EQ(first(plain, {{204, 8000 % 204}, {200, 40}}, 4), Row(204, 8000 % 204));
  // A header of text steps sharply to the rows: it is one, whatever else
  // the dump is whole rows of.
  std::vector<unsigned char> text;
  for (int i = 0; i < 80; ++i) text.push_back(static_cast<unsigned char>("FRAME 0001 width=200 "[i % 21]));
  EXPECT_EQ(first(SampledSpan{0, dump(text)}, {{200, 80}, {202, 0}}, 1), Row(200, 80));
}

TEST(ScreensRow, IsTheRowOfADisplaysHeightOfRows) {
  const auto row = [](std::uint32_t width, unsigned pixel, std::uint64_t size, std::uint64_t skip = 0) {
    RowLayout first = RowsOf(width, skip, size);
    first.pixel = pixel;
    return ScreensRow(first, size);
  };
  const struct {
    std::uint32_t width;
    unsigned pixel;
    std::uint64_t size;
    std::uint64_t row;
  } kCases[] = {
      // A 1024x768 screen of 3-byte pixels read at three rows, a 1920x1080
      // one of 3-byte pixels at two, a 640x480 one of 565 pixels at three,
      // and 800x600 of 4-byte pixels padded to 4096 bytes at five.
      {9216, 3, 3072ULL * 768, 3072},
      {11520, 3, 5760ULL * 1080, 5760},
      {3840, 2, 1280ULL * 480, 1280},
      {20480, 4, 4096ULL * 600, 4096},
      // 1930 pixels of 3 bytes padded to 5792 bytes, read at four rows:
      // 3-byte pixels' rows are padded to any length.
      {23168, 3, 5792ULL * 1080, 5792},
      // Rows of a display's height already, or too few pixels across.
      {3072, 3, 3072ULL * 768, 0},
      {1280, 1, 640ULL * 480, 0},
      {600, 3, 200ULL * 720, 0},
      // A sheet as tall as wide, or taller, is no screen.
      {2048, 1, 2048ULL * 512, 0},
      {2048, 1, 2048ULL * 400, 0},
      // A trailer after the screen's rows, shorter than one of them, and
      // two rows more, which make no display's height.
      {9216, 3, 3072ULL * 768 + 10, 3072},
      {20480, 4, 4096ULL * 600 + 4000, 4096},
      {9216, 3, 3072ULL * 770, 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(row(c.width, c.pixel, c.size), c.row) << c.width << " " << c.size;
  // A header before the rows: they are counted after it.
  EXPECT_EQ(row(9216, 3, 3072ULL * 768 + 512, 512), 3072U);
}

TEST(RowBetweenTwoDiagonals, IsListedInThePlaceOfTheLastThatIsNoMultiple) {
  // A spirograph's strokes run both ways: the rows a pixel longer and a
  // pixel shorter each straighten one way, and dip ahead of the true row.
  const std::uint64_t size = 1920ULL * 1080;
  const struct {
    std::vector<std::uint32_t> listed;
    unsigned pixel;
    std::uint64_t row;    // 0: none
    std::size_t place;    // replaced; the list's length for none
  } kCases[] = {
      {{1921, 1919, 3840, 5760, 7680}, 1, 1920, 4},
      // A multiple of the first stays: it may be a strip's row.
      {{60, 62, 59, 120, 1080}, 1, 61, 2},
      {{568, 572, 1136, 1704, 3408}, 4, 0, 0},
      // Room left: nothing goes.
      {{2558, 2562, 5120}, 2, 2560, 3},
      // Already listed, or not a pixel either side.
      {{1921, 1919, 1920}, 1, 0, 0},
      {{2558, 2562}, 1, 0, 0},
      {{2560, 2564}, 1, 0, 0},
  };
  for (const auto& c : kCases) {
    std::vector<RowLayout> layouts;
    for (const std::uint32_t width : c.listed) {
      layouts.push_back(RowsOf(width, 0, size));
      layouts.back().pixel = c.pixel;
    }
    std::size_t place = 0;
    EXPECT_EQ(RowBetweenTwoDiagonals(layouts, place), c.row) << c.listed.front();
    if (c.row != 0) {
      EXPECT_EQ(place, c.place) << c.listed.front();
    }
  }
  // A container's header stated the first.
  std::vector<RowLayout> stated{RowsOf(1921, 0, size), RowsOf(1919, 0, size)};
  stated.front().container = "XWD";
  std::size_t place = 0;
  EXPECT_EQ(RowBetweenTwoDiagonals(stated, place), 0U);
}

TEST(ClosestRows, PutTheRowThatMeetsTheRowBelowFirst) {
  // A rival a pixel or three off dipped more sharply than the true row,
  // as sprites' flat grounds make it; the true row's bytes meet the bytes
  // below more closely.
  const std::vector<unsigned char> bytes = Gray8(80, 60);
  const std::vector<SampledSpan> spans{SampledSpan{0, bytes}};
  const std::uint64_t size = bytes.size();
  for (const std::uint32_t off : {79U, 81U, 83U}) {
    EXPECT_LT(RowDistance(spans, 80, 0, 1), 0.95 * RowDistance(spans, off, size % off, 1)) << off;
    // Listed second, or not at all (within three pixels of the first).
    const CloserRows listed = ClosestRows(spans, size, {RowsOf(off, size % off, size), RowsOf(80, 0, size)});
    EXPECT_EQ(listed.width, 80U) << off;
    EXPECT_TRUE(listed.listed) << off;
    EXPECT_EQ(listed.listed_at, 1U) << off;
    const CloserRows beside = ClosestRows(spans, size, {RowsOf(off, size % off, size)});
    EXPECT_EQ(beside.width, 80U) << off;
    EXPECT_FALSE(beside.listed) << off;
  }
}

TEST(ClosestRows, OfRowsThatHoldNoWholePixelsTheEvenRowBesideIsTheRow) {
  // A diagonal dipped a byte or two beside the row, and the pixel was
  // judged 2 or 4 bytes there: rows of such pixels hold whole pixels.
  const std::vector<unsigned char> bytes = Gray8(80, 60);
  const std::vector<SampledSpan> spans{SampledSpan{0, bytes}};
  const std::uint64_t size = bytes.size();
  const struct {
    std::uint32_t width;
    unsigned pixel;
    std::uint64_t row;
  } kCases[] = {
      {79, 2, 80}, {81, 2, 80}, {82, 4, 80}, {78, 4, 80}, {81, 4, 80},
      // Rows that hold whole pixels stay, and so do 3-byte pixels' rows,
      // which padding leaves at any length, and 1-byte ones.
      {80, 2, 0}, {80, 4, 0}, {79, 3, 0}, {79, 1, 0},
  };
  for (const auto& c : kCases) {
    RowLayout first = RowsOf(c.width, size % c.width, size);
    first.pixel = c.pixel;
    EXPECT_EQ(WholePixelsRow(spans, size, first), c.row) << c.width << " " << c.pixel;
  }
}

TEST(ClosestRows, AFramebuffersAlignedStrideIsTheRowBesideAnUnalignedFirst) {
  // A screen of 4096-byte rows, 1024 pixels of 4 bytes, and a sprite sheet
  // of 2052-byte rows, 513 pixels: a row beside each is a multiple of 64.
  const auto picture = [](int across, int down) {
    std::vector<unsigned char> bytes;
    for (int y = 0; y < down; ++y) {
      for (int x = 0; x < across; ++x) {
        for (int c = 0; c < 4; ++c) bytes.push_back(static_cast<unsigned char>(Picture(x + 5 * c, y) / 257));
      }
    }
    return bytes;
  };
  const std::vector<unsigned char> screen = picture(1024, 60);
  const std::vector<unsigned char> sheet = picture(513, 100);
  const auto row = [](const std::vector<unsigned char>& bytes, std::uint32_t width) {
    const std::vector<SampledSpan> spans{SampledSpan{0, bytes}};
    RowLayout first = RowsOf(width, 0, bytes.size());
    first.pixel = 4;
    return AlignedRow(spans, bytes.size(), first);
  };
  EXPECT_EQ(row(screen, 4100), 4096U);
  EXPECT_EQ(row(screen, 4092), 4096U);
  EXPECT_EQ(row(screen, 4104), 4096U);
  // An aligned first, one too far, or a row that meets the row below far
  // better than its aligned neighbour stays.
  EXPECT_EQ(row(screen, 4112), 0U);
  EXPECT_EQ(row(screen, 4108), 0U);
  EXPECT_EQ(row(sheet, 2052), 0U);
}

TEST(ClosestRows, KeepTheFirstWhereTheRivalIsNoRowOfIt) {
  const std::vector<unsigned char> bytes = Gray8(80, 60);
  const std::vector<SampledSpan> spans{SampledSpan{0, bytes}};
  const std::uint64_t size = bytes.size();
  // Rows that run to the end with no header stay first against a rival
  // that would need one, however closely its rows meet.
  const std::vector<unsigned char> slanted = Streaked(120, 60, 1, 4);
  const std::vector<SampledSpan> slanted_spans{SampledSpan{0, slanted}};
  const std::uint64_t slanted_size = slanted.size();
  ASSERT_LT(RowDistance(slanted_spans, 119, slanted_size % 119, 1), 0.95 * RowDistance(slanted_spans, 120, 0, 1));
  EXPECT_EQ(ClosestRows(slanted_spans, slanted_size,
                        {RowsOf(120, 0, slanted_size), RowsOf(119, slanted_size % 119, slanted_size)})
                .width,
            120U);
  // Nor against one that would leave those bytes over at the end.
  EXPECT_EQ(ClosestRows(slanted_spans, slanted_size, {RowsOf(120, 0, slanted_size), RowsOf(119, 0, slanted_size)})
                .width,
            120U);
  // Two rows of the first meet as closely where the picture repeats down:
  // the divisors' order decides those, not this.
  std::vector<unsigned char> repeated;
  for (int y = 0; y < 30; ++y) {
    const auto row = bytes.begin() + static_cast<std::ptrdiff_t>(y) * 80;
    repeated.insert(repeated.end(), row, row + 80);
    repeated.insert(repeated.end(), row, row + 80);
  }
  const std::vector<SampledSpan> repeated_spans{SampledSpan{0, repeated}};
  EXPECT_EQ(ClosestRows(repeated_spans, repeated.size(), {RowsOf(80, 0, size), RowsOf(160, 0, size)}).width, 80U);
  // Too few rows to judge by: the first stays.
  EXPECT_LT(RowDistance(spans, 4000, 0, 1), 0.0);
}

TEST(ClosestRows, JudgeSixteenBitRowsByTheirSmoothBytes) {
  // The low bytes' noise is alike at every lag; only the high bytes say
  // which row meets the one below.
  const std::vector<unsigned char> bytes = NoisyGray16(60, 40, 11);
  const std::vector<SampledSpan> spans{SampledSpan{0, bytes}};
  EXPECT_LT(2 * RowDistance(spans, 120, 0, 2), RowDistance(spans, 122, 0, 2));
  EXPECT_LT(2 * RowDistance(spans, 120, 0, 2), RowDistance(spans, 120, 0, 1));
}

// A wallpaper's slow gradient dithered by a chequer, as a screen of few
// colours shows it, in xrgb32, with a small window of text: its strokes
// run down, the chequer's pattern along the diagonals.
std::vector<unsigned char> ChequerDithered(int width, int height) {
  std::mt19937 random(1);
  std::vector<unsigned char> bytes;
  const int x0 = width / 4;
  const int y0 = height / 4;
  std::vector<bool> strokes(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) strokes[static_cast<std::size_t>(x)] = random() % 100 < 35;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double level = (100.0 + 60.0 * y / height) / 16.0 + ((x + y) % 2 == 0 ? 0.0 : 0.5);
      auto value = static_cast<unsigned char>(static_cast<int>(level) * 16);
      const bool window = x >= x0 && x < x0 + width / 6 && y >= y0 && y < y0 + height / 5;
      if (window) value = (y - y0) % 14 < 10 && (x - x0) % 7 < 6 && strokes[static_cast<std::size_t>(x)] ? 0 : 255;
      bytes.insert(bytes.end(), {value, value, value, 0});
    }
  }
  return bytes;
}

TEST(ClosestRows, LookPastADithersPatternAlongTheDiagonal) {
  // A pixel aside, the chequer meets itself byte by byte, which the row
  // never does; summed over a few bytes the chequer cancels, and the row
  // meets the text and the gradient below it more closely.
  const std::vector<unsigned char> bytes = ChequerDithered(320, 240);
  const std::vector<SampledSpan> spans{SampledSpan{0, bytes}};
  const std::uint64_t size = bytes.size();
  for (const std::uint32_t aside : {1276U, 1284U}) {
    RowLayout first = RowsOf(aside, 0, size);
    first.pixel = 4;
    ASSERT_LT(RowDistance(spans, aside, first.skip, 4), RowDistance(spans, 1280, 0, 4)) << aside;
    const CloserRows closer = ClosestRows(spans, size, {first});
    EXPECT_EQ(closer.width, 1280U) << aside;
    EXPECT_FALSE(closer.listed) << aside;
  }
}

TEST(Guess, ACompressedStreamHasNoLayout) {
  // A small stream of a flat picture repeats its codes as rows would.
  const std::vector<unsigned char> picture = Gray8(200, 150);
  std::vector<unsigned char> stripes(20000, 0);
  for (std::size_t i = 0; i < stripes.size(); ++i) stripes[i] = static_cast<unsigned char>(i % 26 < 13 ? 40 : 200);
  const std::vector<unsigned char>& flat = stripes;
  for (const std::vector<unsigned char>* input : {&picture, &flat}) {
    uLongf length = compressBound(static_cast<uLong>(input->size()));
    std::vector<unsigned char> stream(length);
    ASSERT_EQ(compress2(stream.data(), &length, input->data(), static_cast<uLong>(input->size()), 9), Z_OK);
    stream.resize(length);
    EXPECT_TRUE(Guess(stream).empty()) << stream.size();
  }
  // Pixels that start as a zlib header does, and inflate no further, are rows.
  std::vector<unsigned char> rows = picture;
  rows[0] = 0x78;
  rows[1] = 0x9c;
  const std::vector<RowLayout> layouts = Guess(rows);
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, 200U);
}

// A screen of 8-bit colours shown in 32 bits: a smooth wallpaper dithered
// by the 4 x 4 ordered matrix, so that pixels 4 apart along a row are far
// more alike than pixels one row apart.
std::vector<unsigned char> Dithered(int width, int height) {
  constexpr int kMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  std::vector<unsigned char> bytes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double level = Picture(x / 3, y / 3) / 65536.0 * 5.0;  // 6 levels a channel
      const int low = static_cast<int>(level);
      const bool up = (level - low) * 16.0 > kMatrix[y % 4][x % 4];
      const auto value = static_cast<unsigned char>(std::min(5, low + (up ? 1 : 0)) * 51);
      bytes.insert(bytes.end(), {value, static_cast<unsigned char>(255 - value), value, 0});
    }
  }
  return bytes;
}

TEST(Guess, ADithersPeriodIsNoRow) {
  // Its 16 bytes would make a picture 4 pixels wide and 196608 tall. In a
  // screen all of dither, rows of two rows less two pixels meet the
  // matrix as well as the row does: what comes first is a screen's shape,
  // not which of those.
  const std::vector<RowLayout> layouts = Guess(Dithered(1024, 768));
  ASSERT_FALSE(layouts.empty());
  EXPECT_GE(layouts[0].ScreenWidth, 4096U - 12U);
  EXPECT_LE(layouts[0].rows, 768U);
}

// A screen as X clients without colours draw it: white windows of text on
// black, with a scrollbar in the 50% stipple, which repeats every two rows.
// 8-bit, or black and white in rgb565le.
std::vector<unsigned char> Stippled(int width, int height, unsigned seed, unsigned pixel) {
  std::mt19937 random(seed);
  std::vector<unsigned char> screen(static_cast<std::size_t>(width) * height, 0);
  const auto at = [&](int x, int y) -> unsigned char& { return screen[static_cast<std::size_t>(y) * width + x]; };
  for (int window = 0; window < 3; ++window) {
    const int w = width / 5 + static_cast<int>(random() % static_cast<unsigned>(width / 4));
    const int h = height / 6 + static_cast<int>(random() % static_cast<unsigned>(height / 6));
    const int x0 = static_cast<int>(random() % static_cast<unsigned>(width - w));
    const int y0 = static_cast<int>(random() % static_cast<unsigned>(height - h));
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) at(x, y) = 255;
      for (int x = x0 + 2; x < x0 + 14; ++x) at(x, y) = (x + y) % 2 == 0 ? 0 : 255;
    }
    for (int ty = y0 + 4; ty + 14 < y0 + h; ty += 14) {
      for (int tx = x0 + 18; tx + 8 < x0 + w; tx += 7) {
        for (int y = ty; y < ty + 10; ++y) {
          for (int x = tx; x < tx + 6; ++x) at(x, y) = random() % 100 < 35 ? 0 : 255;
        }
      }
    }
  }
  if (pixel == 1) return screen;
  std::vector<unsigned char> bytes;
  for (const unsigned char value : screen) bytes.insert(bytes.end(), {value, value});
  return bytes;
}

TEST(Guess, TwoRowsOfAStippledScreenAreNoRow) {
  // Rows two apart meet the stipple's pattern exactly, rows one apart not
  // at all: two rows side by side dip as one, and meet the next two more
  // closely than a row meets its next.
  for (const unsigned pixel : {1U, 2U}) {
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{800, 600}}) {
      const std::vector<unsigned char> bytes = Stippled(width, height, static_cast<unsigned>(width), pixel);
      const std::vector<RowLayout> layouts = Guess(bytes);
      ASSERT_FALSE(layouts.empty()) << pixel << " " << width;
      EXPECT_EQ(layouts[0].ScreenWidth, static_cast<unsigned>(width) * pixel) << pixel << " " << width;
      EXPECT_EQ(layouts[0].skip, 0U) << pixel << " " << width;
    }
  }
  // Frames side by side alike to the byte are no two rows: the pattern
  // of a stipple is what tells those.
  std::vector<unsigned char> frames;
  const std::vector<unsigned char> frame = Gray8(120, 90);
  for (int y = 0; y < 90; ++y) {
    const auto row = frame.begin() + static_cast<std::ptrdiff_t>(y) * 120;
    frames.insert(frames.end(), row, row + 120);
    frames.insert(frames.end(), row, row + 120);
  }
  const SampledSpan whole{0, frames};
  RowLayout sheet;
  sheet.ScreenWidth = 240;
  sheet.pixel = 1;
  EXPECT_FALSE(TwoDitheredRows(std::span<const SampledSpan>(&whole, 1), sheet));
}

// An 8-bit screen whose picture is dithered by a 2 x 2 ordered pattern (or
// a 4 x 4 one), as a server of 256 colours draws a wallpaper, the indices'
// colours spread over the byte values, with two flat windows over it.
std::vector<unsigned char> OrderedDithered(int width, int height, double levels_apart, int order = 2) {
  constexpr double kTwo[2][2] = {{0.0, 0.5}, {0.75, 0.25}};
  constexpr int kFour[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  std::vector<unsigned char> bytes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool window = (y >= 30 && y < 100 && x >= 40 && x < 200) || (y >= 150 && y < 220 && x >= 180 && x < 300);
      const double v = 128 + 60 * std::sin(x / 23.0 + y / 41.0) + 50 * std::cos(y / 17.0 - x / 53.0);
      const double threshold = order == 4 ? kFour[y % 4][x % 4] / 16.0 : kTwo[y % 2][x % 2];
      const int index = static_cast<int>(std::floor(v / levels_apart + threshold));
      bytes.push_back(window ? 77 : static_cast<unsigned char>((index * 37 + 13) % 256));
    }
  }
  return bytes;
}

TEST(Guess, AChequerDithersRowsAPixelAsideStandEitherSideOfTheRow) {
  // Rows a pixel shorter and longer, and two rows, meet the row below more
  // closely than the row itself: the row between the two comes first.
  const std::vector<RowLayout> layouts = Guess(OrderedDithered(320, 240, 24));
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, 320U);
  EXPECT_EQ(layouts[0].pixel, 1U);
}

TEST(Guess, ADithersRowsAPixelAsideStandEitherSideOfTheRowWhereFourRowsComeFirst) {
  // A 4 x 4 pattern returns every four rows, which dip first; the rows a
  // pixel shorter and longer are listed after them, and the row between
  // the two comes first.
  const std::vector<RowLayout> layouts = Guess(OrderedDithered(320, 240, 40, 4));
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(layouts[0].ScreenWidth, 320U);
  EXPECT_EQ(layouts[0].pixel, 1U);
}

TEST(JudgePixel, BytesThatTradePlacesDownTheRowsAreNoTwoBytePixels) {
  // A chequer of dark and light indices, the light ones darker on every
  // second row, over a soft picture: the even and the odd bytes differ as
  // a 16-bit value's two bytes do, but meet the other kind in the row below
  // more closely than their own, which a value's bytes, tied to their
  // places, never do.
  std::vector<unsigned char> screen;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int soft = static_cast<int>(Picture(x, y) / 257) / 8;
      const bool light = (x + y) % 2 == 1;
      screen.push_back(static_cast<unsigned char>((light ? (y % 2 == 0 ? 200 : 170) : 30) + soft));
    }
  }
  const SampledSpan whole{0, screen};
  RowLayout layout;
  layout.ScreenWidth = 320;
  JudgePixel(std::span<const SampledSpan>(&whole, 1), layout);
  EXPECT_EQ(layout.pixel, 1U);
  // 16-bit values keep their two bytes' places.
  const std::vector<unsigned char> sixteen = Gray16(160, 120);
  const SampledSpan gray{0, sixteen};
  layout.ScreenWidth = 320;
  JudgePixel(std::span<const SampledSpan>(&gray, 1), layout);
  EXPECT_EQ(layout.pixel, 2U);
}

TEST(JudgePixel, ASpriteScaledUpTwiceIsNoSixteenBitGray) {
  // Pixel art of soft shapes scaled up two times each way and saved with
  // a little noise: each byte's pair is nearly equal, so the even and the
  // odd bytes differ as a 16-bit value's two bytes do, and too few pairs
  // are equal to be taken for pixels drawn two by two; but each byte is
  // nearer the next than the byte two on, which a value's high and low
  // halves never are.
  std::mt19937 random(5);
  std::vector<unsigned char> art;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 160; ++x) {
      art.push_back(static_cast<unsigned char>(128 + 90 * std::sin(x / 3.0) * std::cos(y / 5.0)));
    }
  }
  std::vector<unsigned char> screen;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int level = art[static_cast<std::size_t>(y / 2 * 160 + x / 2)];
      screen.push_back(static_cast<unsigned char>(level + static_cast<int>(random() % 3) - 1));
    }
  }
  const SampledSpan whole{0, screen};
  RowLayout layout;
  layout.ScreenWidth = 320;
  JudgePixel(std::span<const SampledSpan>(&whole, 1), layout);
  EXPECT_EQ(layout.pixel, 1U);
  EXPECT_STREQ(layout.format, "gray8");
}

TEST(JudgePixel, AGrayPictureStoredAsRgbIsThreeBytePixels) {
  // A small gray sprite, a soft ball on black, stored as RGB: each pixel's
  // three bytes are one value, and its smooth columns differ too little by
  // any period to tell the pixel.
  constexpr int kSide = 48;
  constexpr double kRadius = 18;
  std::vector<unsigned char> gray;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const double d = std::hypot(x - kSide / 2, y - kSide / 2);
      const double shade = std::cos(d / kRadius * 1.5);
      gray.push_back(d < kRadius ? static_cast<unsigned char>(60 + 150 * shade * shade) : 0);
    }
  }
  std::vector<unsigned char> rgb;
  for (const unsigned char level : gray) rgb.insert(rgb.end(), 3, level);
  const auto judged = [](const std::vector<unsigned char>& bytes, std::uint32_t width) {
    const SampledSpan whole{0, bytes};
    RowLayout layout;
    layout.ScreenWidth = width;
    JudgePixel(std::span<const SampledSpan>(&whole, 1), layout);
    return layout;
  };
  const RowLayout stored = judged(rgb, 3 * kSide);
  EXPECT_EQ(stored.pixel, 3U);
  EXPECT_STREQ(stored.format, "rgb24");
  // An 8-bit picture's bytes are in no such threes.
  EXPECT_EQ(judged(Gray8(160, 120), 160).pixel, 1U);
}

TEST(JudgePixel, APictureBlackForItsFirstMegabyteIsJudgedByTheRest) {
  // A logo of 3-byte pixels, 3 MiB read whole, black over its top 400 rows:
  // the rows judged are spread over all of it, not its first megabyte.
  constexpr int kWide = 1024;
  constexpr int kHigh = 1024;
  constexpr int kBlack = 400;
  std::vector<unsigned char> bytes(std::size_t{3} * kWide * kBlack, 0);
  const std::vector<unsigned char> picture = Rgb24(kWide, kHigh - kBlack);
  bytes.insert(bytes.end(), picture.begin(), picture.end());
  const SampledSpan whole{0, bytes};
  RowLayout layout;
  layout.ScreenWidth = 3 * kWide;
  JudgePixel(std::span<const SampledSpan>(&whole, 1), layout);
  EXPECT_EQ(layout.pixel, 3U);
}

// The layout judged of 16-bit `values` stored in one byte order, in rows
// of `width` bytes.
RowLayout JudgedWords(const std::vector<unsigned>& values, bool big, std::uint32_t width) {
  std::vector<unsigned char> bytes;
  for (const unsigned v : values) {
    const auto high = static_cast<unsigned char>(v >> 8);
    const auto low = static_cast<unsigned char>(v & 255);
    bytes.push_back(big ? high : low);
    bytes.push_back(big ? low : high);
  }
  const SampledSpan whole{0, bytes};
  RowLayout layout;
  layout.ScreenWidth = width;
  JudgePixel(std::span<const SampledSpan>(&whole, 1), layout);
  return layout;
}

TEST(JudgePixel, TheZerosThatPadEveryRowAreNoPixelsBytes) {
  // An opaque screen without blue, its rows padded with zeros: counted
  // with the padding, its alpha would be 0 in places and blue 0 throughout,
  // the padding first; the pixels alone keep alpha at 255 everywhere.
  constexpr int kWide = 100;
  constexpr int kPadding = 112;
  const std::vector<unsigned char> picture = InFormat("xrgb32", kWide, 120);
  std::vector<unsigned char> bytes;
  for (std::size_t row = 0; row < 120; ++row) {
    for (std::size_t x = 0; x < kWide; ++x) {
      const unsigned char* pixel = &picture[(row * kWide + x) * 4];
      bytes.insert(bytes.end(), {0, pixel[1], pixel[2], 255});
    }
    bytes.insert(bytes.end(), kPadding, 0);
  }
  const SampledSpan whole{0, bytes};
  RowLayout layout;
  layout.ScreenWidth = 4 * kWide + kPadding;
  JudgePixel(std::span<const SampledSpan>(&whole, 1), layout);
  EXPECT_EQ(layout.pixel, 4U);
  EXPECT_STREQ(layout.format, "rgbx32");
}

TEST(JudgePixel, AFlatColouredScreensByteOrderIsWhereItsHighBytesChangeLess) {
  // A board of a few flat 565 colours with slanted edges and a light grain
  // on its lower half, as a game's window on a black screen: the rows
  // below are as alike either way round, but along the row a pixel's high
  // byte, red and green's top, changes less often than its low byte.
  constexpr unsigned kColours[] = {0xFD2A, 0x8A22, 0xCC28, 0xCD91, 0xFFFF, 0x4208};
  std::mt19937 random(11);
  std::vector<unsigned> values;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      unsigned v = y < 40 || x < 60 ? 0 : kColours[static_cast<std::size_t>((x + y / 3) / 37 % 6)];
      if (v != 0 && y > 120) v = (v & ~0x1FU) | ((v & 0x1FU) ^ (random() & 1U));
      values.push_back(v);
    }
  }
  for (const bool big : {false, true}) {
    const RowLayout layout = JudgedWords(values, big, 640);
    EXPECT_EQ(layout.pixel, 2U) << big;
    EXPECT_STREQ(layout.format, big ? "rgb565be" : "rgb565le") << big;
  }
}

TEST(JudgePixel, TwelveBitsAtTheTopOfSixteenAreGrayHoweverSharpTheirEdges) {
  // A sensor's 12 bits shifted to the top of 16, with its noise, in bands
  // a row high of very different levels: red, the top five bits, changes
  // more from row to row than the one bit of blue left, so that the values
  // would read as 565, but the four low bits are zero throughout.
  constexpr unsigned kLevels[] = {3300, 1100, 2400, 3400, 1700, 2750, 1300, 3000, 2000, 3500, 1000, 2600};
  std::mt19937 random(1);
  for (const bool big : {false, true}) {
    std::vector<unsigned> values;
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 150; ++x) {
        values.push_back((kLevels[static_cast<std::size_t>(y) % std::size(kLevels)] + 5 * x + random() % 41 - 20) << 4);
      }
    }
    const RowLayout layout = JudgedWords(values, big, 300);
    EXPECT_EQ(layout.pixel, 2U) << big;
    EXPECT_STREQ(layout.format, big ? "gray16be" : "gray16le") << big;
  }
}

TEST(JudgePixel, AScreensGrayWindowsTellItsByteOrder) {
  // Two gray windows with dark text over a warm photograph's wallpaper,
  // whose red grain changes a pixel's high byte from pixel to pixel and
  // row to row: read the wrong way round, red is the smoother (and the
  // pixels seem a 16-bit gray's), but only the right order reads the
  // windows as gray.
  const auto rgb = [](unsigned r, unsigned g, unsigned b) { return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; };
  const auto level = [](double v) { return static_cast<unsigned>(std::clamp(v, 0.0, 255.0)); };
  std::mt19937 random(3);
  std::vector<unsigned> values(320 * 240);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const double grain = static_cast<double>(random() % 61) - 30.0;
      values[static_cast<std::size_t>(y * 320 + x)] =
          rgb(level(150 + 60 * std::sin(x / 13.0 + y / 29.0) + grain),
              level(60 + 20 * std::cos(y / 17.0) + static_cast<double>(random() % 7) - 3.0), 24);
    }
  }
  for (const auto& [x0, y0, x1, y1] : {std::array<int, 4>{10, 10, 150, 90}, std::array<int, 4>{170, 20, 310, 100}}) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const bool title = y < y0 + 10;
        const bool text = !title && (y - y0 - 14) % 9 < 6 && x >= x0 + 4 && x < x1 - 6 && random() % 10 < 3;
        const unsigned gray = title ? 128 : text ? 48 * (random() % 3) : 224;
        values[static_cast<std::size_t>(y * 320 + x)] = rgb(gray, gray, gray);
      }
    }
  }
  for (const bool big : {false, true}) {
    const RowLayout layout = JudgedWords(values, big, 640);
    EXPECT_EQ(layout.pixel, 2U) << big;
    EXPECT_STREQ(layout.format, big ? "rgb565be" : "rgb565le") << big;
  }
}

TEST(Guess, NoiseAndFlatBytesHaveNoLayout) {
  for (const std::size_t size : {std::size_t{4096}, std::size_t{100000}, std::size_t{2000000}}) {
    EXPECT_TRUE(Guess(Random(size, static_cast<unsigned>(size))).empty()) << size;
  }
  EXPECT_TRUE(Guess(std::vector<unsigned char>(50000, 0)).empty());
  EXPECT_TRUE(Guess({}).empty());
}

TEST(Guess, TheCommandCutsTheWholeImage) {
  RowLayout layout;
  layout.ScreenWidth = 2880;
  layout.skip = 54;
  layout.pixel = 3;
  layout.rows = 600;
  layout.format = "bgr24";
  EXPECT_EQ(WholeImageCommand(layout, "FILE"),
            "velkris --skip=54 --png --pixel=bgr24 whole.png FILE 2880 2880 600");
  layout.ScreenWidth = 2882;  // two bytes of padding a row
  layout.skip = 0;
  layout.rows = 70000;
  EXPECT_EQ(WholeImageCommand(layout, "it's here.raw"),
            "velkris --png --pixel=bgr24 whole.png 'it'\\''s here.raw' 2882 2880 65535");
  layout.pixel = 1;
  EXPECT_EQ(WholeImageCommand(layout, "a.raw"), "velkris --png whole.png a.raw 2882 2882 65535");
}

}  // namespace
