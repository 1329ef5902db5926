// One file as both ends, in the ways the shell and the system can make it:
// a tile written through a descriptor onto the sheet it is cut from, a
// block device named as source and destination. The block is always cut
// from the original content.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run_handed.h"
#include "test_files.h"
#include "velkris_test.h"

namespace {

using SameFile = VelkrisTest;

Bytes ReadAll(int fd) {
  Bytes bytes(1 << 16);
  const ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

// Tiles /dev/fd/10 to /dev/fd/13, the second of them the sheet itself,
// opened by the caller at its third row: written there at once, it would
// change the rows the third and fourth tiles are cut from.
TEST_F(SameFile, ATileOntoTheSheetWaitsForTheTilesCutAfterIt) {
  REQUIRE_POSIX("/dev/fd");
  REQUIRE_LINUX_EXTRAS("/proc, through which /dev/fd leads on Linux");
  const Bytes sheet = Iota(64);  // 4 rows of 16: 2 x 2 tiles of 8 x 2
  Write("sheet", sheet);
  std::vector<Handed> handed;
  for (int number = 10; number < 14; ++number) {
    const std::string name = number == 11 ? "sheet" : std::string("t") + std::to_string(number);
    const int fd = Keep(open((dir / name).c_str(), O_RDWR | O_CREAT, 0644));
    ASSERT_GE(fd, 0);
    handed.push_back({number, fd});
  }
  ASSERT_EQ(lseek(handed[1].fd, 32, SEEK_SET), 32);
  const RunResult r =
      RunHanded({"velkris", "--tiles", "--quiet", "/dev/fd/1#", "sheet", "16", "8", "2"}, dir.path, handed);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const auto tile = [&](std::uint64_t x, std::uint64_t y) { return ModelCutAt(sheet, 0, x, y, 16, 8, 2); };
  EXPECT_EQ(ReadAll(handed[0].fd), tile(0, 0));
  EXPECT_EQ(ReadAll(handed[2].fd), tile(0, 2));
  EXPECT_EQ(ReadAll(handed[3].fd), tile(8, 2));
  // The second tile over the third row, from the caller's offset on.
  Bytes expected = sheet;
  const Bytes second = tile(8, 0);
  std::copy(second.begin(), second.end(), expected.begin() + 32);
  EXPECT_EQ(Read("sheet"), expected);
  for (const Handed& h : handed) close(h.fd);
  EXPECT_EQ(Files(), (std::set<std::string>{"sheet", "t10", "t12", "t13"}));
}

// A loop device over `image`; empty when none can be had.
std::string AttachLoop(const std::string& image) {
  if (!IsRoot() || std::system("command -v losetup >/dev/null 2>&1") != 0) return {};
  FILE* setup = popen(("losetup --find --show " + image + " 2>/dev/null").c_str(), "r");
  char device[64] = {};
  const bool attached = setup != nullptr && fgets(device, sizeof device, setup) != nullptr;
  if (setup != nullptr) pclose(setup);
  if (!attached) return {};
  device[std::strcspn(device, "\n")] = '\0';
  return device;
}

// Written directly, the rows flipped onto the device would overwrite the
// rows still to be read; under a second node of its own, it is the same disk.
TEST_F(SameFile, ABlockDeviceAsBothEndsIsCutFromItsContent) {
  REQUIRE_POSIX("losetup");
  Bytes image(512 * 2000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + i / 512);
  Write("image", image);
  const std::string device = AttachLoop(dir / "image");
  if (device.empty()) GTEST_SKIP() << "needs root, losetup and a free loop device";
  const RunResult flipped = Run({"--quiet", "--flip", device, device, "512", "512", "2000"});
  const Bytes after_flip = ReadFile(device);
  // Another node for the same device, where the system lets root make one.
  struct stat st {};
  const std::string alias = dir / "alias";
  const bool aliased = stat(device.c_str(), &st) == 0 && mknod(alias.c_str(), S_IFBLK | 0600, st.st_rdev) == 0;
  RunResult back;
  Bytes after_back;
  if (aliased) {
    back = Run({"--quiet", "--flip", alias, device, "512", "512", "2000"});
    after_back = ReadFile(device);
  }
  (void)std::system(("losetup -d " + device).c_str());
  EXPECT_EQ(flipped.status, 0) << flipped.err;
  const Bytes reversed = ReverseRows(image, 512);
  EXPECT_EQ(after_flip == reversed, true) << "the flipped rows are the device's own";
  if (!aliased) GTEST_SKIP() << "cannot make a second device node here: " << std::strerror(errno);
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(after_back == image, true) << "flipped back by another name";
}

}  // namespace
