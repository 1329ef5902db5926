#include "guess/byte_sums.h"

// Loops of one kind each over a fixed count, which the vectoriser takes at
// -O3 (the build compiles this file so): the differences as bytes, then
// their sums.
void AddBlockSums(const unsigned char* data, std::size_t lag, std::span<const std::size_t> starts, bool odd_origin,
                  RunSums& sums) {
  const std::size_t origin = odd_origin ? 1 : 0;
  for (const std::size_t at : starts) {
    const unsigned char* a = data + at;
    const unsigned char* b = a + lag;
    unsigned char difference[kSumBlock];
    for (std::size_t i = 0; i < kSumBlock; ++i) {
      difference[i] = static_cast<unsigned char>(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
    }
    unsigned all = 0;
    unsigned even = 0;
    unsigned equal = 0;
    for (std::size_t i = 0; i < kSumBlock; ++i) all += difference[i];
    // The file's even places: the block's even ones where it starts at one.
    for (std::size_t i = (at + origin) & 1; i < kSumBlock; i += 2) even += difference[i];
    for (std::size_t i = 0; i < kSumBlock; ++i) equal += a[i] == b[i] ? 1U : 0U;
    sums.all += all;
    sums.even += even;
    sums.unequal += kSumBlock - equal;
  }
}

void AddNarrowBlockSums(const unsigned char* data, std::size_t lag, std::span<const std::size_t> starts,
                        bool odd_origin, RunSums& sums) {
  AddBlockSums(data, lag, starts, odd_origin, sums);
}
