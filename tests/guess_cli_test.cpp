// velkris --guess run as a user would, on a real image shipped in samples/.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <sstream>

#include "decode_png.h"
#include "named_rows.h"
#include "run_velkris.h"
#include "test_files.h"
#include "velkris_test.h"

namespace {

// 64 x 32 pixels of skimage's chelsea, rgb24, 192-byte rows (samples/README.md).
const std::string kSample = std::string(VELKRIS_SAMPLES) + "/chelsea64x32.rgb";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Bytes RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random() & 255);
  return bytes;
}

// The words of a printed command line; --guess quotes only names that need it.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

class Guess : public VelkrisTest {
 protected:
  // Runs the cut that --guess printed last and checks that its PNG is the
  // sample's 64 x 32 RGB pixels, byte for byte.
  void ExpectPrintedCutShowsTheSample(const std::string& out) const {
    const std::vector<std::string> lines = Lines(out);
    ASSERT_FALSE(lines.empty());
    const std::vector<std::string> words = Words(lines.back());
    ASSERT_TRUE(!words.empty() && words.front() == "velkris") << lines.back();
    const RunResult cut = Run({words.begin() + 1, words.end()});
    ASSERT_EQ(cut.status, 0) << lines.back() << "\n" << cut.out << cut.err;
    const Decoded png = DecodePng(Read("whole.png"));
    ASSERT_TRUE(png.ok) << lines.back();
    EXPECT_EQ(png.width, 64U);
    EXPECT_EQ(png.height, 32U);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(png.pixels, ReadFile(kSample));
  }
};

TEST_F(Guess, FindsTheSampleAndPrintsTheCutWithoutBanner) {
  Write("cat.raw", ReadFile(kSample));
  const RunResult r = Run({"--guess", "cat.raw"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 2U);
  ASSERT_LE(lines.size(), 6U) << "at most five layouts and the command";
  EXPECT_EQ(lines[0].rfind("ScreenWidth=192 skip=0 pixel=3 rows=32 confidence=0.", 0), 0U) << r.out;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("ScreenWidth=", 0), 0U);
  EXPECT_EQ(lines.back(), "velkris --png --pixel=rgb24 whole.png cat.raw 192 192 32");
  EXPECT_EQ(Files(), (std::set<std::string>{"cat.raw"})) << "no file written";
  ExpectPrintedCutShowsTheSample(r.out);
}

TEST_F(Guess, FindsTheScreenSample) {
  // 320 x 200 bytes whose values run along the diagonal: the row a byte
  // shorter meets the row below more closely, and the white top row
  // differs from the row below as a header's might. Neither is the
  // screen's layout.
  Write("screen.raw", ReadFile(std::string(VELKRIS_SAMPLES) + "/screen320x200.raw"));
  const RunResult r = Run({"--guess", "screen.raw"});
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 2U);
  EXPECT_EQ(lines[0].rfind("ScreenWidth=320 skip=0 pixel=1 rows=200 ", 0), 0U) << r.out;
  EXPECT_EQ(lines.back(), "velkris --png whole.png screen.raw 320 320 200");
}

TEST_F(Guess, FindsAHeaderLongerThanARow) {
  Bytes dump = RandomBytes(500, 3);
  const Bytes image = ReadFile(kSample);
  dump.insert(dump.end(), image.begin(), image.end());
  Write("dump.raw", dump);
  const RunResult r = Run({"--guess", "dump.raw"});
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 2U);
  EXPECT_EQ(lines[0].rfind("ScreenWidth=192 skip=500 pixel=3 rows=32 ", 0), 0U) << r.out;
  EXPECT_EQ(lines.back(), "velkris --skip=500 --png --pixel=rgb24 whole.png dump.raw 192 192 32");
  ExpectPrintedCutShowsTheSample(r.out);
}

TEST_F(Guess, FindsTheZerosAfterALargeScreensRows) {
  // A screen too large to be read whole, 1024 x 800 bgrx32 with a busy top
  // row (a title bar's text), then zeros. Its pieces are sampled, and the
  // zeros are only seen to end the dump where the last piece ends on its
  // last byte; read as a header instead, they shift every pixel.
  Bytes screen;
  std::mt19937 random(4);
  for (int y = 0; y < 800; ++y) {
    for (int x = 0; x < 1024; ++x) {
      // Detail of its own at every pixel, as a photograph's wallpaper has.
      const unsigned hash = (static_cast<unsigned>(x) * 73856093U) ^ (static_cast<unsigned>(y) * 19349663U);
      const double grain = static_cast<double>((hash * 2654435761U) >> 26) - 32.0;
      for (const int channel : {0, 9, 17}) {
        const double level =
            120 + 50 * std::sin((x + channel) / 7.3 + y / 17.0) + 35 * std::cos(y / 11.1 - x / 29.0) + grain / 2;
        screen.push_back(static_cast<std::uint8_t>(y == 0 ? random() & 255 : static_cast<unsigned>(level)));
      }
      screen.push_back(0);
    }
  }
  // Past the first sampled piece, the rest of the dump splits into the
  // other pieces' strides with 3 and with 1 byte over.
  for (const std::size_t trailer : {std::size_t{1001}, std::size_t{2626}, std::size_t{4094}}) {
    Bytes dump = screen;
    dump.resize(dump.size() + trailer, 0);
    Write("screen.raw", dump);
    const RunResult r = Run({"--guess", "screen.raw"});
    EXPECT_EQ(r.status, 0) << trailer;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 2U) << trailer;
    EXPECT_EQ(lines[0].rfind("ScreenWidth=4096 skip=0 pixel=4 rows=800 ", 0), 0U) << trailer << "\n" << r.out;
    EXPECT_NE(lines[0].find("format=rgbx32"), std::string::npos) << trailer << "\n" << r.out;
  }
}

TEST_F(Guess, ShowsEachLayoutsPictureUnderItsNumber) {
  Write("cat.raw", ReadFile(kSample));
  const RunResult r = Run({"--guess", "--show=layouts.png", "cat.raw"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  const RunResult plain = Run({"--guess", "cat.raw"});
  EXPECT_EQ(r.out, plain.out) << "the same lines as without --show";
  const Decoded png = DecodePng(Read("layouts.png"));
  ASSERT_TRUE(png.ok);
  EXPECT_LE(png.width, 1600U);
  EXPECT_LE(png.height, 1000U);
  ASSERT_EQ(png.color_type, PNG_COLOR_TYPE_RGB);
  const auto pixel = [&png](std::size_t x, std::size_t y) {
    const std::size_t at = 3 * (y * png.width + x);
    return Bytes(png.pixels.begin() + static_cast<std::ptrdiff_t>(at),
                 png.pixels.begin() + static_cast<std::ptrdiff_t>(at + 3));
  };
  // The first cell: the sample enlarged to fit, below a strip holding "1".
  const Bytes sample = ReadFile(kSample);
  std::size_t strip = 0;
  while (strip < png.height && pixel(2, strip) != Bytes(sample.begin(), sample.begin() + 3)) ++strip;
  ASSERT_LT(strip, 40U) << "the picture starts below a short strip";
  const std::size_t scale = 8;
  for (const auto& [x, y] : {std::pair<std::size_t, std::size_t>{0, 0}, {63, 0}, {10, 31}, {40, 17}}) {
    const std::size_t at = 3 * (y * 64 + x);
    EXPECT_EQ(pixel(2 + x * scale + scale / 2, strip + y * scale + scale / 2),
              Bytes(sample.begin() + static_cast<std::ptrdiff_t>(at), sample.begin() + static_cast<std::ptrdiff_t>(at + 3)))
        << x << "," << y;
  }
  bool digit = false;
  for (std::size_t y = 0; y < strip; ++y) {
    for (std::size_t x = 0; x < 30; ++x) digit = digit || pixel(x, y) == Bytes{255, 255, 255};
  }
  EXPECT_TRUE(digit) << "the line's number above its picture";
  EXPECT_EQ(Files(), (std::set<std::string>{"cat.raw", "layouts.png"}));
}

TEST_F(Guess, ShowWritesNothingWhereNoLayoutIsFound) {
  Write("noise.raw", RandomBytes(300000, 11));
  const RunResult r = Run({"--guess", "--show=layouts.png", "noise.raw"});
  EXPECT_EQ(r.out, "no row layout found!");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(Files(), (std::set<std::string>{"noise.raw"}));
}

TEST_F(Guess, AShowThatCannotBeWrittenPrintsNoLayouts) {
  Write("cat.raw", ReadFile(kSample));
  const RunResult r = Run({"--guess", "--show=absent/layouts.png", "cat.raw"});
  EXPECT_EQ(r.out, "file error on destination !");
  EXPECT_EQ(r.status, 27);
  EXPECT_EQ(Files(), (std::set<std::string>{"cat.raw"}));
}

struct Refusal {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  int status;
};

const Refusal kRefusals[] = {
    {"Noise", {"--guess", "noise.raw"}, "no row layout found!", 3},
    {"ATinyFile", {"--guess", "tiny.raw"}, "no row layout found!", 3},
    {"AMissingSource", {"--guess", "absent.raw"}, "source file not found!", 1},
    {"AFolder", {"--guess", "."}, "source file not found!", 1},
    {"NoSource", {"--guess"}, "source file not found!", 1},
    {"StandardInput", {"--guess", "-"}, "--guess needs a source file, not -!", 2},
    {"AnotherOption", {"--guess", "--png", "noise.raw"}, "--guess takes no other option!", 2},
    {"InPixels", {"--guess", "--in-pixels", "noise.raw"}, "--guess takes no other option!", 2},
    {"AKey", {"--guess", "--key=3", "noise.raw"}, "--guess takes no other option!", 2},
    {"AGap", {"--guess", "--gap=1,1", "noise.raw"}, "--guess takes no other option!", 2},
    {"APaletteOffset", {"--guess", "--palette-offset=0", "noise.raw"}, "--guess takes no other option!", 2},
    {"Compression", {"--guess", "--compression=9", "noise.raw"}, "--guess takes no other option!", 2},
    {"ShowToStandardOutput", {"--guess", "--show=-", "noise.raw"}, "--show needs a file, not -!", 2},
    {"ShowWithoutGuess", {"--show=x.png", "out.raw", "noise.raw", "16", "16", "1"}, "\nNom du fichier destination: out.raw--show needs --guess!", 2},
};

class GuessRefuses : public Guess, public testing::WithParamInterface<Refusal> {};

TEST_P(GuessRefuses, NoiseMissingSourcesAndPipes) {
  Write("noise.raw", RandomBytes(300000, 11));
  Write("tiny.raw", RandomBytes(20, 12));
  const Refusal& c = GetParam();
  const RunResult r = Run(c.args);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Files(), (std::set<std::string>{"noise.raw", "tiny.raw"}));
}

INSTANTIATE_TEST_SUITE_P(Table, GuessRefuses, testing::ValuesIn(kRefusals), RowName());

}  // namespace
