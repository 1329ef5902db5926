// --sync: the block reaches the disk before it takes the destination's name,
// and the name before the run ends; a sync that fails keeps the old file.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "named_rows.h"
#include "run_velkris.h"
#include "test_files.h"
#include "velkris_test.h"

namespace {

const Bytes kBlock{0, 1, 2, 8, 9, 10};  // 8 3 2 of Iota(64)
constexpr const char* kStrace = "/usr/bin/strace";

// The syncs and namings of a run as strace -y logged them, in order, with
// repeats folded: "file" for a sync of the block's file, "folder" for one of
// `folder`, "name" for a link or rename.
std::vector<std::string> SyncSteps(const std::string& log, const std::string& folder) {
  std::ifstream in(log);
  std::vector<std::string> steps;
  for (std::string line; std::getline(in, line);) {
    const std::size_t open = line.find('(');
    if (open == std::string::npos) continue;
    const std::size_t space = line.rfind(' ', open);
    const std::string call = line.substr(space == std::string::npos ? 0 : space + 1,
                                         open - (space == std::string::npos ? 0 : space + 1));
    std::string step;
    if (call == "fsync" || call == "fdatasync") {
      const std::size_t from = line.find('<', open);
      const std::size_t to = line.find('>', from);
      step = from != std::string::npos && line.substr(from + 1, to - from - 1) == folder ? "folder" : "file";
      if (line.find(") = 0") == std::string::npos) step += " failed";
    } else if (call == "linkat" || call.rfind("rename", 0) == 0) {
      step = "name";
    } else {
      continue;
    }
    if (steps.empty() || steps.back() != step) steps.push_back(step);
  }
  return steps;
}

bool StraceWorks() {
  if (access(kStrace, X_OK) != 0) return false;
  RunOptions options;
  options.binary = kStrace;
  return RunVelkris({"strace", "-qq", "-o", "/dev/null", "/bin/true"}, options).status == 0;
}

struct SyncCase {
  const char* name;
  bool named_temps;  // the twin without unnamed temporaries
  bool existing;     // the destination is there before the run
  bool to_stdout;    // "-", standard output on the destination file
  bool sync;
  std::vector<std::string> steps;
};

void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class SyncOrder : public VelkrisTest, public testing::WithParamInterface<SyncCase> {};

TEST_P(SyncOrder, TheBlockThenItsNameReachTheDisk) {
  REQUIRE_POSIX("strace sees the POSIX calls only");
  if (!StraceWorks()) GTEST_SKIP() << "strace is missing or cannot trace here (Debian: strace)";
  const SyncCase& c = GetParam();
  Write("src", Iota(64));
  if (c.existing) Write("out", Bytes{4, 2});
  RunOptions options;
  options.cwd = dir.path.string();
  options.binary = kStrace;
  if (c.to_stdout) options.stdout_path = dir / "out";
  // LeakSanitizer cannot run under ptrace; the sanitized suite runs this too.
  options.env = {"ASAN_OPTIONS=detect_leaks=0"};
  const std::string log = dir / "trace.log";
  std::vector<std::string> args{"strace", "-f", "-y", "-qq", "-o", log, "-e",
                                "trace=fsync,fdatasync,linkat,rename,renameat,renameat2",
                                c.named_temps ? VELKRIS_NAMED_TEMPS_BINARY : VELKRIS_BINARY, "--quiet"};
  if (c.sync) args.emplace_back("--sync");
  for (const char* a : {c.to_stdout ? "-" : "out", "src", "8", "3", "2"}) args.emplace_back(a);
  const RunResult r = RunVelkris(args, options);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Read("out"), kBlock);
  EXPECT_EQ(SyncSteps(log, std::filesystem::canonical(dir.path).string()), c.steps);
  EXPECT_EQ(Files(), (std::set<std::string>{"out", "src", "trace.log"}));
}

INSTANTIATE_TEST_SUITE_P(
    All, SyncOrder,
    testing::Values(SyncCase{"ReplacingAFile", false, true, false, true, {"file", "name", "folder"}},
                    SyncCase{"ANewName", false, false, false, true, {"file", "name", "folder"}},
                    SyncCase{"ANamedTemporary", true, true, false, true, {"file", "name", "folder"}},
                    SyncCase{"WrittenDirectly", false, true, true, true, {"file"}},
                    SyncCase{"WithoutSync", false, true, false, false, {"name"}}),
    RowName());

class Sync : public VelkrisTest {
 protected:
  RunResult RunFailingSyncs(const std::string& destination) const {
    Write("src", Iota(64));
    RunOptions options;
    options.env = Preloading(FAILING_SYNCS);
    return Run({"--sync", destination, "src", "8", "3", "2"}, options);
  }
};

TEST_F(Sync, FailureKeepsTheOldFile) {
  REQUIRE_POSIX("syncs failed by an LD_PRELOAD shim");
  Write("out", Bytes{4, 2});
  const RunResult r = RunFailingSyncs("out");
  EXPECT_EQ(r.out, Banner("out") + "write error on destination !");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Read("out"), (Bytes{4, 2}));
  EXPECT_EQ(Files(), (std::set<std::string>{"out", "src"}));
}

TEST_F(Sync, FailureCreatesNothing) {
  REQUIRE_POSIX("syncs failed by an LD_PRELOAD shim");
  const RunResult r = RunFailingSyncs("new");
  EXPECT_EQ(r.out, Banner("new") + "write error on destination !");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(Files(), (std::set<std::string>{"src"}));
}

}  // namespace
