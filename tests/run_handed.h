#pragma once

// Runs velkris with descriptors handed on as a shell would (3<>file,
// 1>file, 2>&1) and, where asked, under a limit of its address space.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_velkris.h"

// Descriptor `number` of the run is the test's `fd`.
struct Handed {
  int number;
  int fd;
};

// A descriptor of the test's that no run inherits unless it is handed on.
inline int Keep(int fd) {
  if (fd < 0) return -1;
  const int kept = fcntl(fd, F_DUPFD_CLOEXEC, 30);
  close(fd);
  return kept;
}

// Standard output and error are pipes, whose texts the result holds, unless
// `handed` gives them elsewhere.
inline RunResult RunHanded(const std::vector<std::string>& args, const std::string& cwd,
                           const std::vector<Handed>& handed, rlim_t address_space = RLIM_INFINITY) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  const std::string binary = TestedBinary();
  const pid_t child = fork();
  if (child == 0) {
    if (dup2(out[1], 1) != 1 || dup2(err[1], 2) != 2 || chdir(cwd.c_str()) != 0) _exit(125);
    for (const Handed& h : handed) {
      if (dup2(h.fd, h.number) != h.number) _exit(125);
    }
    if (address_space != RLIM_INFINITY) {
      const rlimit limit{address_space, address_space};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(126);
  }
  close(out[1]);
  close(err[1]);
  return CollectRun(child, out[0], err[0]);
}

// AddressSanitizer reserves terabytes of address space up front: a run
// under a limit of it cannot even start.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif
