// PNG output, decoded back with libpng: the pixels must be the block's
// bytes and the palette the one given.

#include <gtest/gtest.h>

#include <random>

#include "decode_png.h"
#include "named_rows.h"
#include "run_velkris.h"
#include "test_files.h"
#include "velkris_test.h"

namespace {

class Png : public VelkrisTest {
 protected:
  Bytes source = Iota(64);
  void SetUp() override { Write("src", source); }
};

struct Kind {
  const char* name;
  std::vector<std::string> options;
  int color_type;
  png_uint_32 width;
};

const Kind kKinds[] = {
    {"Gray", {"--png"}, PNG_COLOR_TYPE_GRAY, 6},
    {"Rgb", {"--png", "--rgb"}, PNG_COLOR_TYPE_RGB, 2},
};

class PngKinds : public Png, public testing::WithParamInterface<Kind> {};

TEST_P(PngKinds, HoldTheBlockBytes) {
  const Kind& k = GetParam();
  std::vector<std::string> args = k.options;
  args.insert(args.end(), {"--x=1", "--y=2", "out.png", "src", "8", "6", "3"});
  const RunResult r = Run(args);
  EXPECT_EQ(r.out, Banner("out.png"));
  EXPECT_EQ(r.status, 0);
  const Decoded d = DecodePng(Read("out.png"));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.color_type, k.color_type);
  EXPECT_EQ(d.bit_depth, 8);
  EXPECT_EQ(d.width, k.width);
  EXPECT_EQ(d.height, 3U);
  EXPECT_EQ(d.pixels, ModelCutAt(source, 0, 1, 2, 8, 6, 3));
}

INSTANTIATE_TEST_SUITE_P(Table, PngKinds, testing::ValuesIn(kKinds), RowName());

TEST_F(Png, PalettesAreKeptOrScaledFromSixBits) {
  Bytes eight(768), six(768);
  for (std::size_t i = 0; i < 768; ++i) {
    eight[i] = static_cast<std::uint8_t>(255 - i % 256);
    six[i] = static_cast<std::uint8_t>(i % 64);
  }
  Write("eight.pal", eight);
  Write("six.pal", six);
  Bytes scaled(768);
  for (std::size_t i = 0; i < 768; ++i) scaled[i] = static_cast<std::uint8_t>((six[i] * 255 + 31) / 63);
  EXPECT_EQ(scaled[63], 255);
  EXPECT_EQ(scaled[32], 130);
  for (const auto& [palette, expected] : {std::pair{"eight.pal", eight}, std::pair{"six.pal", scaled}}) {
    const RunResult r = Run({"--png", std::string("--palette=") + palette, "out.png", "src", "8", "3", "2"});
    EXPECT_EQ(r.status, 0) << palette;
    const Decoded d = DecodePng(Read("out.png"));
    ASSERT_TRUE(d.ok) << palette;
    EXPECT_EQ(d.color_type, PNG_COLOR_TYPE_PALETTE) << palette;
    EXPECT_EQ(d.palette, expected) << palette;
    EXPECT_EQ(d.pixels, (Bytes{0, 1, 2, 8, 9, 10})) << palette;
  }
}

// Many rows of noise from an origin of a larger raster, partly past its end,
// from a file and from a pipe into standard output.
TEST_F(Png, ALargeBlockComesBackByteForByte) {
  Bytes raster(1000 * 700);
  std::mt19937 random(7);
  for (std::uint8_t& b : raster) b = static_cast<std::uint8_t>(random() % 7 == 0 ? random() : 128);
  Write("raster", raster);
  const Bytes expected = ModelCutAt(raster, 11, 100, 50, 1000, 813, 700);
  EXPECT_EQ(Run({"--png", "--skip=11", "--x=100", "--y=50", "big.png", "raster", "1000", "813", "700"})
                .status,
            0);
  const Decoded from_file = DecodePng(Read("big.png"));
  ASSERT_TRUE(from_file.ok);
  EXPECT_EQ(from_file.pixels, expected);

  Plumbing plumbing;
  plumbing.input = &raster;
  const RunResult piped =
      RunPiped({"--png", "--skip=11", "--x=100", "--y=50", "-", "-", "1000", "813", "700"}, plumbing);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  const Decoded from_pipe = DecodePng(Bytes(piped.out.begin(), piped.out.end()));
  ASSERT_TRUE(from_pipe.ok);
  EXPECT_EQ(from_pipe.pixels, expected);
}

TEST_F(Png, TilesCanBePngs) {
  const RunResult r = Run({"--tiles", "--png", "t#.png", "src", "8", "4", "4"});
  EXPECT_EQ(r.status, 0);
  for (int k = 0; k < 4; ++k) {
    std::string name = "t";
    const Decoded d = DecodePng(Read(name.append(std::to_string(k)).append(".png")));
    ASSERT_TRUE(d.ok) << k;
    EXPECT_EQ(d.pixels, ModelCutAt(source, 0, k % 2 * 4, k / 2 * 4, 8, 4, 4)) << k;
  }
}

TEST_F(Png, AFailedWriteKeepsTheOldFile) {
  // Windows has no file size limit to fail the write with.
  if (!TestingWindows()) {
    Write("old.png", Bytes{1, 2, 3});
    RunOptions options;
    options.file_size_limit = 40;  // less than any PNG
    const RunResult r = Run({"--png", "old.png", "src", "8", "8", "8"}, options);
    EXPECT_EQ(r.out, Banner("old.png") + "write error on destination !");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(Read("old.png"), (Bytes{1, 2, 3}));
    EXPECT_EQ(Files(), (std::set<std::string>{"src", "old.png"}));
  }
  const RunResult full = Run({"--png", "/dev/full", "src", "8", "8", "8"});
  EXPECT_EQ(full.out, Banner("/dev/full") + "write error on destination !");
  EXPECT_EQ(full.status, 255);
  EXPECT_EQ(full.err, "");
}

}  // namespace
