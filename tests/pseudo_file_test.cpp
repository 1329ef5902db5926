// Sources whose size says nothing of their bytes: the files of /proc report
// 0 or refuse to seek to their end, those of /sys report a page. They are
// cut, flipped, tiled and guessed for the bytes they hold.

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "named_rows.h"
#include "run_velkris.h"
#include "test_files.h"
#include "velkris_test.h"

namespace {

using Args = std::vector<std::string>;
using PseudoFiles = VelkrisTest;

struct PseudoCut {
  const char* name;
  const char* file;
  Args options;
  bool flip;
  const char* ScreenWidth = "6";
  const char* CutWidth = "6";
};

// /proc/version refuses lseek(SEEK_END); hostname reports 0 and seeks
// there; the address of lo reports 4096 and holds 18 bytes.
const PseudoCut kPseudoCuts[] = {
    {"SeekRefused", "/proc/version", {}, false},
    {"SeekRefusedFlipped", "/proc/version", {"--flip"}, true},
    {"SizeZero", "/proc/sys/kernel/hostname", {}, false},
    {"SizeZeroFlipped", "/proc/sys/kernel/hostname", {"--flip"}, true},
    {"SizeAPageFlipped", "/sys/class/net/lo/address", {"--flip"}, true},
    // Rows far apart are read one by one, from the last; the first runs
    // past the end, which the rest repeat.
    {"SizeAPageFlippedRowByRow", "/sys/class/net/lo/address", {"--flip"}, true, "16384", "20"},
};

class PseudoCuts : public VelkrisTest, public testing::WithParamInterface<PseudoCut> {};

TEST_P(PseudoCuts, TakeTheBytesTheFileHolds) {
  REQUIRE_POSIX("/proc and /sys");
  const PseudoCut& c = GetParam();
  const Bytes held = ReadFile(c.file);
  if (held.empty()) GTEST_SKIP() << c.file << " is not here";
  // Rows of 6 and the rows past the end, which repeat the last byte.
  Args args = c.options;
  args.insert(args.end(), {"--verbose", "--quiet", "out", c.file, c.ScreenWidth, c.CutWidth, "16"});
  const RunResult r = Run(args);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const std::size_t width = std::stoul(c.CutWidth);
  const Bytes block = ModelCut(held, std::stoul(c.ScreenWidth), width, 16);
  EXPECT_EQ(Read("out"), c.flip ? ReverseRows(block, width) : block);
}

INSTANTIATE_TEST_SUITE_P(Table, PseudoCuts, testing::ValuesIn(kPseudoCuts), RowName());

TEST_F(PseudoFiles, TilesOfAFileThatCannotSeekToItsEnd) {
  REQUIRE_POSIX("/proc");
  const Bytes held = ReadFile("/proc/version");
  if (held.size() < 40) GTEST_SKIP() << "/proc/version is not here";
  const RunResult r = Run({"--tiles", "--quiet", "t#", "/proc/version", "10", "10", "2"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::size_t tiles = held.size() / 20;
  for (std::size_t k = 0; k < tiles; ++k) {
    EXPECT_EQ(Read(std::string("t") + std::to_string(k)), ModelCutAt(held, 0, 0, k * 2, 10, 10, 2)) << k;
  }
  EXPECT_EQ(Files().size(), tiles);
}

// --guess reads what the file holds: a layout, or none, but no missing file.
TEST_F(PseudoFiles, GuessReadsAFileThatCannotSeekToItsEnd) {
  REQUIRE_POSIX("/proc");
  for (const char* file : {"/proc/cpuinfo", "/proc/self/maps", "/proc/version"}) {
    if (access(file, R_OK) != 0) continue;
    const RunResult r = Run({"--guess", "--verbose", file});
    EXPECT_TRUE(r.status == 0 || r.status == 3) << file << ": " << r.status << " " << r.out << r.err;
    EXPECT_EQ(r.err, "") << file;
  }
}

}  // namespace
