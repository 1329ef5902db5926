#pragma once

// Among rivals that all dip, the rows that meet the row below most closely.

#include <cstdint>
#include <span>
#include <vector>

#include "guess/row_layout.h"

// The mean difference of each byte of rows of `width` after a header of
// `skip` bytes from the byte a row below it, over every sampled byte; of
// the even or of the odd bytes alone, whichever is smaller, for 16-bit
// pixels. Negative where fewer than two rows were sampled.
double RowDistance(std::span<const SampledSpan> spans, std::uint64_t width, std::uint64_t skip, unsigned pixel);

// A rival of the first layout whose rows meet the row below clearly more
// closely: `width` and `skip` of a listed layout, or of a row a pixel to
// three beside the first's (its skip then still to be found, `listed`
// false); the first's own where none does.
struct CloserRows {
  std::uint64_t width = 0;
  std::size_t listed_at = 0;
  bool listed = true;
};
CloserRows ClosestRows(std::span<const SampledSpan> spans, std::uint64_t size, const std::vector<RowLayout>& layouts);
