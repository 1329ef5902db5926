// Blocks anywhere in the source, read from files and from pipes, and the
// pieces of the extended call that need no process: offsets and tiles.

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>

#include "block/block_rows.h"
#include "block/copy_block.h"
#include "call/counts.h"
#include "named_rows.h"
#include "test_files.h"
#include "test_io.h"
#include "block/tiles.h"
#include "system/unique_fd.h"

namespace {

// Each value selects one branch of CutWay, and the tables below run the same cases through all
// three, so the readers must agree byte for byte.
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
  // The checks in here are EXPECT, not ASSERT: a fatal assertion returns without a value, which a
  // function returning Bytes cannot do.
  EXPECT_TRUE(out.Valid());
  if (way == Way::File) {
    UniqueFd in(OpenFile(dir / "src", O_RDONLY));
    EXPECT_EQ(CopyBlockAt(in.fd, out.fd, layout).fault, Fault::None);
  } else if (way == Way::Pipe) {
    // The cut may stop reading before the source ends; the feeder then
    // sees EPIPE rather than a signal.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    int ends[2];
    EXPECT_TRUE(MakePipe(ends));
    // Only the read end gets an owner here. The write end passes to the feeder as a plain number,
    // and the feeder alone closes it.
    UniqueFd reader(ends[0]);
    // The feeder runs on its own thread because a pipe holds little: writing the whole source
    // before reading would block for good. Capturing `source` by reference holds up because the
    // thread is joined before CutWay returns.
    std::thread feeder([&source, seed, writer = ends[1]] {
      std::mt19937 random(seed);
      std::size_t done = 0;
      while (done < source.size()) {
        // Between 1 and 5000 bytes, so never an empty write, and the same sizes again for the same
        // seed.
        const std::size_t piece = std::min<std::size_t>(source.size() - done, random() % 5000 + 1);
        const long n = WriteSome(writer, source.data() + done, piece);
        if (n <= 0) break;  // the cut stopped reading
        // A write may take less than the piece; the next round carries on from what was really
        // taken.
        done += static_cast<std::size_t>(n);
      }
      // Reached after a break too. Without it the reader would never see the pipe end and would
      // wait for more.
      CloseRaw(writer);
    });
    EXPECT_EQ(StreamBlock(reader.fd, out.fd, layout).fault, Fault::None);
    // Must come before the join: when the cut ends early, the feeder may be blocked on a full
    // pipe, and only closing the read end wakes it with a failed write.
    reader.Close();
    feeder.join();
  } else {
    UniqueFd in(OpenFile(dir / "src", O_RDONLY));
    BlockRows rows;
    EXPECT_EQ(StartBlockRows(rows, in.fd, false, layout).fault, Fault::None);
    // One buffer serves every row, so each row must be written out before the next is read into
    // it.
    Bytes row(layout.CutWidth);
    for (int r = 0; r < layout.CutHeight; ++r) {
      EXPECT_EQ(ReadBlockRow(rows, row.data()).fault, Fault::None);
      EXPECT_EQ(WriteSome(out.fd, row.data(), row.size()), static_cast<long>(row.size()));
    }
  }
  // Closed before the file is read back, so that a write error reported only at the close fails
  // the test.
  EXPECT_TRUE(out.Close());
  return ReadFile(dir / "dst");
}

// A layout lists skip, x, y, ScreenWidth, CutWidth and CutHeight. Row r starts at skip + (y + r) *
// ScreenWidth + x: {3, 1, 2, 8, 2, 2} starts at 3 + 16 + 1 = 20, its second row at 28. Past the
// end the last byte, 63, is repeated, but a block whose origin is already past the end is all 0.
struct Placed {
  const char* name;
  BlockLayout layout;
  Bytes expected;
};

// The source is the 64 bytes 0..63 throughout: rows of 8 at ScreenWidth 8.
const Placed kPlaced[] = {
    {"OriginInsideTheRaster", {0, 2, 1, 8, 3, 2}, {10, 11, 12, 18, 19, 20}},
    {"AHeaderSkipped", {5, 0, 0, 8, 3, 2}, {5, 6, 7, 13, 14, 15}},
    {"SkipXAndYTogether", {3, 1, 2, 8, 2, 2}, {20, 21, 28, 29}},
    {"RowsRunningOffTheEndHoldTheLastByte", {0, 6, 6, 8, 4, 3}, {54, 55, 56, 57, 62, 63, 63, 63, 63, 63, 63, 63}},
    {"OriginPastTheEndHolds0", {0, 0, 9, 8, 2, 2}, {0, 0, 0, 0}},
    {"AHeaderLongerThanTheSourceHolds0", {100, 0, 0, 8, 3, 1}, {0, 0, 0}},
    {"OverlappingRowsFromAnOrigin", {0, 4, 1, 8, 10, 2},
     {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
    {"ZeroScreenWidthRepeatsTheRowAtX", {0, 5, 7, 0, 3, 3}, {5, 6, 7, 5, 6, 7, 5, 6, 7}},
    {"XBeyondTheRowReadsTheNextRows", {0, 20, 0, 8, 2, 2}, {20, 21, 28, 29}},
    {"AnOffsetNoFileReaches", {0, 0, UINT64_MAX / 2, 65535, 2, 2}, {0, 0, 0, 0}},
    {"EveryOffsetAtItsLargest", {UINT64_MAX, UINT64_MAX, UINT64_MAX, 65535, 3, 1}, {0, 0, 0}},
    {"FullWidthRowsFromAnOrigin", {0, 0, 2, 8, 8, 2},
     {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}},
    {"ASingleRowRunningOffTheEnd", {0, 0, 7, 8, 12, 1}, {56, 57, 58, 59, 60, 61, 62, 63, 63, 63, 63, 63}},
};

const Way kWays[] = {Way::File, Way::Pipe, Way::Rows};

class PlacedOrigins : public testing::TestWithParam<std::tuple<Way, Placed>> {};

TEST_P(PlacedOrigins, GiveTheBytesOfTheirOrigin) {
  const auto& [way, c] = GetParam();
  EXPECT_EQ(CutWay(way, Iota(64), c.layout), c.expected);
}

// Every way is crossed with every row of the table, giving names such as pipe_AHeaderSkipped. They
// are joined by an underscore because gtest takes only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Table, PlacedOrigins,
                         testing::Combine(testing::ValuesIn(kWays), testing::ValuesIn(kPlaced)),
                         [](const testing::TestParamInfo<std::tuple<Way, Placed>>& info) {
                           return std::string(NameOf(std::get<0>(info.param))) + "_" +
                                  std::get<1>(info.param).name;
                         });

class PlacedBlocks : public testing::TestWithParam<Way> {};

// Random shapes against the one-byte model, far-apart rows and big headers
// included, so that every path of every reader is crossed.
TEST_P(PlacedBlocks, MatchTheOneByteModel) {
  // The seed is fixed and the generator's sequence is set by the standard, so a failing round
  // comes back on the next run.
  std::mt19937 random(20261231);
  for (int round = 0; round < 150; ++round) {
    // Sizes run from 0 to 39999, so an empty source can come up. The lambda is called on the spot,
    // which lets `source` be const.
    const Bytes source = [&] {
      Bytes bytes(random() % 40000);
      for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
      return bytes;
    }();
    BlockLayout layout;
    // Usually below 300 while CutWidth goes up to 399, so rows often overlap; one draw in four
    // goes up to 19999 and leaves wide gaps. Zero is possible for all three dimensions.
    layout.ScreenWidth = static_cast<std::uint16_t>(random() % 4 == 0 ? random() % 20000 : random() % 300);
    layout.CutWidth = static_cast<std::uint16_t>(random() % 400);
    layout.CutHeight = static_cast<std::uint16_t>(random() % 200);
    // Two times in three there is no header. Otherwise it may reach 49999, beyond the longest
    // source, so blocks that start past the end are covered.
    layout.skip = random() % 3 == 0 ? random() % 50000 : 0;
    layout.x = random() % 3 == 0 ? random() % 500 : 0;
    layout.y = random() % 3 == 0 ? random() % 300 : 0;
    const Bytes expected = ModelCutAt(source, layout.skip, layout.x, layout.y, layout.ScreenWidth,
                                      layout.CutWidth, layout.CutHeight);
    // The round also seeds the feeder, so the pipe's piece sizes change along with the shape.
    // ASSERT stops at the first mismatch, and the message holds the whole layout.
    ASSERT_EQ(CutWay(GetParam(), source, layout, static_cast<unsigned>(round)), expected)
        << "round " << round << ": size " << source.size() << " skip " << layout.skip << " x "
        << layout.x << " y " << layout.y << " " << layout.ScreenWidth << " " << layout.CutWidth
        << " " << layout.CutHeight;
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, PlacedBlocks, testing::ValuesIn(kWays),
                         [](const testing::TestParamInfo<Way>& info) { return NameOf(info.param); });

// A pipe goes forward only: a header of many MiB is read and dropped in
// bounded pieces, and the rows after it still come out right.
TEST(StreamBlock, SkipsALargeHeaderOfAPipe) {
  Bytes source(24 << 20);
  // i * 7 alone repeats every 256 bytes, so rows 4096 apart would be identical and a cut one row
  // off would pass. The i / 997 term makes neighbouring rows differ.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 7 + i / 997);
  // The block ends at about 22.8 MiB of the 24, so no byte is held here, and the feeder still has
  // data left when the cut is done.
  const BlockLayout layout{(20 << 20) + 3, 17, 5, 4096, 300, 700};
  EXPECT_EQ(CutWay(Way::Pipe, source, layout),
            ModelCutAt(source, layout.skip, layout.x, layout.y, 4096, 300, 700));
}

// With only five bytes left in the file, {4, 4, 3} gives 11 22 33 44 and then eight times 55. In
// {6, 4, 3} the second row already starts past the end, so it is all 55 as well.
struct EdgeShape {
  const char* name;
  std::uint16_t screen_width, cut_width, cut_height;
};

// One contiguous span (full-width rows, a single row), or rows read one by
// one.
const EdgeShape kEdgeShapes[] = {
    {"FullWidthRows", 4, 4, 3},
    {"ASingleRow", 12, 12, 1},
    {"RowsOneByOne", 6, 4, 3},
};

class BytesJustBelowTheLastOffset : public testing::TestWithParam<EdgeShape> {};

// The last bytes a file can hold end at 2^63 - 1. A block reaching past that
// holds them and then the holding byte.
TEST_P(BytesJustBelowTheLastOffset, AreCopiedByCopyBlockAt) {
  REQUIRE_POSIX_BUILD("/dev/shm and unnamed temporaries (O_TMPFILE)");
#ifndef _WIN32
  const EdgeShape& c = GetParam();
  // Each shape has a file name of its own, so cases run side by side do not truncate each other's
  // file.
  const std::string name = "/dev/shm/velkris-test-edge-" + std::string(c.name);
  UniqueFd file(open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
  ASSERT_TRUE(file.Valid());
  // The name goes at once while the descriptor keeps the file alive, so a failed assertion further
  // down leaves nothing behind.
  unlink(name.c_str());
  // Extends the file without writing its bytes. A file system that refuses such a size skips the
  // test rather than failing it.
  if (ftruncate(file.fd, INT64_MAX) != 0) GTEST_SKIP() << "no file system here holds 2^63 - 1 bytes";
  const unsigned char tail[5] = {11, 22, 33, 44, 55};
  // Fills offsets INT64_MAX - 5 to INT64_MAX - 1, the last five the file has.
  ASSERT_EQ(pwrite(file.fd, tail, sizeof tail, INT64_MAX - 5), 5);
  const BlockLayout layout{static_cast<std::uint64_t>(INT64_MAX) - 5, 0, 0, c.screen_width, c.cut_width,
                           c.cut_height};
  UniqueFd out(open("/dev/shm", O_TMPFILE | O_RDWR, 0600));
  ASSERT_TRUE(out.Valid());
  ASSERT_EQ(CopyBlockAt(file.fd, out.fd, layout).fault, Fault::None);
  // The model, on the five bytes that are there, the rest past the end.
  const Bytes expected = ModelCut(Bytes(tail, tail + sizeof tail), c.screen_width, c.cut_width, c.cut_height);
  // One byte more than expected, so that an output that is too long shows in the count pread
  // returns; the spare byte is dropped before the comparison.
  Bytes got(expected.size() + 1);
  ASSERT_EQ(pread(out.fd, got.data(), got.size(), 0), static_cast<ssize_t>(expected.size()));
  got.pop_back();
  EXPECT_EQ(got, expected);
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, BytesJustBelowTheLastOffset, testing::ValuesIn(kEdgeShapes), RowName());

struct OffsetText {
  const char* name;
  const char* text;
  std::optional<std::uint64_t> value;  // nullopt: refused
};

// The limit is tested from both sides: 2^64 - 1 is taken and 2^64 refused, though both have 20
// digits. The 21 digits with a leading zero are taken, so it is the value that decides, not the
// length.
const OffsetText kOffsetTexts[] = {
    {"Zero", "0", 0},
    {"LeadingPlus", "+12", 12},
    {"LeadingSpace", " 4096", 4096},
    {"Largest", "18446744073709551615", UINT64_MAX},
    {"LargestWithALeadingZero", "018446744073709551615", UINT64_MAX},
    {"JustPast64Bits", "18446744073709551616", std::nullopt},
    {"FarPast64Bits", "99999999999999999999", std::nullopt},
    {"Negative", "-1", std::nullopt},
    {"Empty", "", std::nullopt},
    {"TrailingLetter", "12k", std::nullopt},
    {"Hexadecimal", "0x10", std::nullopt},
    {"TrailingSpace", "1 ", std::nullopt},
};

class OffsetTexts : public testing::TestWithParam<OffsetText> {};

TEST_P(OffsetTexts, AreAnySixtyFourBitDecimal) {
  const OffsetText& c = GetParam();
  // A marker that is no expected value in the table: still finding 77 afterwards proves that a
  // refused text leaves the output untouched.
  std::uint64_t value = 77;
  EXPECT_EQ(ParseOffset(c.text, value), c.value.has_value()) << c.text;
  EXPECT_EQ(value, c.value.value_or(77)) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Table, OffsetTexts, testing::ValuesIn(kOffsetTexts), RowName());

// The number is padded with zeros to the length of the last run of hashes, and earlier runs stay:
// "a#b##c" with 3 gives "a#b03c". A longer number is not cut, so 1234 in three hashes stays 1234.
struct TilePattern {
  const char* name;
  const char* pattern;
  std::uint64_t number;
  const char* expected;
};

const TilePattern kTilePatterns[] = {
    {"Zero", "tile###.raw", 0, "tile000.raw"},
    {"OneDigit", "tile###.raw", 7, "tile007.raw"},
    {"MoreDigitsThanHashes", "tile###.raw", 1234, "tile1234.raw"},
    {"OnlyAHash", "#", 42, "42"},
    {"TheLastRunOfTwo", "a#b##c", 3, "a#b03c"},
    {"InAFolder", "sheet/##", 5, "sheet/05"},
};

class TilePatterns : public testing::TestWithParam<TilePattern> {};

TEST_P(TilePatterns, PadTheLastRunOfHashes) {
  const TilePattern& c = GetParam();
  EXPECT_EQ(TileName(c.pattern, c.number), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, TilePatterns, testing::ValuesIn(kTilePatterns), RowName());

TEST(TileName, NeedsAHash) {
  EXPECT_TRUE(HasTileNumber("x#"));
  EXPECT_FALSE(HasTileNumber("tile.raw"));
}

// Expected columns are (ScreenWidth - x) / CutWidth, and rows are the whole source rows after the
// header, less y, over CutHeight, both rounded down. With 70 bytes in rows of 8 there are 8 whole
// rows, so tiles 3 high give 2. Where no whole tile fits, both counts are 0, even if one direction
// alone had room.
struct Sheet {
  const char* name;
  std::uint64_t size;
  BlockLayout layout;
  std::uint64_t columns, rows;
};

const Sheet kSheets[] = {
    {"AnExactSheet", 64, {0, 0, 0, 8, 4, 2}, 2, 4},
    {"EdgePiecesLeftOut", 64, {0, 0, 0, 8, 3, 3}, 2, 2},
    {"APartialLastRowIsNoRow", 70, {0, 0, 0, 8, 4, 3}, 2, 2},
    {"APartialRowCompletingATileRowIsStillNoRow", 63, {0, 0, 0, 8, 4, 4}, 2, 1},
    {"FromAnOrigin", 64, {0, 2, 1, 8, 3, 2}, 2, 3},
    {"AfterAHeader", 69, {5, 0, 0, 8, 8, 8}, 1, 1},
    {"AHeaderLongerThanTheSource", 10, {20, 0, 0, 8, 1, 1}, 0, 0},
    {"XBeyondTheRow", 64, {0, 8, 0, 8, 1, 1}, 0, 0},
    {"YBeyondTheRows", 64, {0, 0, 9, 8, 1, 1}, 0, 0},
    {"ATileWiderThanTheRow", 64, {0, 0, 0, 8, 9, 1}, 0, 0},
};

class Sheets : public testing::TestWithParam<Sheet> {};

TEST_P(Sheets, HoldOnlyWholeTilesOfWholeRows) {
  const Sheet& c = GetParam();
  const TileGrid grid = CountTiles(c.size, c.layout);
  EXPECT_EQ(grid.columns, c.columns);
  EXPECT_EQ(grid.rows, c.rows);
}

INSTANTIATE_TEST_SUITE_P(Table, Sheets, testing::ValuesIn(kSheets), RowName());

TEST(TileLayout, PlacesATileInItsGrid) {
  const BlockLayout sheet{0, 2, 1, 8, 3, 2};
  const TileGrid grid{2, 3};
  // Tiles are numbered from 0, along a row first: 3 in a grid 2 wide is column 1, row 1. That
  // gives x = 2 + 1 * 3 = 5 and y = 1 + 1 * 2 = 3.
  const BlockLayout fourth = TileLayout(sheet, grid, 3);
  EXPECT_EQ(fourth.x, 5U);
  EXPECT_EQ(fourth.y, 3U);
}

}  // namespace
