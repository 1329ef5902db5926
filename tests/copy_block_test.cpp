#include "block/copy_block.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "block/flip_block.h"

#include "named_rows.h"
#include "test_files.h"
#include "test_io.h"
#include "system/unique_fd.h"

namespace {

// Runs CopyBlock from a file holding `source` into a fresh file and returns
// what the destination received.
Bytes Cut(const Bytes& source, std::uint16_t screen_width, std::uint16_t cut_width,
          std::uint16_t cut_height, Fault expected = Fault::None) {
  TempDir dir;
  WriteFile(dir / "src", source);
  UniqueFd in(OpenFile(dir / "src", O_RDONLY));
  UniqueFd out(OpenFile(dir / "dst", O_WRONLY | O_CREAT | O_TRUNC));
  EXPECT_TRUE(in.Valid() && out.Valid());
  EXPECT_EQ(CopyBlock(in.fd, out.fd, screen_width, cut_width, cut_height).fault, expected);
  EXPECT_TRUE(out.Close());
  return ReadFile(dir / "dst");
}

struct Shape {
  const char* name;
  std::uint16_t screen_width, cut_width, cut_height;
  Bytes expected;
};

// The source is the 64 bytes 0..63 throughout.
Bytes Repeat(std::uint8_t value, std::size_t count) { return Bytes(count, value); }
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const Shape kShapes[] = {
    {"TwoRowsOfThree", 8, 3, 2, {0, 1, 2, 8, 9, 10}},
    {"RowsPastTheEndRepeatTheLastByteRead", 8, 4, 10,
     Join({{0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27, 32, 33, 34, 35, 40, 41, 42, 43,
            48, 49, 50, 51, 56, 57, 58, 59},
           Repeat(59, 8)})},
    {"ARowRunningOffTheEnd", 60, 6, 2, {0, 1, 2, 3, 4, 5, 60, 61, 62, 63, 63, 63}},
    {"ZeroScreenWidthRepeatsTheFirstRow", 0, 3, 3, {0, 1, 2, 0, 1, 2, 0, 1, 2}},
    {"RowsWiderThanTheScreenOverlap", 8, 10, 2,
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
    {"ZeroWidthWritesNothing", 8, 0, 5, {}},
    {"ZeroHeightWritesNothing", 8, 5, 0, {}},
    {"AFullWidthBlockIsTheFilesStart", 8, 8, 3, Iota(24)},
    {"ABlockLargerThanTheFile", 64, 64, 3, Join({Iota(64), Repeat(63, 128)})},
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

class CopyShapes : public testing::TestWithParam<Shape> {};

TEST_P(CopyShapes, WritesTheBlock) {
  const Shape& s = GetParam();
  EXPECT_EQ(Cut(Iota(64), s.screen_width, s.cut_width, s.cut_height), s.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CopyShapes, testing::ValuesIn(kShapes), RowName());

TEST(CopyBlock, EmptySourceGivesZeros) {
  EXPECT_EQ(Cut({}, 10, 4, 3), Bytes(12, 0));
}

TEST(CopyBlock, MatchesTheByteModelOnRandomShapes) {
  std::mt19937 random(20261231);
  for (int round = 0; round < 400; ++round) {
    // Every fourth round spreads the rows kilobytes apart, on both sides of
    // where they are read one by one rather than gathered.
    const bool far_apart = round % 4 == 1;
    const std::size_t size =
        std::uniform_int_distribution<std::size_t>(0, far_apart ? 120000 : 5000)(random);
    Bytes source(size);
    for (auto& b : source) b = static_cast<std::uint8_t>(random());
    // Small shapes, with the corner cases (0, overlapping rows, rows past
    // the end) drawn often.
    auto pick = [&](int top) {
      return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, top)(random));
    };
    const std::uint16_t screen_width =
        far_apart ? static_cast<std::uint16_t>(12000 + pick(20000)) : round % 7 == 0 ? 0 : pick(300);
    const std::uint16_t cut_width = pick(round % 3 == 0 ? 600 : 120);
    const std::uint16_t cut_height = pick(round % 5 == 0 ? 3000 : 60);
    ASSERT_EQ(Cut(source, screen_width, cut_width, cut_height),
              ModelCut(source, screen_width, cut_width, cut_height))
        << "size " << size << " shape " << screen_width << ' ' << cut_width << ' ' << cut_height;
  }
}

// Cuts `layout` out of `source` with CopyBlockAt, or CopyBlockFlipped and
// the rows put back in file order, so that both compare with the model.
Bytes CutPlaced(const Bytes& source, const BlockLayout& layout, bool flipped) {
  TempDir dir;
  WriteFile(dir / "src", source);
  UniqueFd in(OpenFile(dir / "src", O_RDONLY));
  UniqueFd out(OpenFile(dir / "dst", O_WRONLY | O_CREAT | O_TRUNC));
  EXPECT_TRUE(in.Valid() && out.Valid());
  EXPECT_EQ((flipped ? CopyBlockFlipped(in.fd, out.fd, layout) : CopyBlockAt(in.fd, out.fd, layout)).fault,
            Fault::None);
  EXPECT_TRUE(out.Close());
  const Bytes block = ReadFile(dir / "dst");
  return flipped ? ReverseRows(block, layout.CutWidth) : block;
}

struct RowWidth {
  const char* name;
  std::uint16_t cut_width;
  std::uint64_t x, skip;
};

// Rows of one byte (many rows a batch), of a few hundred, of a page, and of
// more than a page at an odd place in the file.
const RowWidth kRowWidths[] = {
    {"OneByte", 1, 0, 0},
    {"Narrow", 600, 0, 0},
    {"APage", 4096, 0, 0},
    {"WideAtAnOddPlace", 9000, 3, 17},
};

void PrintTo(const RowWidth& w, std::ostream* os) { *os << w.name; }

class RowReadChoices : public testing::TestWithParam<RowWidth> {};

// How the rows are read changes with the gap between them (a stretch, one
// gathered read, a read each). On both sides of every change, with and
// without --flip, for a source holding every row or ending in the second
// batch (at a row's start, inside it, at its end, in the gap after it), the
// bytes are the model's: rows past the end hold its last byte.
TEST_P(RowReadChoices, GiveTheModelsBytesOnBothSidesOfEachChange) {
  const RowWidth& w = GetParam();
  // Every source is a start of the same random bytes, made as needed.
  Bytes noise;
  std::mt19937 random(w.cut_width);
  for (const bool flipped : {false, true}) {
    BlockLayout layout{w.skip, w.x, 0, 0, w.cut_width, 0};
    std::vector<std::uint16_t> steps = {static_cast<std::uint16_t>(w.cut_width + 1)};
    RowRead before = RowRead::Stretch;
    for (std::uint32_t step = w.cut_width + 1u; step <= 65535; ++step) {
      layout.ScreenWidth = static_cast<std::uint16_t>(step);
      layout.CutHeight = 65535;
      const RowRead now = PlanRowBatches(layout, flipped).read;
      if (step > w.cut_width + 1u && now != before) {
        steps.push_back(static_cast<std::uint16_t>(step - 1));
        steps.push_back(static_cast<std::uint16_t>(step));
      }
      before = now;
    }
    ASSERT_GE(steps.size(), 3u) << "the way of reading never changes for rows of " << w.cut_width;
    for (const std::uint16_t step : steps) {
      layout.ScreenWidth = step;
      layout.CutHeight = 65535;
      const std::uint64_t batch = PlanRowBatches(layout, flipped).rows;
      layout.CutHeight = static_cast<std::uint16_t>(std::min<std::uint64_t>(batch + 3, 65535));
      const std::uint64_t second = w.skip + w.x + step * (batch + 1);  // a row of the second batch
      const std::uint64_t whole = w.skip + w.x + std::uint64_t{step} * layout.CutHeight;
      for (const std::uint64_t size : {whole, second, second + 1, second + w.cut_width - 1,
                                       second + w.cut_width, second + w.cut_width + 1}) {
        while (noise.size() < size) {
          const std::uint32_t word = random();
          for (int k = 0; k < 4; ++k) noise.push_back(static_cast<std::uint8_t>(word >> (8 * k)));
        }
        const Bytes source(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(size));
        ASSERT_EQ(CutPlaced(source, layout, flipped),
                  ModelCutAt(source, layout.skip, layout.x, 0, step, w.cut_width, layout.CutHeight))
            << (flipped ? "flipped, " : "") << "step " << step << ", source of " << size << " bytes, "
            << static_cast<int>(PlanRowBatches(layout, flipped).read);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RowReadChoices, testing::ValuesIn(kRowWidths), RowName());

struct RowsRead {
  const char* name;
  std::size_t width, step, count;
  std::uint64_t offset, size;  // where the stretch starts; the file's size
};

// Enough rows for more than one system call where calls take many rows.
const RowsRead kRowsRead[] = {
    {"AllThere", 5, 12, 1500, 3, 20000},
    {"EndingAtARowsStart", 5, 12, 1500, 3, 3 + 12 * 700},
    {"EndingInsideARow", 5, 12, 1500, 3, 3 + 12 * 700 + 2},
    {"EndingAtARowsEnd", 5, 12, 1500, 3, 3 + 12 * 700 + 5},
    {"EndingInAGap", 5, 12, 1500, 3, 3 + 12 * 700 + 9},
    {"EndingInTheFirstRow", 300, 5000, 4, 10, 200},
    {"StartingPastTheEnd", 7, 9, 40, 30000, 20000},
    {"WideRowsAndGaps", 9000, 21000, 3, 1, 50000},
};

void PrintTo(const RowsRead& c, std::ostream* os) { *os << c.name; }

class RowsReadAt : public testing::TestWithParam<RowsRead> {};

// ReadRowsAt keeps each row's bytes, packed, and writes nothing past the
// rows it says it read: not past the rows' room, not past the gap's.
TEST_P(RowsReadAt, KeepOnlyTheRowsAndWriteNothingPastThem) {
  const RowsRead& c = GetParam();
  TempDir dir;
  Bytes source(c.size);
  std::mt19937 random(static_cast<unsigned>(c.size));
  for (auto& b : source) b = static_cast<std::uint8_t>(random());
  WriteFile(dir / "src", source);
  UniqueFd in(OpenFile(dir / "src", O_RDONLY));
  ASSERT_TRUE(in.Valid());
  constexpr std::uint8_t kUntouched = 0xA5;
  constexpr std::size_t kGuard = 64;
  Bytes rows(c.width * c.count + kGuard, kUntouched);
  Bytes gap(c.step - c.width + kGuard, kUntouched);
  const std::int64_t n = ReadRowsAt(in.fd, rows.data(), gap.data(), c.width, c.step, c.count, c.offset);
  const std::uint64_t stretch = c.step * (c.count - 1) + c.width;
  const std::uint64_t held = c.offset >= c.size ? 0 : std::min<std::uint64_t>(stretch, c.size - c.offset);
  ASSERT_GE(n, 0);
  const auto read = static_cast<std::uint64_t>(n);
  ASSERT_LE(read, stretch);
  if (held == stretch) {
    EXPECT_EQ(read, stretch);
  }
  for (std::size_t k = 0; k < c.count; ++k) {
    for (std::size_t j = 0; j < c.width; ++j) {
      const std::uint64_t at = c.step * k + j;
      const std::uint8_t got = rows[c.width * k + j];
      if (at < read) {
        ASSERT_EQ(got, source[c.offset + at]) << "row " << k << " byte " << j;
      } else {
        ASSERT_GE(at, held) << "row " << k << " byte " << j << " is in the file but was not read";
        ASSERT_EQ(got, kUntouched) << "row " << k << " byte " << j << " lies past the end";
      }
    }
  }
  for (std::size_t j = c.width * c.count; j < rows.size(); ++j) EXPECT_EQ(rows[j], kUntouched);
  for (std::size_t j = c.step - c.width; j < gap.size(); ++j) EXPECT_EQ(gap[j], kUntouched);
}

INSTANTIATE_TEST_SUITE_P(Table, RowsReadAt, testing::ValuesIn(kRowsRead), RowName());

TEST(CopyBlock, LargeBlockAcrossManyBuffers) {
  Bytes source(3 << 20);
  std::mt19937 random(7);
  for (auto& b : source) b = static_cast<std::uint8_t>(random());
  EXPECT_EQ(Cut(source, 4000, 3999, 900), ModelCut(source, 4000, 3999, 900));
  EXPECT_EQ(Cut(source, 1000, 1000, 5000), ModelCut(source, 1000, 1000, 5000));
}

// Rows from 32768 on lie past 2 GiB with these counts, and the last one just
// short of 4 GiB; each is read at its full 64-bit offset.
TEST(CopyBlock, ReadsRowsAtFullOffsetsInAHugeSparseFile) {
  TempDir dir;
  const std::string name = dir / "huge";
  UniqueFd file(OpenFile(name, O_RDWR | O_CREAT | O_TRUNC));
  ASSERT_TRUE(file.Valid());
  const std::uint64_t width = 65535;
  const std::uint64_t marked_rows[] = {1, 32767, 32768, 40000, 65534};
  for (std::uint64_t row : marked_rows) {
    const std::uint8_t mark[2] = {static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(row >> 8)};
    ASSERT_TRUE(WriteAtOffset(file.fd, mark, 2, static_cast<std::int64_t>(width * row)));
  }
  ASSERT_TRUE(SetFileSize(file.fd, std::int64_t{5} << 30));  // past 4 GiB
  UniqueFd out(OpenFile(dir / "dst", O_WRONLY | O_CREAT | O_TRUNC));
  ASSERT_EQ(CopyBlock(file.fd, out.fd, 65535, 2, 65535).fault, Fault::None);
  ASSERT_TRUE(out.Close());
  const Bytes block = ReadFile(dir / "dst");
  ASSERT_EQ(block.size(), 2u * 65535);
  for (std::uint64_t row : marked_rows) {
    EXPECT_EQ(block[2 * row], static_cast<std::uint8_t>(row)) << "row " << row;
    EXPECT_EQ(block[2 * row + 1], static_cast<std::uint8_t>(row >> 8)) << "row " << row;
  }
  EXPECT_EQ(block[2 * 2], 0) << "unmarked rows are the file's holes";
}

struct PipeShape {
  const char* name;
  std::uint16_t screen_width, cut_width, cut_height;
};

const PipeShape kPipeShapes[] = {
    {"FullWidthRowsPastTheEnd", 8, 8, 30},
    {"RowsApart", 20, 7, 12},
    {"ZeroScreenWidth", 0, 5, 4},
    {"ARowWiderThanTheScreen", 10, 100, 1},
};

class PipeShapes : public testing::TestWithParam<PipeShape> {};

// Neither end is a regular file here, so the kernel's file-to-file copy is
// refused and the rows are read and written by hand; the bytes must not
// change.
TEST_P(PipeShapes, AreWrittenIntoAPipe) {
  const auto [name, sw, cw, ch] = GetParam();
  TempDir dir;
  const Bytes source = Iota(200);
  WriteFile(dir / "src", source);
  UniqueFd in(OpenFile(dir / "src", O_RDONLY));
  int ends[2];
  ASSERT_TRUE(MakePipe(ends));
  UniqueFd read_end(ends[0]), write_end(ends[1]);
  ASSERT_EQ(CopyBlock(in.fd, write_end.fd, sw, cw, ch).fault, Fault::None);
  ASSERT_TRUE(write_end.Close());
  Bytes got(cw * ch + 1);
  std::size_t total = 0;
  long n;
  while ((n = ReadSome(read_end.fd, got.data() + total, got.size() - total)) > 0) {
    total += static_cast<std::size_t>(n);
  }
  got.resize(total);
  EXPECT_EQ(got, ModelCut(source, sw, cw, ch));
}

INSTANTIATE_TEST_SUITE_P(Table, PipeShapes, testing::ValuesIn(kPipeShapes), RowName());

TEST(CopyBlock, ReadsADeviceAsItComes) {
  REQUIRE_POSIX_BUILD("/dev/zero: Windows has no device that reads as zeros");
  UniqueFd zero(OpenFile("/dev/zero", O_RDONLY));
  TempDir dir;
  UniqueFd out(OpenFile(dir / "dst", O_WRONLY | O_CREAT | O_TRUNC));
  ASSERT_EQ(CopyBlock(zero.fd, out.fd, 100, 100, 50).fault, Fault::None);
  ASSERT_EQ(CopyBlock(zero.fd, out.fd, 300, 10, 5).fault, Fault::None);
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(ReadFile(dir / "dst"), Bytes(5050, 0));
}

TEST(CopyBlock, ReportsAReadError) {
  TempDir dir;
  WriteFile(dir / "src", Iota(64));
  // A descriptor open for writing only fails every read with EBADF.
  UniqueFd in(OpenFile(dir / "src", O_WRONLY));
  UniqueFd out(OpenFile(dir / "dst", O_WRONLY | O_CREAT | O_TRUNC));
  EXPECT_EQ(CopyBlock(in.fd, out.fd, 8, 3, 2).fault, Fault::Read);
}

TEST(CopyBlock, ReportsAWriteError) {
  TempDir dir;
  WriteFile(dir / "src", Iota(64));
  UniqueFd in(OpenFile(dir / "src", O_RDONLY));
  // Windows has no device that is always full.
  if (!kWindowsBuild) {
    UniqueFd full(OpenFile("/dev/full", O_WRONLY));
    ASSERT_TRUE(full.Valid());
    EXPECT_EQ(CopyBlock(in.fd, full.fd, 8, 3, 2).fault, Fault::Write);
  }
  UniqueFd read_only(OpenFile(dir / "src", O_RDONLY));
  EXPECT_EQ(CopyBlock(in.fd, read_only.fd, 8, 8, 8).fault, Fault::Write);
}

}  // namespace
