// --progress: lines on standard error during a long cut, none for a quick
// one, and never a byte more on standard output.

#include <pty.h>

#include <gtest/gtest.h>

#include <future>

#include <regex>
#include <sstream>
#include <thread>

#include "run_velkris.h"
#include "test_files.h"
#include "velkris_test.h"

namespace {

// Runs velkris on a pipe that delivers `input` in 22 pieces over about
// 2.2 s, so that the cut lasts longer than a second; its standard error a
// pipe, or a terminal.
RunResult RunOnSlowPipe(const std::vector<std::string>& args, const Bytes& input, const TempDir& dir,
                        bool terminal) {
  // The run stops reading once it has the block.
  signal(SIGPIPE, SIG_IGN);
  // Close-on-exec, so that a run started beside this one holds none of
  // this one's pipes open.
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) return {};
  if (terminal ? openpty(&err_pipe[0], &err_pipe[1], nullptr, nullptr, nullptr) != 0 ||
                     fcntl(err_pipe[0], F_SETFD, FD_CLOEXEC) != 0 ||
                     fcntl(err_pipe[1], F_SETFD, FD_CLOEXEC) != 0
               : pipe2(err_pipe, O_CLOEXEC) != 0) {
    return {};
  }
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
  // A redirected standard error gets text, in CRLF on Windows.
  if (TestingWindows() && !terminal) result.err = FromCrlf(result.err);
  return result;
}

// Redirected, each report is a plain line of its own.
const std::regex kLine(R"([0-9.]+ (B|KiB|MiB) of 1\.0 MiB \([0-9]+%\), [0-9.]+ (B|KiB|MiB)/s, [0-9]+:[0-5][0-9] left)");

// Redirected and on a terminal at once, to keep the wait to one.
using Progress = VelkrisTest;

TEST_F(Progress, ALongCutReportsOnStandardErrorOnly) {
  const Bytes input = Iota(1024 * 1100);
  const std::vector<std::string> args{"velkris", "--progress", "-", "-", "1024", "1024", "1024"};
  auto on_terminal = std::async(std::launch::async, [&] { return RunOnSlowPipe(args, input, dir, true); });
  const RunResult r = RunOnSlowPipe(args, input, dir, false);
  const RunResult t = on_terminal.get();

  EXPECT_EQ(r.status, 0);
  // Standard output carries the block and nothing else.
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), ModelCut(input, 1024, 1024, 1024));
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.back(), '\n');
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
  std::istringstream lines(r.err);
  int count = 0;
  std::string last;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_TRUE(std::regex_match(line, kLine)) << line;
    last = line;
  }
  EXPECT_GE(count, 1);
  EXPECT_LE(count, 4);  // about once a second, and the last one
  // The last line left is the whole block, not the second before its end.
  EXPECT_EQ(last.rfind("1.0 MiB of 1.0 MiB (100%), ", 0), 0U) << last;

  // Wine draws its console on a terminal with escape sequences of its own.
  if (TestingWindows()) return;
  // On a terminal one line is rewritten in place and ended once; the
  // terminal shows that end as "\r\n".
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(Bytes(t.out.begin(), t.out.end()), ModelCut(input, 1024, 1024, 1024));
  ASSERT_GE(t.err.size(), 3U);
  EXPECT_EQ(t.err.substr(t.err.size() - 2), "\r\n");
  EXPECT_EQ(t.err.find('\n'), t.err.size() - 1);
  EXPECT_EQ(t.err[0], '\r');
  std::istringstream shown(t.err.substr(1, t.err.size() - 3));
  int rewritten = 0;
  std::string on_screen;
  for (std::string line; std::getline(shown, line, '\r'); ++rewritten) {
    line.erase(line.find_last_not_of(' ') + 1);
    EXPECT_TRUE(std::regex_match(line, kLine)) << line;
    on_screen = line;
  }
  EXPECT_GE(rewritten, 1);
  EXPECT_EQ(on_screen.rfind("1.0 MiB of 1.0 MiB (100%), ", 0), 0U) << on_screen;
}

TEST_F(Progress, AQuickCutShowsNothing) {
  Write("src", Iota(1 << 20));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--progress", "out", "src", "1024", "1000", "1024"},
        std::vector<std::string>{"--progress", "--flip", "--png", "out", "src", "1024", "1000", "1024"},
        std::vector<std::string>{"--progress", "--tiles", "t#", "src", "1024", "256", "256"}}) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 0) << args[1];
    EXPECT_EQ(r.out, Banner(args[args.size() - 5])) << args[1];
    EXPECT_EQ(r.err, "") << args[1];
  }
  EXPECT_EQ(Read("t15"), ModelCutAt(Iota(1 << 20), 0, 768, 768, 1024, 256, 256));
}

}  // namespace
