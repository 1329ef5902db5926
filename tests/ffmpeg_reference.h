#pragma once

// ffmpeg's own conversion of raw pixels, as the reference that velkris's
// PNGs are held to. ffmpeg is run as a program, never linked; where it is
// missing the tests that need it are skipped, saying so.

#include <cstdlib>
#include <string>

#include "test_files.h"

inline bool HaveFfmpeg() {
  static const bool found = std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0;
  return found;
}

#define SKIP_WITHOUT_FFMPEG()                                                                      \
  do {                                                                                             \
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (Debian: ffmpeg); it is the reference"; \
  } while (0)

// `raw` as `width` x `height` pixels of ffmpeg's layout `in`, converted to
// its layout `out` ("rgb24", "rgba", "gray", "gray16be", "rgb48be"); empty
// when ffmpeg fails. `flags` are swscale's (-sws_flags).
inline Bytes FfmpegConvert(const TempDir& dir, const Bytes& raw, const std::string& in, int width, int height,
                           const std::string& out, const std::string& flags = "") {
  const std::string input = dir / "ffmpeg.in";
  const std::string output = dir / "ffmpeg.out";
  WriteFile(input, raw);
  const std::string command = "ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt " + in + " -s " +
                              std::to_string(width) + "x" + std::to_string(height) + " -i '" + input + "'" +
                              (flags.empty() ? "" : " -sws_flags " + flags) + " -f rawvideo -pix_fmt " + out +
                              " '" + output + "'";
  if (std::system(command.c_str()) != 0) return {};
  return ReadFile(output);
}
