// --pixel: each raster layout's PNG, decoded back with libpng, against the
// samples worked out here from the block's bytes.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>

#include "decode_png.h"
#include "named_rows.h"
#include "run_velkris.h"
#include "test_files.h"
#include "velkris_test.h"

namespace {

using Args = std::vector<std::string>;
using Samples = std::function<Bytes(const std::uint8_t* pixel)>;

// What a PNG viewer must see for one pixel of each layout: 16-bit samples
// are stored big-endian, 5 and 6 bits are widened by repeating their top
// bits.
std::uint8_t Widen5(unsigned v) { return static_cast<std::uint8_t>(v << 3 | v >> 2); }
std::uint8_t Widen6(unsigned v) { return static_cast<std::uint8_t>(v << 2 | v >> 4); }

Bytes BigEndian16(unsigned value) {
  return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)};
}

struct Layout {
  const char* name;
  std::size_t size;
  int color_type;
  int bit_depth;
  Samples samples;
};

const Layout kLayouts[] = {
    {"gray8", 1, PNG_COLOR_TYPE_GRAY, 8, [](const std::uint8_t* p) { return Bytes{p[0]}; }},
    {"gray16le", 2, PNG_COLOR_TYPE_GRAY, 16,
     [](const std::uint8_t* p) { return BigEndian16(p[0] | p[1] << 8); }},
    {"gray16be", 2, PNG_COLOR_TYPE_GRAY, 16,
     [](const std::uint8_t* p) { return BigEndian16(p[0] << 8 | p[1]); }},
    {"rgb24", 3, PNG_COLOR_TYPE_RGB, 8, [](const std::uint8_t* p) { return Bytes{p[0], p[1], p[2]}; }},
    {"bgr24", 3, PNG_COLOR_TYPE_RGB, 8, [](const std::uint8_t* p) { return Bytes{p[2], p[1], p[0]}; }},
    {"rgba32", 4, PNG_COLOR_TYPE_RGB_ALPHA, 8,
     [](const std::uint8_t* p) { return Bytes{p[0], p[1], p[2], p[3]}; }},
    {"bgra32", 4, PNG_COLOR_TYPE_RGB_ALPHA, 8,
     [](const std::uint8_t* p) { return Bytes{p[2], p[1], p[0], p[3]}; }},
    {"rgbx32", 4, PNG_COLOR_TYPE_RGB, 8, [](const std::uint8_t* p) { return Bytes{p[0], p[1], p[2]}; }},
    {"bgrx32", 4, PNG_COLOR_TYPE_RGB, 8, [](const std::uint8_t* p) { return Bytes{p[2], p[1], p[0]}; }},
    {"rgb565le", 2, PNG_COLOR_TYPE_RGB, 8,
     [](const std::uint8_t* p) {
       const unsigned word = p[0] | p[1] << 8;
       return Bytes{Widen5(word >> 11), Widen6(word >> 5 & 0x3F), Widen5(word & 0x1F)};
     }},
};

const Layout& Named(const std::string& name) {
  for (const Layout& layout : kLayouts) {
    if (name == layout.name) return layout;
  }
  throw std::invalid_argument(name);
}

Bytes ModelSamples(const Layout& layout, const Bytes& block) {
  Bytes out;
  for (std::size_t at = 0; at + layout.size <= block.size(); at += layout.size) {
    const Bytes one = layout.samples(block.data() + at);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

using Pixel = VelkrisTest;

// Noise, so that every byte of a pixel differs from its neighbours and a
// byte taken from the wrong place shows. A block of 24-byte rows (a
// multiple of every pixel size) from an origin, its last rows past the
// source's end.
class NoisyBlock : public VelkrisTest {
 protected:
  Bytes source = Bytes(48 * 5 + 7);
  Bytes block;
  const Args placed{"--x=12", "--y=2", "out.png", "src", "48", "24", "5"};
  void SetUp() override {
    std::mt19937 random(11);
    for (std::uint8_t& b : source) b = static_cast<std::uint8_t>(random());
    Write("src", source);
    block = ModelCutAt(source, 0, 12, 2, 48, 24, 5);
  }
};

class EveryLayout : public NoisyBlock, public testing::WithParamInterface<Layout> {};

TEST_P(EveryLayout, GivesItsSamples) {
  const Layout& layout = GetParam();
  for (const std::string spelling : {"=", " "}) {
    Args args = spelling == "=" ? Args{"--png", std::string("--pixel=") + layout.name}
                                : Args{"--png", "--pixel", layout.name};
    args.insert(args.end(), placed.begin(), placed.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.out, Banner("out.png")) << layout.name;
    EXPECT_EQ(r.status, 0) << layout.name;
    const Decoded d = DecodePng(Read("out.png"));
    ASSERT_TRUE(d.ok) << layout.name;
    EXPECT_EQ(d.color_type, layout.color_type) << layout.name;
    EXPECT_EQ(d.bit_depth, layout.bit_depth) << layout.name;
    EXPECT_EQ(d.width, 24 / layout.size) << layout.name;
    EXPECT_EQ(d.height, 5U) << layout.name;
    EXPECT_EQ(d.pixels, ModelSamples(layout, block)) << layout.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EveryLayout, testing::ValuesIn(kLayouts), RowName());

// --rgb is rgb24, and may be said twice.
using RgbOption = NoisyBlock;

TEST_F(RgbOption, IsRgb24) {
  for (const Args& args : {Args{"--png", "--rgb"}, Args{"--png", "--rgb", "--pixel=rgb24"}}) {
    Args call = args;
    call.insert(call.end(), placed.begin(), placed.end());
    EXPECT_EQ(Run(call).status, 0);
    EXPECT_EQ(DecodePng(Read("out.png")).pixels, ModelSamples(Named("rgb24"), block));
  }
}

// Byte order and widening at values where a slip shows: the two 16-bit
// orders of one word, and 5- and 6-bit fields at 0, at full scale, alone
// and at half scale.
TEST_F(Pixel, ByteOrderAndWideningAreExact) {
  Write("words", Bytes{0x34, 0x12, 0xFF, 0x00});
  EXPECT_EQ(Run({"--png", "--pixel=gray16le", "le.png", "words", "4", "4", "1"}).status, 0);
  EXPECT_EQ(DecodePng(Read("le.png")).pixels, (Bytes{0x12, 0x34, 0x00, 0xFF}));
  EXPECT_EQ(Run({"--png", "--pixel=gray16be", "be.png", "words", "4", "4", "1"}).status, 0);
  EXPECT_EQ(DecodePng(Read("be.png")).pixels, (Bytes{0x34, 0x12, 0xFF, 0x00}));

  // Little-endian words: 0x0000, 0xFFFF, red, green, blue, half of each.
  Write("565", Bytes{0x00, 0x00, 0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x10, 0x84});
  EXPECT_EQ(Run({"--png", "--pixel=rgb565le", "565.png", "565", "12", "12", "1"}).status, 0);
  EXPECT_EQ(DecodePng(Read("565.png")).pixels,
            (Bytes{0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 132, 130, 132}));

  // Alpha is kept as it stands, 0 and 255 included.
  Write("rgba", Bytes{1, 2, 3, 0, 4, 5, 6, 255, 7, 8, 9, 128});
  EXPECT_EQ(Run({"--png", "--pixel=bgra32", "a.png", "rgba", "12", "12", "1"}).status, 0);
  const Decoded alpha = DecodePng(Read("a.png"));
  EXPECT_EQ(alpha.color_type, PNG_COLOR_TYPE_RGB_ALPHA);
  EXPECT_EQ(alpha.pixels, (Bytes{3, 2, 1, 0, 6, 5, 4, 255, 9, 8, 7, 128}));
}

// A palette goes with one-byte pixels, named or by default.
TEST_F(Pixel, APaletteTakesGray8) {
  Write("src", Iota(64));
  Write("pal", Iota(768));
  EXPECT_EQ(Run({"--png", "--pixel=gray8", "--palette=pal", "out.png", "src", "8", "3", "2"}).status, 0);
  const Decoded d = DecodePng(Read("out.png"));
  EXPECT_EQ(d.color_type, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(d.pixels, (Bytes{0, 1, 2, 8, 9, 10}));
}

// A block far wider and taller than any buffer comes back whole.
TEST_F(Pixel, ALargeBlockComesBackWhole) {
  Bytes raster(6000 * 500);
  std::mt19937 random(5);
  for (std::uint8_t& b : raster) b = static_cast<std::uint8_t>(random() % 5 == 0 ? random() : 64);
  Write("raster", raster);
  const Layout& layout = Named("rgb565le");
  EXPECT_EQ(Run({"--png", "--pixel=rgb565le", "--skip=3", "--x=100", "big.png", "raster", "6000",
                 "5800", "500"})
                .status,
            0);
  EXPECT_EQ(DecodePng(Read("big.png")).pixels,
            ModelSamples(layout, ModelCutAt(raster, 3, 100, 0, 6000, 5800, 500)));
}

}  // namespace
