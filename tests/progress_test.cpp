// --progress: lines on standard error during a long cut, none for a quick
// one, and never a byte more on standard output.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

#include "run_velkris.h"
#include "test_files.h"

namespace {

// Runs velkris on a pipe that delivers `input` in 22 pieces over about
// 2.2 s, so that the cut lasts longer than a second.
RunResult RunOnSlowPipe(const std::vector<std::string>& args, const Bytes& input, const TempDir& dir) {
  // The run stops reading once it has the block.
  signal(SIGPIPE, SIG_IGN);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    dup2(in_pipe[0], 0);
    RunOptions options;
    options.cwd = dir.path.string();
    ExecVelkris(args, options, out_pipe[1], err_pipe[1]);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  std::thread feeder([&input, writer = in_pipe[1]] {
    const std::size_t pieces = 22, piece = (input.size() + pieces - 1) / pieces;
    for (std::size_t done = 0; done < input.size(); done += piece) {
      usleep(100 * 1000);
      const std::size_t now = std::min(piece, input.size() - done);
      for (std::size_t at = 0; at < now;) {
        const ssize_t n = write(writer, input.data() + done + at, now - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
    }
    close(writer);
  });
  RunResult result = CollectRun(child, out_pipe[0], err_pipe[0]);
  feeder.join();
  return result;
}

// Redirected, each report is a plain line of its own.
const std::regex kLine(R"([0-9.]+ (B|KiB|MiB) of 1\.0 MiB \([0-9]+%\), [0-9.]+ (B|KiB|MiB)/s, [0-9]+:[0-5][0-9] left)");

TEST(Progress, ALongCutReportsOnStandardErrorOnly) {
  TempDir dir;
  const Bytes input = Iota(1024 * 1100);
  const RunResult r = RunOnSlowPipe({"velkris", "--progress", "-", "-", "1024", "1024", "1024"}, input, dir);
  EXPECT_EQ(r.status, 0);
  // Standard output carries the block and nothing else.
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), ModelCut(input, 1024, 1024, 1024));
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.back(), '\n');
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
  std::istringstream lines(r.err);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_TRUE(std::regex_match(line, kLine)) << line;
  }
  EXPECT_GE(count, 1);
  EXPECT_LE(count, 3);  // about once a second
}

TEST(Progress, AQuickCutShowsNothing) {
  TempDir dir;
  WriteFile(dir / "src", Iota(1 << 20));
  RunOptions options;
  options.cwd = dir.path.string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"velkris", "--progress", "out", "src", "1024", "1000", "1024"},
        std::vector<std::string>{"velkris", "--progress", "--flip", "--png", "out", "src", "1024", "1000", "1024"},
        std::vector<std::string>{"velkris", "--progress", "--tiles", "t#", "src", "1024", "256", "256"}}) {
    const RunResult r = RunVelkris(args, options);
    EXPECT_EQ(r.status, 0) << args[2];
    EXPECT_EQ(r.out, Banner(args[args.size() - 5])) << args[2];
    EXPECT_EQ(r.err, "") << args[2];
  }
  EXPECT_EQ(ReadFile(dir / "t15"), ModelCutAt(Iota(1 << 20), 0, 768, 768, 1024, 256, 256));
}

}  // namespace
