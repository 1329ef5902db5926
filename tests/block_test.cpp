// Blocks anywhere in the source, read from files and from pipes, and the
// pieces of the extended call that need no process: offsets and tiles.

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <random>
#include <thread>

#include "block_rows.h"
#include "copy_block.h"
#include "counts.h"
#include "test_files.h"
#include "test_io.h"
#include "tiles.h"
#include "unique_fd.h"

namespace {

enum class Way { File, Pipe, Rows };

const char* NameOf(Way way) {
  return way == Way::File ? "file" : way == Way::Pipe ? "pipe" : "rows";
}

// Cuts `layout` out of `source` one of three ways: CopyBlockAt on a file,
// StreamBlock on a pipe fed in uneven pieces, or row by row with BlockRows.
Bytes CutWay(Way way, const Bytes& source, const BlockLayout& layout, unsigned seed = 1) {
  TempDir dir;
  WriteFile(dir / "src", source);
  UniqueFd out(OpenFile(dir / "dst", O_WRONLY | O_CREAT | O_TRUNC));
  EXPECT_TRUE(out.Valid());
  if (way == Way::File) {
    UniqueFd in(OpenFile(dir / "src", O_RDONLY));
    EXPECT_EQ(CopyBlockAt(in.fd, out.fd, layout), CopyResult::Copied);
  } else if (way == Way::Pipe) {
    // The cut may stop reading before the source ends; the feeder then
    // sees EPIPE rather than a signal.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    int ends[2];
    EXPECT_TRUE(MakePipe(ends));
    UniqueFd reader(ends[0]);
    std::thread feeder([&source, seed, writer = ends[1]] {
      std::mt19937 random(seed);
      std::size_t done = 0;
      while (done < source.size()) {
        const std::size_t piece = std::min<std::size_t>(source.size() - done, random() % 5000 + 1);
        const long n = WriteSome(writer, source.data() + done, piece);
        if (n <= 0) break;  // the cut stopped reading
        done += static_cast<std::size_t>(n);
      }
      CloseRaw(writer);
    });
    EXPECT_EQ(StreamBlock(reader.fd, out.fd, layout), CopyResult::Copied);
    reader.Close();
    feeder.join();
  } else {
    UniqueFd in(OpenFile(dir / "src", O_RDONLY));
    BlockRows rows;
    EXPECT_TRUE(StartBlockRows(rows, in.fd, false, layout));
    Bytes row(layout.CutWidth);
    for (int r = 0; r < layout.CutHeight; ++r) {
      EXPECT_EQ(ReadBlockRow(rows, row.data()), CopyResult::Copied);
      EXPECT_EQ(WriteSome(out.fd, row.data(), row.size()), static_cast<long>(row.size()));
    }
  }
  EXPECT_TRUE(out.Close());
  return ReadFile(dir / "dst");
}

struct Placed {
  const char* what;
  BlockLayout layout;
  Bytes expected;
};

// The source is the 64 bytes 0..63 throughout: rows of 8 at ScreenWidth 8.
const Placed kPlaced[] = {
    {"origin inside the raster", {0, 2, 1, 8, 3, 2}, {10, 11, 12, 18, 19, 20}},
    {"a header skipped", {5, 0, 0, 8, 3, 2}, {5, 6, 7, 13, 14, 15}},
    {"skip, x and y together", {3, 1, 2, 8, 2, 2}, {20, 21, 28, 29}},
    {"rows running off the end hold the last byte", {0, 6, 6, 8, 4, 3},
     {54, 55, 56, 57, 62, 63, 63, 63, 63, 63, 63, 63}},
    {"origin past the end holds 0", {0, 0, 9, 8, 2, 2}, {0, 0, 0, 0}},
    {"a header longer than the source holds 0", {100, 0, 0, 8, 3, 1}, {0, 0, 0}},
    {"overlapping rows from an origin", {0, 4, 1, 8, 10, 2},
     {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
    {"zero screen width repeats the row at x", {0, 5, 7, 0, 3, 3}, {5, 6, 7, 5, 6, 7, 5, 6, 7}},
    {"x beyond the row reads the next rows", {0, 20, 0, 8, 2, 2}, {20, 21, 28, 29}},
    {"an offset no file reaches", {0, 0, UINT64_MAX / 2, 65535, 2, 2}, {0, 0, 0, 0}},
    {"every offset at its largest", {UINT64_MAX, UINT64_MAX, UINT64_MAX, 65535, 3, 1}, {0, 0, 0}},
    {"full-width rows from an origin", {0, 0, 2, 8, 8, 2}, {16, 17, 18, 19, 20, 21, 22, 23,
                                                            24, 25, 26, 27, 28, 29, 30, 31}},
    {"a single row running off the end", {0, 0, 7, 8, 12, 1},
     {56, 57, 58, 59, 60, 61, 62, 63, 63, 63, 63, 63}},
};

class PlacedBlocks : public testing::TestWithParam<Way> {};

TEST_P(PlacedBlocks, GiveTheBytesOfTheirOrigin) {
  for (const Placed& c : kPlaced) {
    EXPECT_EQ(CutWay(GetParam(), Iota(64), c.layout), c.expected) << c.what;
  }
}

// Random shapes against the one-byte model, far-apart rows and big headers
// included, so that every path of every reader is crossed.
TEST_P(PlacedBlocks, MatchTheOneByteModel) {
  std::mt19937 random(20261231);
  for (int round = 0; round < 150; ++round) {
    const Bytes source = [&] {
      Bytes bytes(random() % 40000);
      for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
      return bytes;
    }();
    BlockLayout layout;
    layout.ScreenWidth = static_cast<std::uint16_t>(random() % 4 == 0 ? random() % 20000 : random() % 300);
    layout.CutWidth = static_cast<std::uint16_t>(random() % 400);
    layout.CutHeight = static_cast<std::uint16_t>(random() % 200);
    layout.skip = random() % 3 == 0 ? random() % 50000 : 0;
    layout.x = random() % 3 == 0 ? random() % 500 : 0;
    layout.y = random() % 3 == 0 ? random() % 300 : 0;
    const Bytes expected = ModelCutAt(source, layout.skip, layout.x, layout.y, layout.ScreenWidth,
                                      layout.CutWidth, layout.CutHeight);
    ASSERT_EQ(CutWay(GetParam(), source, layout, static_cast<unsigned>(round)), expected)
        << "round " << round << ": size " << source.size() << " skip " << layout.skip << " x "
        << layout.x << " y " << layout.y << " " << layout.ScreenWidth << " " << layout.CutWidth
        << " " << layout.CutHeight;
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, PlacedBlocks, testing::Values(Way::File, Way::Pipe, Way::Rows),
                         [](const testing::TestParamInfo<Way>& info) { return NameOf(info.param); });

// A pipe goes forward only: a header of many MiB is read and dropped in
// bounded pieces, and the rows after it still come out right.
TEST(StreamBlock, SkipsALargeHeaderOfAPipe) {
  Bytes source(24 << 20);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 7 + i / 997);
  const BlockLayout layout{(20 << 20) + 3, 17, 5, 4096, 300, 700};
  EXPECT_EQ(CutWay(Way::Pipe, source, layout),
            ModelCutAt(source, layout.skip, layout.x, layout.y, 4096, 300, 700));
}

// The last bytes a file can hold end at 2^63 - 1. A block reaching past that
// holds them and then the holding byte, whether it is one contiguous span
// (full-width rows, a single row) or rows read one by one.
TEST(CopyBlockAt, CopiesTheBytesJustBelowTheLastOffset) {
  REQUIRE_POSIX_BUILD("/dev/shm and unnamed temporaries (O_TMPFILE)");
#ifndef _WIN32
  const std::string name = "/dev/shm/velkris-test-edge";
  UniqueFd file(open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
  ASSERT_TRUE(file.Valid());
  unlink(name.c_str());
  if (ftruncate(file.fd, INT64_MAX) != 0) GTEST_SKIP() << "no file system here holds 2^63 - 1 bytes";
  const unsigned char tail[5] = {11, 22, 33, 44, 55};
  ASSERT_EQ(pwrite(file.fd, tail, sizeof tail, INT64_MAX - 5), 5);
  struct Case {
    std::uint16_t screen_width, cut_width, cut_height;
  };
  for (const Case c : {Case{4, 4, 3}, Case{12, 12, 1}, Case{6, 4, 3}}) {
    const BlockLayout layout{static_cast<std::uint64_t>(INT64_MAX) - 5, 0, 0, c.screen_width, c.cut_width,
                             c.cut_height};
    UniqueFd out(open("/dev/shm", O_TMPFILE | O_RDWR, 0600));
    ASSERT_TRUE(out.Valid());
    ASSERT_EQ(CopyBlockAt(file.fd, out.fd, layout), CopyResult::Copied);
    // The model, on the five bytes that are there, the rest past the end.
    const Bytes expected = ModelCut(Bytes(tail, tail + sizeof tail), c.screen_width, c.cut_width, c.cut_height);
    Bytes got(expected.size() + 1);
    ASSERT_EQ(pread(out.fd, got.data(), got.size(), 0), static_cast<ssize_t>(expected.size()));
    got.pop_back();
    EXPECT_EQ(got, expected) << c.screen_width << " " << c.cut_width << " " << c.cut_height;
  }
#endif
}

TEST(ParseOffset, TakesAnySixtyFourBitDecimal) {
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"0", 0},
      {"+12", 12},
      {" 4096", 4096},
      {"18446744073709551615", UINT64_MAX},
      {"018446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"12k", std::nullopt},
      {"0x10", std::nullopt},
      {"1 ", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    std::uint64_t value = 77;
    EXPECT_EQ(ParseOffset(text, value), expected.has_value()) << text;
    EXPECT_EQ(value, expected.value_or(77)) << text;
  }
}

TEST(TileName, PadsTheLastRunOfHashes) {
  const std::tuple<const char*, std::uint64_t, const char*> cases[] = {
      {"tile###.raw", 0, "tile000.raw"},
      {"tile###.raw", 7, "tile007.raw"},
      {"tile###.raw", 1234, "tile1234.raw"},
      {"#", 42, "42"},
      {"a#b##c", 3, "a#b03c"},
      {"sheet/##", 5, "sheet/05"},
  };
  for (const auto& [pattern, number, expected] : cases) {
    EXPECT_EQ(TileName(pattern, number), expected) << pattern << " " << number;
  }
  EXPECT_TRUE(HasTileNumber("x#"));
  EXPECT_FALSE(HasTileNumber("tile.raw"));
}

TEST(CountTiles, TakesOnlyWholeTilesOfWholeRows) {
  struct Case {
    const char* what;
    std::uint64_t size;
    BlockLayout layout;
    std::uint64_t columns, rows;
  };
  const Case cases[] = {
      {"an exact sheet", 64, {0, 0, 0, 8, 4, 2}, 2, 4},
      {"edge pieces left out", 64, {0, 0, 0, 8, 3, 3}, 2, 2},
      {"a partial last row is no row", 70, {0, 0, 0, 8, 4, 3}, 2, 2},
      {"a partial row completing a tile row is still no row", 63, {0, 0, 0, 8, 4, 4}, 2, 1},
      {"from an origin", 64, {0, 2, 1, 8, 3, 2}, 2, 3},
      {"after a header", 69, {5, 0, 0, 8, 8, 8}, 1, 1},
      {"a header longer than the source", 10, {20, 0, 0, 8, 1, 1}, 0, 0},
      {"x beyond the row", 64, {0, 8, 0, 8, 1, 1}, 0, 0},
      {"y beyond the rows", 64, {0, 0, 9, 8, 1, 1}, 0, 0},
      {"a tile wider than the row", 64, {0, 0, 0, 8, 9, 1}, 0, 0},
  };
  for (const Case& c : cases) {
    const TileGrid grid = CountTiles(c.size, c.layout);
    EXPECT_EQ(grid.columns, c.columns) << c.what;
    EXPECT_EQ(grid.rows, c.rows) << c.what;
  }
  const BlockLayout sheet{0, 2, 1, 8, 3, 2};
  const TileGrid grid{2, 3};
  const BlockLayout fourth = TileLayout(sheet, grid, 3);
  EXPECT_EQ(fourth.x, 5U);
  EXPECT_EQ(fourth.y, 3U);
}

}  // namespace
