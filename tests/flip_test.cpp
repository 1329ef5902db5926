// --flip: the block's rows last to first. The flipped block must be exactly
// the block in file order with its rows reversed, holding bytes included,
// whatever the form it is written in.

#include <gtest/gtest.h>

#include <random>

#include "decode_png.h"
#include "named_rows.h"
#include "run_velkris.h"
#include "test_files.h"
#include "velkris_test.h"

namespace {

using Args = std::vector<std::string>;

// One cut, in bytes: row r of the block starts at skip + (y + r) * screen_width + x and is
// cut_width bytes long. With a cut_width above screen_width, neighbouring rows overlap in the
// source.
struct Block {
  const char* name;
  std::uint64_t skip, x, y;
  std::uint64_t screen_width, cut_width, cut_height;
};

// The source holds `kSourceSize` bytes of noise.
constexpr std::size_t kSourceSize = 700000;

// The file ends 480 bytes into its row 1093 of 640 bytes. ARowRunsOffTheEnd, at x 450, therefore
// has a whole row 1092, 30 bytes of row 1093 and nothing of row 1094, so padding inside a row and
// padding of a whole row are both put through the reversal.
const Block kBlocks[] = {
    {"TopLeft", 0, 0, 0, 64, 16, 20},
    {"AnOriginAndAHeader", 7, 5, 3, 64, 16, 20},
    {"FullWidth", 0, 0, 10, 640, 640, 200},
    {"RowsPastTheEnd", 0, 3, 1000, 640, 100, 300},
    {"ARowRunsOffTheEnd", 0, 450, 1092, 640, 100, 3},
    {"AHeaderPastTheEnd", 900000, 0, 0, 64, 16, 4},
    {"WhollyPastTheEnd", 0, 0, 5000, 640, 10, 10},
    {"RowsFarApartReadOneByOne", 11, 17, 2, 20000, 300, 40},
    {"RowsWiderThanTheScreen", 0, 0, 0, 50, 120, 30},
    {"ZeroScreenWidth", 0, 9, 0, 0, 30, 5},
    {"MoreRowsThanOneBatch", 0, 1, 0, 100, 60, 9000},
    {"OneRow", 0, 2, 2, 64, 16, 1},
};

// The options are taken by value, so a caller's own list stays as it was. The order of what
// follows matters: destination, source, then the three sizes.
Args BlockArgs(const Block& b, Args options, const std::string& destination, const std::string& source) {
  options.insert(options.end(), {"--skip=" + std::to_string(b.skip), "--x=" + std::to_string(b.x),
                                 "--y=" + std::to_string(b.y), destination, source,
                                 std::to_string(b.screen_width), std::to_string(b.cut_width),
                                 std::to_string(b.cut_height)});
  return options;
}

class Flip : public VelkrisTest {
 protected:
  Bytes source = Bytes(kSourceSize);
  void SetUp() override {
    // The fixed seed gives the same noise on each run. Noise makes the rows differ from one
    // another, so rows in a wrong order show up as unequal bytes.
    std::mt19937 random(3);
    for (std::uint8_t& b : source) b = static_cast<std::uint8_t>(random());
    Write("src", source);
  }
  Bytes Model(const Block& b) const {
    return ModelCutAt(source, b.skip, b.x, b.y, b.screen_width, b.cut_width, b.cut_height);
  }
};

class FlippedBlocks : public Flip, public testing::WithParamInterface<Block> {};

TEST_P(FlippedBlocks, AreTheRowsReversed) {
  const Block& b = GetParam();
  const Bytes expected = ReverseRows(Model(b), b.cut_width);
  const RunResult r = Run(BlockArgs(b, {"--flip"}, "out", "src"));
  EXPECT_EQ(r.out, Banner("out"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Read("out"), expected);
  // The run above prints its banner on standard output. Here the block itself goes there, so
  // --quiet is needed to keep the banner out of the bytes compared.
  const RunResult piped = Run(BlockArgs(b, {"--flip", "--quiet"}, "-", "src"));
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), expected);
}

TEST_P(FlippedBlocks, AsPngsAreTheRowsReversed) {
  const Block& b = GetParam();
  if (b.cut_width % 2 != 0) GTEST_SKIP() << "an odd CutWidth holds no whole 16-bit pixels";
  const Bytes block = Model(b);
  for (const char* pixel : {"gray8", "gray16be"}) {
    const RunResult r = Run(BlockArgs(b, {"--flip", "--png", std::string("--pixel=") + pixel}, "out.png", "src"));
    if (std::string(pixel) == "gray16be" && b.x % 2 != 0) {
      // An --x that splits a pixel is refused.
      EXPECT_EQ(r.status, 2) << pixel;
      // This run gives no picture to decode; the out.png in place comes from the gray8 run before
      // it.
      continue;
    }
    EXPECT_EQ(r.status, 0) << pixel;
    const Decoded d = DecodePng(Read("out.png"));
    ASSERT_TRUE(d.ok) << pixel;
    // PNG stores 16-bit samples high byte first, as gray16be does, so the decoded bytes compare
    // with the raw ones unchanged in both layouts.
    EXPECT_EQ(d.pixels, ReverseRows(block, b.cut_width)) << pixel;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FlippedBlocks, testing::ValuesIn(kBlocks), RowName());

// A file of /sys reports a page but holds 18 bytes: the rows past what it
// holds are padded as the cut in file order pads them.
TEST_F(Flip, RowsPastWhatAFileHoldsArePaddedAsUnflipped) {
  REQUIRE_POSIX("a file of /sys");
  const char* address = "/sys/class/net/lo/address";
  if (access(address, R_OK) != 0) GTEST_SKIP() << address << " is not here";
  // Five rows of 6 ask for 30 bytes. The 18 held fill three rows, so two rows of padding end the
  // plain cut and must begin the flipped one.
  const RunResult plain = Run({"--quiet", "-", address, "6", "6", "5"});
  const RunResult flipped = Run({"--quiet", "--flip", "-", address, "6", "6", "5"});
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(flipped.status, 0);
  EXPECT_EQ(Bytes(flipped.out.begin(), flipped.out.end()),
            ReverseRows(Bytes(plain.out.begin(), plain.out.end()), 6));
}

// Each tile is flipped on its own; the tiles keep their order and names.
TEST_F(Flip, EachTileIsFlipped) {
  const Block sheet{"Sheet", 5, 3, 1, 640, 200, 300};
  // 699995 / 640 gives 1093 whole rows. From x 3 and y 1, 637 / 200 and 1092 / 300 both give 3,
  // hence nine tiles; what is left over at the right and the bottom makes no tile.
  const std::uint64_t rows = (kSourceSize - 5) / 640;
  const std::uint64_t columns = (640 - 3) / 200, tiles = columns * ((rows - 1) / 300);
  ASSERT_EQ(tiles, 9U);
  for (const bool png : {false, true}) {
    Args options{"--tiles", "--flip"};
    if (png) options.push_back("--png");
    EXPECT_EQ(Run(BlockArgs(sheet, options, png ? "t#.png" : "t#", "src")).status, 0);
    for (std::uint64_t k = 0; k < tiles; ++k) {
      std::string name = "t";
      name.append(std::to_string(k)).append(png ? ".png" : "");
      // Tiles are numbered along a row first: tile 4 is the second of the second row, at x 3 + 200
      // = 203 and y 1 + 300 = 301.
      const Bytes tile = ModelCutAt(source, 5, 3 + k % columns * 200, 1 + k / columns * 300, 640, 200, 300);
      const Bytes written = png ? DecodePng(Read(name)).pixels : Read(name);
      EXPECT_EQ(written, ReverseRows(tile, 200)) << name;
    }
  }
}

}  // namespace
