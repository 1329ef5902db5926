#pragma once

// The differences of bytes a lag apart over pieces of a dump, by which every
// part of the guess judges rows.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "guess/row_layout.h"

inline constexpr std::uint64_t kMaxWidth = 65535;
// Below this a row is indistinguishable from a pixel's near neighbours.
inline constexpr std::uint64_t kMinWidth = 16;
inline constexpr std::uint64_t kNeighbour = 12;  // lcm of the pixel sizes 1 to 4

// D(w) and the pairs it was taken over, of all bytes and of the even and
// the odd ones alone: a 16-bit image's noisy low bytes drown the dip that
// its high bytes show.
// And a fourth measure, how often bytes w apart are unequal, for palette
// indices, whose differences say nothing: only whether two are the same.
inline constexpr std::size_t kLanes = 3;
inline constexpr std::size_t kMeasures = kLanes + 1;
struct LaneDifferences {
  std::vector<double> d[kMeasures];
  std::vector<double> pairs[kMeasures];
};

// The sum of |a[i] - b[i]| over n bytes.
std::uint64_t SumOfDifferences(const unsigned char* a, const unsigned char* b, std::size_t n);

// The same sums of the even and of the odd places of two runs, in one pass:
// a 16-bit value's high and low bytes apart.
struct AlternateSums {
  std::uint64_t even = 0;
  std::uint64_t odd = 0;
};
AlternateSums SumsOfAlternateDifferences(const unsigned char* a, const unsigned char* b, std::size_t n);

// D(w) for w from 0 to `last`, of each lane and of the unequal bytes.
void DifferenceByLag(std::span<const SampledSpan> spans, std::uint64_t last, LaneDifferences& lanes);
