// The extended call: options before the classic arguments, standard input
// and output, and whole sheets cut into tiles. The classic call itself is
// covered, unchanged, by the classic tests.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "named_rows.h"
#include "run_velkris.h"
#include "test_files.h"
#include "velkris_test.h"

namespace {

using Args = std::vector<std::string>;

// Gives the tests a known start: src holds the bytes 0 to 63, so a byte's value is its own offset
// and expected blocks can be worked out by hand. old is an existing two-byte destination whose
// loss or change would show.
class Extended : public VelkrisTest {
 protected:
  void SetUp() override {
    Write("src", Iota(64));
    Write("old", Bytes{4, 2});
  }
  // Names only: a stray output or a left-over temporary breaks the comparison, but changed content
  // does not, so tests that name old as destination read it back as well.
  std::set<std::string> Untouched() const { return {"src", "old"}; }
};

// ---- refused calls: a message after the banner, status 2, nothing touched ----

struct Refused {
  const char* name;
  Args args;
  // The exact text after the banner, with no newline at its end.
  std::string message;
};

// The classic arguments are destination, source, ScreenWidth, CutWidth and CutHeight. Rows with
// two faults pin which one is reported: a bad option comes before a bad count, and an unknown
// --pixel value before the missing --png. No file named pal exists, so the rows using it also show
// that clashing options are reported before the palette is looked for; otherwise the answer would
// be "invalid --palette!". The --skip value is 2^64, one more than 64 bits hold.
const Refused kRefused[] = {
    {"UnknownOption", {"--frob", "old", "src", "8", "3", "2"}, "unknown option --frob!"},
    {"UnknownOptionWithAValue", {"--frob=1", "old", "src", "8", "3", "2"}, "unknown option --frob!"},
    {"MalformedX", {"--x=abc", "old", "src", "8", "3", "2"}, "invalid --x!"},
    {"NegativeY", {"--y=-1", "old", "src", "8", "3", "2"}, "invalid --y!"},
    {"SkipPast64Bits", {"--skip=18446744073709551616", "old", "src", "8", "3", "2"}, "invalid --skip!"},
    {"EmptyX", {"--x=", "old", "src", "8", "3", "2"}, "invalid --x!"},
    // "--name value" takes the next argument whatever it holds.
    {"XTakesTheNextArgument", {"--x", "--y=3", "old", "src", "8", "3", "2"}, "invalid --x!"},
    {"QuietWithAValue", {"--quiet=yes", "old", "src", "8", "3", "2"}, "--quiet takes no value!"},
    {"FirstBadOptionNamed", {"--x=1", "--frob", "--y=z", "old", "src", "8", "3", "2"}, "unknown option --frob!"},
    {"BadCountAfterOptions", {"--x=1", "old", "src", "8", "z", "2"}, "invalid CutWidth!"},
    {"BadOptionBeforeBadCount", {"--frob", "old", "src", "8", "z", "2"}, "unknown option --frob!"},
    {"RgbWithoutPng", {"--rgb", "old", "src", "8", "3", "2"}, "--rgb needs --png!"},
    {"PaletteWithoutPng", {"--palette=src", "old", "src", "8", "3", "2"}, "--palette needs --png!"},
    {"RgbAndPalette", {"--png", "--rgb", "--palette=pal", "old", "src", "8", "3", "2"},
     "--rgb and --palette exclude each other!"},
    {"PngOfZeroWidth", {"--png", "old", "src", "8", "0", "2"}, "--png needs CutWidth and CutHeight above 0!"},
    {"PngOfZeroHeight", {"--png", "old", "src", "8", "3", "0"}, "--png needs CutWidth and CutHeight above 0!"},
    {"RgbWidthNotAMultipleOf3", {"--png", "--rgb", "old", "src", "8", "4", "2"},
     "--rgb needs a CutWidth that is a multiple of 3!"},
    {"PaletteOfTheWrongSize", {"--png", "--palette=src", "old", "src", "8", "3", "2"}, "invalid --palette!"},
    {"MissingPalette", {"--png", "--palette", "missing", "old", "src", "8", "3", "2"}, "invalid --palette!"},
    {"FolderAsPalette", {"--png", "--palette=.", "old", "src", "8", "3", "2"}, "invalid --palette!"},
    {"TilesWithoutAHash", {"--tiles", "old", "src", "8", "3", "2"}, "--tiles needs a # in <filedest>!"},
    {"TilesFromStandardInput", {"--tiles", "t#", "-", "8", "3", "2"}, "--tiles needs a source file, not -!"},
    {"TilesOfZeroScreenWidth", {"--tiles", "t#", "src", "0", "3", "2"},
     "--tiles needs ScreenWidth, CutWidth and CutHeight above 0!"},
    {"TilesOfZeroHeight", {"--tiles", "t#", "src", "8", "3", "0"},
     "--tiles needs ScreenWidth, CutWidth and CutHeight above 0!"},
    {"PixelWithoutPng", {"--pixel=rgb24", "old", "src", "8", "3", "2"}, "--pixel needs --png!"},
    {"PixelValueApartWithoutPng", {"--pixel", "gray8", "old", "src", "8", "3", "2"}, "--pixel needs --png!"},
    {"UnknownPixel", {"--png", "--pixel=rgb", "old", "src", "8", "3", "2"}, "invalid --pixel!"},
    {"PixelInCapitals", {"--png", "--pixel=RGB24", "old", "src", "8", "3", "2"}, "invalid --pixel!"},
    {"EmptyPixel", {"--png", "--pixel=", "old", "src", "8", "3", "2"}, "invalid --pixel!"},
    {"UnknownPixelWithoutPng", {"--pixel=rgb", "old", "src", "8", "3", "2"}, "invalid --pixel!"},
    {"Rgb565WidthNotAMultipleOf2", {"--png", "--pixel=rgb565le", "old", "src", "8", "3", "2"},
     "--pixel=rgb565le needs a CutWidth that is a multiple of 2!"},
    {"Gray16WidthNotAMultipleOf2", {"--png", "--pixel", "gray16be", "old", "src", "8", "5", "2"},
     "--pixel=gray16be needs a CutWidth that is a multiple of 2!"},
    {"Bgr24WidthNotAMultipleOf3", {"--png", "--pixel=bgr24", "old", "src", "8", "4", "2"},
     "--pixel=bgr24 needs a CutWidth that is a multiple of 3!"},
    {"Rgba32WidthNotAMultipleOf4", {"--png", "--pixel=rgba32", "old", "src", "8", "6", "2"},
     "--pixel=rgba32 needs a CutWidth that is a multiple of 4!"},
    {"TileWidthNotAMultipleOf4", {"--png", "--tiles", "--pixel=bgrx32", "t#", "src", "8", "2", "2"},
     "--pixel=bgrx32 needs a CutWidth that is a multiple of 4!"},
    {"PaletteWithAColourPixel", {"--png", "--pixel=rgb24", "--palette=pal", "old", "src", "8", "3", "2"},
     "--palette needs --pixel=gray8 or a 1-, 2- or 4-bit gray!"},
    {"RgbAndAnotherPixel", {"--png", "--rgb", "--pixel=bgr24", "old", "src", "8", "3", "2"},
     "--rgb and --pixel exclude each other!"},
    {"FlipFromStandardInput", {"--flip", "old", "-", "8", "3", "2"}, "--flip needs a source file, not -!"},
    {"FlippedPngFromStandardInput", {"--flip", "--png", "old", "-", "8", "3", "2"},
     "--flip needs a source file, not -!"},
    {"FlipWithAValue", {"--flip=1", "old", "src", "8", "3", "2"}, "--flip takes no value!"},
    {"ProgressWithAValue", {"--progress=yes", "old", "src", "8", "3", "2"}, "--progress takes no value!"},
    {"CompressionWithoutPng", {"--compression=9", "old", "src", "8", "3", "2"}, "--compression needs --png!"},
    {"CompressionAbove9", {"--png", "--compression=10", "old", "src", "8", "3", "2"}, "invalid --compression!"},
    {"CompressionInWords", {"--png", "--compression=best", "old", "src", "8", "3", "2"}, "invalid --compression!"},
    {"EmptyCompression", {"--png", "--compression=", "old", "src", "8", "3", "2"}, "invalid --compression!"},
    {"NegativeCompression", {"--png", "--compression=-1", "old", "src", "8", "3", "2"}, "invalid --compression!"},
};

class RefusedCalls : public Extended, public testing::WithParamInterface<Refused> {};

// Runs one row and checks both streams, the status and the folder. Status 2 marks a refused call,
// as opposed to 1 for a source that is missing.
TEST_P(RefusedCalls, NameTheProblemAndTouchNothing) {
  const Refused& c = GetParam();
  std::size_t first = 0;
  // Finds the destination, which the banner shows, by passing over options and over values given
  // as separate arguments. For --png --palette missing old it stops at index 3. A new row that
  // gives another option's value separately needs that option added here, or the value is taken
  // for the destination; a row without a destination would run past the end of args.
  while (c.args[first].rfind("--", 0) == 0 || (first > 0 && c.args[first - 1] == "--x") ||
         (first > 0 && c.args[first - 1] == "--palette") || (first > 0 && c.args[first - 1] == "--pixel")) {
    ++first;
  }
  const RunResult r = Run(c.args);
  // The whole of standard output is compared, so anything printed after the message fails the row.
  EXPECT_EQ(r.out, Banner(c.args[first]) + c.message) << c.args[0];
  // A misspelt name is answered on standard error with the names meant.
  const std::string message = c.message;
  // Just the start of the hint is checked, so its wording may change. Other refusals, including
  // those for bad values of other options, must leave standard error empty.
  if (message.rfind("unknown option --", 0) == 0 || message == "invalid --pixel!") {
    EXPECT_EQ(r.err.rfind("velkris: ", 0), 0U) << r.err;
  } else {
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(r.status, 2) << c.message;
  EXPECT_EQ(Files(), Untouched()) << c.message;
  // The names alone would not reveal a destination that was truncated or rewritten in place.
  EXPECT_EQ(Read("old"), (Bytes{4, 2})) << c.message;
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedCalls, testing::ValuesIn(kRefused), RowName());

TEST_F(Extended, RefusalsFollowTheBannerRules) {
  // --quiet comes before the bad option and still takes effect: the banner goes, the message and
  // the status stay.
  const RunResult quiet = Run({"--quiet", "--frob", "old", "src", "8", "3", "2"});
  EXPECT_EQ(quiet.out, "unknown option --frob!");
  EXPECT_EQ(quiet.status, 2);
  // With the block bound for standard output, the message goes to standard
  // error and standard output stays empty.
  const RunResult piped = Run({"--x=q", "-", "src", "8", "3", "2"});
  // The destination here is -, so even a refusal must not put a byte where the reader expects the
  // block.
  EXPECT_EQ(piped.out, "");
  EXPECT_EQ(piped.err, "invalid --x!");
  EXPECT_EQ(piped.status, 2);
  // Options alone: no destination to show, only the message.
  const RunResult alone = Run({"--frob"});
  EXPECT_EQ(alone.out, "unknown option --frob!");
  EXPECT_EQ(alone.status, 2);
  // With the destination alone, the missing source is the answer: the
  // checks that need counts have none to check.
  const RunResult no_source = Run({"--png", "x.png"});
  // Status 1, not 2: the call itself is accepted, although --png otherwise demands a width and
  // height above 0.
  EXPECT_EQ(no_source.out, Banner("x.png") + "source file not found!");
  EXPECT_EQ(no_source.status, 1);
  // Nothing follows --y, so there is no value to take. This differs from --x followed by --y=3,
  // where the next argument is taken and then found invalid.
  const RunResult dangling = Run({"--y"});
  EXPECT_EQ(dangling.out, "missing value for --y!");
  EXPECT_EQ(dangling.status, 2);
  EXPECT_EQ(Files(), Untouched());
}

// ---- blocks anywhere ----

struct Placed {
  const char* name;
  Args args;
  std::string destination;
  Bytes expected;
};

// The block on standard output is StandardOutputGetsTheBlockAndNothingElse's.
const Placed kPlaced[] = {
    {"AnOrigin", {"--x=2", "--y=1", "out", "src", "8", "3", "2"}, "out", {10, 11, 12, 18, 19, 20}},
    {"AnOriginInSeparateValues", {"--x", "2", "--y", "1", "out", "src", "8", "3", "2"}, "out",
     {10, 11, 12, 18, 19, 20}},
    {"TheLastXCounts", {"--x=1", "--x=2", "--y=1", "out", "src", "8", "3", "2"}, "out", {10, 11, 12, 18, 19, 20}},
    {"AHeader", {"--skip=5", "out", "src", "8", "3", "2"}, "out", {5, 6, 7, 13, 14, 15}},
    {"AHeaderAndAnOrigin", {"--skip=+3", "--x=1", "--y=2", "out", "src", "8", "2", "2"}, "out", {20, 21, 28, 29}},
    {"ZerosAreTheClassicCut", {"--x=0", "--y=0", "--skip=0", "out", "src", "8", "3", "2"}, "out",
     {0, 1, 2, 8, 9, 10}},
    {"RowsRunningOffTheEnd", {"--y=7", "--x=6", "out", "src", "8", "4", "2"}, "out",
     {62, 63, 63, 63, 63, 63, 63, 63}},
    {"WhollyPastTheEnd", {"--y=9", "out", "src", "8", "3", "2"}, "out", {0, 0, 0, 0, 0, 0}},
    {"AHeaderLongerThanTheSource", {"--skip=100", "out", "src", "8", "3", "1"}, "out", {0, 0, 0}},
    {"AnOffsetNoFileReaches", {"--y=99999999999999999", "out", "src", "65535", "2", "1"}, "out", {0, 0}},
    {"ADestinationAfterTheOptionsEnd", {"--", "--out", "src", "8", "3", "2"}, "--out", {0, 1, 2, 8, 9, 10}},
};

// Runs the cuts whose first byte is not simply offset 0. Row r of the block starts at skip + (y +
// r) * ScreenWidth + x: with --skip=+3, --x=1, --y=2 and a screen width of 8 that is 3 + 16 + 1 =
// 20, and the next row starts at 28.
class OriginsAndHeaders : public Extended, public testing::WithParamInterface<Placed> {};

// The rows also fix what fills a block that leaves the source. With x 6 and y 7 the cut starts at
// 62, reads 62 and 63, and repeats 63 for the remaining six bytes. A block that starts past the
// end has no last byte to repeat and is all zeros. The y of 99999999999999999 times 65535 exceeds
// 64 bits, and must count as past the end instead of wrapping round to a real offset.
TEST_P(OriginsAndHeaders, PlaceTheBlock) {
  const Placed& c = GetParam();
  const RunResult r = Run(c.args);
  EXPECT_EQ(r.out, Banner(c.destination)) << c.args[0];
  EXPECT_EQ(r.status, 0) << c.args[0];
  EXPECT_EQ(Read(c.destination), c.expected) << c.args[0];
  // With the expected output gone, the folder must be back to its two starting files, which shows
  // that nothing else was created.
  std::filesystem::remove(dir / c.destination);
  EXPECT_EQ(Files(), Untouched());
}

INSTANTIATE_TEST_SUITE_P(Table, OriginsAndHeaders, testing::ValuesIn(kPlaced), RowName());

TEST_F(Extended, QuietDropsOnlyTheBanner) {
  EXPECT_EQ(Run({"--quiet", "--x=1", "out", "src", "8", "3", "2"}).out, "");
  EXPECT_EQ(Read("out"), (Bytes{1, 2, 3, 9, 10, 11}));
  const RunResult missing = Run({"--quiet", "out", "nothing", "8", "3", "2"});
  // --quiet silences the banner but not errors, so a script still learns why the status is 1.
  EXPECT_EQ(missing.out, "source file not found!");
  EXPECT_EQ(missing.status, 1);
}

TEST_F(Extended, HelpAndVersionAnswerAndTouchNothing) {
  // The second form is a complete, valid cut onto old; --help must win over it and leave old
  // alone.
  for (const Args& args : {Args{"--help"}, Args{"--help", "old", "src", "8", "3", "2"}}) {
    const RunResult help = Run(args);
    // The help starts with the same usage text that a call without arguments prints, and the
    // option list follows it.
    EXPECT_EQ(help.out.substr(0, kUsage.size()), kUsage);
    for (const char* option : {"--x=", "--y=", "--skip=", "--tiles", "--png", "--palette=", "--rgb",
                               "--pixel=", "rgb565le", "--flip", "--progress", "--quiet", "--help",
                               "--version"}) {
      // The search starts behind the usage text, so an option mentioned only there would not count
      // as documented.
      EXPECT_NE(help.out.find(option, kUsage.size()), std::string::npos) << option;
    }
    EXPECT_EQ(help.status, 0);
  }
  const RunResult version = Run({"--version"});
  // The literals around VELKRIS_VERSION are joined by the compiler, so the macro must expand to a
  // string literal.
  EXPECT_EQ(version.out, "velkris " VELKRIS_VERSION "\n");
  EXPECT_EQ(version.status, 0);
  // An option alone that asks for nothing is a call without arguments.
  const RunResult bare = Run({"--quiet"});
  EXPECT_EQ(bare.out, kUsage);
  EXPECT_EQ(bare.status, 0);
  // A lone -- ends the options with nothing after it, which also counts as a call without
  // arguments.
  EXPECT_EQ(Run({"--"}).out, kUsage);
  EXPECT_EQ(Files(), Untouched());
  EXPECT_EQ(Read("old"), (Bytes{4, 2}));
}

// ---- standard input and output ----

Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct Streamed {
  const char* name;
  Args args;  // the destination is "out" or "-"
  Bytes expected;
};

// The same bytes as src, for use as piped input and as the model's source. It has to stay above
// kStreamed, whose rows call ModelCut on it during initialization, and that runs in order of
// definition within a file.
const Bytes kSixtyFour = Iota(64);

// Several rows ask for bytes a pipe has already delivered. With width 10 on a screen of 8, row 1
// starts at 8 although row 0 read up to 9; with screen width 0 all three rows start at 0. Since a
// pipe cannot be rewound, such bytes have to be kept. With 64 bytes and a screen of 8 the source
// has 8 rows, so heights of 9 and 10 run past its end.
const Streamed kStreamed[] = {
    {"RowsWiderThanTheScreenOverlap", {"out", "-", "8", "10", "3"}, ModelCut(kSixtyFour, 8, 10, 3)},
    {"ZeroScreenWidthRepeatsTheFirstRow", {"out", "-", "0", "3", "3"}, {0, 1, 2, 0, 1, 2, 0, 1, 2}},
    {"AnOriginAndAHeader", {"--skip=3", "--x=1", "--y=2", "out", "-", "8", "2", "2"}, {20, 21, 28, 29}},
    {"RowsPastTheEndOfThePipe", {"out", "-", "8", "4", "10"}, ModelCut(kSixtyFour, 8, 4, 10)},
    {"AHeaderLongerThanThePipe", {"--skip=1000", "out", "-", "8", "2", "2"}, {0, 0, 0, 0}},
    {"PipeToPipe", {"-", "-", "8", "3", "2"}, {0, 1, 2, 8, 9, 10}},
    {"PipeToPipeContiguous", {"-", "-", "8", "8", "9"}, ModelCut(kSixtyFour, 8, 8, 9)},
};

class StandardInput : public Extended, public testing::WithParamInterface<Streamed> {};

// Feeds the 64 bytes through standard input and expects the cut a file would give, with nothing on
// standard error.
TEST_P(StandardInput, IsReadForwardOnly) {
  const Streamed& c = GetParam();
  Plumbing plumbing;
  plumbing.input = &kSixtyFour;
  const RunResult r = RunPiped(c.args, plumbing);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Destination, source and three counts are the last five arguments, so the destination is fifth
  // from the end however many options come first. With three options there are 8 arguments and it
  // sits at index 3.
  const bool to_stdout = c.args[c.args.size() - 5] == "-";
  if (to_stdout) {
    // A block on standard output comes without a banner, so the captured text is the block itself.
    EXPECT_EQ(AsBytes(r.out), c.expected);
  } else {
    EXPECT_EQ(r.out, Banner("out"));
    EXPECT_EQ(Read("out"), c.expected);
    std::filesystem::remove(dir / "out");
  }
  EXPECT_EQ(Files(), Untouched());
}

INSTANTIATE_TEST_SUITE_P(Table, StandardInput, testing::ValuesIn(kStreamed), RowName());

TEST_F(Extended, StandardInputMayBeAFile) {
  Plumbing plumbing;
  // Descriptor 0 is a regular file here instead of a pipe; the option and the cut must work the
  // same. Row 1 of the sheet starts at offset 8.
  plumbing.stdin_path = dir / "src";
  const RunResult r = RunPiped({"--y=1", "out", "-", "8", "3", "2"}, plumbing);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Read("out"), (Bytes{8, 9, 10, 16, 17, 18}));
}

TEST_F(Extended, ClosedStandardInputIsAMissingSource) {
  REQUIRE_POSIX("a closed descriptor 0, which wine hands the program as a standard input whose reads fail");
  Plumbing plumbing;
  plumbing.close_stdin = true;
  const RunResult r = RunPiped({"old", "-", "8", "3", "2"}, plumbing);
  // The destination already exists, so the failure must be noticed before old is replaced; its two
  // bytes are checked below.
  EXPECT_EQ(r.out, Banner("old") + "source file not found!");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Read("old"), (Bytes{4, 2}));
  EXPECT_EQ(Files(), Untouched());
}

TEST_F(Extended, StandardOutputGetsTheBlockAndNothingElse) {
  // The -- ends the options, and the lone - after it still means standard output, not a file of
  // that name.
  const RunResult r = Run({"--x=1", "--", "-", "src", "8", "3", "2"});
  EXPECT_EQ(AsBytes(r.out), (Bytes{1, 2, 3, 9, 10, 11}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Eight full rows of eight are the whole source, so the output must equal it byte for byte.
  const RunResult wide = Run({"-", "src", "8", "8", "8"});
  EXPECT_EQ(AsBytes(wide.out), kSixtyFour);
  // Failures are told on standard error with the status of a file.
  const RunResult missing = Run({"-", "nothing", "8", "3", "2"});
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "source file not found!");
  EXPECT_EQ(missing.status, 1);
  RunOptions full;
  // Writes to /dev/full fail with "no space left on device", which gives a write error on standard
  // output without filling a disk.
  full.stdout_path = "/dev/full";
  const RunResult failed = Run({"-", "src", "8", "3", "2"}, full);
  EXPECT_EQ(failed.err, "write error on destination !");
  EXPECT_EQ(failed.status, 255);
  EXPECT_EQ(Files(), Untouched());
}

// Standard output appended to a file gets the block after what the file
// held, and nothing else: no room reserved ahead of the writes.
TEST_F(Extended, AppendedStandardOutputKeepsWhatWasThere) {
  Write("log", Bytes{7, 7, 7});
  Plumbing plumbing;
  plumbing.append_stdout = dir / "log";
  Bytes expected{7, 7, 7};
  // Width 8 takes rows that touch each other in the source, width 3 takes rows with gaps between
  // them. Both runs append to the same log, which grows from 3 bytes to 19 and then to 25.
  for (const std::string width : {"8", "3"}) {
    const RunResult r = RunPiped({"-", "src", "8", width, "2"}, plumbing);
    EXPECT_EQ(r.status, 0) << width;
    const Bytes block = ModelCut(kSixtyFour, 8, std::stoul(width), 2);
    expected.insert(expected.end(), block.begin(), block.end());
  }
  EXPECT_EQ(Read("log"), expected);
}

// ---- tiles ----

TEST_F(Extended, TilesCoverTheWholeRowsOfTheSheet) {
  // 8 whole rows of 8 and 6 bytes of a ninth, which is no row.
  Write("sheet", Iota(70));
  // Tiles of 4 by 3 fit twice across and twice down: 8 whole rows hold two bands of 3, and the
  // last two rows are dropped with the partial one. Numbers run left to right, then down, and ##
  // pads them to two digits.
  const RunResult r = Run({"--tiles", "t##.raw", "sheet", "8", "4", "3"});
  EXPECT_EQ(r.out, Banner("t##.raw"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Read("t00.raw"), (Bytes{0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19}));
  EXPECT_EQ(Read("t01.raw"), (Bytes{4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23}));
  EXPECT_EQ(Read("t02.raw"), (Bytes{24, 25, 26, 27, 32, 33, 34, 35, 40, 41, 42, 43}));
  EXPECT_EQ(Read("t03.raw"), (Bytes{28, 29, 30, 31, 36, 37, 38, 39, 44, 45, 46, 47}));
  // The exact set shows that the left-over rows gave no fifth tile.
  EXPECT_EQ(Files(),
            (std::set<std::string>{"src", "old", "sheet", "t00.raw", "t01.raw", "t02.raw", "t03.raw"}));
}

TEST_F(Extended, TilesStartAtTheOrigin) {
  const RunResult r = Run({"--tiles", "--skip=0", "--x=1", "--y=1", "t#", "src", "8", "3", "2"});
  EXPECT_EQ(r.status, 0);
  // (8 - 1) / 3 = 2 columns, (8 - 1) / 2 = 3 rows.
  std::set<std::string> expected = Untouched();
  for (int k = 0; k < 6; ++k) {
    // The division drops the remainder before the multiplication, so k / 2 * 2 is not k. For k =
    // 5, x is 1 + 1 * 3 = 4 and y is 1 + 2 * 2 = 5, and the tile starts with byte 5 * 8 + 4 = 44.
    const int x = 1 + k % 2 * 3, y = 1 + k / 2 * 2;
    const Bytes tile{static_cast<std::uint8_t>(y * 8 + x), static_cast<std::uint8_t>(y * 8 + x + 1),
                     static_cast<std::uint8_t>(y * 8 + x + 2), static_cast<std::uint8_t>(y * 8 + x + 8),
                     static_cast<std::uint8_t>(y * 8 + x + 9), static_cast<std::uint8_t>(y * 8 + x + 10)};
    EXPECT_EQ(Read(("t" + std::to_string(k))), tile) << k;
    expected.insert("t" + std::to_string(k));
  }
  EXPECT_EQ(Files(), expected);
}

TEST_F(Extended, TilesReplaceOldOnesSafelyAndNumbersOutgrowThePadding) {
  // The old tile is longer than the one-byte tile that replaces it, so left-over bytes would show,
  // and its mode of 0600 must outlive the replacement.
  Write("t01", Bytes{9, 9, 9, 9, 9});
  chmod((dir / "t01").c_str(), 0600);
  const RunResult r = Run({"--tiles", "t##", "src", "8", "1", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Read("t01"), Bytes{1});
  if (!TestingWindows()) {
    EXPECT_EQ(ModeOf(dir / "t01"), 0600U);
  }
  EXPECT_EQ(Read("t63"), Bytes{63});
  // A screen one byte wide makes 64 rows of one tile. A single # is a minimum width, not a limit:
  // u9 is followed by u10.
  const RunResult more = Run({"--tiles", "u#", "src", "1", "1", "1"});
  EXPECT_EQ(more.status, 0);
  EXPECT_EQ(Read("u9"), Bytes{9});
  EXPECT_EQ(Read("u10"), Bytes{10});
  EXPECT_EQ(Read("u63"), Bytes{63});
  // The two starting files and 64 tiles from each run. t01 existed before and is replaced, so it
  // is not counted twice.
  EXPECT_EQ(Files().size(), 2U + 64U + 64U);
}

// No whole tile is no success: a batch file must be able to tell.
TEST_F(Extended, ASheetSmallerThanATileIsReported) {
  // A tile 9 wide does not fit on a screen of 8, so there are no columns. The call is well formed,
  // hence status 1 and not 2.
  const RunResult r = Run({"--tiles", "t#", "src", "8", "9", "1"});
  EXPECT_EQ(r.out, Banner("t#") + "no whole tile in source!");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Files(), Untouched());
}

// The tiles are those of the rows the source holds: a file of /sys reports
// a page but holds 18 bytes; a block device reports no size at all.
TEST_F(Extended, TilesCountTheRowsTheSourceReallyHolds) {
  const char* address = "/sys/class/net/lo/address";  // "00:00:00:00:00:00\n"
  if (access(address, R_OK) != 0) GTEST_SKIP() << address << " is not here";
  // Rows of 6 bytes make 18 / 6 = 3 tiles. Trusting a reported size of 4096 would announce 682.
  const RunResult r = Run({"--tiles", "--quiet", "t#", address, "6", "6", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Files(), (std::set<std::string>{"src", "old", "t0", "t1", "t2"}));
  EXPECT_EQ(Read("t2"), (Bytes{'0', '0', ':', '0', '0', '\n'}));
}

TEST_F(Extended, TilesOfABlockDeviceAreThoseOfItsContent) {
  if (!IsRoot() || std::system("command -v losetup >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs root and losetup";
  }
  Bytes image(8192);
  // The i / 64 term adds the row number. Without it, bytes 4096 apart would be equal, as 4096 * 5
  // is a multiple of 256, and the lower two tiles would match the upper two, hiding a tile cut
  // from the wrong rows.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 5 + i / 64);
  Write("image", image);
  FILE* setup = popen(("losetup --find --show " + (dir / "image") + " 2>/dev/null").c_str(), "r");
  char device[64] = {};
  // losetup prints the name of the device it attached; no line means that it attached none, and
  // the test is skipped.
  const bool attached = setup != nullptr && fgets(device, sizeof device, setup) != nullptr;
  if (setup != nullptr) pclose(setup);
  if (!attached) GTEST_SKIP() << "no loop device can be had here";
  // Cuts the newline off the name. If there were none, strcspn would give the length and the
  // terminator would be written over itself.
  device[std::strcspn(device, "\n")] = '\0';
  // 8192 bytes in rows of 64 are 128 rows, so tiles of 32 by 64 make two columns and two bands.
  const RunResult r = Run({"--tiles", "--quiet", "t##", device, "64", "32", "64"});
  (void)std::system(("losetup -d " + std::string(device)).c_str());
  EXPECT_EQ(r.status, 0);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(Read(("t0" + std::to_string(k))),
              ModelCutAt(image, 0, k % 2 * 32, k / 2 * 64, 64, 32, 64)) << k;
  }
  EXPECT_EQ(Files(), (std::set<std::string>{"src", "old", "image", "t00", "t01", "t02", "t03"}));
}

// A tile that cannot be written stops the run; the tiles before it are
// complete and nothing half-written is left.
TEST_F(Extended, ATileThatCannotBeWrittenStopsTheRun) {
  // A folder already holds the name of the third of four tiles, so that tile cannot be put in
  // place.
  std::filesystem::create_directory(dir / "t2");
  const RunResult r = Run({"--tiles", "t#", "src", "8", "4", "4"});
  EXPECT_EQ(r.out, Banner("t#") + "file error on destination !");
  EXPECT_EQ(r.status, 27);
  EXPECT_EQ(Read("t0"), (Bytes{0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27}));
  // t2 is the folder itself. There is no t3, since the run ended at the failure, and no temporary
  // remains.
  EXPECT_EQ(Files(), (std::set<std::string>{"src", "old", "t0", "t1", "t2"}));
  const RunResult missing = Run({"--tiles", "v#", "nothing", "8", "4", "4"});
  EXPECT_EQ(missing.out, Banner("v#") + "source file not found!");
  EXPECT_EQ(missing.status, 1);
  // A missing folder in the tile pattern is not created; it is reported like other destination
  // errors.
  const RunResult folder = Run({"--tiles", "no/such/v#", "src", "8", "4", "4"});
  EXPECT_EQ(folder.out, Banner("no/such/v#") + "file error on destination !");
  EXPECT_EQ(folder.status, 27);
  EXPECT_EQ(Files(), (std::set<std::string>{"src", "old", "t0", "t1", "t2"}));
}

}  // namespace

namespace {

// An interrupt in the middle of a sheet ends the run by its signal with
// every tile written so far complete, the one under way dropped, and no
// temporary left.
using ExtendedInterrupts = VelkrisTest;

TEST_F(ExtendedInterrupts, LeaveOnlyCompleteTiles) {
  // 4096 / 32 = 128 tiles across and as many down, 16384 in all: enough work for the signal to
  // have a chance of landing in the middle.
  const std::size_t side = 4096, tile = 32;
  Bytes sheet(side * side);
  // 4096 * 13 is a multiple of 256, so without the row number in i / side all rows of the sheet
  // would be equal and a tile from the wrong band would pass.
  for (std::size_t i = 0; i < sheet.size(); ++i) sheet[i] = static_cast<std::uint8_t>(i * 13 + i / side);
  Write("sheet", sheet);
  const pid_t child = Spawn({"--tiles", "t#####", "sheet", "4096", "32", "32"});
  // The delay is a guess at the middle of the run, so the checks below accept a run that was cut
  // short as well as one that had already finished.
  usleep(150 * 1000);
  kill(child, SIGINT);
  const int status = WaitForRun(child);
  std::size_t tiles = 0;
  for (const std::string& name : Files()) {
    if (name == "sheet") continue;
    // A t and five digits make six characters. A temporary with another kind of name stops the
    // test here, before its name is parsed as a number.
    ASSERT_EQ(name.size(), 6U) << name;
    ASSERT_EQ(name[0], 't') << name;
    const std::size_t k = std::stoul(name.substr(1));
    const std::size_t per_row = side / tile;
    // The tile's number gives its place: k = 130 is column 2 and band 1, so x is 64 and y is 32. A
    // tile cut off in the middle would differ from the model.
    EXPECT_EQ(Read(name),
              ModelCutAt(sheet, 0, k % per_row * tile, k / per_row * tile, side, tile, tile))
        << name;
    ++tiles;
  }
  // Where no signal status exists, on Windows, the exit code kControlCExit stands for the
  // interrupt.
  if (WIFSIGNALED(status) || (TestingWindows() && WEXITSTATUS(status) == kControlCExit)) {
    if (!TestingWindows()) {
      EXPECT_EQ(WTERMSIG(status), SIGINT);
    }
    EXPECT_LT(tiles, 16384U);
  } else {
    EXPECT_EQ(WEXITSTATUS(status), 0);  // done before the signal came
    EXPECT_EQ(tiles, 16384U);
  }
}

// Interrupts are held back while the block is being written; a pipe that
// sends nothing must still not keep Ctrl-C from ending the run.
TEST_F(ExtendedInterrupts, ReachARunWaitingOnASilentPipe) {
  Write("old", Bytes{4, 2});
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The child reads the pipe as its standard input, and its own copies of both ends are closed
    // once that is set up.
    dup2(ends[0], 0);
    close(ends[0]);
    close(ends[1]);
    RunOptions options;
    options.cwd = dir.path.string();
    const int null = open("/dev/null", O_WRONLY);
    ExecVelkris({"velkris", "old", "-", "8", "3", "2"}, options, null, null);
  }
  close(ends[0]);
  // Gives the child time to start and block in its read before the signal is sent.
  usleep(300 * 1000);
  kill(child, SIGINT);
  const int status = WaitForRun(child, std::chrono::seconds(5));
  // The write end stays open until the run has ended. Closed earlier, it would give the child an
  // end of input, and the run could finish without the interrupt doing anything.
  close(ends[1]);
  if (TestingWindows()) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kControlCExit);
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  }
  // The destination keeps its content, because the run was stopped before any input arrived.
  EXPECT_EQ(Read("old"), (Bytes{4, 2}));
  EXPECT_EQ(Files(), std::set<std::string>{"old"});
}

}  // namespace
