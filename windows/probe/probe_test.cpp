// One test of the cross-built GoogleTest, listed and run by ctest under wine.

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

// The posix thread model: with the win32 one, std::thread does not exist.
TEST(Toolchain, ThreadsRunUnderWine) {
  std::mutex mutex;
  int runs = 0;
  std::thread worker([&] {
    const std::lock_guard lock(mutex);
    ++runs;
  });
  worker.join();
  EXPECT_EQ(runs, 1);
}
