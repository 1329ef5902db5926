// --guess with little memory to hand: a failure with its text and status,
// as a cut gives, never an abort.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "run_handed.h"
#include "test_files.h"
#include "velkris_test.h"

namespace {

using GuessMemory = VelkrisTest;

TEST_F(GuessMemory, TooLittleFailsTheRunCleanly) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory cannot start under an address-space limit";
  // A 4 MB dump is sampled in six pieces; the sample is read whole.
  Bytes large(4000000);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i % 640 + (random() & 7));
  Write("large", large);
  const std::string sample = std::string(VELKRIS_SAMPLES) + "/screen320x200.raw";
  struct Limited {
    std::string source;
    std::string named;
    rlim_t bytes;
  };
  for (const Limited& c : {Limited{dir / "large", dir / "large", 8000 << 10}, Limited{sample, sample, 3000 << 10}}) {
    const RunResult r = RunHanded({"velkris", "--guess", "--verbose", c.source}, dir.path, {}, c.bytes);
    EXPECT_EQ(r.signal, 0) << c.source;
    EXPECT_EQ(r.status, 255) << c.source;
    EXPECT_EQ(r.out, "read error on source!") << c.source;
    EXPECT_EQ(r.err, "velkris: " + c.named + ": out of memory\n") << c.source;
  }
  // The same dump with room to spare is guessed.
  const RunResult roomy = RunHanded({"velkris", "--guess", dir / "large"}, dir.path, {}, rlim_t{256} << 20);
  EXPECT_EQ(roomy.status, 0) << roomy.out;
}

}  // namespace
