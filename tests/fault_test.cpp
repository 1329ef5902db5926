// Faults from outside a run: interrupts and kills at any moment, a full
// disk or file size limit, a source that changes under the copy, hostile
// names. Whatever happens, the destination is its old content or the whole
// new block, and nothing else is left in its folder.

#include <sys/mount.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <random>
#include <thread>

#include "named_rows.h"
#include "run_velkris.h"
#include "test_files.h"
#include "velkris_test.h"

namespace {

struct Binary {
  const char* name;
  const char* path;
};

const Binary kUnnamedTemps{"UnnamedTemporaries", VELKRIS_BINARY};
const Binary kNamedTemps{"NamedTemporaries", VELKRIS_NAMED_TEMPS_BINARY};

void PrintTo(const Binary& b, std::ostream* os) { *os << b.name; }

// The tool under test stands in for the binary built beside the tests; the
// named-temporaries twin is a build of the POSIX code only.
std::string PathOf(const Binary& b) { return b.path == kUnnamedTemps.path ? TestedBinary() : b.path; }

bool IsNamedTempsTwin(const Binary& b) { return b.path == kNamedTemps.path; }

Bytes Noise(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  std::mt19937 random(seed);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// Runs of each binary: with unnamed temporaries and with named ones.
class EachBinary : public VelkrisTest, public testing::WithParamInterface<Binary> {
 protected:
  RunOptions Options() const {
    RunOptions options;
    options.binary = PathOf(GetParam());
    return options;
  }
  void SetUp() override {
    if (IsNamedTempsTwin(GetParam())) REQUIRE_POSIX("the named-temporaries twin is a build of the POSIX code");
  }
};

// A large cut whose run lasts long enough to be hit mid-copy.
struct LongCut : EachBinary {
  const Bytes old_content = Bytes(1000, 0x5A);
  Bytes block;
  std::vector<std::string> args;
  int leftovers = 0;

  void SetUp() override {
    EachBinary::SetUp();
    if (IsSkipped()) return;
    Write("src", Noise(48 << 20, 1));
    args = {"out", "src", "8192", "4096", "6144"};
    ASSERT_EQ(Run({"expected", "src", "8192", "4096", "6144"}, Options()).status, 0);
    block = Read("expected");
    ASSERT_EQ(block.size(), 4096u * 6144);
    std::filesystem::remove(dir.path / "expected");
  }

  // Runs the cut into an old destination and sends `signal` after `delay`;
  // checks what is left and returns how the run ended (0: finished first).
  int CutAndSignal(int signal, std::chrono::microseconds delay) {
    Write("out", old_content);
    const pid_t child = Spawn(args, Options());
    std::this_thread::sleep_for(delay);
    kill(child, signal);
    const int status = WaitForRun(child);
    const Bytes now = Read("out");
    EXPECT_TRUE(now == old_content || now == block)
        << "signal " << signal << " after " << delay.count() << " us left " << now.size() << " bytes";
    std::set<std::string> left = Files();
    // Under wine SIGTERM ends the process as TerminateProcess would: no
    // handler runs, as with kill -9.
    if (signal == SIGKILL || (TestingWindows() && signal == SIGTERM)) {
      // Linux cannot link an unnamed file over an existing name, so the
      // finished block is given a hidden name and renamed at once. A kill
      // -9 landing between those two calls leaves it; it can only ever be
      // the complete block, never a part.
      for (const std::string& name : std::set<std::string>(left)) {
        if (name.rfind(".velkris-", 0) != 0) continue;
        EXPECT_EQ(Read(name), block) << "a leftover can only be the finished block";
        std::filesystem::remove(dir.path / name);
        left.erase(name);
        ++leftovers;
      }
    }
    EXPECT_EQ(left, (std::set<std::string>{"out", "src"}))
        << "signal " << signal << " after " << delay.count() << " us";
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal) << "the run ends by the signal it got";
      return WTERMSIG(status);
    }
    if (TestingWindows() && signal == SIGINT && WIFEXITED(status) && WEXITSTATUS(status) == kControlCExit) {
      return signal;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "a run that outlives the signal has finished the block";
    return 0;
  }

  // Sends `signals` a third of the way into a cut run with `options`, which
  // must not stop it: the whole block, status 0, nothing left.
  void ExpectTheCutOutlives(const RunOptions& options, std::initializer_list<int> signals) {
    const auto duration = RunTime();
    Write("out", old_content);
    const pid_t child = Spawn(args, options);
    std::this_thread::sleep_for(duration / 3);
    for (int signal : signals) kill(child, signal);
    const int status = WaitForRun(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Read("out"), block);
    EXPECT_EQ(Files(), (std::set<std::string>{"out", "src"}));
  }

  std::chrono::microseconds RunTime() {
    Write("out", old_content);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(args, Options()).status, 0);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start);
  }
};

TEST_P(LongCut, InterruptsAtRandomMomentsLoseNothing) {
  const auto duration = RunTime();
  std::mt19937 random(99);
  int interrupted = 0;
  // Under wine, SIGINT is the console's Ctrl-C. SIGTERM ends the process
  // with no handler run, as kill -9 does, which wine's server does not
  // always clean up after (see KillsAtRandomMomentsLoseNothing); a hang-up
  // has no Windows counterpart.
  const std::vector<int> signals =
      TestingWindows() ? std::vector<int>{SIGINT} : std::vector<int>{SIGINT, SIGTERM, SIGHUP};
  for (int signal : signals) {
    for (int trial = 0; trial < 15; ++trial) {
      const auto delay = std::chrono::microseconds(
          std::uniform_int_distribution<long>(0, duration.count() * 6 / 5)(random));
      interrupted += CutAndSignal(signal, delay) != 0;
    }
  }
  EXPECT_GT(interrupted, 0) << "no run was hit before it finished; the cut is too short";
  RecordProperty("interrupted", interrupted);
}

// Every signal that would end the process and can be held back drops the
// unfinished block first, named temporary included, then ends the run.
TEST_P(LongCut, OtherSignalsThatEndTheRunLoseNothing) {
  REQUIRE_POSIX("signals other than SIGINT: Windows has no others to hold back");
  const auto duration = RunTime();
  int interrupted = 0;
  for (int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGPROF, SIGRTMIN + 3, SIGRTMAX}) {
    interrupted += CutAndSignal(signal, duration / 3) != 0;
  }
  EXPECT_GT(interrupted, 0) << "no run was hit before it finished; the cut is too short";
}

// Under nohup the hang-up is ignored, and the cut must go on to the end.
TEST_P(LongCut, AnIgnoredHangUpDoesNotStopTheCut) {
  REQUIRE_POSIX("SIGHUP and nohup");
  RunOptions options = Options();
  options.ignore_hangup = true;
  ExpectTheCutOutlives(options, {SIGHUP});
}

// A signal the caller blocked is the caller's: it stays pending, and the
// run finishes its cut as if it had not come.
TEST_P(LongCut, InterruptsTheCallerBlockedDoNotStopTheCut) {
  REQUIRE_POSIX("signal masks inherited from the caller");
  RunOptions options = Options();
  options.block_interrupts = true;
  ExpectTheCutOutlives(options, {SIGINT, SIGTERM});
}

TEST_P(LongCut, KillsAtRandomMomentsLoseNothing) {
  // Windows drops a delete-pending temporary when its last handle closes,
  // TerminateProcess included; wine's server, killed -9 with the process,
  // now and then does not (about one run of 40 kills in four).
  REQUIRE_POSIX("wine does not always drop a delete-pending temporary of a process killed -9");
  if (IsNamedTempsTwin(GetParam()) || !kLinuxExtras) {
    GTEST_SKIP() << "kill -9 cannot be caught, so a named temporary file stays behind; "
                    "only unnamed ones vanish with the process";
  }
  const auto duration = RunTime();
  std::mt19937 random(7);
  int killed = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const auto delay = std::chrono::microseconds(
        std::uniform_int_distribution<long>(0, duration.count() * 6 / 5)(random));
    killed += CutAndSignal(SIGKILL, delay) != 0;
  }
  EXPECT_GT(killed, 0);
  // The window is two system calls wide against a copy of milliseconds.
  EXPECT_LE(leftovers, 3) << "of " << killed << " kills";
  RecordProperty("killed", killed);
  RecordProperty("leftovers", leftovers);
}

INSTANTIATE_TEST_SUITE_P(Both, LongCut, testing::Values(kUnnamedTemps, kNamedTemps), RowName());

// ---- failures the tool sees, with named temporaries too ----

using Failures = EachBinary;

TEST_P(Failures, NothingIsLeftBehind) {
  REQUIRE_POSIX("a file size limit (RLIMIT_FSIZE) and reads failed by an LD_PRELOAD shim");
  Write("src", Iota(4096));
  Write("out", Bytes{4, 2});
  const auto expect_kept = [&](const RunResult& r, int status, const std::string& message) {
    EXPECT_EQ(r.out, Banner("out") + message);
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Read("out"), (Bytes{4, 2}));
    EXPECT_EQ(Files(), (std::set<std::string>{"out", "src"}));
  };
  expect_kept(Run({"out", "nosuch", "64", "64", "64"}, Options()), 1,
              "source file not found!");
  RunOptions limited = Options();
  // The limit sends SIGXFSZ, which would kill a run that did not ignore it.
  limited.file_size_limit = 1000;
  expect_kept(Run({"out", "src", "64", "64", "64"}, limited), 255,
              "write error on destination !");
  expect_kept(Run({"out", "src", "64", "64", "64"}, limited), 255,
              "write error on destination !");
  RunOptions failing = Options();
  failing.env = Preloading(FAILING_READS);
  expect_kept(Run({"out", "src", "64", "32", "64"}, failing), 255,
              "read error on source!");
  const RunResult fine = Run({"out", "src", "64", "3", "2"}, Options());
  EXPECT_EQ(fine.status, 0);
  EXPECT_EQ(Read("out"), (Bytes{0, 1, 2, 64, 65, 66}));
  EXPECT_EQ(Files(), (std::set<std::string>{"out", "src"}));
}

// A file system that really fills up: a small tmpfs.
TEST_P(Failures, FullFileSystemKeepsTheOldDestination) {
  const std::string mount_point = dir / "small";
  std::filesystem::create_directory(mount_point);
  if (mount("velkris-test", mount_point.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
  }
  Write("src", Noise(4 << 20, 3));
  WriteFile(mount_point + "/out", Bytes{7, 7, 7});
  RunOptions options = Options();
  for (const std::vector<std::string>& counts :
       {std::vector<std::string>{"1024", "1024", "1024"}, {"2048", "1024", "1024"}}) {
    std::vector<std::string> args = {"small/out", "src"};
    args.insert(args.end(), counts.begin(), counts.end());
    const RunResult r = Run(args, options);
    EXPECT_EQ(r.out, Banner("small/out") + "write error on destination !");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(ReadFile(mount_point + "/out"), (Bytes{7, 7, 7}));
    EXPECT_EQ(Files("small"), (std::set<std::string>{"out"}));
  }
  umount(mount_point.c_str());
}

INSTANTIATE_TEST_SUITE_P(Both, Failures, testing::Values(kUnnamedTemps, kNamedTemps), RowName());

// ---- a source that changes while it is cut ----

using ChangingSource = VelkrisTest;

TEST_F(ChangingSource, EndsInAWholeBlockOrACleanFailure) {
  const std::size_t size = 16 << 20;
  Write("src", Noise(size, 5));
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    std::mt19937 random(11);
    const int fd = open((dir / "src").c_str(), O_WRONLY);
    while (!stop) {
      // Cut short, then grown back with a hole where the bytes were.
      if (ftruncate(fd, std::uniform_int_distribution<off_t>(0, size)(random)) != 0) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (ftruncate(fd, static_cast<off_t>(size)) != 0) break;
    }
    close(fd);
  });
  int finished = 0;
  for (int round = 0; round < 60; ++round) {
    // Full-width (the kernel's copy), close rows and far-apart rows.
    const std::vector<std::vector<std::string>> shapes = {
        {"4096", "4096", "4096"}, {"4096", "3000", "4096"}, {"32768", "100", "512"}};
    const auto& counts = shapes[round % shapes.size()];
    std::vector<std::string> args = {"out", "src"};
    args.insert(args.end(), counts.begin(), counts.end());
    Write("out", Bytes{1});
    const RunResult r = Run(args);
    EXPECT_EQ(r.signal, 0) << "no crash";
    const Bytes now = Read("out");
    if (r.status == 0) {
      ++finished;
      EXPECT_EQ(now.size(), std::stoul(counts[1]) * std::stoul(counts[2]));
    } else {
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(now, (Bytes{1})) << "a failed run keeps the old destination";
    }
    EXPECT_EQ(Files(), (std::set<std::string>{"out", "src"}));
  }
  stop = true;
  changer.join();
  EXPECT_GT(finished, 0);
}

// ---- a standard output the caller made non-blocking ----

// Event loops hand on pipes set O_NONBLOCK; a slow reader must get every
// byte, not a write error.
using NonBlockingOutput = VelkrisTest;

TEST_F(NonBlockingOutput, ASlowReaderGetsTheWholeBlock) {
  const Bytes source = Noise(1 << 20, 5);
  Write("src", source);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
  const std::string binary = TestedBinary();
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    dup2(out[1], 1);
    if (chdir(dir.path.c_str()) != 0) _exit(125);
    execl(binary.c_str(), "velkris", "-", "src", "1024", "1000", "1024", nullptr);
    _exit(126);
  }
  close(out[1]);
  Bytes got;
  char chunk[4096];
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) {
    got.insert(got.end(), chunk, chunk + n);
    if (got.size() % (64 << 10) < sizeof chunk) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  close(out[0]);
  const int status = WaitForRun(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got, ModelCut(source, 1024, 1000, 1024));
}

// ---- hostile names ----

using HostileNames = VelkrisTest;

TEST_F(HostileNames, LongNamesArePrintedAndRefusedCleanly) {
  Write("src", Iota(64));
  const std::string longest(255, 'n');  // the most a file name may hold
  const RunResult fits = Run({longest, "src", "8", "3", "2"});
  EXPECT_EQ(fits.out, Banner(longest));
  EXPECT_EQ(fits.status, 0);
  EXPECT_EQ(Read(longest), (Bytes{0, 1, 2, 8, 9, 10}));
  for (const std::string& name : {std::string(256, 'x'), std::string(5000, 'y'),
                                  "a/" + std::string(300, 'z') + "/b", std::string(70000, '/')}) {
    // A Windows command line holds at most 32767 characters.
    if (TestingWindows() && name.size() > 32000) continue;
    const RunResult r = Run({name, "src", "8", "3", "2"});
    EXPECT_EQ(r.out, Banner(name) + "file error on destination !") << name.size();
    EXPECT_EQ(r.status, 27);
    const RunResult s = Run({"out2", name, "8", "3", "2"});
    EXPECT_EQ(s.out, Banner("out2") + "source file not found!") << name.size();
    EXPECT_EQ(s.status, 1);
  }
  EXPECT_EQ(Files(), (std::set<std::string>{"src", longest}));
}

}  // namespace
