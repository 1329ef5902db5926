#pragma once

#include <utility>

// Closes a file of the run; false when the system reports that the close
// failed (where it reports delayed write errors). In file_io-<system>.cpp.
bool CloseFile(int file);

// Owns one file descriptor so that no error path can leak it. Close() is for
// the paths that must know whether the close itself failed.
struct UniqueFd {
  int fd = -1;

  UniqueFd() = default;
  explicit UniqueFd(int descriptor) : fd(descriptor) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Close();
      fd = std::exchange(other.fd, -1);
    }
    return *this;
  }
  ~UniqueFd() { Close(); }

  bool Valid() const { return fd >= 0; }

  // The file is released even when closing it reports an error, so it is
  // never retried.
  bool Close() {
    if (fd < 0) return true;
    return CloseFile(std::exchange(fd, -1));
  }
};
