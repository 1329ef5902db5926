// --verbose: after the run's own text, one line on standard error with the
// file, the step and the system's reason. The text, the status and the files
// left are those of the same call without it, which says nothing on
// standard error.

#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "named_rows.h"
#include "velkris_test.h"

namespace {

class Verbose : public VelkrisTest {
 protected:
  void SetUp() override { Write("SCREEN.RAW", Iota(64000)); }
  // Runs `args` without --verbose and with it, and checks that the two
  // differ only by the reason on standard error, which is returned. The
  // second run starts from the folder as the first one left it.
  std::string Reason(const std::vector<std::string>& args, int status, const std::string& out,
                     const RunOptions& options = {}) const {
    const RunResult quiet = Run(args, options);
    EXPECT_EQ(quiet.out, out);
    EXPECT_EQ(quiet.status, status);
    EXPECT_EQ(quiet.err, "");
    const auto before = Files();
    std::vector<std::string> verbose{"--verbose"};
    verbose.insert(verbose.end(), args.begin(), args.end());
    const RunResult told = Run(verbose, options);
    EXPECT_EQ(told.out, out);
    EXPECT_EQ(told.status, status);
    EXPECT_EQ(Files(), before);
    return told.err;
  }
};

// The line a POSIX system gives for `file`, `step` and errno `code`.
std::string Line(const std::string& file, const std::string& step, int code) {
  return "velkris: " + file + ": " + step + ": " + std::strerror(code) + "\n";
}

// Windows words its reasons (and finds some failures at other steps): there
// the line is checked for naming the file and giving a reason.
void ExpectReason(const std::string& got, const std::string& file, const std::string& posix_line) {
  if (TestingWindows()) {
    EXPECT_EQ(got.rfind("velkris: " + file + ": ", 0), 0U) << got;
    EXPECT_GT(got.size(), file.size() + 12) << got;
    return;
  }
  EXPECT_EQ(got, posix_line);
}

TEST_F(Verbose, AMissingFolderIsNamed) {
  const std::string err =
      Reason({"nofolder/OUT.RAW", "SCREEN.RAW", "320", "32", "16"}, 27,
             Banner("nofolder/OUT.RAW") + "file error on destination !");
  ExpectReason(err, "nofolder/OUT.RAW", Line("nofolder/OUT.RAW", "cannot open its folder", ENOENT));
}

// With --tiles the file named is the tile, as the pattern becomes it.
TEST_F(Verbose, ATileIsNamedByItsOwnName) {
  const std::string err = Reason({"--tiles", "nofolder/t##", "SCREEN.RAW", "320", "32", "16"}, 27,
                                 Banner("nofolder/t##") + "file error on destination !");
  ExpectReason(err, "nofolder/t00", Line("nofolder/t00", "cannot open its folder", ENOENT));
}

TEST_F(Verbose, AMissingSourceIsNamed) {
  const std::string err =
      Reason({"OUT.RAW", "MISSING.RAW", "320", "32", "16"}, 1, Banner("OUT.RAW") + "source file not found!");
  ExpectReason(err, "MISSING.RAW", Line("MISSING.RAW", "cannot find it", ENOENT));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "OUT.RAW"));
}

TEST_F(Verbose, AFolderAsSourceIsNamed) {
  std::filesystem::create_directory(dir.path / "sub");
  const std::string err = Reason({"OUT.RAW", "sub", "320", "32", "16"}, 1, Banner("OUT.RAW") + "source file not found!");
  ExpectReason(err, "sub", "velkris: sub: is neither a file nor a device\n");
}

TEST_F(Verbose, AFolderAsDestinationIsNamed) {
  REQUIRE_POSIX("Windows opens a folder by other calls");
  std::filesystem::create_directory(dir.path / "sub");
  EXPECT_EQ(Reason({"sub", "SCREEN.RAW", "320", "32", "16"}, 27, Banner("sub") + "file error on destination !"),
            Line("sub", "cannot open it for writing", EISDIR));
  EXPECT_EQ(Reason({"sub/", "SCREEN.RAW", "320", "32", "16"}, 27, Banner("sub/") + "file error on destination !"),
            "velkris: sub/: names a folder\n");
}

// Names that cannot be a file's say why, truly.
TEST_F(Verbose, NamesThatCannotBeAFileSayWhy) {
  REQUIRE_POSIX("POSIX's words for a name");
  EXPECT_EQ(Reason({"", "SCREEN.RAW", "320", "32", "16"}, 27, Banner("") + "file error on destination !"),
            "velkris: : is an empty name\n");
  EXPECT_EQ(Reason({"SCREEN.RAW/", "SCREEN.RAW", "320", "32", "16"}, 27,
                   Banner("SCREEN.RAW/") + "file error on destination !"),
            Line("SCREEN.RAW/", "cannot open its folder", ENOTDIR));
  EXPECT_EQ(Reason({"SCREEN.RAW/OUT.RAW", "SCREEN.RAW", "320", "32", "16"}, 27,
                   Banner("SCREEN.RAW/OUT.RAW") + "file error on destination !"),
            Line("SCREEN.RAW/OUT.RAW", "cannot open its folder", ENOTDIR));
}

// As root every file can be written: the user here is nobody.
TEST_F(Verbose, AReadOnlyDestinationAndFolderAreNamed) {
  REQUIRE_POSIX("POSIX permissions");
  REQUIRE_UNPRIVILEGED();
  std::filesystem::create_directory(dir.path / "ro");
  Write("ro/OUT.RAW", Bytes{1, 2, 3});
  chmod((dir / "ro/OUT.RAW").c_str(), 0444);
  chmod((dir / "ro").c_str(), 0555);
  chmod(dir.path.c_str(), 0755);
  RunOptions options;
  options.unprivileged = true;
  EXPECT_EQ(Reason({"ro/OUT.RAW", "SCREEN.RAW", "320", "32", "16"}, 27,
                   Banner("ro/OUT.RAW") + "file error on destination !", options),
            Line("ro/OUT.RAW", "cannot open it for writing", EACCES));
  EXPECT_EQ(Reason({"ro/NEW.RAW", "SCREEN.RAW", "320", "32", "16"}, 27,
                   Banner("ro/NEW.RAW") + "file error on destination !", options),
            Line("ro/NEW.RAW", "cannot create a file beside it", EACCES));
  EXPECT_EQ(Read("ro/OUT.RAW"), (Bytes{1, 2, 3}));
}

TEST_F(Verbose, AFullDeviceIsNamed) {
  REQUIRE_POSIX("/dev/full");
  EXPECT_EQ(Reason({"/dev/full", "SCREEN.RAW", "320", "32", "16"}, 255,
                   Banner("/dev/full") + "write error on destination !"),
            Line("/dev/full", "cannot write the block", ENOSPC));
}

// With the block on standard output the text is on standard error too, and
// the reason starts a line of its own after it.
TEST_F(Verbose, StandardOutputIsNamedAfterItsText) {
  REQUIRE_POSIX("/dev/full");
  RunOptions options;
  options.stdout_path = "/dev/full";
  const RunResult r = Run({"--verbose", "-", "SCREEN.RAW", "320", "32", "16"}, options);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "write error on destination !\n" + Line("standard output", "cannot write the block", ENOSPC));
}

TEST_F(Verbose, AFullFileSystemIsNamed) {
  REQUIRE_POSIX("a tmpfs mount");
  std::filesystem::create_directory(dir.path / "small");
  const std::string mount_point = dir / "small";
  if (mount("velkris-test", mount_point.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
  }
  Write("big", Iota(4 << 20));
  WriteFile(mount_point + "/out", Bytes{7, 7, 7});
  // Linux reserves the block's room before writing it, and that is where a
  // full disk shows; elsewhere it shows at a write.
  EXPECT_EQ(Reason({"small/out", "big", "1024", "1024", "1024"}, 255,
                   Banner("small/out") + "write error on destination !"),
            Line("small/out", kLinuxExtras ? "cannot reserve room for the block" : "cannot write the block",
                 ENOSPC));
  EXPECT_EQ(ReadFile(mount_point + "/out"), (Bytes{7, 7, 7}));
  umount(mount_point.c_str());
}

// A read that fails 4 GiB into the source, on each way of reading it.
struct BadSpot {
  const char* name;
  std::vector<std::string> options;
  const char* cut[3];  // ScreenWidth, CutWidth, CutHeight
  std::uint64_t offset;  // of the first read, from the bad spot on
  std::uint64_t lead = 0;  // bytes of the block before the bad spot
};

void PrintTo(const BadSpot& spot, std::ostream* os) { *os << spot.name; }

const BadSpot kBadSpots[] = {
    {"OneSpanCopiedByTheKernel", {}, {"64", "64", "16"}, 0},
    {"RowsReadInBatches", {}, {"640", "16", "16"}, 0},
    {"RowsReadOneByOne", {}, {"65535", "16", "16"}, 0},
    {"RowsOfAPng", {"--png"}, {"640", "16", "16"}, 0},
    // The last row's last byte comes first.
    {"FlippedRows", {"--flip"}, {"640", "16", "16"}, 15 * 640 + 15},
    // The bad spot 50,000 bytes into one read: the offset is the bad spot's.
    {"MidwayThroughOneSpan", {}, {"64", "64", "2000"}, 0, 50000},
    {"MidwayThroughABatch", {}, {"640", "16", "200"}, 0, 50000},
    // Rows a few KiB apart, gathered by one read that drops the gaps.
    {"MidwayThroughGatheredRows", {}, {"4096", "1024", "200"}, 0, 50000},
    {"MidwayThroughARow", {"--png"}, {"65535", "65535", "2"}, 0, 50000},
};

class VerboseRead : public Verbose, public testing::WithParamInterface<BadSpot> {};

TEST_P(VerboseRead, NamesTheOffset) {
  REQUIRE_POSIX("reads failed by an LD_PRELOAD shim");
  constexpr std::uint64_t kBadSpot = std::uint64_t{1} << 32;
  // Sparse: 4 GiB of holes cost nothing.
  std::filesystem::resize_file(dir.path / "SCREEN.RAW", kBadSpot + (1 << 20));
  const BadSpot& spot = GetParam();
  // The block starts at the bad spot; the bytes before it read well.
  std::vector<std::string> args{"--skip=" + std::to_string(kBadSpot - spot.lead)};
  args.insert(args.end(), spot.options.begin(), spot.options.end());
  args.insert(args.end(), {"OUT.RAW", "SCREEN.RAW", spot.cut[0], spot.cut[1], spot.cut[2]});
  RunOptions options;
  options.env = Preloading(FAILING_READS);
  options.env.push_back("VELKRIS_FAIL_READS_FROM=" + std::to_string(kBadSpot));
  EXPECT_EQ(Reason(args, 255, Banner("OUT.RAW") + "read error on source!", options),
            "velkris: SCREEN.RAW: read at offset " + std::to_string(kBadSpot + spot.offset) + ": " +
                std::strerror(EIO) + "\n");
  EXPECT_EQ(Files(), (std::set<std::string>{"SCREEN.RAW"}));
}

INSTANTIATE_TEST_SUITE_P(Ways, VerboseRead, testing::ValuesIn(kBadSpots), RowName());

// Refusals of the command line and runs that succeed say nothing more.
TEST_F(Verbose, RefusalsAndSuccessesAddNothing) {
  const RunResult refused = Run({"--verbose", "OUT.RAW", "SCREEN.RAW", "320", "x", "16"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "");
  const RunResult done = Run({"--verbose", "OUT.RAW", "SCREEN.RAW", "320", "32", "16"});
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.out, Banner("OUT.RAW"));
  EXPECT_EQ(done.err, "");
  EXPECT_EQ(Read("OUT.RAW"), ModelCut(Iota(64000), 320, 32, 16));
}

TEST_F(Verbose, GuessNamesAMissingSource) {
  const RunResult r = Run({"--guess", "--verbose", "MISSING.RAW"});
  EXPECT_EQ(r.out, "source file not found!");
  EXPECT_EQ(r.status, 1);
  ExpectReason(r.err, "MISSING.RAW",
               Line("MISSING.RAW", "cannot find it", ENOENT));
}

}  // namespace
