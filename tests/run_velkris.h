#pragma once

// Runs velkris as a user would, in a folder of the test's, and reports what
// it printed, its status and how it ended.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"

inline constexpr uid_t kNobody = 65534;

inline const std::string kUsage =
    "\n    VELKRIS <filedest> <file source1> ScreenWidth CutWidth CutHeight] \n\n";

inline std::string Banner(const std::string& destination) {
  return "\nNom du fichier destination: " + destination;
}

// The binary under test: the one built beside the tests, or the one that
// VELKRIS_TEST_BINARY names (velkris.exe run under wine, say).
inline std::string TestedBinary() {
  const char* named = std::getenv("VELKRIS_TEST_BINARY");
  return named != nullptr && *named != '\0' ? named : VELKRIS_BINARY;
}

// Set (VELKRIS_TEST_WINDOWS=1) when the binary under test is the Windows
// one: its texts end their lines with CRLF, and what only POSIX systems
// have does not apply.
inline bool TestingWindows() {
  const char* windows = std::getenv("VELKRIS_TEST_WINDOWS");
  return windows != nullptr && *windows != '\0' && *windows != '0';
}

// How a Windows console program ends on Ctrl-C: STATUS_CONTROL_C_EXIT,
// 0xC000013A, of which a Unix parent sees the low byte.
inline constexpr int kControlCExit = 0x3A;

#define REQUIRE_POSIX(what) \
  if (TestingWindows()) GTEST_SKIP() << "not on Windows: " << (what)

// A Windows text back in the form the tests expect: every line end must be
// CRLF, and becomes LF.
inline std::string FromCrlf(const std::string& text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ADD_FAILURE() << "a line end without CR: " << text;
    plain += text[i];
  }
  return plain;
}

// Whether the run's destination is standard output, which then carries the
// block's bytes as they are, not text.
inline bool BlockOnStandardOutput(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") return i + 1 < args.size() && args[i + 1] == "-";
    if (a.rfind("--", 0) != 0) return a == "-";
    // "--name value": the value is no destination.
    if (a == "--x" || a == "--y" || a == "--skip" || a == "--palette" || a == "--pixel" || a == "--compression") ++i;
  }
  return false;
}

inline void TakeWindowsTexts(const std::vector<std::string>& args, std::string& out, std::string& err) {
  if (!TestingWindows()) return;
  err = FromCrlf(err);
  if (!BlockOnStandardOutput(args)) out = FromCrlf(out);
}

struct RunOptions {
  std::string binary = TestedBinary();
  std::string cwd;
  bool unprivileged = false;  // as root: run as nobody
  rlim_t file_size_limit = RLIM_INFINITY;
  mode_t umask = 022;
  std::string stdout_path;     // instead of a pipe
  std::vector<std::string> env;
  bool ignore_hangup = false;  // as under nohup
  bool block_interrupts = false;  // SIGINT and SIGTERM blocked, as a caller may hand them on
  bool one_core = false;          // run on one processor only, as taskset -c would
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when killed
  int signal = 0;
};

// A copy of the binary that an unprivileged user may run, wherever the
// build tree lives, removed when the test program ends.
struct UnprivilegedCopy {
  std::string folder;
  std::string path;
  UnprivilegedCopy() {
    char pattern[] = "/tmp/velkris-bin-XXXXXX";
    folder = mkdtemp(pattern);
    chmod(folder.c_str(), 0755);
    path = folder + "/velkris";
    std::filesystem::copy_file(TestedBinary(), path);
    chmod(path.c_str(), 0755);
  }
  UnprivilegedCopy(const UnprivilegedCopy&) = delete;
  UnprivilegedCopy& operator=(const UnprivilegedCopy&) = delete;
  ~UnprivilegedCopy() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

inline const std::string& UnprivilegedBinary() {
  static const UnprivilegedCopy copy;
  return copy.path;
}

inline bool IsRoot() { return geteuid() == 0; }

// The copy an unprivileged run needs, made before the run forks: one made
// in the child would outlive the test program, as the child execs and never
// runs the copy's destructor.
inline void ReadyBinaryFor(const RunOptions& options) {
  if (options.unprivileged && IsRoot()) UnprivilegedBinary();
}

// In a forked child: sets the child up as `options` asks and runs velkris
// with its standard output and error on `out` and `err`.
[[noreturn]] inline void ExecVelkris(const std::vector<std::string>& args, const RunOptions& options,
                                     int out, int err) {
  const std::string binary = options.unprivileged && IsRoot() ? UnprivilegedBinary() : options.binary;
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(125);
  if (!options.stdout_path.empty()) {
    out = open(options.stdout_path.c_str(), O_WRONLY);
    if (out < 0) _exit(125);
  }
  dup2(out, 1);
  dup2(err, 2);
  umask(options.umask);
  if (options.ignore_hangup) {
    signal(SIGHUP, SIG_IGN);
    // Held back since the fork (SpawnVelkris): a hang-up sent meanwhile is
    // now dropped, as under nohup, not taken by the default action.
    sigset_t hangup;
    sigemptyset(&hangup);
    sigaddset(&hangup, SIGHUP);
    if (sigprocmask(SIG_UNBLOCK, &hangup, nullptr) != 0) _exit(125);
  }
  if (options.one_core) {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) _exit(125);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &set)) ++first;
    CPU_ZERO(&set);
    CPU_SET(first, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(125);
  }
  if (options.block_interrupts) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) _exit(125);
  }
  if (options.file_size_limit != RLIM_INFINITY) {
    const rlimit limit{options.file_size_limit, options.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
  }
  if (options.unprivileged && IsRoot()) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(124);
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : options.env) putenv(const_cast<char*>(e.c_str()));
  execv(binary.c_str(), argv.data());
  _exit(126);
}

// Starts velkris with its output thrown away, for tests that stop it. The
// signals the run is to ignore or find blocked are held back from the fork
// on: one the test sends before the child has set them aside, on a busy
// machine, must not end it.
inline pid_t SpawnVelkris(const std::vector<std::string>& args, const RunOptions& options = {}) {
  ReadyBinaryFor(options);
  sigset_t held;
  sigset_t before;
  sigemptyset(&held);
  if (options.ignore_hangup) sigaddset(&held, SIGHUP);
  if (options.block_interrupts) {
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
  }
  sigprocmask(SIG_BLOCK, &held, &before);
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    ExecVelkris(args, options, null, null);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return child;
}

// Waits for a run the test started, and signalled, say. One still going
// after `limit` is killed and fails its test: under wine a signal that lands
// while the process starts can leave it hung, and a plain waitpid would then
// hang the whole suite.
inline int WaitForRun(pid_t child, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) return status;
    if (ended < 0) {
      ADD_FAILURE() << "waitpid failed for run " << child;
      return status;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the run did not end within " << limit.count() << " s and was killed";
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Reads what the child writes on `out` and `err` until both close, then
// waits for it. A hung run (say, blocked on a FIFO) must fail the test, not
// the suite.
inline RunResult CollectRun(pid_t child, int out, int err) {
  RunResult result;
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int open_pipes = 2;
  while (open_pipes > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(fds, 2, static_cast<int>(left.count())) <= 0) {
      kill(child, SIGKILL);
      break;
    }
    for (pollfd& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      char chunk[65536];
      const ssize_t n = read(p.fd, chunk, sizeof chunk);
      if (n <= 0) {
        close(p.fd);
        p.fd = -1;
        --open_pipes;
      } else {
        (p.fd == out ? result.out : result.err).append(chunk, static_cast<std::size_t>(n));
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

inline RunResult RunVelkris(const std::vector<std::string>& args, const RunOptions& options = {}) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  ReadyBinaryFor(options);
  const pid_t child = fork();
  if (child == 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    ExecVelkris(args, options, out_pipe[1], err_pipe[1]);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult result = CollectRun(child, out_pipe[0], err_pipe[0]);
  TakeWindowsTexts(args, result.out, result.err);
  return result;
}

// Where standard input comes from and standard output goes, for the runs
// that read or write the block through them.
struct Plumbing {
  const Bytes* input = nullptr;  // fed through a pipe, in uneven pieces
  std::string stdin_path;        // or read from this file
  bool close_stdin = false;      // or closed
  std::string append_stdout;     // standard output appended to this file
};

inline RunResult RunVelkrisPiped(const std::vector<std::string>& args, const Plumbing& plumbing,
                                 const RunOptions& options = {}) {
  // The run may stop reading before its input ends.
  signal(SIGPIPE, SIG_IGN);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  ReadyBinaryFor(options);
  const pid_t child = fork();
  if (child == 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (!plumbing.stdin_path.empty()) {
      const int file = open(plumbing.stdin_path.c_str(), O_RDONLY);
      if (file < 0) _exit(125);
      dup2(file, 0);
    } else if (plumbing.close_stdin) {
      close(0);
    } else {
      dup2(in_pipe[0], 0);
    }
    int out = out_pipe[1];
    if (!plumbing.append_stdout.empty()) {
      out = open(plumbing.append_stdout.c_str(), O_WRONLY | O_APPEND);
      if (out < 0) _exit(125);
    }
    ExecVelkris(args, options, out, err_pipe[1]);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  std::thread feeder([input = plumbing.input, writer = in_pipe[1]] {
    std::size_t done = 0;
    std::size_t piece = 1;
    while (input != nullptr && done < input->size()) {
      piece = piece * 3 % 7919 + 1;
      const ssize_t n = write(writer, input->data() + done, std::min(piece, input->size() - done));
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(writer);
  });
  RunResult result = CollectRun(child, out_pipe[0], err_pipe[0]);
  feeder.join();
  TakeWindowsTexts(args, result.out, result.err);
  return result;
}

// Can this process run a child as another user? Only root can, and only
// where the container lets it.
inline bool CanRunUnprivileged() {
  if (!IsRoot()) return true;
  const pid_t child = fork();
  if (child == 0) _exit(setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The portable build (what macOS and the BSDs run) has none of Linux's
// extras: no unnamed temporaries, /proc, extended attributes, file flags.
#ifdef VELKRIS_PORTABLE
inline constexpr bool kLinuxExtras = false;
#else
inline constexpr bool kLinuxExtras = true;
#endif
#define REQUIRE_LINUX_EXTRAS(what) \
  if (!kLinuxExtras) GTEST_SKIP() << "the portable build has no " << (what)

#define REQUIRE_UNPRIVILEGED()                                                      \
  if (!CanRunUnprivileged()) GTEST_SKIP() << "cannot drop to an unprivileged user " \
                                             "here, so permissions do not apply"

inline std::set<std::string> Listing(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

inline std::set<std::string> Listing(const TempDir& dir) { return Listing(dir.path); }

// The environment that preloads `library`, a shim that fails some calls of
// the run. AddressSanitizer insists on being the first library loaded,
// which a preloaded one takes from it; it is told to allow that.
inline std::vector<std::string> Preloading(const std::string& library) {
  return {"LD_PRELOAD=" + library, "ASAN_OPTIONS=verify_asan_link_order=0"};
}

inline mode_t ModeOf(const std::string& name) {
  struct stat st {};
  stat(name.c_str(), &st);
  return st.st_mode & 07777;
}

