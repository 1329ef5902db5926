#pragma once

// The row lengths that stand out in a dump, best first.

#include <cstdint>
#include <span>
#include <vector>

#include "guess/header.h"
#include "guess/row_layout.h"

struct Candidate {
  std::uint64_t width = 0;
  double z = 0;
};

// Whether `wide` is two or more rows of `narrow`, give or take a pixel or two.
bool IsMultiple(std::uint64_t wide, std::uint64_t narrow);

// The widths whose dip stands out in `spans` (which hold `length` bytes of
// the image or more), best first, and in `d` the differences by lag they
// were judged by; left unordered where none reaches `needed`.
std::vector<Candidate> FindWidths(std::span<const SampledSpan> spans, const SampledSpan& head,
                                  std::uint64_t size, std::uint64_t length, double needed,
                                  std::vector<double>& d, KnownHeaders& known);

// The z-score a row must reach in `length` bytes, from `z` for the most lags.
double NeededZ(double z, std::uint64_t length);
