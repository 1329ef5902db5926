// PNG output, decoded back with libpng: the pixels must be the block's
// bytes and the palette the one given.

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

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

Bytes Noise(std::size_t size, unsigned seed, int one_in = 1) {
  Bytes bytes(size);
  std::mt19937 random(seed);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random() % one_in == 0 ? random() : 100);
  return bytes;
}

std::string TileFile(const char* prefix, std::size_t number) {
  std::string digits = std::to_string(number);
  digits.insert(0, 3 - digits.size(), '0');
  return prefix + digits + ".png";
}

// Every level decodes to the block; the default is level 6 exactly.
TEST_F(Png, EveryCompressionLevelHoldsTheBlock) {
  const Bytes raster = Noise(300 * 211, 3, 5);
  Write("raster", raster);
  const Bytes expected = ModelCutAt(raster, 0, 3, 1, 300, 297, 200);
  for (int level = 0; level <= 9; ++level) {
    const std::string name = "l" + std::to_string(level) + ".png";
    const RunResult r = Run({"--png", "--rgb", "--x=3", "--y=1", "--compression=" + std::to_string(level), name,
                             "raster", "300", "297", "200"});
    EXPECT_EQ(r.status, 0) << level;
    const Decoded d = DecodePng(Read(name));
    ASSERT_TRUE(d.ok) << level;
    EXPECT_EQ(d.pixels, expected) << level;
  }
  EXPECT_EQ(Run({"--png", "--rgb", "--x=3", "--y=1", "default.png", "raster", "300", "297", "200"}).status, 0);
  EXPECT_EQ(Read("default.png"), Read("l6.png"));
}

// A block of many pieces, more than are in flight at once, is the same file
// on one core as on all of them.
TEST_F(Png, ABlockOfManyPiecesIsTheSameOnAnyNumberOfCores) {
  REQUIRE_POSIX("the run is pinned to one processor with sched_setaffinity");
  const Bytes raster = Noise(8000 * 2100, 11, 9);
  Write("raster", raster);
  const std::vector<std::string> args{"--png", "--compression=1", "all.png", "raster", "8000", "8000", "2100"};
  ASSERT_EQ(Run(args).status, 0);
  RunOptions pinned;
  pinned.one_core = true;
  std::vector<std::string> one = args;
  one[2] = "one.png";
  ASSERT_EQ(Run(one, pinned).status, 0);
  EXPECT_EQ(Read("one.png"), Read("all.png"));
  const Decoded d = DecodePng(Read("all.png"));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.pixels, raster);
}

// The file size limit cuts the PNG off in the middle of its pieces: the old
// file stays, nothing is left beside it, and --verbose gives the reason.
TEST_F(Png, AWriteFailureMidStreamKeepsTheOldFile) {
  REQUIRE_POSIX("Windows has no file size limit to fail the write with");
  Write("raster", Noise(4000 * 3000, 5));
  Write("old.png", Bytes{1, 2, 3});
  RunOptions limited;
  limited.file_size_limit = 3 << 20;
  const RunResult r = Run({"--verbose", "--png", "old.png", "raster", "4000", "4000", "3000"}, limited);
  EXPECT_EQ(r.out, Banner("old.png") + "write error on destination !");
  EXPECT_EQ(r.err, "velkris: old.png: cannot write the block: File too large\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(Read("old.png"), (Bytes{1, 2, 3}));
  EXPECT_EQ(Files(), (std::set<std::string>{"src", "raster", "old.png"}));
}

// An interrupt while the threads deflate: the run ends by its signal, the
// old file intact and nothing left, or it had finished the whole PNG.
TEST_F(Png, InterruptsWhileDeflatingLoseNothing) {
  REQUIRE_POSIX("the run is stopped with kill()");
  const Bytes raster = Noise(4096 * 2048, 9, 3);
  Write("raster", raster);
  std::mt19937 random(17);
  int interrupted = 0;
  for (int attempt = 0; attempt < 6; ++attempt) {
    Write("out.png", Bytes{7, 7});
    const pid_t child = Spawn({"--png", "--compression=9", "out.png", "raster", "4096", "4096", "2048"});
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + random() % 40));
    kill(child, SIGINT);
    const int status = WaitForRun(child);
    EXPECT_EQ(Files(), (std::set<std::string>{"src", "raster", "out.png"}));
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGINT);
      EXPECT_EQ(Read("out.png"), (Bytes{7, 7}));
      ++interrupted;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      const Decoded d = DecodePng(Read("out.png"));
      ASSERT_TRUE(d.ok);
      EXPECT_EQ(d.pixels, raster);
    }
  }
  EXPECT_GT(interrupted, 0) << "no run was caught while writing";
}

// Tiles are written several at once but kept in number order: a tile that
// cannot be written stops the run with every tile numbered below it
// complete and none from it on, however far the others had got.
TEST_F(Png, TilesStopAtTheFirstFailureInNumberOrder) {
  // 16 x 16 tiles of 24 x 8 pixels; tile 37 is noise, the rest flat.
  Bytes sheet(384 * 128, 40);
  std::mt19937 random(3);
  for (std::size_t row = 16; row < 24; ++row) {
    for (std::size_t x = 5 * 24; x < 6 * 24; ++x) sheet[row * 384 + x] = static_cast<std::uint8_t>(random());
  }
  Write("sheet", sheet);
  std::filesystem::create_directory(dir.path / "t100.png");
  const RunResult folder = Run({"--tiles", "--png", "t###.png", "sheet", "384", "24", "8"});
  EXPECT_EQ(folder.out, Banner("t###.png") + "file error on destination !");
  EXPECT_EQ(folder.status, 27);
  std::set<std::string> expected{"src", "sheet", "t100.png"};
  for (std::size_t k = 0; k < 100; ++k) {
    expected.insert(TileFile("t", k));
    const Decoded d = DecodePng(Read(TileFile("t", k)));
    ASSERT_TRUE(d.ok) << k;
    EXPECT_EQ(d.pixels, ModelCutAt(sheet, 0, k % 16 * 24, k / 16 * 8, 384, 24, 8)) << k;
  }
  EXPECT_EQ(Files(), expected);

  if (TestingWindows()) return;  // no file size limit there
  RunOptions limited;
  limited.file_size_limit = 150;  // more than a flat tile's PNG, less than a noisy one's
  const RunResult r = Run({"--verbose", "--tiles", "--png", "u###.png", "sheet", "384", "24", "8"}, limited);
  EXPECT_EQ(r.out, Banner("u###.png") + "write error on destination !");
  EXPECT_EQ(r.err, "velkris: u037.png: cannot write the block: File too large\n");
  EXPECT_EQ(r.status, 255);
  for (std::size_t k = 0; k < 37; ++k) expected.insert(TileFile("u", k));
  EXPECT_EQ(Files(), expected);
}

// An interrupt in the middle of a sheet of PNG tiles leaves tiles 0 to n-1,
// each complete, for some n: none is missing below one that is there.
TEST_F(Png, InterruptedTilesAreTheFirstOnesComplete) {
  REQUIRE_POSIX("the run is stopped with kill()");
  const Bytes sheet = Noise(2048 * 1024, 21, 4);
  Write("sheet", sheet);
  const pid_t child = Spawn({"--tiles", "--png", "--compression=9", "t#####.png", "sheet", "2048", "64", "32"});
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  kill(child, SIGINT);
  const int status = WaitForRun(child);
  std::set<std::string> left = Files();
  left.erase("src");
  left.erase("sheet");
  std::size_t k = 0;
  for (; k < 1024; ++k) {
    std::string name = std::to_string(k);
    name = "t" + std::string(5 - name.size(), '0') + name + ".png";
    if (left.erase(name) == 0) break;
    const Decoded d = DecodePng(Read(name));
    ASSERT_TRUE(d.ok) << name;
    EXPECT_EQ(d.pixels, ModelCutAt(sheet, 0, k % 32 * 64, k / 32 * 32, 2048, 64, 32)) << name;
  }
  EXPECT_TRUE(left.empty()) << left.size() << " files beyond tile " << k << ", the first missing";
  if (WIFSIGNALED(status)) {
    EXPECT_EQ(WTERMSIG(status), SIGINT);
  } else {
    EXPECT_EQ(k, 1024U) << "a run that outlives the signal has every tile";
  }
}

}  // namespace
