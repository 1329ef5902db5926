#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The guess's hot loop: sums over two runs of bytes, a block at a time. One
// implementation per processor, which the build picks: byte_sums-x86_64.cpp
// (SSE2, and AVX2 where the processor has it), byte_sums-generic.cpp elsewhere. The
// vectoriser makes nothing this fast of the masked and the compared bytes,
// and the guess would take six times as long without it.

// Per pair of runs: the differences of all bytes, of those at even places
// alone, and how many are unequal.
struct RunSums {
  std::uint64_t all = 0;
  std::uint64_t even = 0;
  std::uint64_t unequal = 0;
};

inline constexpr std::size_t kSumBlock = 64;

// Adds to `sums` the sums of each block data[at..at + kSumBlock) of
// `starts` against the block `lag` bytes further on. `even` is of the
// bytes at the file's even places, where data[0] is at an odd one if
// `odd_origin`. All the blocks of a lag in one call: the sums stay in
// registers from block to block.
void AddBlockSums(const unsigned char* data, std::size_t lag, std::span<const std::size_t> starts, bool odd_origin,
                  RunSums& sums);
// The same in the narrowest steps the processor has (SSE2's on x86-64),
// which AddBlockSums takes where the wider ones are missing: the tests
// check it on machines that have them.
void AddNarrowBlockSums(const unsigned char* data, std::size_t lag, std::span<const std::size_t> starts,
                        bool odd_origin, RunSums& sums);
