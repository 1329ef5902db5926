// What the run says on standard error beside its classic text: the reason
// --verbose gives, on a line of its own in a log that holds both, and a
// word about an option put after CutHeight, which is ignored.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_handed.h"
#include "test_files.h"
#include "velkris_test.h"

namespace {

using Messages = VelkrisTest;

const std::string kReason = "velkris: nofolder/OUT.RAW: cannot open its folder: No such file or directory\n";

// > log 2>&1: one file behind both; 2>&1 | tee: one pipe.
TEST_F(Messages, TheReasonStartsALineInALogOfBothStreams) {
  REQUIRE_POSIX("descriptors handed on as a shell does");
  Write("SCREEN.RAW", Iota(64000));
  const std::vector<std::string> args{"velkris", "--verbose", "nofolder/OUT.RAW", "SCREEN.RAW", "320", "32", "16"};
  const std::string text = Banner("nofolder/OUT.RAW") + "file error on destination !";
  const int log = Keep(open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  ASSERT_GE(log, 0);
  const RunResult logged = RunHanded(args, dir.path, {{1, log}, {2, log}});
  close(log);
  EXPECT_EQ(logged.status, 27);
  const Bytes held = Read("log");
  EXPECT_EQ(std::string(held.begin(), held.end()), text + "\n" + kReason);

  int both[2];
  ASSERT_EQ(pipe(both), 0);
  const int writer = Keep(both[1]);
  const RunResult piped = RunHanded(args, dir.path, {{1, writer}, {2, writer}});
  close(writer);
  char got[512];
  const ssize_t n = read(both[0], got, sizeof got);
  close(both[0]);
  EXPECT_EQ(piped.status, 27);
  EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), text + "\n" + kReason);

  // Apart, the classic text stays as it is and the reason has its own file.
  const RunResult apart = Run({args.begin() + 1, args.end()});
  EXPECT_EQ(apart.out, text);
  EXPECT_EQ(apart.err, kReason);
}

// The classic text, status and block stay those of the call without them.
TEST_F(Messages, AnOptionAfterCutHeightIsIgnoredWithAWord) {
  Write("src", Iota(64));
  const RunResult late = Run({"out.png", "src", "8", "3", "2", "--png", "junk", "--x=1", "--"});
  EXPECT_EQ(late.out, Banner("out.png"));
  EXPECT_EQ(late.status, 0);
  EXPECT_EQ(late.err, "velkris: ignored after CutHeight: --png --x=1 (options come before <filedest>)\n");
  EXPECT_EQ(Read("out.png"), (Bytes{0, 1, 2, 8, 9, 10}));
  const RunResult plain = Run({"out", "src", "8", "3", "2", "junk", "-1", "-", "--"});
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(plain.status, 0);
}

}  // namespace
